// swcctl end to end: the real program against swc-emulator processes on Unix sockets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diag/DiagRecording.h"
#include "flash/FlashFile.h"
#include "link/LinkFixture.h"
#include "sim/SimFlash.h"
#include "support/Csv.h"
#include "support/SimFiles.h"

// Drives the built swcctl binary as a user or script would, with swc-emulator processes standing
// in for the box, and judges it by exit code, output text and the files it leaves. A test plugs in
// an emulator on a Unix socket, runs swcctl against that socket, and then reads the box back
// through further swcctl runs instead of looking into the emulator. Child output goes to files in
// a folder per test, so it can be polled while a child still runs. The fixture holds one emulator
// at a time, and a new box has to be plugged in before the run meant to meet it.
extern char** environ;

namespace swc::ctl {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::Eventually;

// A file that cannot be opened gives an empty string, not an error, so a caller sees it as no
// output yet.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process with its standard output and error in files.
class Process {
public:
    // stdoutPath: where standard output goes instead of outputs.out (e.g. /dev/full).
    Process(const std::string& program, std::vector<std::string> args, const fs::path& outputs,
            const std::string& stdoutPath = {})
        : out_(stdoutPath.empty() ? outputs.string() + ".out" : stdoutPath), err_(outputs.string() + ".err") {
        // The program path becomes argv[0]. The insert has to come before the pointers are
        // collected below, because it may move the strings; args then stays alive until the spawn
        // has returned.
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child opens these as its descriptors 1 and 2. O_TRUNC matters because some output
        // names are used again, as "emulator" is for each box plugged in: old text would otherwise
        // satisfy a search.
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn reports failure through its return value and may leave the id unset, so pid_
        // goes back to -1, which the destructor skips.
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        // SIGKILL cannot be caught, so the waitpid that follows ends soon and leaves no zombie.
        // The child gets no chance to tidy up: a killed emulator can leave its socket file behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Belongs before a Wait that sees the child exit, since that Wait forgets the process id.
    void Signal(int s) const { ::kill(pid_, s); }
    // The exit code, or -1 when it did not exit by itself in time (it is killed then).
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        int status = 0;
        // With WNOHANG waitpid returns 0 while the child runs, so the condition becomes true at
        // the moment the child is reaped, and status is filled by that same call.
        const bool exited = Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        // pid_ is kept on a timeout, so the kill and the reaping are left to the destructor.
        if (!exited) return -1;
        // The system may give a reaped id to another process; clearing it keeps the destructor
        // from killing that one.
        pid_ = -1;
        // Death by a signal gives -1 as well, so a test that expects 0 after sending SIGTERM or
        // SIGINT also proves that the program handled the signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Reads the file afresh at each call, so tests can poll it for progress before the child has
    // ended.
    std::string Out() const { return ReadText(out_); }
    std::string Err() const { return ReadText(err_); }

private:
    // Paths of the output files, not their contents.
    std::string out_, err_;
    // -1 when there is no child left to kill or reap.
    pid_t pid_ = -1;
};

// What one finished run left behind. The code stays -1 for a run that timed out or died by a
// signal, and out stays empty when standard output was sent elsewhere.
struct Result {
    int code = -1;
    std::string out, err;
};

// Fixture with a folder, a socket path and at most one emulator per test. Its members are public
// because the lambdas in the case tables reach them through a SwcctlTest reference, which
// protected access from a derived test class would not allow.
class SwcctlTest : public ::testing::Test {
public:
    void SetUp() override {
        // The process id and the test name together keep test programs running side by side out of
        // each other's folders.
        dir_ = fs::temp_directory_path() / ("swcctl-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A failed test keeps its folder, and a later process may get the same id, so leftovers
        // are cleared first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Backups and kept configurations go here, not to the user's data folder.
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    // Follows from the XDG_DATA_HOME set in SetUp. Both ordinary backups and the "before-update-"
    // files that an update keeps land here, and tests tell them apart by that prefix.
    fs::path Backups() const { return dir_ / "data" / "swc-config" / "backups"; }
    void TearDown() override {
        // The emulator has its socket and output files in the folder, so it ends before the folder
        // goes.
        emulator_.reset();
        // After a failure the folder stays, with the output of each run in it.
        if (!HasFailure()) fs::remove_all(dir_);
    }

    // A box on a socket, with swc-emulator's options.
    void Plug(std::vector<std::string> options = {}) {
        // The old box must be gone before the new one starts, as both use the same socket path and
        // output files.
        emulator_.reset();
        // A killed emulator leaves its socket file, and the wait below would take that stale file
        // for the new box being ready.
        fs::remove(Socket());
        options.insert(options.begin(), {"--listen", Socket().string()});
        emulator_ = std::make_unique<Process>(SWC_EMULATOR_PATH, options, dir_ / "emulator");
        // The socket file appearing is the sign that the emulator is up. A failed ASSERT leaves
        // just this function, so the calling test still goes on.
        ASSERT_TRUE(Eventually([&] { return fs::exists(Socket()); })) << emulator_->Err();
    }
    fs::path Socket() const { return dir_ / "box.sock"; }
    fs::path File(const std::string& name) const { return dir_ / name; }

    // Starts swcctl without waiting, for tests that signal it or read its output while it runs.
    // The prefix test on the arguments covers both "--device X" and "--device=X".
    std::unique_ptr<Process> Start(std::vector<std::string> args, const std::string& stdoutPath = {}) {
        // The box on the socket, unless the arguments name another device.
        if (std::none_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("--device"); }))
            args.insert(args.begin(), "--device=unix:" + Socket().string());
        // The counter gives each run its own files, swcctl0.out, swcctl1.out and so on, so an
        // earlier run's output survives later ones.
        return std::make_unique<Process>(SWCCTL_PATH, args, dir_ / ("swcctl" + std::to_string(runs_++)),
                                         stdoutPath);
    }
    // Runs to the end, with Wait's limit of 60 seconds. A run that hangs comes back with code -1
    // and is killed when p goes out of scope.
    Result Run(std::vector<std::string> args, const std::string& stdoutPath = {}) {
        auto p = Start(std::move(args), stdoutPath);
        Result r;
        r.code = p->Wait();
        if (stdoutPath.empty()) r.out = p->Out();  // a device such as /dev/full reads without end
        r.err = p->Err();
        return r;
    }
    // For commands that must succeed and print a single JSON document. EXPECT is used because
    // ASSERT cannot return from a function with a value; output that is not JSON makes parse
    // throw, which fails the test too.
    json Json(std::vector<std::string> args) {
        args.insert(args.begin(), "--json");
        const Result r = Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        return json::parse(r.out);
    }
    // The short or long feature of the row with this label, as show --json says.
    static std::string Feature(const json& show, const std::string& label, const char* press) {
        // A null feature becomes "", while a label not found gives "?", so a row that is not there
        // cannot pass for a button with nothing assigned.
        for (const auto& row : show["rows"])
            if (row["label"] == label) return row[press].is_null() ? "" : row[press].get<std::string>();
        return "?";
    }

    // Carries version 2.0, against the V1.2 the emulator starts with, so the version tells whether
    // an update took effect. The good and the bad file have different names and can exist
    // together.
    std::string UpdateFile(bool valid) {
        return WriteUpdateFile(File(valid ? "good.flsh" : "bad.flsh"),
                               {2, 0, SimAppInfoBlock("RVT339 updated", "Jan0226")}, PatternCode(3000),
                               "update", !valid);
    }
    // Software of another product: its code nowhere names this one.
    std::string OtherProductFile() {
        return WriteUpdateFile(File("other.flsh"), {5, 1, SimAppInfoBlock("XYZ123 other box", "Jan0226")},
                               PatternCode(3000), "other");
    }
    // Plugs in a box with these options and saves its configuration. That box stays plugged in
    // afterwards, so a case that needs a different one calls Plug again. The file name is the same
    // at each call, so a later call replaces the file.
    std::string Backup(std::vector<std::string> emulator) {
        Plug(std::move(emulator));
        const std::string path = File("backup.swc.json").string();
        const Result r = Run({"backup", path});
        EXPECT_EQ(r.code, 0) << r.err;
        return path;
    }

    // Null while no box is plugged in.
    std::unique_ptr<Process> emulator_;
    fs::path dir_;
    int runs_ = 0;
};

// Every exit code, with the case that gives it.
TEST_F(SwcctlTest, ExitCodes) {
    // One run of swcctl: how to set the scene, the exit code to expect and a piece of text the
    // user must see.
    struct Case {
        const char* name;
        std::function<std::vector<std::string>(SwcctlTest&)> prepare;  // plugs a box or not; the arguments
        int code;
        const char* shown;  // in standard output or error
    };
    // The codes as the cases use them: 0 done or nothing to do, 1 the operation failed, 2 wrong
    // usage, 3 no box, 4 refused or unusable input, 5 a write went out and its outcome is unknown.
    const Case cases[] = {
        {"no box", [](SwcctlTest&) { return std::vector<std::string>{"info"}; }, 3, "No interface detected"},
        {"no box within the wait",
         [](SwcctlTest&) {
             return std::vector<std::string>{"--wait=0.3", "show"};
         },
         3, "No interface detected"},
        {"usage",
         [](SwcctlTest&) {
             // No box is plugged in, yet the code is 2 and not 3: the arguments are judged before
             // a box is looked for.
             return std::vector<std::string>{"set", "Mute", "middle", "Mute"};
         },
         2, "'short' or 'long'"},
        {"unknown command",
         [](SwcctlTest&) {
             return std::vector<std::string>{"frobnicate", "now"};
         },
         2,
         "unknown command 'frobnicate'; the commands are info, list, show, headunits, backup, restore, set, "
         "reset, update, diag, j1850, report"},
        {"a report as the box says so",
         [](SwcctlTest&) {
             // A saved service report takes the place of a box. Naming a device here also keeps
             // Start from adding the socket.
             return std::vector<std::string>{
                 "--device", std::string("report:") + SWC_REPORT_FIXTURES + "/default.swc-report.json", "info"};
         },
         0, "Service report of RVT339 SWC interface (interface software V1.2), saved "},
        {"no command", [](SwcctlTest&) { return std::vector<std::string>{"--json"}; }, 2,
         "a command is required: info, list"},
        {"bad --wait",
         [](SwcctlTest&) {
             return std::vector<std::string>{"--wait=soon", "info"};
         },
         2, "SECONDS"},
        {"bad configuration file",
         [](SwcctlTest& t) {
             t.Plug();
             // The temporary stream is closed at the end of this statement, so the file is
             // complete before swcctl reads it.
             std::ofstream(t.File("bad.swc.json")) << "{\"format\": \"something else\"}";
             return std::vector<std::string>{"restore", t.File("bad.swc.json").string()};
         },
         4, "configuration file"},
        {"restore from a missing file",
         [](SwcctlTest& t) {
             t.Plug();
             return std::vector<std::string>{"restore", "missing.swc.json"};
         },
         4,
         "swcctl: Cannot read the file missing.swc.json. The file does not exist: check its name and "
         "folder."},
        {"backup to a folder",
         [](SwcctlTest& t) {
             t.Plug();
             fs::create_directories(t.File("cars"));
             return std::vector<std::string>{"backup", t.File("cars").string()};
         },
         1, "That is a folder: give the name of a file in it."},
        {"unknown row",
         [](SwcctlTest& t) {
             t.Plug();
             return std::vector<std::string>{"set", "no such button", "short", "Mute"};
         },
         4, "no row"},
        {"another vehicle",
         [](SwcctlTest& t) {
             const std::string file = t.Backup({});
             // Blank flash makes the box differ from the file, so a write would be needed, and
             // that is what calls for --force.
             t.Plug({"--vehicle", "3", "--blank-data-flash"});
             return std::vector<std::string>{"restore", file};
         },
         4, "--force"},
        {"another vehicle, forced",
         [](SwcctlTest& t) {
             const std::string file = t.Backup({});
             t.Plug({"--vehicle", "3", "--blank-data-flash"});
             return std::vector<std::string>{"restore", "--force", file};
         },
         0, "written and verified"},
        {"another vehicle whose box holds the file already",
         [](SwcctlTest& t) {
             const std::string file = t.Backup({});
             // Without the blank flash this box already holds what the file says. There is nothing
             // to write, so the other vehicle needs no consent.
             t.Plug({"--vehicle", "3"});
             return std::vector<std::string>{"restore", file};
         },
         0, "unchanged"},
        {"the box's own file, Band holding the default its head unit lacks",
         [](SwcctlTest& t) {
             // The mask gives the box a Band row whose default feature its own head unit lacks.
             // Restoring a box's own file must not be refused for that.
             const std::string file = t.Backup({"--vehicle-mask", "246:0x003F103F"});
             return std::vector<std::string>{"restore", file};
         },
         0, "unchanged"},
        {"an erased box and that file: every pair back, Band's included",
         [](SwcctlTest& t) {
             const std::string file = t.Backup({"--vehicle-mask", "246:0x003F103F"});
             // The same box but erased, so "unchanged" is no longer possible and the pair with the
             // odd default really has to be written.
             t.Plug({"--vehicle-mask", "246:0x003F103F", "--blank-data-flash"});
             return std::vector<std::string>{"restore", file};
         },
         0, "written and verified"},
        {"a file giving a button a feature the head unit lacks",
         [](SwcctlTest& t) {
             const std::string file = t.Backup({});
             std::string text = ReadText(file);
             // Volume up's pair: default 1, assigned 0 -> 15 (Band, not on a JVC).
             const auto at = text.find("\"payload\": \"") + 12 + 20;
             // The 12 skips the text up to and including the quote that opens the hex, and 20
             // digits are the ten bytes before the pair. "010F" then reads as default 1, assigned
             // 15. Four digits replace four, so nothing behind them moves.
             text.replace(at, 4, "010F");
             const auto named = text.find("\"assigned\": {\n        \"id\": 0");
             // The same choice stands in the file a second time as an id, and both places have to
             // agree. The searched text has 28 characters before its 0, so named + 28 is that
             // digit, and 0 becomes 15.
             text.replace(text.find("0", named + 28), 1, "15");
             std::ofstream(file) << text;
             // An erased box, so the file cannot be found unchanged and the check of its features
             // is reached.
             t.Plug({"--blank-data-flash"});
             return std::vector<std::string>{"restore", file};
         },
         4, "the head unit has no such feature (use --force)"},
        {"a row the box stores no choice for",
         [](SwcctlTest& t) {
             // Track up lies beyond the first two buttons, so this box has no place to keep a
             // choice for it.
             t.Plug({"--stored-buttons", "2"});
             return std::vector<std::string>{"set", "Track up", "short", "Mute"};
         },
         4, "first 2 buttons only"},
        {"a file for more buttons than the box's record stores: written as the file says",
         [](SwcctlTest& t) {
             const std::string file = t.Backup({});
             // The file comes from a box that stores 31 buttons. Restoring it widens this box's
             // record from 2 to 31 instead of cutting the file down.
             t.Plug({"--stored-buttons", "2"});
             return std::vector<std::string>{"restore", file};
         },
         0, "buttons stored 2 -> 31"},
        {"verification fails",
         [](SwcctlTest& t) {
             // The box takes the write but does not keep it, which shows only when swcctl reads
             // the data back. The outcome is known here, hence 1 and not 5.
             t.Plug({"--data-writes-lost"});
             return std::vector<std::string>{"set", "Track up", "long", "Mute"};
         },
         1, "does not read back"},
        // Blocks went out: the box may hold either record, so neither "saved" nor "not saved".
        {"link lost during the write",
         [](SwcctlTest& t) {
             t.Plug({"--unplug-after-data-blocks", "2"});
             return std::vector<std::string>{"set", "Track up", "long", "Mute"};
         },
         5, "not verified"},
        {"silent before the read-back",
         [](SwcctlTest& t) {
             // The blocks were sent but the answer to the read-back does not come, so the program
             // can claim neither the old nor the new record.
             t.Plug({"--silent-after-data-write"});
             return std::vector<std::string>{"set", "Track up", "long", "Mute"};
         },
         5, "may hold the old or the new configuration"},
        {"application running: no rows",
         [](SwcctlTest& t) {
             t.Plug({"--application"});
             return std::vector<std::string>{"show"};
         },
         1, "diagnostics only mode"},
        {"update with a bad file",
         [](SwcctlTest& t) {
             t.Plug();
             return std::vector<std::string>{"update", t.UpdateFile(false)};
         },
         4, "Unable to load file. The file is damaged"},
        {"update, keeping the configuration",
         [](SwcctlTest& t) {
             t.Plug();
             return std::vector<std::string>{"update", t.UpdateFile(true)};
         },
         0, "configuration restored and verified"},
        {"update with another product's software",
         [](SwcctlTest& t) {
             t.Plug();
             return std::vector<std::string>{"update", t.OtherProductFile()};
         },
         4, "does not look like software for this interface"},
        {"update with another product's software, forced",
         [](SwcctlTest& t) {
             t.Plug();
             return std::vector<std::string>{"update", "--force", t.OtherProductFile()};
         },
         // Sent; the box then runs the other product, so the kept buttons cannot go back.
         1, "runs software for another product (\"XYZ123 other box\")"},
        {"a box running another product's software: said",
         [](SwcctlTest& t) {
             t.Plug({"--app-info", "XYZ123 other box"});
             return std::vector<std::string>{"info"};
         },
         0, "mode: another product's software (update only)"},
        {"a box running another product's software: updated only when forced",
         [](SwcctlTest& t) {
             // The file is the right one for this product; it is the software now in the box that
             // makes the update ask for --force.
             t.Plug({"--app-info", "XYZ123 other box"});
             return std::vector<std::string>{"update", t.UpdateFile(true)};
         },
         4, "runs software for another product (\"XYZ123 other box\")"},
        {"a box running another product's software: brought back",
         [](SwcctlTest& t) {
             t.Plug({"--app-info", "XYZ123 other box"});
             return std::vector<std::string>{"update", "--force", t.UpdateFile(true)};
         },
         0, "Updated successfully"},
        {"modes named by what can be done: configurable",
         [](SwcctlTest& t) {
             t.Plug();
             return std::vector<std::string>{"info"};
         },
         0, "mode: configurable"},
        {"modes named by what can be done: recovery",
         [](SwcctlTest& t) {
             t.Plug({"--invalid-crc"});
             return std::vector<std::string>{"info"};
         },
         0, "mode: recovery (update only)"},
        {"update without keeping the configuration",
         [](SwcctlTest& t) {
             t.Plug();
             return std::vector<std::string>{"update", "--no-keep-config", t.UpdateFile(true)};
         },
         0, "Updated successfully"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before Run, as it plugs in the box and writes the files that the arguments
        // name. Some cases run swcctl here themselves to make a backup.
        const auto args = c.prepare(*this);
        const Result r = Run(args);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        // The text may be a result or an error, so both streams are searched together.
        EXPECT_NE((r.out + r.err).find(c.shown), std::string::npos) << r.out << r.err;
        // Unplugs the box so that a case which plugs in none really finds none.
        emulator_.reset();
    }
}

// A backup folder that cannot be written: every write is refused with nothing sent, and the
// box's data flash stays as it was.
TEST_F(SwcctlTest, WithoutItsBackupNothingIsWritten) {
    const std::string older = Backup({});
    // Moves the box away from the older file, so that the restore below has something to write and
    // must therefore back up first.
    ASSERT_EQ(Run({"set", "Track up", "short", "Mute"}).code, 0);
    // Reads the box's record through a backup to a named file, which works without the backup
    // folder. Comparing payloads shows changes that the printed rows might not.
    const auto payload = [&] {
        const Result r = Run({"backup", File("now.swc.json").string()});
        EXPECT_EQ(r.code, 0) << r.err;
        return json::parse(ReadText(File("now.swc.json")))["payload"].get<std::string>();
    };
    const std::string before = payload();
    fs::remove_all(Backups());
    // A plain file in the folder's place stops the folder from being created even for root, whom
    // permission bits would not stop.
    std::ofstream(Backups()) << "a file where the folder should be";

    const std::vector<std::vector<std::string>> writes = {
        {"set", "Track up", "long", "Mute"}, {"reset"}, {"restore", older}, {"update", UpdateFile(true)}};
    for (const auto& args : writes) {
        SCOPED_TRACE(args.front());
        const Result r = Run(args);
        EXPECT_EQ(r.code, 4) << r.out << r.err;
        // An update words its refusal differently, because it keeps the configuration in order to
        // put it back and not just as a backup.
        EXPECT_NE(r.err.find(args.front() == "update" ? "cannot be kept" : "could not be backed up"),
                  std::string::npos)
            << r.err;
        // Checked after each command, so a write that slipped through is blamed on the command
        // that made it.
        EXPECT_EQ(payload(), before);
    }
    // Still the first version: the refused update sent no software either.
    EXPECT_EQ(Json({"info"})["version"], "V1.2");
}

// The virtual box loses its stored buttons when its software changes, as a real one may.
TEST_F(SwcctlTest, UpdateKeepsTheButtonsUnlessToldNot) {
    Plug();
    // Makes sure that the later check for Mute proves the set command and not a default.
    ASSERT_NE(Feature(Json({"show"}), "Track up", "short"), "Mute");
    ASSERT_EQ(Run({"set", "Track up", "short", "Mute"}).code, 0);
    const json before = Json({"show"});

    Result r = Run({"update", UpdateFile(true)});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Json({"info"})["version"], "V2.0");
    // The version changed while the rows did not. As the emulator drops its stored buttons with an
    // update, equal rows mean that swcctl wrote them back.
    EXPECT_EQ(Json({"show"})["rows"], before["rows"]);

    r = Run({"update", "--no-keep-config", UpdateFile(true)});
    ASSERT_EQ(r.code, 0) << r.err;
    // With --no-keep-config the output must not speak of the configuration at all.
    EXPECT_EQ(r.out.find("configuration"), std::string::npos) << r.out;
    // The stored buttons are gone: the row shows the button's own default.
    EXPECT_EQ(Feature(Json({"show"}), "Track up", "short"), "Track Up");
}

// Power fails half way through an update: the box comes back in recovery mode, and a
// second update takes it through to a passed check and the new version.
TEST_F(SwcctlTest, SecondUpdateRescuesABoxLeftInRecovery) {
    // The box drops off after two blocks of code, which leaves its software incomplete.
    Plug({"--unplug-after-code-blocks", "2"});
    Result r = Run({"update", UpdateFile(true)});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("Updated successfully"), std::string::npos) << r.out << r.err;

    // The signal goes to the same emulator process, which still holds the half-written software.
    // Plug would start a fresh, intact box and there would be nothing to rescue.
    emulator_->Signal(SIGUSR2);  // power back
    ASSERT_TRUE(Eventually([&] { return fs::exists(Socket()); }));
    const json before = Json({"info"});
    // Confirms that the first update really left the box in recovery; otherwise the second would
    // prove little.
    EXPECT_EQ(before["mode"], "recovery");

    r = Run({"update", UpdateFile(true)});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Updated successfully"), std::string::npos) << r.out << r.err;
    const json after = Json({"info"});
    EXPECT_EQ(after["mode"], "configurable");
    EXPECT_EQ(after["version"], "V2.0");
}

// Updates that end otherwise than planned: the buttons come back from the file kept on disk.
TEST_F(SwcctlTest, UpdateCasesPutTheButtonsBackFromTheKeptFile) {
    // One way an update can go wrong: the emulator options for the box that is backed up first,
    // and the steps up to the last update, which must succeed.
    struct Case {
        const char* name;
        std::vector<std::string> box;
        // Runs the update (or updates); the last one's result.
        std::function<Result(SwcctlTest&)> update;
    };
    const std::vector<Case> cases = {
        {"interrupted while programming",
         {},
         [](SwcctlTest& t) {
             // Started without waiting, because the signal has to arrive while the update is
             // running.
             auto run = t.Start({"update", t.UpdateFile(true)});
             // A percentage on standard error shows that the work is under way; a signal sent
             // sooner could end the run before the box was touched.
             EXPECT_TRUE(Eventually([&] { return run->Err().find("%") != std::string::npos; }));
             run->Signal(SIGTERM);
             Result r;
             // The loop expects 0 here, so the program must carry the update through and restore
             // the buttons despite SIGTERM. Being killed by it would give -1.
             r.code = run->Wait();
             r.out = run->Out();
             r.err = run->Err();
             return r;
         }},
        {"failed half way, retried by a new run on a box that lost its record",
         {},
         [](SwcctlTest& t) {
             // This box answers the check after the update with "00", so the update fails and the
             // configuration kept on disk is not yet used up.
             t.Plug({"--crc-reply-after-update", "00"});
             const Result failed = t.Run({"update", t.UpdateFile(true)});
             EXPECT_EQ(failed.code, 1);
             EXPECT_NE(failed.err.find("before-update-"), std::string::npos) << failed.err;
             // An erased box has no buttons of its own to save, so those found afterwards can come
             // only from the kept file.
             t.Plug({"--blank-data-flash"});
             return t.Run({"update", t.UpdateFile(true)});
         }},
        {"a box whose head unit is not recognised",
         {"--patch", "111"},
         [](SwcctlTest& t) {
             return t.Run({"update", t.UpdateFile(true)});
         }},
    };
    // Payloads as hex; zeros behind the shorter one fill the record's last block.
    auto samePayload = [](std::string a, std::string b) {
        // Puts the shorter payload in a. "01AB" and "01AB0000" count as the same, "01AB" and
        // "01AB0100" do not; payloads of equal length must match exactly.
        if (a.size() > b.size()) std::swap(a, b);
        return b.compare(0, a.size(), a) == 0 && b.find_first_not_of('0', a.size()) == std::string::npos;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is scanned at the end of each case, and files from the case before would be
        // counted.
        fs::remove_all(Backups());
        // Plugs in the case's box as well, so this payload is the state that the update has to
        // bring back.
        const std::string before = json::parse(ReadText(Backup(c.box)))["payload"];
        const Result r = c.update(*this);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("configuration restored and verified"), std::string::npos) << r.out << r.err;
        const Result saved = Run({"backup", File("after.swc.json").string()});
        ASSERT_EQ(saved.code, 0) << saved.err;
        const std::string after = json::parse(ReadText(File("after.swc.json")))["payload"];
        EXPECT_TRUE(samePayload(before, after)) << before << "\n" << after;
        // Written back: no kept file is left, and the configuration is among the backups.
        bool kept = false, backedUp = false;
        // Looks at the whole folder: no file may still carry the "before-update-" prefix, and at
        // least one must hold the payload from before the update.
        for (const auto& e : fs::directory_iterator(Backups())) {
            const std::string name = e.path().filename().string();
            kept = kept || name.starts_with("before-update-");
            backedUp = backedUp || samePayload(json::parse(ReadText(e.path()))["payload"], before);
        }
        EXPECT_FALSE(kept);
        EXPECT_TRUE(backedUp);
        emulator_.reset();
    }
}

// The hint after a failed update names a restore that writes the kept file back as the
// update would: exactly, with no consent, also where a file from another box would need one.
TEST_F(SwcctlTest, RestoreOfTheKeptFileWritesItBackAsTheUpdateWould) {
    fs::remove_all(Backups());
    const std::vector<std::string> box = {"--patch", "111"};
    const std::string before = json::parse(ReadText(Backup(box)))["payload"];
    std::vector<std::string> failing = box;
    // The same box as before, now with a failing check after the update, so that the kept file
    // stays on disk.
    failing.insert(failing.end(), {"--crc-reply-after-update", "00"});
    Plug(failing);
    const Result failed = Run({"update", UpdateFile(true)});
    ASSERT_EQ(failed.code, 1) << failed.err;
    std::string kept;
    for (const auto& e : fs::directory_iterator(Backups()))
        if (e.path().filename().string().starts_with("before-update-")) kept = e.path().string();
    ASSERT_FALSE(kept.empty());
    // The hint has to contain the whole command with the file's full path, so that it can be
    // pasted as it stands.
    EXPECT_NE(failed.err.find("swcctl restore " + kept), std::string::npos) << failed.err;

    std::vector<std::string> blank = box;
    // Erased, so the payload compared at the end must come from the kept file and not from the
    // box's own memory.
    blank.push_back("--blank-data-flash");
    Plug(blank);
    const Result restored = Run({"restore", kept});
    EXPECT_EQ(restored.code, 0) << restored.out << restored.err;
    EXPECT_NE(restored.out.find("written and verified"), std::string::npos) << restored.out;
    // Written back: the kept file is retired, as after the update's own restore.
    EXPECT_FALSE(fs::exists(kept));
    const Result saved = Run({"backup", File("after.swc.json").string()});
    ASSERT_EQ(saved.code, 0) << saved.err;
    const std::string after = json::parse(ReadText(File("after.swc.json")))["payload"];
    // Just the first part is compared, since the record read back may be longer than the original
    // by the zeros that fill its last block.
    EXPECT_EQ(after.substr(0, before.size()), before);
}

TEST_F(SwcctlTest, InfoAndShowAsJson) {
    Plug({"--vehicle", "246", "--patch", "110"});
    const json info = Json({"info"});
    EXPECT_EQ(info["mode"], "configurable");
    EXPECT_EQ(info["product"], "RVT339 SWC interface");
    EXPECT_EQ(info["vehicle"]["id"], 246);
    EXPECT_EQ(info["vehicle"]["name"], "Honda Sedan");  // " Honda Sedan " in the database
    EXPECT_EQ(info["headunit"]["name"], "JVC");
    EXPECT_NE(info["storedData"]["line"].get<std::string>().find(" valid record"), std::string::npos);

    const json show = Json({"show"});
    ASSERT_FALSE(show["rows"].empty());
    EXPECT_EQ(Feature(show, "Track up", "long"), "Track Up");
    // Volume up has no long feature, which show gives as null and Feature turns into "".
    EXPECT_EQ(Feature(show, "Volume up", "long"), "");

    Plug({"--application"});
    EXPECT_EQ(Json({"info"})["mode"], "diagnostics");

    // Band's default is a feature the JVC lacks: named, with its id, not left blank.
    Plug({"--vehicle-mask", "246:0x003F103F"});
    const json band = Json({"show"});
    EXPECT_EQ(Feature(band, "Band", "short"), "Band");
    // Without this flag the loop would pass silently if the Band row were not listed at all.
    bool seen = false;
    for (const auto& row : band["rows"]) {
        if (row["label"] != "Band") continue;
        seen = true;
        EXPECT_EQ(row["shortNotOnHeadUnit"], (json{{"id", 15}, {"name", "Band"}}));
    }
    EXPECT_TRUE(seen);
    const Result text = Run({"show"});
    EXPECT_NE(text.out.find("Band (id 15, not on this head unit)"), std::string::npos) << text.out;
}

TEST_F(SwcctlTest, SetResetBackupAndRestoreStayOnTheBox) {
    const std::string saved = Backup({});
    const json before = Json({"show"});

    // Written in another case than the box's own labels, to show that rows and features are found
    // regardless of case.
    Result r = Run({"set", "TRACK UP", "long", "mute"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Feature(Json({"show"}), "Track up", "long"), "Mute");

    r = Run({"restore", "--dry-run", saved});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Mute -> Track Up"), std::string::npos) << r.out;
    // The line breaks on both sides pin the whole line, so "11 rows would change" could not match.
    EXPECT_NE(r.out.find("\n1 row would change\n"), std::string::npos) << r.out;
    EXPECT_EQ(Feature(Json({"show"}), "Track up", "long"), "Mute");  // a dry run writes nothing

    r = Run({"restore", saved});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Json({"show"})["rows"], before["rows"]);

    // A choice that differs from the default, so that the reset has something to undo.
    ASSERT_EQ(Run({"set", "Source", "short", "Mute"}).code, 0);
    r = Run({"reset"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Feature(Json({"show"}), "Source", "short"), "Source");
}

TEST_F(SwcctlTest, DiagAndBusFramesAsJson) {
    Plug();
    // The CSV's columns, each a number: whole where the CSV has no decimals.
    const json diag = Json({"diag"});
    // Walks the field table that also describes the CSV columns, so a field added there is checked
    // here without a change to the test.
    for (const DiagField& f : DiagFields()) {
        SCOPED_TRACE(f.column);
        ASSERT_TRUE(diag.contains(f.column)) << diag;
        // A field with no decimals must be a JSON integer, one with decimals a float, so a script
        // sees the same type at each reading.
        EXPECT_TRUE(f.decimals == 0 ? diag[f.column].is_number_integer() : diag[f.column].is_number_float());
    }
    EXPECT_EQ(diag["vehicle"], 12);
    EXPECT_EQ(diag["vref_v"], 3.3);
    EXPECT_EQ(diag["an1_raw"], 510);

    const Result r = Run({"--json", "j1850", "--seconds", "0.5"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int frames = 0;
    while (std::getline(lines, line)) {
        // The bus output is one JSON object per line, not one document, so each line is parsed by
        // itself.
        const json frame = json::parse(line);
        EXPECT_TRUE(frame["bytes"].is_array());
        ++frames;
    }
    // An empty capture would pass the loop above without checking anything.
    EXPECT_GT(frames, 0);

    const Result saved = Run({"j1850", "--seconds", "0.3", "--out", File("bus.txt").string()});
    ASSERT_EQ(saved.code, 0) << saved.err;
    EXPECT_TRUE(saved.out.empty());
    EXPECT_FALSE(ReadText(File("bus.txt")).empty());
}

// The recording as CSV: what spreadsheets and plotting tools read, a line per reading.
TEST_F(SwcctlTest, DiagWatchAsCsv) {
    Plug();
    const Result r = Run({"diag", "--watch", "--csv", "--seconds", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const std::vector<std::string> header = test::CsvFields(line);
    ASSERT_GT(header.size(), 3u);
    EXPECT_EQ(header[0], "time_utc");
    EXPECT_EQ(header[1], "seconds");
    int readings = 0;
    // Below any real value, so a first reading at 0 seconds passes the comparison.
    double seconds = -1;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        const std::vector<std::string> fields = test::CsvFields(line);
        // ASSERT, because the columns below are looked up by the header's index.
        ASSERT_EQ(fields.size(), header.size());
        // The sample gives the length, 24 characters: date, T, time with milliseconds, Z.
        EXPECT_EQ(fields[0].size(), std::string("2026-12-16T09:51:35.123Z").size());
        EXPECT_EQ(fields[0].back(), 'Z');
        // Every number parses whole; the seconds count on.
        for (std::size_t i = 1; i < fields.size(); ++i) {
            // These two columns hold text, not a number.
            if (header[i] == "changes" || header[i] == "payload") continue;
            std::size_t used = 0;
            const double value = std::stod(fields[i], &used);
            // stod stops at the first character that does not fit: "1.5x" gives 1.5 with 3
            // characters used out of 4. Comparing the lengths catches that, and an empty field
            // makes stod throw.
            EXPECT_EQ(used, fields[i].size()) << header[i];
            if (i == 1) {
                EXPECT_GE(value, seconds);
                seconds = value;
            }
        }
        // The last column is the raw payload, 34 bytes at two hex digits each, so 68 characters.
        EXPECT_EQ(fields.back().size(), 2 * 34u);
        ++readings;
    }
    // Every 333 ms for 2 s, give or take the start.
    EXPECT_GE(readings, 4);
    EXPECT_LE(readings, 8);

    // To a file: nothing on standard output; the line is wrong without --csv or --watch.
    const Result saved =
        Run({"diag", "--watch", "--csv", "--seconds", "0.5", "--out", File("d.csv").string()});
    ASSERT_EQ(saved.code, 0) << saved.err;
    EXPECT_TRUE(saved.out.empty());
    EXPECT_EQ(ReadText(File("d.csv")).rfind("time_utc,seconds,", 0), 0u);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"diag", "--out", File("x.csv").string()},
          {"diag", "--csv", "--seconds", "1"},
          {"--json", "diag", "--csv"}}) {
        // Three wrong combinations, all usage errors: --out with a plain diag, --csv without
        // --watch, and --csv together with --json.
        EXPECT_EQ(Run(args).code, 2) << args.back();
    }
    // The refusal has to come before the output file is created.
    EXPECT_FALSE(fs::exists(File("x.csv")));
}

// A reader at the end of a pipe gets each reading as it is taken, while the watch runs,
// not once a buffer has filled.
TEST_F(SwcctlTest, DiagWatchAsCsvReachesAPipeLineByLine) {
    Plug();
    const fs::path fifo = File("watch.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is opened first, since the child's open for writing waits until there is a
    // reader. O_NONBLOCK lets this open return although nobody writes yet.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The watch would run for 30 seconds, longer than the 20 the loop allows, so readings held
    // back until the end would not arrive in time.
    auto watch = Start({"diag", "--watch", "--csv", "--seconds", "30"}, fifo.string());
    std::string text;
    // Complete lines less the header: three line ends mean two readings. The 0 covers the time
    // before the header has come.
    const auto readings = [&] { return std::max<long>(0, std::count(text.begin(), text.end(), '\n') - 1); };
    long firstArrival = 0;  // the readings in hand once the first one has come
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readings() < 3 && std::chrono::steady_clock::now() < end) {
        pollfd ready{reader, POLLIN, 0};
        // Wakes at least every 100 ms so that the deadline is looked at even when nothing arrives.
        if (::poll(&ready, 1, 100) <= 0) continue;
        char chunk[8192];
        const ssize_t n = ::read(reader, chunk, sizeof chunk);
        // No data means either that the writer has closed, which POLLHUP tells, or that there is
        // nothing to read just now.
        if (n <= 0) {
            if (ready.revents & POLLHUP) break;  // the watch ended
            continue;
        }
        text.append(chunk, static_cast<std::size_t>(n));
        // Stays 0 while only the header has come, so it is set by the first chunk that completes a
        // reading.
        if (firstArrival == 0) firstArrival = readings();
    }
    // Ends the watch early instead of waiting out its 30 seconds.
    watch.reset();
    ::close(reader);
    ASSERT_GE(readings(), 3) << text;
    EXPECT_EQ(text.rfind("time_utc,seconds,", 0), 0u);
    // Output held in a buffer would bring many readings at once; sent line by line, the first
    // chunk carries one, or two if this test was slow to read.
    EXPECT_LE(firstArrival, 2) << "the readings came together, as a buffer's worth";
}

// Production: one box after another, a line each, a summary when interrupted.
TEST_F(SwcctlTest, RestoreRepeatedlyOneBoxAfterAnother) {
    const std::string saved = Backup({});
    // --wait has no value here, and the command name after it must not be taken for its seconds.
    auto run = Start({"--wait", "restore", "--repeat", saved});
    ASSERT_TRUE(Eventually([&] { return run->Out().find("box 1: verified") != std::string::npos; },
                           std::chrono::seconds(20)))
        << run->Out() << run->Err();
    emulator_->Signal(SIGUSR1);  // unplugged: the box closes its listener
    ASSERT_TRUE(Eventually([&] { return !fs::exists(Socket()); }));
    // With the box gone, the run must be waiting and not count the unplugging as another box.
    EXPECT_EQ(run->Out().find("box 2"), std::string::npos);
    emulator_->Signal(SIGUSR2);  // the next box
    // An unplug taken for a second box would show in the summary as three boxes.
    ASSERT_TRUE(Eventually([&] { return run->Out().find("box 2: verified") != std::string::npos; },
                           std::chrono::seconds(20)))
        << run->Out() << run->Err();
    run->Signal(SIGINT);
    // Interrupting is the normal way to end a repeated restore, so it counts as success.
    EXPECT_EQ(run->Wait(), 0) << run->Err();
    EXPECT_NE(run->Out().find("2 boxes: 2 verified, 0 failed, 0 refused"), std::string::npos) << run->Out();
}

// What scripts rely on: options anywhere, results and errors as JSON, and no output lost
// without a failure.
TEST_F(SwcctlTest, ScriptsGetTheTruthInTheirFormat) {
    Plug({"--app-info", "RVT339 \xff\xfe box"});
    // Global options after the command; text from the box that is not UTF-8 is replaced.
    Result r = Run({"info", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The two bytes that are not valid UTF-8 each become U+FFFD, whose encoding is EF BF BD; the
    // rest of the text stays.
    EXPECT_EQ(json::parse(r.out)["product"], "RVT339 \xEF\xBF\xBD\xEF\xBF\xBD box");

    r = Run({"set", "Track up", "long", "Mute", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["result"], "written and verified");

    // An error: one object on standard output, the message on standard error.
    r = Run({"set", "Track up", "sideways", "Mute", "--json"});
    EXPECT_EQ(r.code, 2);
    // The exit code stands in the JSON as well, for a script that reads only the output.
    EXPECT_EQ(json::parse(r.out)["exitCode"], 2);
    EXPECT_NE(r.err.find("'short' or 'long'"), std::string::npos) << r.err;
    emulator_.reset();
    r = Run({"show", "--json"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(json::parse(r.out)["error"], "No interface detected");
    EXPECT_NE(r.err.find("No interface detected"), std::string::npos) << r.err;

    // No box: an earlier capture is left as it was.
    std::ofstream(File("bus.txt")) << "earlier\n";
    // The output file may be opened only once a box has been found; opening it sooner would empty
    // the earlier capture.
    EXPECT_EQ(Run({"j1850", "--out", File("bus.txt").string()}).code, 3);
    EXPECT_EQ(ReadText(File("bus.txt")), "earlier\n");

    // Output that cannot be written is a failure, said on standard error.
    Plug();
    // Writes to /dev/full fail for lack of space. Both short outputs, which may sit in a buffer
    // until the end, and running watches have to notice it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", "info"},
                                                 {"diag"},
                                                 {"diag", "--watch", "--csv", "--seconds", "2"},
                                                 {"j1850", "--seconds", "2"}}) {
        r = Run(args, "/dev/full");
        EXPECT_EQ(r.code, 1) << args[0] << r.err;
        EXPECT_NE(r.err.find("could not be written"), std::string::npos) << args[0] << r.err;
    }
    // A reader that goes away ends a watch with a failure, not with SIGPIPE.
    Process piped("/bin/bash",
                  {"-c", "set -o pipefail; '" SWCCTL_PATH "' --device=unix:" + Socket().string() +
                             " j1850 | head -c1 >/dev/null"},
                  dir_ / "piped");
    // pipefail hands on swcctl's own code, since head ends with 0. Death by SIGPIPE would show as
    // 141, that is 128 + 13. No --seconds is given, so it is the lost reader that ends the run.
    EXPECT_EQ(piped.Wait(), 1) << piped.Err();
}

// The program ignores SIGPIPE and says nothing when its reader is gone before it writes.
TEST_F(SwcctlTest, AReaderThatIsGoneEndsItQuietly) {
    Plug();
    for (const char* args : {"--help", "show", "set 'Track up' long Mute"}) {
        SCOPED_TRACE(args);
        // The reader ends at once; swcctl writes only after it.
        Process piped("/bin/bash",
                      {"-c", "set -o pipefail; { sleep 0.2; exec '" SWCCTL_PATH "' --device=unix:" +
                                 Socket().string() + " " + args + "; } | true"},
                      dir_ / "piped");
        // The exec makes the status swcctl's own, and pipefail passes it on. Unlike a watch that
        // loses its reader, these commands still end with 0.
        EXPECT_EQ(piped.Wait(), 0) << piped.Err();
        EXPECT_EQ(piped.Err(), "");
    }
    // The set command did its work on the box although nobody read its answer.
    EXPECT_EQ(Feature(Json({"show"}), "Track up", "long"), "Mute");
}

// Text from the box reaches the terminal with its control characters written out; JSON
// carries it exactly, escaped as JSON escapes.
TEST_F(SwcctlTest, TextFromTheBoxCannotSteerTheTerminal) {
    // Holds both forms of a terminal control: the escape byte before "[31m", and U+009B, encoded
    // as C2 9B, which some terminals take as the same kind of introducer.
    const std::string product = "RVT339 \x1b[31mred\xC2\x9B";
    Plug({"--app-info", product});
    const Result r = Run({"info"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("product: RVT339 \\x1B[31mred\\u009B\n"), std::string::npos) << r.out;
    const Result j = Run({"info", "--json"});
    ASSERT_EQ(j.code, 0) << j.err;
    // The raw bytes may appear in neither output, plain or JSON.
    for (const Result* each : {&r, &j}) {
        EXPECT_EQ(each->out.find('\x1b'), std::string::npos);
        EXPECT_EQ(each->out.find("\xC2\x9B"), std::string::npos);
    }
    // Decoding the JSON has to give back the exact text, so the escaping loses nothing.
    EXPECT_EQ(json::parse(j.out)["product"], product);
}

// Each command's example in its --help runs as it stands.
TEST_F(SwcctlTest, TheExamplesInTheHelpRun) {
    Plug();
    // The examples run one after another against the same box, so set and reset really change it.
    for (const char* command : {"info", "show", "headunits", "set", "reset"}) {
        SCOPED_TRACE(command);
        const Result help = Run({command, "--help"});
        ASSERT_EQ(help.code, 0) << help.err;
        // Relies on this exact layout of the help: a line "Example:" and below it the command,
        // indented by two spaces.
        const auto at = help.out.find("Example:\n  swcctl ");
        ASSERT_NE(at, std::string::npos) << help.out;
        const auto from = at + std::string("Example:\n  swcctl ").size();
        // The words, with single quotes as a shell takes them.
        std::vector<std::string> words;
        std::string word;
        bool quoted = false, any = false;
        // The example ends at the line break, unless that lies inside quotes.
        for (std::size_t i = from; i < help.out.size() && (quoted || help.out[i] != '\n'); ++i) {
            const char c = help.out[i];
            if (c == '\'') {
                quoted = !quoted;
                // Marks that a word has begun even if nothing stands between the quotes, so ''
                // counts as an empty argument while repeated spaces add none. "set 'Track up' long
                // Mute" gives four words.
                any = true;
            } else if (c == ' ' && !quoted) {
                if (any) words.push_back(word);
                word.clear();
                any = false;
            } else {
                word += c;
                any = true;
            }
        }
        // The last word has no space behind it and is added here.
        if (any) words.push_back(word);
        const Result r = Run(words);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
    }
}

TEST_F(SwcctlTest, HelpShowsTheWaitAsOptional) {
    const Result r = Run({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("--wait[=SECONDS]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("list"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace swc::ctl
