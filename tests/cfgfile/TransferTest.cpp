// The backup taken before a write to the virtual interface. The window's files and the
// buttons kept across an update are tested on its session (tests/session/WindowFilesTest).
#include <gtest/gtest.h>

#include "cfgfile/ConfigTransfer.h"
#include "support/SwcRig.h"

namespace swc::cfgfile {
namespace {

namespace fs = std::filesystem;
using test::SwcRig;

class TransferTest : public ::testing::Test {
public:
    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
        rig.runtime.SetWallClock(1797344553);
        ASSERT_TRUE(rig.Connect());
        ASSERT_TRUE(rig.Read());
    }
    void TearDown() override { fs::remove_all(folder); }

    SwcRig rig;
    fs::path folder =
        fs::path(::testing::TempDir()) /
        ("transfer-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    ConfigTransfer transfer{[this] { return rig.session->Swc(); }, *rig.link, rig.runtime, GetConfig(),
                            folder / "backups"};
};

// The backup before a save is skipped only when the newest backup records the box as it is:
// the same payload under another head unit or software is another configuration to go back to.
TEST_F(TransferTest, ABoxThatChangedAroundTheSamePayloadIsBackedUpAgain) {
    struct Case {
        const char* name;
        std::function<void(SimDevice&)> change;
        std::function<bool(const ConfigFileData&)> recordsIt;
    };
    const std::vector<Case> cases = {
        {"the identified head unit",
         [](SimDevice& d) {
             d.swc.purpleCut = d.swc.greenCut = false;
             d.swc.orangeCut = true;  // Panasonic
         },
         [](const ConfigFileData& f) { return f.headunit && f.headunit->name == "Panasonic"; }},
        {"the interface's software", [](SimDevice& d) { d.core.versionMajor = 7; },
         [](const ConfigFileData& f) { return f.box.softwareVersion >> 8 == 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "backups");
        ASSERT_TRUE(rig.Reconnect());
        ASSERT_TRUE(rig.Read());
        const std::vector<std::uint8_t> payload = BoxStateOf(*rig.swc, {}).payload;
        ASSERT_TRUE(transfer.BackupBeforeSave());
        ASSERT_EQ(ListBackups(folder / "backups").size(), 1u);

        rig.sim.Locked(c.change);
        ASSERT_TRUE(rig.Reconnect());
        ASSERT_TRUE(rig.Read());
        ASSERT_EQ(BoxStateOf(*rig.swc, {}).payload, payload);
        ASSERT_TRUE(transfer.BackupBeforeSave());
        const std::vector<fs::path> backups = ListBackups(folder / "backups");
        ASSERT_EQ(backups.size(), 2u);
        const ConfigFileParse newest = LoadConfigFile(backups.front());
        ASSERT_TRUE(newest.data) << newest.error;
        EXPECT_TRUE(c.recordsIt(*newest.data));
        // Now the newest backup holds it.
        ASSERT_TRUE(transfer.BackupBeforeSave());
        EXPECT_EQ(ListBackups(folder / "backups").size(), 2u);
    }
}

}  // namespace
}  // namespace swc::cfgfile
