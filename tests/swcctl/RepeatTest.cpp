// restore --repeat in one process on the virtual interface: what each box's line, the
// summary and the exit code say for every kind of outcome.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "CommandLine.h"
#include "link/Hid.h"
#include "support/SimFiles.h"
#include "swcctl/ProductionLine.h"

namespace swc::ctl::test {
namespace {

namespace fs = std::filesystem;

// A backup of a box whose "Track up" long press was set to Mute: a box on its defaults
// needs one row written.
std::string MakeFile(const fs::path& dir) {
    // Both commands run on this one box. RunOn makes a new loop and backend for each call, so the
    // row that the set writes reaches the backup only through the shared device.
    auto box = std::make_shared<SimDevice>();
    Options o;
    o.row = "Track up";
    o.press = "long";
    o.feature = "Mute";
    std::string said;
    // EXPECT and not ASSERT: a fatal gtest assertion returns nothing, so it compiles only in a
    // function returning void, and this one returns a string.
    EXPECT_EQ(RunOn(box, o, RunSet, &said), kExitDone) << said;
    o.file = (dir / "fleet.swc.json").string();
    EXPECT_EQ(RunOn(box, o, RunBackup, &said), kExitDone) << said;
    return o.file;
}

class RepeatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folders.
        dir_ = fs::temp_directory_path() / ("swcctl-repeat-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        file_ = MakeFile(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    std::string file_;
};

// Each case runs a fresh bench of two boxes. Box 1 is prepared with nothing, so its line stays the
// same and any difference in the summary or exit code comes from box 2.
TEST_F(RepeatTest, EachOutcomeHasItsLineSummaryAndExitCode) {
    using Prepare = ProductionLine::Prepare;
    const Prepare good = [](SimDevice&, int, LoopRuntime&) {};
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after "restore --repeat FILE --wait"
        Prepare second;                 // the second of two boxes; the first is a good one
        std::vector<std::string> lines;
        int code;
    };
    const std::string allVerified = "2 boxes: 2 verified, 0 failed, 0 refused";
    // The printed lines drive the bench. "box 1: ..." makes ProductionLine unplug that box and
    // plug in the next; "box 2: ..." finds both boxes used and interrupts the loop, which ends the
    // run. The summaries trigger neither: "2 boxes: ..." does not start with "box ", and {"boxes"
    // lacks the quote that closes {"box". A change to the wording of these lines has to be matched
    // in ProductionLine's prefixes.
    const Case cases[] = {
        {"every box verified",
         {},
         good,
         {"box 1: verified (1 row changed)", "box 2: verified (1 row changed)", allVerified},
         0},
        {"a dry run verifies nothing: refused", {"--dry-run"}, good, {}, kExitUsage},
        {"Ctrl-C while a box is read",
         {},
         [](SimDevice& d, int, LoopRuntime& loop) {
             // The interrupt comes in the middle of box 2's read, not between boxes as in the
             // other cases. That is why it is counted as interrupted and the exit code is
             // kExitFailed, while the Ctrl-C after the last box of a good run still gives 0.
             d.AddHandler(ReadConfig, [&loop](SimDevice&, const SimRequest&) {
                 loop.Interrupt();
                 return false;
             });
         },
         {"box 1: verified (1 row changed)", "box 2: interrupted",
          "2 boxes: 1 verified, 0 failed, 0 refused, 1 interrupted"},
         kExitFailed},
        {"a save that does not land",
         {},
         [](SimDevice& d, int, LoopRuntime&) { ApplyOption(d, "--data-writes-lost"); },
         {"box 1: verified (1 row changed)", "box 2: failed: the configuration was not saved",
          "2 boxes: 1 verified, 1 failed, 0 refused"},
         kExitFailed},
        {"a box for another vehicle",
         {},
         [](SimDevice& d, int, LoopRuntime&) { ApplyOption(d, "--vehicle", "3"); },
         {"box 1: verified (1 row changed)",
          "box 2: refused: the file is for vehicle 246, the interface is set for 3 (use --force)",
          "2 boxes: 1 verified, 0 failed, 1 refused"},
         kExitFailed},
        {"a box running its application",
         {},
         [](SimDevice& d, int, LoopRuntime&) { ApplyOption(d, "--application"); },
         {"box 1: verified (1 row changed)",
          "box 2: failed: the interface is in diagnostics only mode: its buttons cannot be configured",
          "2 boxes: 1 verified, 1 failed, 0 refused"},
         kExitFailed},
        {"JSON: a line each and the summary as objects",
         {"--json"},
         [](SimDevice& d, int, LoopRuntime&) { ApplyOption(d, "--data-writes-lost"); },
         {R"j({"box":1,"result":"verified","changes":1})j",
          R"j({"box":2,"result":"failed","why":"the configuration was not saved"})j",
          R"j({"boxes":2,"verified":1,"failed":1,"refused":0,"interrupted":0})j"},
         kExitFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor already calls this for box 1. The call for box 2 comes later, from
        // inside the write of box 1's line, while the command is still running.
        ProductionLine line(2, [&](SimDevice& d, int index, LoopRuntime& loop) {
            if (index == 2) c.second(d, index, loop);
        });
        std::vector<std::string> args{"restore", "--repeat", file_, "--wait"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::ostringstream out, err;
        CommandLine parsed = ParseCommandLine(args, nullptr, out, err);
        // A value in exit means that parsing has settled the outcome and no command may run. The
        // -1 is a placeholder that RunRestore's result replaces.
        int code = parsed.exit.value_or(-1);
        if (!parsed.exit) {
            ASSERT_EQ(parsed.command, "restore");
            // This backend opens whichever box is plugged in when it is called, and line.io feeds
            // the capture that swaps boxes. Both must come from the same ProductionLine, or the
            // second box would never appear.
            parsed.options.backend = line.options.backend;
            code = Finish(parsed.options, line.io, RunRestore(parsed.options, line.loop, line.io));
        } else {
            // The refusal goes to the parser's own stream, not to line.io, so for the dry run
            // OutLines stays empty, as the case expects. The text must name the option that was
            // refused.
            EXPECT_NE(err.str().find("--dry-run"), std::string::npos) << err.str();
        }
        EXPECT_EQ(line.OutLines(), c.lines) << line.ErrText();
        EXPECT_EQ(code, c.code) << line.ErrText();
        // An interrupt is no lost box.
        EXPECT_EQ(line.ErrText().find("Lost communication"), std::string::npos) << line.ErrText();
    }
}

}  // namespace
}  // namespace swc::ctl::test
