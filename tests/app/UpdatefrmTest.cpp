#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <array>
#include <string>
#include <vector>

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
#include "support/WindowRig.h"

namespace swc {
namespace {

// The box that follows "Save to interface" is named for it, titled and framed, and its
// captions sit inside the frame.
TEST(UpdateDlgTest, TitledForTheSaveAndFramed) {
    ManualRuntime runtime;
    TUpdateDlg dlg(runtime);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Save to interface"));
    EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(dlg.windowFlags().testFlag(Qt::FramelessWindowHint));
    ASSERT_NE(dlg.Panel, nullptr);
    EXPECT_NE(dlg.Panel->frameShape(), QFrame::NoFrame);
    for (QLabel* caption : {dlg.UpdatingLbl, dlg.OKLbl, dlg.FailLbl, dlg.NotVerifiedLbl})
        EXPECT_TRUE(dlg.Panel->geometry().contains(caption->geometry()))
            << caption->objectName().toStdString();
}

// Calls the tick handler directly, so the order of the two ticks is tested apart from their
// timing. Both outcomes take the same path and differ in the label that replaces the first
// caption.
TEST(UpdateDlgTest, OutcomeShowsOnFirstTickAndClosesOnSecond) {
    for (const bool succeeded : {true, false}) {
        SCOPED_TRACE(succeeded);
        ManualRuntime runtime;
        TUpdateDlg dlg(runtime);
        dlg.show();
        EXPECT_TRUE(dlg.UpdatingLbl->isVisible());
        EXPECT_FALSE(dlg.OKLbl->isVisible());
        EXPECT_FALSE(dlg.FailLbl->isVisible());
        EXPECT_EQ(dlg.FailLbl->text(), QStringLiteral("Saving failed!"));
        EXPECT_EQ(dlg.UpdatingLbl->text(), QStringLiteral("Updating interface..."));

        dlg.ShowResult(succeeded);
        EXPECT_TRUE(dlg.Timer1->Enabled());
        EXPECT_EQ(dlg.Timer1->Interval(), 1500);
        dlg.Timer1Timer();
        EXPECT_FALSE(dlg.UpdatingLbl->isVisible());
        EXPECT_EQ(dlg.OKLbl->isVisible(), succeeded);
        EXPECT_EQ(dlg.FailLbl->isVisible(), !succeeded);
        EXPECT_TRUE(dlg.isVisible());
        dlg.Timer1Timer();
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_FALSE(dlg.Timer1->Enabled());
        // Accepted for a failed write too, so a caller cannot learn the outcome from the dialog's
        // result.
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
        ManualRuntime runtime;
        TUpdateDlg dlg(runtime);
        if (*family) {
            for (QLabel* label : {dlg.UpdatingLbl, dlg.OKLbl, dlg.FailLbl, dlg.NotVerifiedLbl}) {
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
        for (const Label& l : {Label{dlg.UpdatingLbl, wide}, Label{dlg.OKLbl, ok}, Label{dlg.FailLbl, wide},
                               Label{dlg.NotVerifiedLbl, wide}}) {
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

// On the virtual clock, inside the modal loop: "Updating interface..." until 1.5 s after
// the result, then the outcome, and closed at 3 s.
TEST(UpdateDlgTest, ModalDialogClosesThreeSecondsAfterTheResult) {
    ManualRuntime runtime;
    TUpdateDlg dlg(runtime);
    std::vector<std::string> seen;  // what shows at each step
    auto shown = [&] {
        // A child of a hidden window is not visible, so a closed dialog gives just "closed".
        std::string s;
        for (QLabel* l : {dlg.UpdatingLbl, dlg.OKLbl, dlg.FailLbl})
            if (l->isVisible()) s += l->objectName().toStdString() + " ";
        return s + (dlg.isVisible() ? "open" : "closed");
    };
    // ShowModal blocks, so the steps are queued first and run from inside its event loop. The
    // advances of 1499 and 1 ms sit on both sides of each 1500 ms tick.
    QTimer::singleShot(0, &dlg, [&] {
        dlg.ShowResult(true);
        seen.push_back(shown());
        runtime.Advance(1499);
        seen.push_back(shown());
        runtime.Advance(1);
        seen.push_back(shown());
        runtime.Advance(1499);
        seen.push_back(shown());
        runtime.Advance(1);  // closes the dialog: exec returns once this call is done
        seen.push_back(shown());
    });
    dlg.ShowModal();
    EXPECT_EQ(seen, (std::vector<std::string>{"UpdatingLbl open", "UpdatingLbl open", "OKLbl open",
                                              "OKLbl open", "closed"}));
    EXPECT_TRUE(dlg.ResultShown);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.Timer1->Enabled());
}

// The captions visible now, by name.
std::string Shown(const TUpdateDlg& dlg) {
    std::string s;
    for (const QLabel* l : {dlg.UpdatingLbl, dlg.OKLbl, dlg.FailLbl, dlg.NotVerifiedLbl})
        if (l->isVisible()) s += l->objectName().toStdString() + " ";
    return s + (dlg.isVisible() ? "open" : "closed");
}

// A write that went out and was never read back is not shown as failed, whether the news
// comes before the result, before it is shown or after; the next write starts afresh.
TEST(UpdateDlgTest, AWriteNotReadBackShowsNotVerified) {
    enum class When { BeforeResult, BeforeTick, AfterTick };
    for (const When when : {When::BeforeResult, When::BeforeTick, When::AfterTick}) {
        SCOPED_TRACE(static_cast<int>(when));
        ManualRuntime runtime;
        TUpdateDlg dlg(runtime);
        dlg.show();
        EXPECT_EQ(dlg.NotVerifiedLbl->text(), QStringLiteral("Not verified"));
        if (when == When::BeforeResult) dlg.ShowNotVerified();
        dlg.ShowResult(false);
        if (when == When::BeforeTick) dlg.ShowNotVerified();
        dlg.Timer1Timer();
        if (when == When::AfterTick) dlg.ShowNotVerified();
        EXPECT_EQ(Shown(dlg), "NotVerifiedLbl open");
        dlg.Timer1Timer();
        EXPECT_EQ(Shown(dlg), "closed");

        dlg.show();
        EXPECT_EQ(Shown(dlg), "UpdatingLbl open");
        dlg.ShowResult(false);
        dlg.Timer1Timer();
        EXPECT_EQ(Shown(dlg), "FailLbl open");
    }
}

// The window's "Save to interface" on the virtual box: the write dialog shows what the
// operations decided, "Not verified" for blocks sent and never read back, "Saving failed!"
// for a read-back without the record.
TEST(UpdateDlgWindowTest, TheWriteDialogShowsHowTheSaveEnded) {
    struct Case {
        const char* name;
        std::function<void(SimDevice&)> arm;
        BoxSaveResult result;
        const char* shown;
    };
    const Case cases[] = {
        {"unplugged after two blocks", [](SimDevice& d) { d.flash.unplugAfterDataBlocks = 2; },
         BoxSaveResult::NotVerified, "NotVerifiedLbl open"},
        {"read back without the record", [](SimDevice& d) { d.flash.dataWritesLost = true; },
         BoxSaveResult::Failed, "FailLbl open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "write-dialog";
        std::filesystem::remove_all(folder);
        TUpdateDlg* dlg = nullptr;
        test::WindowRig rig(std::make_shared<SimDevice>(), folder, [&](ManualRuntime& runtime) {
            auto made = std::make_unique<TUpdateDlg>(runtime);
            dlg = made.get();
            return made;
        });
        ASSERT_TRUE(rig.Start());
        auto& row = rig.view.rows.at(0);
        row.selection = (row.selection + 3) % static_cast<int>(row.items.size());
        rig.sim.Locked(c.arm);
        // Runs inside the dialog's modal loop: the box and the clock until it closes.
        std::string shown;
        QTimer::singleShot(0, dlg, [&] {
            rig.Drive([&] { return dlg->ResultShown; });
            shown = Shown(*dlg);
            rig.Drive([&] { return !dlg->isVisible(); });
        });
        EXPECT_EQ(rig.Write([&] { rig.front.Save(); }), c.result);
        EXPECT_EQ(shown, c.shown);
        const std::vector<std::string> texts = rig.dialogs.Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), kNotVerifiedMessage),
                  c.result == BoxSaveResult::NotVerified ? 1 : 0);
        std::filesystem::remove_all(folder);
    }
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
              QStringLiteral("1 valid record, 1 deleted, 24 empty, 0 invalid"));
    session.Detach();
}

}  // namespace
}  // namespace swc
