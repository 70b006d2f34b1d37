// The file buttons of the "SWC" page and the change-list dialog.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <filesystem>

#include "MainFixture.h"
#include "app/ChangeListDialog.h"
#include "app/SwcPage.h"
#include "cfgfile/Backup.h"
#include "cfgfile/ConfigFile.h"
#include "cfgfile/ConfigTransfer.h"
#include "session/DialogFront.h"
#include "support/ScopedEnv.h"
#include "swc/Swc.h"

namespace swc {
namespace {

TEST(SwcPageFiles, FileButtonsSitAboveReloadAndSaveWaitsForItsBackup) {
    QWidget sheet;
    sheet.resize(974, 660);  // the size the page is drawn for
    SwcPage page(&sheet);
    EXPECT_EQ(page.SaveToFileBtn->text(), "Save to file...");
    EXPECT_EQ(page.LoadFromFileBtn->text(), "Load from file...");
    EXPECT_EQ(page.SaveToFileBtn->geometry(), QRect(831, 382, 130, 48));
    EXPECT_EQ(page.LoadFromFileBtn->geometry(), QRect(831, 436, 130, 48));
    EXPECT_EQ(page.ReloadConfigBtn->geometry(), QRect(831, 490, 130, 48));

    int saves = 0, toFile = 0, fromFile = 0;
    bool backupOk = false;
    SwcHandlers handlers;
    handlers.updateConfiguration = [&] { ++saves; };
    page.SetHandlers(handlers);
    page.onSaveToFile = [&] { ++toFile; };
    page.onLoadFromFile = [&] { ++fromFile; };
    page.beforeSave = [&] { return backupOk; };
    page.SaveToFileBtn->click();
    page.LoadFromFileBtn->click();
    EXPECT_EQ(toFile, 1);
    EXPECT_EQ(fromFile, 1);
    // A backup the user would not go on without stops the save.
    page.UpdateConfigurationBtn->click();
    EXPECT_EQ(saves, 0);
    backupOk = true;
    page.UpdateConfigurationBtn->click();
    EXPECT_EQ(saves, 1);
}

TEST(ChangeListDialogWidget, ShowsEveryChangeAndDefaultsToNo) {
    ChangeListDialog dialog(
        "Save them?", {"Button", "Press", "From", "To"},
        {{"Track up", "Short", "Disk Up", "Track Up"}, {"Mode", "Long", "(none)", "Mute"}});
    QTableWidget* table = dialog.Table();
    ASSERT_EQ(table->rowCount(), 2);
    ASSERT_EQ(table->columnCount(), 4);
    EXPECT_EQ(table->horizontalHeaderItem(3)->text(), "To");
    EXPECT_EQ(table->item(1, 0)->text(), "Mode");
    EXPECT_EQ(table->item(0, 3)->text(), "Track Up");
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_TRUE(buttons->button(QDialogButtonBox::No)->isDefault());
    buttons->button(QDialogButtonBox::Yes)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The window wires the page's file buttons: "Save to file..." writes the box as read.
class ConfigFilesWindowTest : public test::MainFrmFixture {};

TEST_F(ConfigFilesWindowTest, SaveToFileWritesTheBoxAsRead) {
    Connect();
    ASSERT_TRUE(
        DriveUntil([&] { return session->Swc()->ReadState() == TSwc::Done && TabVisible(frm->SheetSWC); }));
    const std::string path = testing::TempDir() + "window.swc.json";
    std::filesystem::remove(path);
    dialogs.files.push_back(path);
    frm->SheetSWC->findChild<SwcPage*>()->SaveToFileBtn->click();
    EXPECT_EQ(dialogs.fileTitles.back(),
              std::string(DialogFront::kSaveTitle) + "|" + DialogFront::kFileFilter);
    EXPECT_EQ(dialogs.suggestedNames.back(), "vehicle-246.swc.json");
    const cfgfile::ConfigFileParse saved = cfgfile::LoadConfigFile(path);
    ASSERT_TRUE(saved.data) << saved.error;
    EXPECT_EQ(saved.data->vehicleId, 246);
}

// "Load from file..." runs the shared operations over the window's session: they know the
// box the window found and read, so the file of that box ends as already on it.
TEST_F(ConfigFilesWindowTest, LoadFromFileChecksTheFileAgainstTheBoxTheWindowRead) {
    Connect();
    ASSERT_TRUE(
        DriveUntil([&] { return session->Swc()->ReadState() == TSwc::Done && TabVisible(frm->SheetSWC); }));
    SwcPage* page = frm->SheetSWC->findChild<SwcPage*>();
    const std::string path = testing::TempDir() + "window-load.swc.json";
    dialogs.files.push_back(path);
    page->SaveToFileBtn->click();
    dialogs.shown.clear();
    dialogs.files.push_back(path);
    page->LoadFromFileBtn->click();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{cfgfile::kNoChangesInFile});
    std::filesystem::remove(path);
}

// The window's backups stay where they were: Qt's data folder of the program, as main()
// names it, + "/backups" is the core's folder with XDG_DATA_HOME set or unset.
TEST(BackupFolderTest, IsWhereTheWindowKeptItsBackupsBefore) {
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("swc-config"));
    QStandardPaths::setTestModeEnabled(false);
    for (const char* xdg : {"/srv/data", static_cast<const char*>(nullptr)}) {
        const test::ScopedEnv env("XDG_DATA_HOME", xdg);
        const std::filesystem::path qt =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString() + "/backups";
        EXPECT_EQ(qt.lexically_normal(), cfgfile::DefaultBackupFolder().lexically_normal())
            << (xdg ? xdg : "(unset)");
    }
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(name);
}

}  // namespace
}  // namespace swc
