// The pages and the Update command as the main window wires them, on the virtual interface.
#include <QComboBox>
#include <fstream>

#include "MainFixture.h"
#include "app/StoredDataPage.h"
#include "app/SwcPage.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "flash/FlashFile.h"
#include "session/DialogFront.h"
#include "sim/SimFlash.h"
#include "support/SimFiles.h"
#include "swc/Swc.h"

namespace swc::test {
namespace {

class MainWiringTest : public MainFrmFixture {
protected:
    std::string WriteUpdateFile(std::uint8_t major, std::uint8_t minor, std::size_t codeBytes = 1500) {
        SimApplication app{
            .versionMajor = major, .versionMinor = minor, .infoBlock = SimAppInfoBlock("RVT339 wired", "")};
        const std::vector<std::uint8_t> code(codeBytes, 0x5A);
        return swc::WriteUpdateFile(testing::TempDir() + "main_wiring.flsh", app, code, "wired");
    }
    // The box found and read, "Update" enabled and the link quiet.
    void ConnectReadyToUpdate() {
        Connect();
        ASSERT_TRUE(DriveUntil(
            [&] { return frm->UpdateInterfaceSoftwareBtn->isEnabled() && TabVisible(frm->SheetSWC); }));
        ASSERT_TRUE(DriveUntil([&] { return LinkQuiet(); }));
    }
    bool LinkQuiet() { return session->Link().GetHIDState() == Idle && runtime.PendingPosts() == 0; }
    static std::string Question(const std::string& file) {
        return "Update the interface's software from " + file +
               "? Do not unplug the box or close this window until it is done.";
    }
};

// The update asks before it starts; No (or a file that cannot be used) sends nothing.
TEST_F(MainWiringTest, UpdateAsksFirstAndNoSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(ConnectReadyToUpdate());
    const std::string bad = testing::TempDir() + "not_an_update.flsh";
    std::ofstream(bad) << "not an update file";
    const struct {
        std::string file;
        std::vector<std::string> texts;
    } cases[] = {
        {WriteUpdateFile(4, 7), {Question("main_wiring.flsh")}},
        {bad, {"Unable to load file. It is not an update file for this interface: choose a .flsh file made for it."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        dialogs.shown.clear();
        sim->ClearTraffic();
        dialogs.files.push_back(c.file);
        dialogs.answers = {MsgResult::No};
        frm->UpdateInterfaceSoftwareBtn->click();
        ASSERT_TRUE(Settle());
        std::vector<std::string> texts = dialogs.Texts();
        // The loader may say more of a bad file before the summary.
        if (texts.size() > c.texts.size()) texts.erase(texts.begin(), texts.end() - c.texts.size());
        EXPECT_EQ(texts, c.texts);
        EXPECT_TRUE(sim->Requests().empty());
        EXPECT_FALSE(frm->FlashProgressBar->isVisibleTo(frm.get()));
        EXPECT_TRUE(TabVisible(frm->SheetSWC));
    }
}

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
    ASSERT_NO_FATAL_FAILURE(ConnectReadyToUpdate());
    dialogs.shown.clear();
    dialogs.files.push_back(WriteUpdateFile(4, 7));

    frm->UpdateInterfaceSoftwareBtn->click();
    // Asked first (Yes, scripted), the file named.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, Question("main_wiring.flsh"));
    EXPECT_EQ(dialogs.shown[0].buttons, MsgButtons::YesNo);
    // Closing the window while programming asks first; No goes on.
    dialogs.answers = {MsgResult::No};
    EXPECT_FALSE(frm->close());
    EXPECT_EQ(dialogs.Texts().back(), DialogFront::kCloseUpdatingQuestion);
    dialogs.shown.clear();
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

// The box takes the whole file, then finds its application broken: the update fails with
// the box still there, and it comes back in recovery mode. The window shows no version of
// the application it no longer has.
TEST_F(MainWiringTest, FailedUpdateLeavesNoOldVersionShown) {
    ASSERT_NO_FATAL_FAILURE(ConnectReadyToUpdate());
    ASSERT_FALSE(frm->InterfaceVersionEdit->text().isEmpty());
    SimApplication app{
        .versionMajor = 4, .versionMinor = 7, .infoBlock = SimAppInfoBlock("RVT339 wired", "")};
    std::vector<std::uint8_t> image = SimBuildApplication(app, std::vector<std::uint8_t>(1500, 0x5A));
    image[image.size() / 2] ^= 0xFF;  // the box's own check of the application fails
    dialogs.files.push_back(swc::WriteUpdateFile(testing::TempDir() + "broken_app.flsh", image));
    dialogs.shown.clear();
    frm->UpdateInterfaceSoftwareBtn->click();
    ASSERT_TRUE(DriveUntil(
        [&] { return !dialogs.shown.empty() && dialogs.shown.back().text == "The update failed !"; }, 60000));
    ASSERT_TRUE(DriveUntil([&] { return frm->UpdateInterfaceSoftwareBtn->isEnabled(); }, 30000));
    EXPECT_FALSE(sim->Locked([](SimDevice& d) { return d.core.appCrcValid; }));
    EXPECT_EQ(frm->InterfaceVersionEdit->text().toStdString(), "");
    EXPECT_EQ(frm->SVEdit->text().toStdString(), "");
    EXPECT_EQ(frm->AISEdit->text().toStdString(), "<None>");
}

// The box loses power half way through an update and comes back in recovery mode; the
// next update from the window goes through, its check passes, and the box is whole again.
TEST_F(MainWiringTest, SecondUpdateRescuesABoxLeftInRecovery) {
    const std::string recovery =
        "This interface is in recovery mode and will not function in a vehicle. You should download and "
        "install the latest software for this interface.";
    ASSERT_NO_FATAL_FAILURE(ConnectReadyToUpdate());
    dialogs.shown.clear();
    sim->Locked([](SimDevice& d) { d.flash.unplugAfterCodeBlocks = 2; });
    dialogs.files.push_back(WriteUpdateFile(4, 7, 5000));
    frm->UpdateInterfaceSoftwareBtn->click();
    ASSERT_TRUE(DriveUntil([&] { return dialogs.shown.size() > 1; }, 60000));
    EXPECT_EQ(dialogs.Texts(),
              (std::vector<std::string>{Question("main_wiring.flsh"), "The update failed !"}));

    // Power back: the half-written application fails its check.
    dialogs.shown.clear();
    sim->Replug();
    ASSERT_TRUE(DriveUntil(
        [&] { return !dialogs.shown.empty() && frm->UpdateInterfaceSoftwareBtn->isEnabled(); }, 30000));
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{recovery});
    EXPECT_FALSE(TabVisible(frm->SheetSWC));

    EXPECT_FALSE(sim->Locked([](SimDevice& d) { return d.core.appCrcValid; }));

    ASSERT_TRUE(DriveUntil([&] { return LinkQuiet(); }));
    dialogs.shown.clear();
    sim->ClearTraffic();
    dialogs.files.push_back(WriteUpdateFile(4, 8, 5000));
    frm->UpdateInterfaceSoftwareBtn->click();
    ASSERT_TRUE(DriveUntil([&] { return dialogs.shown.size() > 1; }, 60000));
    EXPECT_EQ(dialogs.Texts(),
              (std::vector<std::string>{Question("main_wiring.flsh"), "Updated successfully"}));
    // The update ran from the start and the box's own check passed.
    const auto requests = sim->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().command, EnableFlashCmd);
    EXPECT_TRUE(sim->Locked([](SimDevice& d) { return d.core.appCrcValid; }));

    // Found again: the new version and the pages back; no recovery message, only the offer
    // of the buttons kept before the first attempt (declined: the window's save dialog
    // needs a real clock).
    dialogs.shown.clear();
    dialogs.answers = {MsgResult::No};
    ASSERT_TRUE(DriveUntil([&] { return TabVisible(frm->SheetSWC) && !dialogs.shown.empty(); }, 30000));
    // The offer names the file the buttons were kept in.
    ASSERT_EQ(dialogs.Texts().size(), 1u);
    EXPECT_TRUE(dialogs.Texts()[0].starts_with(cfgfile::kRestoreQuestion)) << dialogs.Texts()[0];
    EXPECT_NE(dialogs.Texts()[0].find("before-update-"), std::string::npos) << dialogs.Texts()[0];
    EXPECT_TRUE(frm->InterfaceVersionEdit->text().contains(QStringLiteral("4.8")) ||
                frm->InterfaceVersionEdit->text().contains(QStringLiteral("4.08")))
        << frm->InterfaceVersionEdit->text().toStdString();
    EXPECT_TRUE(frm->UpdateInterfaceSoftwareBtn->isEnabled());
}

}  // namespace
}  // namespace swc::test
