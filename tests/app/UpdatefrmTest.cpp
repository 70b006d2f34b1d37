#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontMetrics>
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
        EXPECT_EQ(dlg.FailLbl->text(), QStringLiteral("Saving failed!"));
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

// No caption is clipped, whichever font the system falls back to: each label holds its
// text, stays inside the window around the centre of its place, and keeps 40 pixels
// where that fits.
TEST(UpdateDlgTest, CaptionsFitTheirLabels) {
    for (const char* family :
         {"", "Tahoma", "DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Monospace"}) {
        SCOPED_TRACE(family);
        TUpdateDlg dlg;
        if (*family) {
            for (QLabel* label : {dlg.UpdatingLbl, dlg.OKLbl, dlg.FailLbl}) {
                QFont font = label->font();
                font.setFamily(QString::fromLatin1(family));
                label->setFont(font);
            }
            dlg.FitCaptions();
        }
        struct Label {
            QLabel* label;
            QPoint centre;
        };
        const QPoint wide = QRect(70, 68, 296, 40).center(), ok = QRect(196, 68, 42, 40).center();
        for (const Label& l :
             {Label{dlg.UpdatingLbl, wide}, Label{dlg.OKLbl, ok}, Label{dlg.FailLbl, wide}}) {
            SCOPED_TRACE(l.label->text().toStdString());
            const QFontMetrics metrics(l.label->font());
            const QRect place = l.label->geometry();
            EXPECT_LE(metrics.horizontalAdvance(l.label->text()), l.label->contentsRect().width());
            EXPECT_LE(metrics.boundingRect(l.label->text()).width(), l.label->contentsRect().width());
            EXPECT_LE(metrics.height(), l.label->contentsRect().height());
            EXPECT_TRUE(dlg.rect().contains(place)) << place.x() << "," << place.y() << " " << place.width();
            EXPECT_LE((place.center() - l.centre).manhattanLength(), 2);
            EXPECT_LE(l.label->font().pixelSize(), 40);
            if (l.label == dlg.OKLbl) {
                EXPECT_EQ(l.label->font().pixelSize(), 40);
            }
        }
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
