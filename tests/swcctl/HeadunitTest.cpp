// --headunit: the head unit chosen as the window's list does, through the whole command
// line, on a box whose patch lead matches none and on one whose patch lead names the JVC.
#include <gtest/gtest.h>

#include <sstream>

#include "CommandLine.h"
#include "cfgfile/Backup.h"
#include "swcctl/ProductionLine.h"

namespace swc::ctl::test {
namespace {

namespace fs = std::filesystem;

// Each test builds a simulated box, passes argument lists to it through parsing and dispatch, and
// judges the exit code and the text that come back. The same device object goes into successive
// runs, so a later show or restore works on what an earlier set stored. Backup cases also load the
// written file and look at the head unit in it. The last test carries such a file from one box to
// another and then through a repeated restore over two boxes.
struct Ran {
    int code = -1;
    std::string said;  // standard output, then standard error
};

// args as typed after "swcctl", parsed and dispatched as main() does.
Ran RunLine(const std::shared_ptr<SimDevice>& device, const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const CommandLine line = ParseCommandLine(args, nullptr, out, err);
    // The parser can end the run by itself, as with an unknown option value; its text is then in
    // the two streams and the device is never touched. Otherwise the text returned is only what
    // RunOn collects.
    if (line.exit) return {*line.exit, out.str() + err.str()};
    Ran ran;
    ran.code = RunOn(device, line.options, FindCommand(line.command), &ran.said);
    return ran;
}

// With all three cut flags set the patch lead matches no head unit; left as constructed, the
// device is taken for the JVC. Every call returns a separate device, so stored settings do not
// pass between boxes.
std::shared_ptr<SimDevice> Box(bool patchLeadMatches) {
    auto device = std::make_shared<SimDevice>();
    // No test here looks at the requests sent, so they need not be kept.
    device->SetRecordTraffic(false);
    if (!patchLeadMatches)
        device->Locked([](SimDevice& d) { d.swc.purpleCut = d.swc.greenCut = d.swc.orangeCut = true; });
    return device;
}

TEST(HeadunitTest, ChosenByNameOrIdOnEveryCommandThatUsesIt) {
    const TempDataHome data("swcctl-headunit");
    const std::string file = (data.Dir() / "box.swc.json").string();
    constexpr bool kNone = false, kJvc = true;
    struct Case {
        const char* name;
        bool patchLeadMatches;
        std::vector<std::string> args;
        int code;
        // Compared as a substring, so a case names just the part of the output that matters.
        const char* said;  // expected within what was said
        // Then, on the same box: what a second command says.
        std::vector<std::string> thenArgs = {};
        // Null skips the second command. When it is set, that command must also end with
        // kExitDone.
        const char* thenSaid = nullptr;
        // Null leaves the file unread.
        const char* fileHeadunit = nullptr;  // backup: the head unit the file names ("" none)
    };
    // Digits are tried both as a decimal id and as a hexadecimal patch lead. "16" is Alpine's id
    // and "010" its patch lead, 0x010 = 16; "100" finds Clarion as 0x100 = 256, while "101" fits
    // nothing either way. A show that follows a set names the head unit again, because feature
    // names depend on it: the same short press reads Disk Up on Alpine and Track Up on Clarion.
    const Case cases[] = {
        {"show without one", kNone, {"show"}, kExitRefused, "Choose one with --headunit NAME|ID"},
        {"show by name, any case",
         kNone,
         {"show", "--headunit", "aLpInE"},
         kExitDone,
         "head unit: Alpine (010)"},
        {"show by id", kNone, {"show", "--headunit", "010"}, kExitDone, "head unit: Alpine (010)"},
        {"show by a name with spaces",
         kNone,
         {"show", "--headunit", "sony / pioneer"},
         kExitDone,
         "head unit: Sony / Pioneer (000)"},
        {"show over the patch lead's",
         kJvc,
         {"show", "--headunit", "Clarion"},
         kExitDone,
         "head unit: Clarion (100)"},
        {"show, an unknown name",
         kNone,
         {"show", "--headunit", "Blaupunkt"},
         kExitUsage,
         "no head unit 'Blaupunkt'; 'swcctl headunits' lists the names and ids"},
        {"show, a prefix is no name", kJvc, {"show", "--headunit", "Alp"}, kExitUsage, "no head unit 'Alp'"},
        // The id as headunits --json and info --json print it: Alpine's patch lead 010 is 16.
        {"show by the id of the JSON",
         kNone,
         {"show", "--headunit", "16"},
         kExitDone,
         "head unit: Alpine (010)"},
        {"show, a number that is no id and no patch lead",
         kNone,
         {"show", "--headunit", "999"},
         kExitUsage,
         "no head unit '999'"},
        {"set without one", kNone, {"set", "Track up", "long", "Mute"}, kExitRefused, "--headunit"},
        {"set by name",
         kNone,
         {"set", "Track up", "long", "Mute", "--headunit", "Alpine"},
         kExitDone,
         "written and verified",
         {"show", "--headunit", "Alpine"},
         "Track up               Disk Up                  Mute"},
        {"set a feature the patch lead's head unit lacks",
         kJvc,
         {"set", "Track up", "long", "Band"},
         kExitRefused,
         "the head unit JVC has no feature 'Band'"},
        {"set it on the head unit that has it",
         kJvc,
         {"set", "Track up", "long", "Band", "--headunit", "100"},
         kExitDone,
         "written and verified",
         {"show", "--headunit", "Clarion"},
         "Track up               Track Up                 Band"},
        {"set, an unknown id",
         kNone,
         {"set", "Track up", "long", "Mute", "--headunit", "101"},
         kExitUsage,
         "no head unit '101'"},
        {"reset without one", kNone, {"reset"}, kExitRefused, "--headunit"},
        {"reset by id", kNone, {"reset", "--headunit", "011"}, kExitDone, ""},
        {"backup without one names none", kNone, {"backup", file}, kExitDone, "written", {}, nullptr, ""},
        {"backup names the one chosen",
         kNone,
         {"backup", file, "--headunit", "kenwood"},
         kExitDone,
         "written",
         {},
         nullptr,
         "Kenwood"},
        {"backup over the patch lead's",
         kJvc,
         {"backup", file, "--headunit", "Panasonic"},
         kExitDone,
         "written",
         {},
         nullptr,
         "Panasonic"},
        {"backup, an unknown name",
         kNone,
         {"backup", file, "--headunit", "x"},
         kExitUsage,
         "no head unit 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path; a backup left by the previous case could otherwise pass for
        // this one's.
        fs::remove(file);
        const auto box = Box(c.patchLeadMatches);
        const Ran ran = RunLine(box, c.args);
        EXPECT_EQ(ran.code, c.code) << ran.said;
        EXPECT_NE(ran.said.find(c.said), std::string::npos) << ran.said;
        if (c.thenSaid != nullptr) {
            const Ran then = RunLine(box, c.thenArgs);
            EXPECT_EQ(then.code, kExitDone) << then.said;
            EXPECT_NE(then.said.find(c.thenSaid), std::string::npos) << then.said;
        }
        if (c.fileHeadunit != nullptr) {
            const cfgfile::ConfigFileParse parsed = cfgfile::LoadConfigFile(file);
            // Must stop here on failure, since the next line dereferences the data.
            ASSERT_TRUE(parsed.data) << parsed.error;
            EXPECT_EQ(parsed.data->headunit ? parsed.data->headunit->name : "", c.fileHeadunit);
        }
    }
}

// A file taken with a head unit chosen goes back onto a box whose patch lead matches none
// once the same one is chosen there, by hand or box after box.
TEST(HeadunitTest, RestoreChoosesBeforeItDecides) {
    const TempDataHome data("swcctl-headunit-restore");
    const std::string file = (data.Dir() / "alpine.swc.json").string();
    const auto source = Box(false);
    // Mute on the long press sets the source apart from a fresh box, so finding it on the target
    // later shows that the restore carried it over.
    ASSERT_EQ(RunLine(source, {"set", "Track up", "long", "Mute", "--headunit", "Alpine"}).code, kExitDone);
    ASSERT_EQ(RunLine(source, {"backup", file, "--headunit", "Alpine"}).code, kExitDone);

    const auto box = Box(false);
    // The head unit named in the file is not adopted by itself: with no match on the box and no
    // option, the restore is refused.
    Ran ran = RunLine(box, {"restore", file});
    EXPECT_EQ(ran.code, kExitRefused) << ran.said;
    // Same box as the refused attempt, so the option alone makes the difference.
    ran = RunLine(box, {"restore", file, "--headunit", "Alpine"});
    EXPECT_EQ(ran.code, kExitDone) << ran.said;
    EXPECT_NE(ran.said.find("written and verified"), std::string::npos) << ran.said;
    EXPECT_NE(RunLine(box, {"show", "--headunit", "Alpine"})
                  .said.find("Track up               Disk Up                  Mute"),
              std::string::npos);

    // The callback sets up each box of the line, so neither has a patch lead that matches.
    ProductionLine line(2, [](SimDevice& d, int, LoopRuntime&) {
        d.swc.purpleCut = d.swc.greenCut = d.swc.orangeCut = true;
    });
    std::ostringstream out, err;
    CommandLine parsed =
        ParseCommandLine({"restore", "--repeat", file, "--wait", "--headunit", "Alpine"}, nullptr, out, err);
    ASSERT_FALSE(parsed.exit) << err.str();
    // Parsing knows nothing of the simulated line; its backend has to be put in before the restore
    // runs, or the loop would not work on these boxes.
    parsed.options.backend = line.options.backend;
    EXPECT_EQ(RunRestore(parsed.options, line.loop, line.io), kExitDone) << line.ErrText();
    // Two verified boxes show that the one choice on the command line holds for the second box as
    // well as the first.
    EXPECT_EQ(line.OutLines().back(), "2 boxes: 2 verified, 0 failed, 0 refused");
}

}  // namespace
}  // namespace swc::ctl::test
