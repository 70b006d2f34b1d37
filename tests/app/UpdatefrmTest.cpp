#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <array>

#include "app/StoredDataPage.h"
#include "app/Updatefrm.h"
#include "core/ManualRuntime.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "session/Session.h"
#include "sim/SimBackend.h"
#include "sim/SimConfig.h"
#include "support/FakeMainView.h"
#include "support/FakeSwcView.h"
#include "support/Fakes.h"

namespace swc {
namespace {

TEST(UpdateDlgTest, OutcomeShowsOnFirstTickAndClosesOnSecond) {
    for (const bool succeeded : {true, false}) {
        SCOPED_TRACE(succeeded);
        TUpdateDlg dlg;
        dlg.show();
        EXPECT_TRUE(dlg.UpdatingLbl->isVisible());
        EXPECT_FALSE(dlg.OKLbl->isVisible());
        EXPECT_FALSE(dlg.FailLbl->isVisible());
        EXPECT_EQ(dlg.FailLbl->text(), dlg.UpdatingLbl->text());
        EXPECT_EQ(dlg.UpdatingLbl->text(), QStringLiteral("Updating interface..."));

        dlg.ShowResult(succeeded);
        EXPECT_TRUE(dlg.Timer1->isActive());
        EXPECT_EQ(dlg.Timer1->interval(), 1500);
        dlg.Timer1Timer();
        EXPECT_FALSE(dlg.UpdatingLbl->isVisible());
        EXPECT_EQ(dlg.OKLbl->isVisible(), succeeded);
        EXPECT_EQ(dlg.FailLbl->isVisible(), !succeeded);
        EXPECT_TRUE(dlg.isVisible());
        dlg.Timer1Timer();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_FALSE(dlg.Timer1->isActive());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);

        // Shown again: back to the write in progress.
        dlg.show();
        EXPECT_TRUE(dlg.UpdatingLbl->isVisible());
        EXPECT_FALSE(dlg.OKLbl->isVisible());
        EXPECT_FALSE(dlg.FailLbl->isVisible());
    }
}

TEST(UpdateDlgTest, ModalDialogClosesThreeSecondsAfterTheResult) {
    TUpdateDlg dlg;
    QTimer::singleShot(0, &dlg, [&] { dlg.ShowResult(true); });
    QElapsedTimer clock;
    clock.start();
    dlg.ShowModal();
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_TRUE(dlg.ResultShown);
}

TEST(StoredDataPageTest, CountsTheDumpEachTimeItIsShown) {
    ManualRuntime runtime;
    test::ScriptedDialogs dialogs;
    auto sim = std::make_shared<SimDevice>();
    std::array<std::uint8_t, 4096> dump{};
    dump.fill(0xFF);
    const std::vector<std::uint8_t> payload(152, 0x33);
    SimPutRecord(dump, 0, 1, payload, false);
    SimPutRecord(dump, 160, 2, payload);
    sim->core.dataFlash = dump;
    Session session(runtime, dialogs, std::make_unique<SimBackend>(sim));
    test::FakeMainView window;
    test::FakeSwcView swcView;
    session.Attach(window, swcView, nullptr);
    session.Start({}, "");

    QWidget sheet;
    StoredDataPage page(&sheet, session);
    sheet.show();
    EXPECT_EQ(page.StoredDataMemo->toPlainText(),
              QStringLiteral("0 valid records, 0 deleted, 0 empty, 0 invalid"));

    ASSERT_TRUE(session.Link().OpenDevice(kVendorId, kProductId));
    session.Swc()->StartRead();
    ASSERT_TRUE(runtime.AdvanceUntil([&] { return session.Swc()->ReadState() == TSwc::Done; }));
    sheet.hide();
    sheet.show();
    EXPECT_EQ(page.StoredDataMemo->toPlainText(),
              QStringLiteral("1 valid records, 1 deleted, 24 empty, 0 invalid"));
    session.Detach();
}

}  // namespace
}  // namespace swc
