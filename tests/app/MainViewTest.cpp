// The window follows MainView: what the session says shows on the widgets; and the
// program ends in an orderly way on the real event loop.
#include <QApplication>
#include <QTimer>

#include "app/MainFixture.h"
#include "app/QtRuntime.h"
#include "core/ManualRuntime.h"
#include "support/BoxClock.h"

namespace swc::test {
namespace {

using MainViewTest = MainFrmFixture;

// Calls are queued on the real Qt event loop; timers run on a virtual clock that the loop
// moves on by 10 ms each time it is idle and nothing is on its way to or from the box.
// So the link's 2 s timeout is 2 s of virtual time, however slow the machine.
class QtLoopOnVirtualTime : public Runtime {
public:
    QtLoopOnVirtualTime() {
        ticker_.setInterval(0);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            if (!hold_ || !hold_()) clock_.Advance(10);
        });
        ticker_.start();
    }
    std::unique_ptr<Timer> CreateTimer(int intervalMs, std::function<void()> onTick) override {
        return clock_.CreateTimer(intervalMs, std::move(onTick));
    }
    void Post(std::function<void()> call) override { loop_.Post(std::move(call)); }
    std::int64_t WallClockSeconds() const override { return clock_.WallClockSeconds(); }
    void SetHold(std::function<bool()> hold) { hold_ = std::move(hold); }

private:
    ManualRuntime clock_;
    QtRuntime loop_;
    QTimer ticker_;
    std::function<bool()> hold_;
};

TEST_F(MainViewTest, WidgetsFollowTheSession) {
    TMainFrm& f = Make();
    MainView& view = f;
    const std::pair<Sheet, QWidget*> sheets[] = {{Sheet::Swc, f.SheetSWC},
                                                 {Sheet::Diags, f.SheetDiags},
                                                 {Sheet::J1850, f.SheetJ1850},
                                                 {Sheet::MiscDiags, f.SheetMiscDiags},
                                                 {Sheet::StoredData, f.SheetStoredData}};
    for (auto [sheet, widget] : sheets) {
        EXPECT_FALSE(f.IsSheetVisible(widget));
        view.SetSheetVisible(sheet, true);
        EXPECT_TRUE(f.IsSheetVisible(widget));
        view.SetCurrentSheet(sheet);
        EXPECT_EQ(f.PageControl->currentWidget(), widget);
        EXPECT_EQ(view.CurrentSheet(), sheet);
    }
    view.SetCurrentSheet(Sheet::About);
    EXPECT_EQ(view.CurrentSheet(), Sheet::About);

    view.SetIdentity({"ZQ USB Bootloader", "37532", "RVT339 SWC interface", "V1.2 - 21 Sep 2018"});
    view.SetInterfaceVersion("V1.2 - Sep 2018");
    EXPECT_EQ(f.UCSEdit->text(), "ZQ USB Bootloader");
    EXPECT_EQ(f.PIDEdit->text(), "37532");
    EXPECT_EQ(f.AISEdit->text(), "RVT339 SWC interface");
    EXPECT_EQ(f.SVEdit->text(), "V1.2 - 21 Sep 2018");
    EXPECT_EQ(f.InterfaceVersionEdit->text(), "V1.2 - Sep 2018");
    view.SetIdentity({});
    view.SetInterfaceVersion("");
    for (QLineEdit* edit : {f.UCSEdit, f.PIDEdit, f.AISEdit, f.SVEdit, f.InterfaceVersionEdit})
        EXPECT_TRUE(edit->text().isEmpty());

    view.SetSearchPicture(false);
    EXPECT_TRUE(f.Image1->isHidden());
    view.SetSearchPicture(true);
    EXPECT_FALSE(f.Image1->isHidden());

    view.ShowProgress(2000, 2000);
    EXPECT_FALSE(f.FlashProgressBar->isHidden());
    EXPECT_EQ(f.FlashProgressBar->maximum(), 2000);
    EXPECT_EQ(f.FlashProgressBar->value(), 2000);
    view.HideProgress();
    EXPECT_TRUE(f.FlashProgressBar->isHidden());

    view.SetUpdateEnabled(true);
    EXPECT_TRUE(f.UpdateInterfaceSoftwareBtn->isEnabled());
    view.SetUpdateEnabled(false);
    EXPECT_FALSE(f.UpdateInterfaceSoftwareBtn->isEnabled());

    EXPECT_TRUE(f.Memo1->isHidden());
    view.ShowLog();
    EXPECT_FALSE(f.Memo1->isHidden());
    EXPECT_TRUE(f.ClearListBtn->isHidden());
    view.ShowDebugControls();
    EXPECT_FALSE(f.ClearListBtn->isHidden());
    view.AppendLog("one");
    EXPECT_EQ(view.LogLineCount(), 1);
}

TEST_F(MainViewTest, ShowingTheWindowStartsTheSearchAnimation) {
    sim->Unplug();
    Make();
    frm->show();
    EXPECT_TRUE(session->Searching());
    EXPECT_EQ(frm->Image1Movie->speed(), 125);
    EXPECT_EQ(frm->Image1Movie->state(), QMovie::Running);
}

// The box's answer never comes, the error box is acknowledged, the loop quits, and the
// window and the session go without a crash, closing the device.
TEST_F(MainViewTest, ProgramEndsInAnOrderlyWayOnTheEventLoop) {
    QtLoopOnVirtualTime loopRuntime;
    sim->FaultNextReply(SimFault::Drop);
    session = std::make_unique<Session>(loopRuntime, dialogs, std::make_unique<SimBackend>(sim));
    loopRuntime.SetHold([&link = session->Link(), &box = *sim] { return BoxTrafficInFlight(link, box); });
    frm = std::make_unique<TMainFrm>(*session, QStringList{}, keys);
    frm->show();
    // A safety net against a hang only: the quit that counts is the program's own.
    QTimer::singleShot(60000, qApp, &QCoreApplication::quit);
    QApplication::exec();
    EXPECT_TRUE(frm->Terminated());
    EXPECT_EQ(dialogs.Texts(),
              std::vector<std::string>{"An interface was detected but it does not appear "
                                       "compatible. Please ensure you are running the correct "
                                       "software for this interface."});
    Reset();
    std::array<std::uint8_t, kSimReportSize> report{};
    EXPECT_EQ(sim->HostWrite(report), SimIo::Unplugged);
}

// Closing the window while the box is connected and being read ends the run cleanly.
TEST_F(MainViewTest, ClosingTheWindowWhileConnected) {
    QtRuntime qtRuntime;
    session = std::make_unique<Session>(qtRuntime, dialogs, std::make_unique<SimBackend>(sim));
    frm = std::make_unique<TMainFrm>(*session, QStringList{}, keys);
    frm->show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (frm->PageControl->currentWidget() == frm->SheetSWC) frm->close();
    });
    poll.start(20);
    QTimer::singleShot(15000, qApp, &QCoreApplication::quit);  // safety net only
    QApplication::exec();
    EXPECT_EQ(frm->PageControl->currentWidget(), frm->SheetSWC);
    EXPECT_TRUE(session->Link().IsOpen());
    EXPECT_TRUE(dialogs.shown.empty());
    Reset();
    std::array<std::uint8_t, kSimReportSize> report{};
    EXPECT_EQ(sim->HostWrite(report), SimIo::Unplugged);
}

}  // namespace
}  // namespace swc::test
