/*
 * Exercises the naming, writing, listing, pruning and reloading of configuration backups against
 * real files in a scratch folder. Most tests build a record with Data, pass it to WriteBackup or
 * one of the file functions, then check both the returned result and the names left on disk, so
 * stray temporary files show up as well. Success is an empty error string throughout. Some tests
 * also change state of the whole process, such as the file size limit, a signal handler or
 * environment variables.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>

#include "cfgfile/Backup.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "support/ScopedEnv.h"

namespace swc::cfgfile {
namespace {

namespace fs = std::filesystem;

// Equal arguments give equal data, so a test can compare a parsed file with a second call instead
// of keeping the original. The time decides the date in a backup's name and the vehicle the number
// after "veh".
ConfigFileData Data(std::int64_t savedAt, int vehicleId) {
    ConfigFileData d;
    d.savedAt = savedAt;
    d.vehicleId = vehicleId;
    d.payload = {0x00, 0xAD, 0xBB, 0xDA, 3, 0, 0xFF, 0xFF, 0xE8, 0x03};
    return d;
}

// Gives each test its own folder path but does not create the folder. WriteBackup makes it when
// missing, whereas WriteFileAtomically refuses a missing folder, so tests that start with the
// latter or with Touch call create_directories first.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name and process id keep parallel runs apart. The path is fixed here, before
        // any fork, so child processes inherit the same folder.
        dir = fs::temp_directory_path() /
              ("swc-cfgfile-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               "-" + std::to_string(::getpid()));
        // A run that was killed may have left a folder under the same process id.
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Sorted, because directory iteration has no defined order. It covers the top level only,
    // hidden files included, and throws if the folder does not exist.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The stream is a temporary, so the file is closed when the statement ends. In a missing
    // folder it fails silently and creates nothing.
    void Touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
    fs::path dir;
};

TEST(BackupNames, SortByDateAndCarryTheVehicle) {
    // 1797344553 is 20802 whole days plus 51753 seconds, and 51753 seconds is 14:22:33 UTC.
    EXPECT_EQ(BackupFileName(1797344553, 246), "20261215T142233Z-veh246.swc.json");
    EXPECT_EQ(BackupFileName(0, 7), "19700101T000000Z-veh7.swc.json");
    for (const char* name : {"20261215T142233Z-veh246.swc.json", "20261215T142233Z-veh0-2.swc.json",
                             "20261215T142233Z-veh12-99.swc.json"})
        EXPECT_TRUE(IsBackupFileName(name)) << name;
    // Near misses, each wrong in one way: no date, a missing ".swc", four vehicle digits, a suffix
    // of 1, a suffix with a leading zero, a letter in the date, no vehicle digits, and a temporary
    // file's name. Numbered suffixes start at 2.
    for (const char* name : {"mine.swc.json", "20261215T142233Z-veh246.json",
                             "20261215T142233Z-veh2467.swc.json", "20261215T142233Z-veh246-1.swc.json",
                             "20261215T142233Z-veh246-02.swc.json", "2026121xT142233Z-veh246.swc.json",
                             "20261215T142233Z-veh.swc.json", ".20261215T142233Z-veh246.swc.json.tmp-1"})
        EXPECT_FALSE(IsBackupFileName(name)) << name;
}

TEST_F(TempDir, BackupIsAFileThatParsesBack) {
    // Neither "backups" nor its parent exists yet, so this also checks that WriteBackup creates
    // the whole path.
    const BackupResult b = WriteBackup(dir / "backups", Data(1797344553, 246));
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.path, dir / "backups" / "20261215T142233Z-veh246.swc.json");
    const auto text = ReadSmallFile(b.path);
    ASSERT_TRUE(text);
    const ConfigFileParse parsed = ParseConfigFile(*text);
    ASSERT_TRUE(parsed.data) << parsed.error;
    EXPECT_EQ(*parsed.data, Data(1797344553, 246));
}

TEST_F(TempDir, SameSecondGetsANewNameAndSortsAfter) {
    const auto first = WriteBackup(dir, Data(1797344553, 246));
    const auto second = WriteBackup(dir, Data(1797344553, 246));
    const auto third = WriteBackup(dir, Data(1797344553, 246));
    ASSERT_EQ(second.error, "");
    EXPECT_EQ(second.path.filename(), "20261215T142233Z-veh246-2.swc.json");
    EXPECT_EQ(third.path.filename(), "20261215T142233Z-veh246-3.swc.json");
    // Newest first. Plain name order would not give this, since "-" sorts before "." and the
    // unnumbered name would come out on the wrong side of "-2" and "-3".
    EXPECT_EQ(ListBackups(dir), (std::vector<fs::path>{third.path, second.path, first.path}));
}

// A kept file whose ordinary name a backup of the same second holds takes that second's
// next name, as a backup would; it never stays kept, and never replaces the backup.
TEST_F(TempDir, AKeptFileRetiresOntoTheNextFreeNameOfItsSecond) {
    fs::create_directories(dir);
    const std::string second = "20261215T142233Z-veh246";
    std::ofstream(dir / (second + ".swc.json")) << "backup";
    // The first kept file finds its plain name taken and becomes "-2". That in turn occupies the
    // name the second one would get, so the second becomes "-3".
    for (const std::string& kept :
         {"before-update-" + second + ".swc.json", "before-update-" + second + "-2.swc.json"}) {
        std::ofstream(dir / kept) << kept;
        RetireKept(dir / kept);
        EXPECT_FALSE(fs::exists(dir / kept)) << kept;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{second + "-2.swc.json", second + "-3.swc.json",
                                                 second + ".swc.json"}));
    std::string text;
    // Reading with >> stops at white space, which is enough here because the contents are single
    // words.
    std::ifstream(dir / (second + ".swc.json")) >> text;
    EXPECT_EQ(text, "backup");
    std::ifstream(dir / (second + "-2.swc.json")) >> text;
    EXPECT_EQ(text, "before-update-" + second + ".swc.json");
}

TEST_F(TempDir, KeepsTheNewestAndOnlyPrunesItsOwnFiles) {
    fs::create_directories(dir);
    Touch("notes.txt");
    Touch("my-car.swc.json");
    Touch("20000101T000000Z-veh1.swc.json.bak");
    // Keeping 3, the five writes leave 1002, 1003 and 1004.
    for (int k = 0; k < 5; ++k) ASSERT_EQ(WriteBackup(dir, Data(1000 + k, 246), 3).error, "");
    const BackupResult last = WriteBackup(dir, Data(999, 12), 3);  // a clock set back: still kept
    ASSERT_EQ(last.error, "");
    EXPECT_EQ(last.pruned, 1);
    // The backup dated 999 (00:16:39) has the oldest name but was just written, so 1002 is the one
    // removed. The three touched files do not count towards the limit and survive.
    EXPECT_EQ(Names(), (std::vector<std::string>{
                           "19700101T001639Z-veh12.swc.json", "19700101T001643Z-veh246.swc.json",
                           "19700101T001644Z-veh246.swc.json", "20000101T000000Z-veh1.swc.json.bak",
                           "my-car.swc.json", "notes.txt"}));
}

// Programs backing up in the same second into one folder: every backup keeps its own file.
TEST_F(TempDir, ConcurrentBackupsFromSeveralProcessesAreAllKept) {
    constexpr int kProcesses = 6;
    // Used only for its end of file: nothing is written to it. A read returns once every copy of
    // the write end is closed, so each child must close its own copy before reading, or it would
    // wait for itself.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int k = 0; k < kProcesses; ++k) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            (void)::read(gate[0], &c, 1);  // all start together once the gate closes
            // Same second and same vehicle, so all the children compete for one name. The product
            // text tells afterwards whose data each file holds.
            ConfigFileData d = Data(1797344553, 246);
            d.payload[5] = 0;
            d.box.product = "process " + std::to_string(k);
            ::_exit(WriteBackup(dir, d).error.empty() ? 0 : 1);
        }
        children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    // Waiting for every child also makes sure that all writing is over before the folder is
    // listed.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<fs::path> backups = ListBackups(dir);
    ASSERT_EQ(backups.size(), static_cast<std::size_t>(kProcesses));
    std::vector<std::string> products;
    for (const fs::path& b : backups) {
        const ConfigFileParse parsed = LoadConfigFile(b);
        ASSERT_TRUE(parsed.data) << b << ": " << parsed.error;
        products.push_back(parsed.data->box.product);
    }
    std::sort(products.begin(), products.end());
    // After sorting, unique returns the end only if no two neighbours are equal, so no backup was
    // overwritten by another process.
    EXPECT_EQ(std::unique(products.begin(), products.end()), products.end());
    // No temporary file is left behind.
    EXPECT_EQ(Names().size(), static_cast<std::size_t>(kProcesses));
}

// The age of a backup is when it was written, not the time in its name (another program's
// clock may be ahead): the backup just taken and the newest written stay.
TEST_F(TempDir, PruningGoesByWhenTheBackupsWereWritten) {
    const auto early = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const BackupResult ahead = WriteBackup(dir, Data(1900000000, 246));  // a clock far ahead
    // Backdated by two hours, and the next one by one hour. With 2 to keep, this one goes although
    // its name carries the latest date.
    fs::last_write_time(ahead.path, early);
    const BackupResult later = WriteBackup(dir, Data(1800000000, 246));
    fs::last_write_time(later.path, early + std::chrono::hours(1));
    const BackupResult now = WriteBackup(dir, Data(1797344553, 246), 2);
    ASSERT_EQ(now.error, "");
    EXPECT_EQ(now.pruned, 1);
    EXPECT_EQ(ListBackups(dir), (std::vector<fs::path>{now.path, later.path}));
}

TEST_F(TempDir, AtomicWriteReplacesWholeOrNotAtAll) {
    fs::create_directories(dir);
    const fs::path file = dir / "a.swc.json";
    ASSERT_EQ(WriteFileAtomically(file, "first"), "");
    ASSERT_EQ(WriteFileAtomically(file, "second, longer"), "");
    EXPECT_EQ(ReadSmallFile(file), "second, longer");
    EXPECT_EQ(Names(), std::vector<std::string>{"a.swc.json"});  // no temporary file left behind

    // Into a folder that does not exist: refused, and nothing is created.
    EXPECT_NE(WriteFileAtomically(dir / "missing" / "b.swc.json", "x"), "");
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // Over a folder: the rename fails, nothing is left behind.
    fs::create_directories(dir / "sub" / "inner");
    EXPECT_NE(WriteFileAtomically(dir / "sub", "x"), "");
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    // "inner" is still inside "sub" but is not listed, as Names does not descend.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.swc.json", "sub"}));
}

// A write that fails part way (here the process may not write a file that large) over a
// file that exists: the old bytes stay and no temporary file is left behind.
TEST_F(TempDir, FailedWriteKeepsTheOldFile) {
    fs::create_directories(dir);
    const fs::path file = dir / "a.swc.json";
    const std::string old = "{\"the\": \"old file\"}";
    ASSERT_EQ(WriteFileAtomically(file, old), "");

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges. 512 bytes is room for the old text but not for the 64 KiB that
    // follow.
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string error = WriteFileAtomically(file, std::string(64 * 1024, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // Checked only after the limit and handler are restored, so a failure here cannot leave them
    // in force for later tests.
    EXPECT_NE(error, "");
    EXPECT_EQ(ReadSmallFile(file), old);
    EXPECT_EQ(Names(), std::vector<std::string>{"a.swc.json"});
}

TEST_F(TempDir, SaveAndLoadAFile) {
    fs::create_directories(dir);
    ASSERT_EQ(SaveConfigFile(dir / "car.swc.json", Data(1797344553, 8)), "");
    const ConfigFileParse loaded = LoadConfigFile(dir / "car.swc.json");
    ASSERT_TRUE(loaded.data) << loaded.error;
    EXPECT_EQ(*loaded.data, Data(1797344553, 8));

    EXPECT_NE(LoadConfigFile(dir / "absent.swc.json").error.find("Cannot read"), std::string::npos);
    std::ofstream(dir / "big.swc.json") << std::string(kMaxFileSize + 10, ' ');
    EXPECT_NE(LoadConfigFile(dir / "big.swc.json").error.find("larger than"), std::string::npos);
}

// A file that cannot be read or written: the system's text, then why and what to do.
TEST_F(TempDir, AFileThatCannotBeReadOrWrittenSaysWhy) {
    fs::create_directories(dir / "folder");
    const std::string reading = "Cannot read the file ", writing = "Cannot rename the written file to ";
    // The calls run while this array is being built, so the folder above must exist by then; the
    // loop afterwards only compares texts.
    const struct {
        const char* name;
        std::string error;
        std::string said;
    } cases[] = {
        {"missing", LoadConfigFile(dir / "absent.swc.json").error,
         reading + (dir / "absent.swc.json").string() +
             ". The file does not exist: check its name and folder."},
        {"a folder", LoadConfigFile(dir / "folder").error,
         reading + (dir / "folder").string() + ". That is a folder: choose a file in it."},
        {"written to a folder", SaveConfigFile(dir / "folder", Data(1797344553, 8)),
         writing + (dir / "folder").string() + ". That is a folder: give the name of a file in it."},
        {"written into a missing folder", SaveConfigFile(dir / "none" / "car.swc.json", Data(1797344553, 8)),
         "Cannot create a file in " + (dir / "none").string() +
             ". Its folder does not exist: create it or choose another folder."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error, c.said) << c.name;
    EXPECT_EQ(LoadConfigFile(dir / "absent.swc.json").problem, FileProblem::Missing);
    // Root may read and write anything, so only someone else meets a refusal.
    if (::geteuid() != 0) {
        std::ofstream(dir / "closed.swc.json") << "{}";
        // Clean-up still works, because deleting a file needs rights on its folder, not on the
        // file.
        fs::permissions(dir / "closed.swc.json", fs::perms::none);
        EXPECT_EQ(LoadConfigFile(dir / "closed.swc.json").problem, FileProblem::NoPermission);
        EXPECT_NE(LoadConfigFile(dir / "closed.swc.json").error.find("You may not read the file"),
                  std::string::npos);
    }
}

TEST_F(TempDir, ReadSmallFileRefusesLargeFiles) {
    fs::create_directories(dir);
    std::ofstream(dir / "big") << std::string(100, 'x');
    // The limit is inclusive: 100 bytes pass with a limit of 100 and are refused with 99.
    EXPECT_EQ(ReadSmallFile(dir / "big", 100), std::string(100, 'x'));
    EXPECT_FALSE(ReadSmallFile(dir / "big", 99));
    EXPECT_FALSE(ReadSmallFile(dir / "absent"));
}

// The one folder of the window and swcctl: XDG_DATA_HOME only when it is an absolute path.
TEST(DefaultBackupFolder, FollowsXdgDataHomeOnlyWhenAbsolute) {
    const test::ScopedEnv home("HOME", "/home/fitter");
    const struct {
        const char* xdgDataHome;  // null: unset
        const char* folder;
    } cases[] = {
        {"/srv/data", "/srv/data/swc-config/backups"},
        {"/srv/data/", "/srv/data/swc-config/backups"},
        {nullptr, "/home/fitter/.local/share/swc-config/backups"},
        {"", "/home/fitter/.local/share/swc-config/backups"},
        {"data", "/home/fitter/.local/share/swc-config/backups"},
        {"./data", "/home/fitter/.local/share/swc-config/backups"},
    };
    for (const auto& c : cases) {
        const test::ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome);
        // Paths compare element by element, so a doubled slash would not count as a difference.
        // The placeholder avoids streaming a null pointer.
        EXPECT_EQ(DefaultBackupFolder(), fs::path(c.folder)) << (c.xdgDataHome ? c.xdgDataHome : "(unset)");
    }
}

}  // namespace
}  // namespace swc::cfgfile
