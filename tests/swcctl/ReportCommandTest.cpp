// swcctl report FILE: what the report holds said first, the report written after a read
// with the link's traffic and the lines shown, and a failure to write it said.
#include <gtest/gtest.h>

#include <sstream>

#include "CommandLine.h"
#include "core/FileBytes.h"
#include "report/Report.h"
#include "report/ReportCollect.h"
#include "swcctl/ProductionLine.h"

namespace swc::ctl::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder, and XDG_DATA_HOME points inside it, so data kept by the command
// stays out of the user's home and goes when the folder is removed.
class ReportCommandTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // Must stay declared before data, whose initializer uses it: members are built in the order of
    // their declaration.
    const fs::path dir = fs::temp_directory_path() / ("swcctl-report-" + std::to_string(::getpid()));
    swc::test::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
};

TEST_F(ReportCommandTest, WritesTheReportAfterARead) {
    std::ostringstream out, err;
    const CommandLine line =
        ParseCommandLine({"report", (dir / "box.swc-report.json").string()}, "sim", out, err);
    ASSERT_FALSE(line.exit) << err.str();
    ASSERT_EQ(line.command, "report");
    // Ties the parsed name to the function that is run directly below.
    ASSERT_EQ(FindCommand(line.command), &RunReport);

    auto device = std::make_shared<SimDevice>();
    std::string said;
    // RunOn puts this box in place of any backend the parser chose, and returns standard output
    // and standard error joined in one string.
    ASSERT_EQ(RunOn(device, line.options, RunReport, &said), kExitDone) << said;
    EXPECT_NE(said.find(report::kReportContents), std::string::npos) << said;
    EXPECT_NE(said.find("written " + line.options.file), std::string::npos) << said;

    const auto text = ReadFileBytes(line.options.file);
    ASSERT_TRUE(text);
    const report::ReportRead read = report::ReadReport(*text);
    ASSERT_TRUE(read.report) << read.error;
    const report::ServiceReport& r = *read.report;
    EXPECT_TRUE(r.configRead);
    EXPECT_FALSE(r.rows.empty());
    EXPECT_FALSE(r.system.empty());
    // The read's traffic both ways: its first request went out first.
    ASSERT_FALSE(r.linkFrames.empty());
    EXPECT_TRUE(r.linkFrames.front().toBox);
    EXPECT_TRUE(
        std::any_of(r.linkFrames.begin(), r.linkFrames.end(), [](const auto& f) { return !f.toBox; }));
    // The box's own record of what it received is the independent witness here. ProductionLine
    // switches that recording off; this test needs it left on.
    const auto reports = device->OutputReports();
    ASSERT_FALSE(reports.empty());
    // The box's copy has one more byte in front, the HID report ID, so the comparison starts at
    // its index 1. It runs for the length of the frame in the report.
    EXPECT_TRUE(std::equal(r.linkFrames.front().bytes.begin(), r.linkFrames.front().bytes.end(),
                           reports.front().begin() + 1));
}

TEST_F(ReportCommandTest, FailuresAreSaid) {
    Options o;
    // The parent folder "missing" is never created, so the box can be read but the file cannot be
    // opened for writing.
    o.file = (dir / "missing" / "box.swc-report.json").string();
    std::string said;
    EXPECT_EQ(RunOn(std::make_shared<SimDevice>(), o, RunReport, &said), kExitFailed);
    EXPECT_NE(said.find("The service report could not be written."), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(o.file));

    auto gone = std::make_shared<SimDevice>();
    gone->Unplug();
    // This path can be written, so the exit code comes from the absent box alone, and no empty
    // report may be left behind.
    o.file = (dir / "box.swc-report.json").string();
    EXPECT_EQ(RunOn(gone, o, RunReport, &said), kExitNoInterface) << said;
    EXPECT_FALSE(fs::exists(o.file));
}

}  // namespace
}  // namespace swc::ctl::test
