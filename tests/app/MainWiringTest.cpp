// The pages and the Update command as the main window wires them, on the virtual interface.
#include <QComboBox>
#include <fstream>

#include "MainFixture.h"
#include "app/StoredDataPage.h"
#include "app/SwcPage.h"
#include "flash/FlashFile.h"
#include "sim/SimFlash.h"
#include "swc/Swc.h"

namespace swc::test {
namespace {

class MainWiringTest : public MainFrmFixture {
protected:
    std::string WriteUpdateFile(std::uint8_t major, std::uint8_t minor) {
        SimApplication app{
            .versionMajor = major, .versionMinor = minor, .infoBlock = SimAppInfoBlock("RVT339 wired", "")};
        const std::vector<std::uint8_t> code(1500, 0x5A);
        const std::vector<std::uint8_t> image = SimBuildApplication(app, code);
        const FlashFileFrame frame{.bytes = image};
        const std::vector<std::uint8_t> file = BuildFlashFile("wired", {&frame, 1});
        const std::string path = testing::TempDir() + "main_wiring.flsh";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        return path;
    }
};

TEST_F(MainWiringTest, PagesSitOnTheirSheetsAndTheSwcPageIsTheView) {
    Make();
    EXPECT_NE(frm->SheetSWC->findChild<SwcPage*>(), nullptr);
    EXPECT_NE(frm->SheetStoredData->findChild<StoredDataPage*>(), nullptr);
    EXPECT_NE(frm->UpdateDlg(), nullptr);
    Connect();
    // The read ends on the SWC page, laid out by the real page.
    ASSERT_TRUE(DriveUntil([&] { return TabVisible(frm->SheetSWC); }));
    ASSERT_TRUE(DriveUntil([&] {
        return session->Link().GetHIDState() == Idle && runtime.PendingPosts() == 0 &&
               session->Swc()->GetRawDump().size() == 4096;
    }));
    EXPECT_EQ(frm->PageControl->currentWidget(), frm->SheetSWC);
}

TEST_F(MainWiringTest, UpdateButtonProgramsTheBoxAndTheSearchFindsTheNewVersion) {
    Connect();
    ASSERT_TRUE(DriveUntil(
        [&] { return frm->UpdateInterfaceSoftwareBtn->isEnabled() && TabVisible(frm->SheetSWC); }));
    ASSERT_TRUE(
        DriveUntil([&] { return session->Link().GetHIDState() == Idle && runtime.PendingPosts() == 0; }));
    dialogs.shown.clear();
    dialogs.files.push_back(WriteUpdateFile(4, 7));

    frm->UpdateInterfaceSoftwareBtn->click();
    // While programming: progress shown, the other pages without tabs, Update disabled.
    EXPECT_TRUE(frm->FlashProgressBar->isVisibleTo(frm.get()));
    EXPECT_FALSE(TabVisible(frm->SheetSWC));
    EXPECT_FALSE(frm->UpdateInterfaceSoftwareBtn->isEnabled());
    EXPECT_EQ(dialogs.fileTitles.back(), "Choose update file|Update Files (*.flsh)");

    ASSERT_TRUE(DriveUntil([&] { return !dialogs.shown.empty(); }, 60000));
    EXPECT_EQ(dialogs.shown[0].text, "Updated successfully");
    EXPECT_FALSE(frm->FlashProgressBar->isVisibleTo(frm.get()));
    EXPECT_EQ(session->connectAttempts(), 0);

    // The search opens the box again and shows the new version.
    ASSERT_TRUE(DriveUntil(
        [&] {
            return frm->InterfaceVersionEdit->text().contains(QStringLiteral("4.07")) ||
                   frm->InterfaceVersionEdit->text().contains(QStringLiteral("4.7"));
        },
        30000));
    EXPECT_TRUE(frm->UpdateInterfaceSoftwareBtn->isEnabled());
}

}  // namespace
}  // namespace swc::test
