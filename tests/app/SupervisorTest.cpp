// The connection supervisor against the virtual interface: searching, identification,
// lost communication and unplugging.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include "app/MainFixture.h"
#include "app/QtRuntime.h"
#include "swc/Swc.h"

namespace swc::test {
namespace {

// Expected both as a log line in the memo and as the text of the Abort/Retry box, so one constant
// pins the two to the same wording.
const std::string kNoInterface = "No interface detected";
const std::string kIncompatible =
    "An interface was detected but it does not appear compatible. Please ensure you are running the correct "
    "software for this interface.";
// Serves as log line and box text alike; IdentifiesTheInterface also compares against it to decide
// whether a box should be a warning or an error.
const std::string kRecovery =
    "This interface is in recovery mode and will not function in a vehicle. You should download and install "
    "the "
    "latest software for this interface.";

// Most of these tests step virtual time through runtime, so a wait of several seconds costs
// nothing. The two event loop tests build the window on a QtRuntime of their own and run in real
// time.
class SupervisorTest : public MainFrmFixture {
protected:
    // Whether the host side of the box is closed (a write is refused).
    bool DeviceClosed() {
        // An empty report is enough, because only the result of the write matters. Callers destroy
        // the window first, since it is the window's going that should close the device.
        std::array<std::uint8_t, kSimReportSize> report{};
        return sim->HostWrite(report) == SimIo::Unplugged;
    }
};

// The search tries about once per 1000 ms. Four failures by 4000 ms leave just a log line, and the
// fifth at 5000 ms raises the box.
TEST_F(SupervisorTest, NoInterfaceAsksAbortRetryFromTheFifthAttempt) {
    sim->Unplug();
    Make();
    frm->show();
    EXPECT_TRUE(frm->Searching());
    // QMovie takes its speed in percent, so 125 is a quarter faster than the animation's own pace.
    EXPECT_EQ(frm->Image1Movie->speed(), 125);
    EXPECT_EQ(frm->Image1Movie->state(), QMovie::Running);

    runtime.Advance(4000);
    // Four attempts have failed by now but the line appears once: it is logged per search, not per
    // attempt.
    EXPECT_EQ(MemoLines(), std::vector<std::string>{kNoInterface});
    EXPECT_TRUE(frm->Memo1->isHidden());
    EXPECT_TRUE(dialogs.shown.empty());

    // Both answers are queued before time moves on, because a box is raised and answered inside
    // Advance. The first box takes Retry and the second takes Abort.
    dialogs.answers = {MsgResult::Retry, MsgResult::Abort};
    runtime.Advance(1000);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, kNoInterface);
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Warning);
    EXPECT_EQ(dialogs.shown[0].buttons, MsgButtons::AbortRetry);
    EXPECT_FALSE(frm->Image1->isHidden()) << "searching again";
    // Retry puts the counter back to zero, so the user gets five fresh attempts before being asked
    // again.
    EXPECT_EQ(frm->connectAttempts(), 0);
    EXPECT_TRUE(frm->Searching());

    runtime.Advance(4000);  // Retry restarted the count
    EXPECT_EQ(dialogs.shown.size(), 1u);
    runtime.Advance(1000);
    EXPECT_EQ(dialogs.shown.size(), 2u);
    EXPECT_TRUE(frm->Terminated());
    EXPECT_FALSE(frm->Searching());
    // Ten failed attempts and two boxes later there is still a single line, so a Retry does not
    // log it again.
    EXPECT_EQ(MemoCount(kNoInterface), 1);
}

// The attempts at 1000 and 2000 ms fail, the box returns, and the attempt at 3000 ms finds it.
// Being below five failures, the search never asks the user anything.
TEST_F(SupervisorTest, FoundOnALaterAttempt) {
    sim->Unplug();
    Make();
    frm->show();
    runtime.Advance(2000);
    sim->Replug();
    runtime.Advance(1000);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(MemoLines(),
              (std::vector<std::string>{kNoInterface, "Interface detected, checking...",
                                        "Connected to interface, application software version V1.2"}));
    EXPECT_EQ(frm->InterfaceMode(), InterfaceModes::Configurable);
    EXPECT_FALSE(frm->Searching());
}

// One kind of box and all that the window should show for it. The log and boxes are compared
// whole, so an extra line or message fails the case too.
struct IdentifyCase {
    const char* name;
    // Changes a fresh default box before the window is made, so a case states only what differs
    // from a dated V1.2 bootloader.
    std::function<void(SimDevice&)> setUp;
    InterfaceModes mode;
    std::vector<std::string> log;  // after "Interface detected, checking..."
    std::vector<std::string> boxes;
    const char* shortVersion;
    const char* longVersion;
    bool updateEnabled;
    // Compared with ReadState() != Done: a read that was never started counts as Done, so false
    // means that no SWC read is under way.
    bool swcStarted;
    const char* ais;
};

// Only a bootloader with a recognised name, a valid application and the right product gets an SWC
// read. Recovery mode is Configurable as well, with Update enabled so the box can be repaired, but
// nothing is read from it.
TEST_F(SupervisorTest, IdentifiesTheInterface) {
    const IdentifyCase cases[] = {
        {"bootloader with a dated application",
         [](SimDevice&) {},
         InterfaceModes::Configurable,
         {"Connected to interface, application software version V1.2"},
         {},
         "V1.2 - Sep 2018",
         "V1.2 - 21 Sep 2018",
         true,
         true,
         "RVT339 SWC interface"},
        {"bootloader, application without date",
         [](SimDevice& d) { d.core.buildDate.reset(); },
         InterfaceModes::Configurable,
         {"Connected to interface, application software version V1.2"},
         {},
         "V1.2",
         "V1.2",
         true,
         true,
         "RVT339 SWC interface"},
        {"bootloader, other version",
         [](SimDevice& d) { d.core.versionMajor = 3, d.core.versionMinor = 14; },
         InterfaceModes::Configurable,
         {"Connected to interface, application software version V3.14"},
         {},
         "V3.14 - Sep 2018",
         "V3.14 - 21 Sep 2018",
         true,
         true,
         "RVT339 SWC interface"},
        {"recovery mode",
         [](SimDevice& d) { d.core.appCrcValid = false; },
         InterfaceModes::Configurable,
         {kRecovery},
         {kRecovery},
         "",
         "",
         true,
         false,
         "<None>"},
        {"bootloader, other product",
         [](SimDevice& d) { d.core.appInfo = "RVT340 other"; },
         InterfaceModes::NotIdentified,
         {},
         {kIncompatible},
         "",
         "",
         false,
         false,
         "RVT340 other"},
        {"application of the right product",
         [](SimDevice& d) { d.core.personality = SimPersonality::Application; },
         InterfaceModes::DiagnosticsOnly,
         {"Connected to interface, application software version V1.2",
          "Interface states that it currently only supports retrieval of diagnostic information",
          "To change SWC controls or update software, please remove power from interface and reconnect USB"},
         {},
         "",
         "",
         false,
         false,
         "RVT339 SWC interface"},
        {"application of another product",
         [](SimDevice& d) {
             // The same mismatch on a bootloader logs nothing more, while a running application of
             // another product adds a "not supported" line. Both end in the same error box.
             d.core.personality = SimPersonality::Application;
             d.core.appInfo = "XYZ123";
         },
         InterfaceModes::NotIdentified,
         {"This interface is not supported by this software."},
         {kIncompatible},
         "",
         "",
         false,
         false,
         "XYZ123"},
        {"name matching neither prefix",
         [](SimDevice& d) { d.core.usbName = "ZQ AppConfi"; },
         InterfaceModes::NotIdentified,
         {},
         {kIncompatible},
         "",
         "",
         false,
         false,
         "RVT339 SWC interface"},
    };
    // Each case gets its own box and window. The box is replaced and set up before Make, and the
    // window is destroyed at the end of the pass, so no state carries over.
    for (const IdentifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_shared<SimDevice>();
        c.setUp(*sim);
        dialogs.shown.clear();
        Make();
        Connect();
        std::vector<std::string> log = {"Interface detected, checking..."};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(MemoLines(), log);
        EXPECT_EQ(dialogs.Texts(), c.boxes);
        for (const auto& box : dialogs.shown) {
            // Recovery can be cured by an update and is a warning; an incompatible interface is an
            // error.
            EXPECT_EQ(box.kind, box.text == kRecovery ? MsgKind::Warning : MsgKind::Error);
            EXPECT_EQ(box.buttons, MsgButtons::Ok);
        }
        EXPECT_EQ(frm->InterfaceMode(), c.mode);
        EXPECT_EQ(frm->InterfaceVersionEdit->text().toStdString(), c.shortVersion);
        EXPECT_EQ(frm->SVEdit->text().toStdString(), c.longVersion);
        EXPECT_EQ(frm->UpdateInterfaceSoftwareBtn->isEnabled(), c.updateEnabled);
        EXPECT_EQ(frm->Swc()->ReadState() != TSwc::Done, c.swcStarted);
        EXPECT_EQ(frm->AISEdit->text().toStdString(), c.ais);
        EXPECT_EQ(frm->UCSEdit->text().toStdString(), sim->UsbName());
        // Shown in decimal: 37532 is 0x929C.
        EXPECT_EQ(frm->PIDEdit->text(), "37532");
        // While an SWC read runs the animation may still be up, so its state is checked only for
        // cases without one.
        EXPECT_TRUE(frm->Image1->isHidden() || c.swcStarted) << "hidden at once unless the SWC read hides it";
        EXPECT_FALSE(frm->Terminated());
        EXPECT_FALSE(frm->Searching());
        frm.reset();
    }
}

// The options ask for these pages, yet recovery mode overrides them: without a working application
// there is no data to show. The Misc Diags page stays.
TEST_F(SupervisorTest, RecoveryModeHidesTheDataPages) {
    sim->core.appCrcValid = false;
    Make({"jqyxwbpr", "0", "0x37"});  // every page but SWC shown by the options
    Connect();
    EXPECT_FALSE(frm->IsSheetVisible(frm->SheetSWC));
    EXPECT_FALSE(frm->IsSheetVisible(frm->SheetDiags));
    EXPECT_FALSE(frm->IsSheetVisible(frm->SheetJ1850));
    EXPECT_FALSE(frm->IsSheetVisible(frm->SheetStoredData));
    EXPECT_TRUE(frm->IsSheetVisible(frm->SheetMiscDiags));
    EXPECT_FALSE(frm->Memo1->isHidden());
}

TEST_F(SupervisorTest, IdentificationDetailsInDebugCategoryOne) {
    // 0x01 has bit 0 set, while 0x7E has bits 1 to 6 set and bit 0 clear. So mask & 1 gives 1 and
    // 0, the number of times each detail line should appear.
    for (std::int32_t mask : {0x01, 0x7E}) {
        SCOPED_TRACE(mask);
        Make({"jqyxwbpr", QString::number(mask)});
        Connect();
        const int n = mask & 1;
        EXPECT_EQ(MemoCount("- UCS: ZQ USB Bootloader"), n);
        // The version is one number with the major part in the high byte: V1.2 gives 1 * 256 + 2 =
        // 258.
        EXPECT_EQ(MemoCount("- SV: 258 PID: 37532"), n);
        EXPECT_EQ(MemoCount("- AIS: RVT339 SWC interface"), n);
        frm.reset();
    }
    sim->core.appCrcValid = false;
    Make({"jqyxwbpr", "1"});
    Connect();
    // The log words a missing application id differently from the edit field, which shows
    // "<None>". The version reads as 0 in the same state.
    EXPECT_EQ(MemoCount("- AIS: None!"), 1);
    EXPECT_EQ(MemoCount("- SV: 0 PID: 37532"), 1);
}

TEST_F(SupervisorTest, TimeoutWhileConnectingEndsTheProgram) {
    // Armed before the window exists, so the reply lost is the first one of the connect sequence.
    sim->FaultNextReply(SimFault::Drop);
    Make();
    frm->show();
    runtime.Advance(1000);
    ASSERT_TRUE(frm->Link().IsOpen());
    // Long enough for the unanswered request to time out. A timeout before identification ends the
    // program, whereas a later one leads to a reconnect.
    runtime.Advance(2500);
    Settle();
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{kIncompatible});
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Error);
    EXPECT_TRUE(frm->Terminated());
    frm.reset();
    EXPECT_TRUE(DeviceClosed());
}

// The same end on the real event loop: the box's answer never comes, the error box is
// acknowledged, the loop quits, and the window goes without a crash, closing the device.
TEST_F(SupervisorTest, ProgramEndsInAnOrderlyWayOnTheEventLoop) {
    // The window is given this local runtime but is held by the fixture, which outlives it. The
    // window must therefore be reset before the test returns, and the checks before that are
    // EXPECTs, so none of them can leave early.
    QtRuntime qtRuntime;
    sim->FaultNextReply(SimFault::Drop);
    frm = std::make_unique<TMainFrm>(qtRuntime, dialogs, std::make_unique<SimBackend>(sim), QStringList{},
                                     keys);
    frm->show();
    QTimer::singleShot(15000, qApp, &QCoreApplication::quit);  // safety net only
    QElapsedTimer clock;
    clock.start();
    QApplication::exec();
    EXPECT_TRUE(frm->Terminated());
    // Tells a loop that quit by itself from one stopped by the safety net at 15000 ms.
    EXPECT_LT(clock.elapsed(), 14000);
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{kIncompatible});
    frm.reset();
    EXPECT_TRUE(DeviceClosed());
}

// Closing the window while the box is connected and being read ends the run cleanly.
TEST_F(SupervisorTest, ClosingTheWindowWhileConnected) {
    QtRuntime qtRuntime;
    frm = std::make_unique<TMainFrm>(qtRuntime, dialogs, std::make_unique<SimBackend>(sim), QStringList{},
                                     keys);
    frm->show();
    QTimer poll;
    // The SWC sheet comes to the front only once the box is identified, so polling for it closes
    // the window in the middle of a live connection.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (frm->PageControl->currentWidget() == frm->SheetSWC) frm->close();
    });
    poll.start(20);
    QTimer::singleShot(15000, qApp, &QCoreApplication::quit);  // safety net only
    QApplication::exec();
    EXPECT_EQ(frm->PageControl->currentWidget(), frm->SheetSWC);
    // Closing the window leaves the link open; destroying the window is what closes the device.
    EXPECT_TRUE(frm->Link().IsOpen());
    EXPECT_TRUE(dialogs.shown.empty());
    frm.reset();
    EXPECT_TRUE(DeviceClosed());
}

// The loss count is not cleared by a successful reconnect. Losses 1 and 2 start a new search, and
// loss 3 ends the program even though the box was identified again in between.
TEST_F(SupervisorTest, LostCommunicationReconnectsTwiceThenEnds) {
    sim->core.personality = SimPersonality::Application;  // nothing polls on its own
    Make();
    Connect();
    for (int loss = 1; loss <= 3; ++loss) {
        SCOPED_TRACE(loss);
        ASSERT_EQ(frm->InterfaceMode(), InterfaceModes::DiagnosticsOnly);
        sim->FaultNextReply(SimFault::Drop);
        // Empties the request list, so that the wait below can only be met by the diagnostics
        // request and not by traffic from connecting.
        sim->ClearTraffic();
        ASSERT_TRUE(frm->Link().ReadDiagnostics(nullptr, 0));
        // The worker must have written it before virtual time runs out, or the drop would
        // hit the next connect sequence instead.
        ASSERT_TRUE(runtime.RunUntil([&] { return !sim->Requests().empty(); }));
        runtime.Advance(2500);
        Settle();
        // The boxes are never cleared here, so their number equals the losses so far: one box for
        // each.
        ASSERT_EQ(dialogs.shown.size(), static_cast<std::size_t>(loss));
        EXPECT_EQ(dialogs.shown.back().text, "Lost communication with interface!");
        EXPECT_EQ(dialogs.shown.back().kind, MsgKind::Error);
        EXPECT_EQ(frm->lostCount(), loss);
        EXPECT_EQ(frm->InterfaceMode(), InterfaceModes::NotIdentified);
        EXPECT_FALSE(frm->Link().IsOpen());
        if (loss == 3) break;
        EXPECT_EQ(MemoCount("Lost connection to interface, attempting to reconnect..."), loss);
        EXPECT_TRUE(frm->Searching());
        EXPECT_FALSE(frm->Memo1->isHidden());
        EXPECT_FALSE(frm->Image1->isHidden());
        runtime.Advance(1000);
        ASSERT_TRUE(Settle());
    }
    EXPECT_TRUE(frm->Terminated());
    EXPECT_FALSE(frm->Searching());
}

// The application personality gets no SWC read, so the window stays on the About page, where an
// unplugged box closes the link quietly.
TEST_F(SupervisorTest, UnpluggedOnAboutIsNotReported) {
    sim->core.personality = SimPersonality::Application;
    Make();
    Connect();
    sim->Unplug();
    ASSERT_TRUE(runtime.RunUntil([&] { return !frm->Link().IsOpen() && runtime.PendingPosts() == 0; }));
    // Longer than the five attempts of about 1000 ms after which a running search would have asked
    // the user, so silence shows that none was started.
    runtime.Advance(6000);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(frm->Searching());
    EXPECT_FALSE(frm->Terminated());
}

// Away from the About page the loss matters to the user, so the question comes at once instead of
// after five failed attempts.
TEST_F(SupervisorTest, UnpluggedOnSwcAsksAbortRetry) {
    for (MsgResult answer : {MsgResult::Retry, MsgResult::Abort}) {
        SCOPED_TRACE(answer == MsgResult::Retry ? "retry" : "abort");
        sim = std::make_shared<SimDevice>();
        dialogs.shown.clear();
        dialogs.answers = {answer};
        Make();
        Connect();
        // Unplugging before this sheet is in front would be the quiet About case, and the wait for
        // a box below would fail.
        ASSERT_TRUE(DriveUntil([&] { return frm->PageControl->currentWidget() == frm->SheetSWC; }));
        sim->Unplug();
        ASSERT_TRUE(runtime.RunUntil([&] { return !dialogs.shown.empty(); }));
        EXPECT_EQ(dialogs.shown[0].text, kNoInterface);
        EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Warning);
        EXPECT_EQ(dialogs.shown[0].buttons, MsgButtons::AbortRetry);
        EXPECT_EQ(frm->PageControl->currentWidget(), frm->SheetAbout);
        EXPECT_FALSE(frm->IsSheetVisible(frm->SheetSWC));
        if (answer == MsgResult::Retry) {
            EXPECT_TRUE(frm->Searching());
            EXPECT_FALSE(frm->Image1->isHidden());
            sim->Replug();
            runtime.Advance(1000);
            ASSERT_TRUE(Settle());
            // The log survives the reconnect: one line from the first connection and one from the
            // second.
            EXPECT_EQ(MemoCount("Interface detected, checking..."), 2);
        } else {
            EXPECT_TRUE(frm->Terminated());
        }
        frm.reset();
    }
}

}  // namespace
}  // namespace swc::test
