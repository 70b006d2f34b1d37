// What a command tells on a terminal and when Ctrl-C comes, in one process on the virtual
// interface.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Output.h"
#include "diag/DiagRecording.h"
#include "flash/FlashFile.h"
#include "link/Hid.h"
#include "sim/SimFlash.h"
#include "support/Csv.h"
#include "support/ScopedLocale.h"
#include "support/SimFiles.h"
#include "swcctl/ProductionLine.h"

namespace swc::ctl::test {
namespace {

namespace fs = std::filesystem;

struct Told {
    int code = -1;
    std::string out, err;
};

// outFile: where standard output goes instead of a capture.
Told RunCommand(std::shared_ptr<SimDevice> device, Options o,
                int (*command)(const Options&, LoopRuntime&, const Io&), LoopRuntime& loop,
                bool terminal = false, std::FILE* outFile = nullptr) {
    Capture out, err;
    Io io;
    io.out = outFile != nullptr ? outFile : out.File();
    io.err = err.File();
    io.errIsTerminal = terminal;
    o.backend = [device] { return std::make_unique<SimBackend>(device); };
    Told told;
    told.code = Finish(o, io, command(o, loop, io));
    told.out = out.Text();
    told.err = err.Text();
    return told;
}

TEST(OutputTest, ProgressBarEndsItsLineBeforeAnythingElse) {
    const fs::path file = fs::temp_directory_path() / ("swcctl-bar-" + std::to_string(::getpid()) + ".flsh");
    WriteUpdateFile(file, {2, 0, SimAppInfoBlock("RVT339 updated", "Jan0226")}, PatternCode(3000));
    Options o;
    o.file = file.string();
    o.noKeepConfig = true;
    o.verbose = true;  // status lines come while the bar is up
    // At its own pace: the box's restart after the update takes real time.
    LoopRuntime loop;
    const Told told = RunCommand(std::make_shared<SimDevice>(), o, RunUpdate, loop, true);
    fs::remove(file);
    ASSERT_EQ(told.code, kExitDone) << told.err;
    ASSERT_NE(told.err.find("100%"), std::string::npos) << told.err;
    // Every message starts a line of its own: none is glued to the bar.
    for (auto at = told.err.find("swcctl: "); at != std::string::npos; at = told.err.find("swcctl: ", at + 1))
        EXPECT_TRUE(at == 0 || told.err[at - 1] == '\n') << told.err;
    EXPECT_EQ(told.err.back(), '\n');
}

// diag --watch --csv in a locale with a decimal comma: every line keeps the header's
// columns, its numbers with a dot.
TEST(OutputTest, CsvUnderADecimalCommaLocale) {
    const swc::test::ScopedLocale locale(swc::test::kDecimalCommaLocale);
    if (!locale.Set())
        GTEST_SKIP() << swc::test::kDecimalCommaLocale << " is not installed (scripts/need-locale.sh)";
    Options o;
    o.watch = o.csv = true;
    o.seconds = 1;
    LoopRuntime loop;
    const Told told = RunCommand(std::make_shared<SimDevice>(), o, RunDiag, loop);
    ASSERT_EQ(told.code, kExitDone) << told.err;
    std::istringstream lines(told.out);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    ASSERT_EQ(line + '\n', DiagCsvHeader());
    const std::size_t columns = swc::test::CsvFields(line).size();
    int readings = 0;
    for (; std::getline(lines, line); ++readings) {
        const std::vector<std::string> fields = swc::test::CsvFields(line);
        ASSERT_EQ(fields.size(), columns) << line;
        EXPECT_NE(fields[1].find('.'), std::string::npos) << line;
    }
    EXPECT_GT(readings, 0);
}

TEST(OutputTest, CtrlCDuringTheReadEndsInterruptedNotLost) {
    auto box = std::make_shared<SimDevice>();
    LoopRuntime loop(10);
    box->AddHandler(ReadConfig, [&loop](SimDevice&, const SimRequest&) {
        loop.Interrupt();
        return false;
    });
    Options o;
    o.json = true;
    const Told told = RunCommand(box, o, RunShow, loop);
    EXPECT_EQ(told.code, kExitFailed);
    EXPECT_EQ(told.err, "swcctl: interrupted\n");
    EXPECT_EQ(told.out, "{\"error\":\"interrupted\",\"exitCode\":1,\"messages\":[\"interrupted\"]}\n");
}

// Ctrl-C while the update runs: said once, and the update runs to its end all the same.
TEST(OutputTest, CtrlCDuringAnUpdateIsToldOnceAndTheUpdateEnds) {
    const fs::path file = fs::temp_directory_path() / ("swcctl-int-" + std::to_string(::getpid()) + ".flsh");
    WriteUpdateFile(file, {2, 0, SimAppInfoBlock("RVT339 updated", "Jan0226")}, PatternCode(3000));
    auto box = std::make_shared<SimDevice>();
    LoopRuntime loop;
    int blocks = 0;
    box->AddHandler(ProgramFlashCmd, [&](SimDevice&, const SimRequest&) {
        // Twice: a second Ctrl-C is not told again.
        if (++blocks == 1 || blocks == 3) loop.Interrupt();
        return false;
    });
    Options o;
    o.file = file.string();
    o.noKeepConfig = true;
    const Told told = RunCommand(box, o, RunUpdate, loop);
    fs::remove(file);
    EXPECT_EQ(told.code, kExitDone) << told.err;
    EXPECT_NE(told.out.find("updated"), std::string::npos) << told.out;
    const std::string said = "Ctrl-C: the update goes on to its end";
    const auto first = told.err.find(said);
    EXPECT_NE(first, std::string::npos) << told.err;
    EXPECT_EQ(told.err.find(said, first + 1), std::string::npos) << told.err;
    EXPECT_GT(blocks, 3);
}

// --wait without a box: a person at a terminal is told that it waits; a log is not.
TEST(OutputTest, WaitingForABoxIsSaidOnATerminalOnly) {
    const std::string waiting = "swcctl: waiting for an interface to be plugged in (Ctrl-C stops)\n";
    const std::string none = "swcctl: No interface detected\n";
    for (const auto command : {RunInfo, RunList}) {
        for (const bool terminal : {true, false}) {
            SCOPED_TRACE(terminal ? "terminal" : "log");
            auto box = std::make_shared<SimDevice>();
            box->Unplug();
            Options o;
            o.wait = 0.3;
            LoopRuntime loop;
            const Told told = RunCommand(box, o, command, loop, terminal);
            EXPECT_EQ(told.code, kExitNoInterface);
            EXPECT_EQ(told.err, terminal ? waiting + none : none);
        }
    }
}

// A name from a file or a box cannot steer the terminal; text and line breaks stay.
TEST(OutputTest, ControlCharactersOfOutsideTextAreWrittenOut) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Mute\x1b[31m", "Mute\\x1B[31m"},
        {"a\tb\rc\x7f\x01", "a\\x09b\\x0Dc\\x7F\\x01"},
        {"CSI \xC2\x9B"
         "2J",
         "CSI \\u009B2J"},
        {"Caf\xC3\xA9\xC2\xA0ok \xC2", "Caf\xC3\xA9\xC2\xA0ok \xC2"},
        {"two\nlines", "two\nlines"},
    };
    for (const auto& c : cases) EXPECT_EQ(Escaped(c.text), c.shown) << c.text;
}

// The write end of a pipe whose reader has gone: every write fails with EPIPE.
std::FILE* ClosedPipe() {
    int fds[2];
    if (::pipe(fds) != 0) return nullptr;
    ::close(fds[0]);
    return ::fdopen(fds[1], "w");
}

// A reader that goes away (head, a pager quit early) ends a command quietly with its own
// status, and never stops a write to the box; a full disk stays a failure.
TEST(OutputTest, AClosedPipeEndsQuietlyAFullDiskFails) {
    // As main() does: without it the first write to the pipe would end the test program.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const TempDataHome data("swcctl-output");
    using Command = int (*)(const Options&, LoopRuntime&, const Io&);
    struct Case {
        const char* name;
        Command command;
        Options o;
        bool fullDisk;
        int code;
        const char* err;
        const char* trackUpLong;  // the feature the box holds afterwards; null: not checked
    };
    Options json;
    json.json = true;
    Options set;
    set.row = "Track up";
    set.press = "long";
    set.feature = "Mute";
    Options setJson = set;
    setJson.json = true;
    Options watch;
    watch.watch = true;
    Options csv = watch;
    csv.csv = true;
    Options bus;
    bus.seconds = 20;
    const std::string unwritten = "swcctl: the output could not be written\n";
    const Case cases[] = {
        {"show", RunShow, {}, false, kExitDone, "", nullptr},
        {"show --json", RunShow, json, false, kExitDone, "", nullptr},
        {"info", RunInfo, {}, false, kExitDone, "", nullptr},
        {"set: the write is done and verified", RunSet, set, false, kExitDone, "", "Mute"},
        {"set --json", RunSet, setJson, false, kExitDone, "", "Mute"},
        // Output is what these run for: cut short by the reader, they did not run their course.
        {"diag --watch", RunDiag, watch, false, kExitFailed, "", nullptr},
        {"diag --watch --csv", RunDiag, csv, false, kExitFailed, "", nullptr},
        {"j1850", RunJ1850, bus, false, kExitFailed, "", nullptr},
        {"diag --watch --csv to a full disk", RunDiag, csv, true, kExitFailed,
         "swcctl: the readings could not be written\n", nullptr},
        {"show to a full disk", RunShow, {}, true, kExitFailed, unwritten.c_str(), nullptr},
        {"set to a full disk: written all the same", RunSet, set, true, kExitFailed, unwritten.c_str(),
         "Mute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_shared<SimDevice>();
        std::FILE* out = c.fullDisk ? std::fopen("/dev/full", "w") : ClosedPipe();
        ASSERT_NE(out, nullptr);
        LoopRuntime loop(10);
        const Told told = RunCommand(device, c.o, c.command, loop, false, out);
        std::fclose(out);
        EXPECT_EQ(told.code, c.code) << told.err;
        EXPECT_EQ(told.err, c.err);
        if (c.trackUpLong == nullptr) continue;
        const Told shown = RunCommand(device, json, RunShow, loop);
        ASSERT_EQ(shown.code, kExitDone) << shown.err;
        // Held: a range over a member of a temporary outlives the temporary.
        const nlohmann::json parsed = nlohmann::json::parse(shown.out);
        for (const auto& row : parsed["rows"]) {
            if (row["label"] != "Track up") continue;
            EXPECT_EQ(row["long"], c.trackUpLong);
        }
    }
    std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace swc::ctl::test
