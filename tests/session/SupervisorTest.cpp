// The connection supervisor against the virtual interface: searching, identification,
// lost communication and unplugging.
#include "session/SessionFixture.h"

namespace swc::test {
namespace {

// Serves both as the log line and as the text of the box, so the two wordings are checked to be
// the same.
const std::string kNoInterface = "No interface detected";
// Expected in three situations: an application of another product, a device name that matches
// neither prefix, and a reply that times out while connecting.
const std::string kIncompatible =
    "An interface was detected but it does not appear compatible. Please ensure you are running the correct "
    "software for this interface.";
const std::string kRecovery =
    "This interface is in recovery mode and will not function in a vehicle. You should download and install "
    "the "
    "latest software for this interface.";
const std::string kOtherProduct = Format(kOtherProductBoxMessage, "RVT340 other");

using SupervisorTest = SessionFixture;

// The search makes one attempt per 1000 ms of virtual time, so the times below count attempts:
// four pass without a box, and the fifth, at 5000 ms, opens it.
TEST_F(SupervisorTest, NoInterfaceAsksAbortRetryFromTheFifthAttempt) {
    sim->Unplug();
    Make();
    session->FormShow();
    EXPECT_TRUE(session->Searching());
    EXPECT_TRUE(window.searchPicture);

    runtime.Advance(4000);
    EXPECT_EQ(window.log.lines, std::vector<std::string>{kNoInterface});
    EXPECT_FALSE(window.logShown);
    EXPECT_TRUE(dialogs.shown.empty());

    // Answers are used in order: Retry for the box at 5000 ms, Abort for the one at 10000 ms.
    dialogs.answers = {MsgResult::Retry, MsgResult::Abort};
    bool pictureDuringBox = true;
    // The hook runs before the scripted answer is returned, so it samples the picture while the
    // box is up. The flag starts as true, so a hook that never ran would fail the check below.
    dialogs.onShow = [&](const std::string&) { pictureDuringBox = window.searchPicture; };
    runtime.Advance(1000);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, kNoInterface);
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Warning);
    EXPECT_EQ(dialogs.shown[0].buttons, MsgButtons::AbortRetry);
    EXPECT_FALSE(pictureDuringBox);
    EXPECT_TRUE(window.searchPicture) << "searching again";
    // Retry sets the count back to zero, which is why the second box needs another five attempts
    // and not just one.
    EXPECT_EQ(session->connectAttempts(), 0);
    EXPECT_TRUE(session->Searching());

    runtime.Advance(4000);  // Retry restarted the count
    EXPECT_EQ(dialogs.shown.size(), 1u);
    runtime.Advance(1000);
    EXPECT_EQ(dialogs.shown.size(), 2u);
    EXPECT_TRUE(session->Terminated());
    EXPECT_EQ(window.ended, 1);
    EXPECT_FALSE(session->Searching());
    // Ten failed attempts in two rounds still give one line: Retry does not make the search log it
    // again.
    EXPECT_EQ(LogCount(kNoInterface), 1);
}

// Attempts at 1000 and 2000 ms find nothing; the box is back before the third, at 3000 ms, which
// connects without any question asked.
TEST_F(SupervisorTest, FoundOnALaterAttempt) {
    sim->Unplug();
    Make();
    session->FormShow();
    runtime.Advance(2000);
    sim->Replug();
    runtime.Advance(1000);
    ASSERT_TRUE(Settle());
    // The whole list is compared, so this also shows that two failed attempts log a single line.
    EXPECT_EQ(window.log.lines,
              (std::vector<std::string>{kNoInterface, "Interface detected, checking...",
                                        "Connected to interface, application software version V1.2"}));
    EXPECT_EQ(session->InterfaceMode(), InterfaceModes::Configurable);
    EXPECT_FALSE(session->Searching());
}

// One row per kind of device: how the simulated box is altered, then what session, log, message
// boxes and window must show once the connect sequence has run.
struct IdentifyCase {
    const char* name;
    // Applied to a new device before the session exists, so identification already meets the
    // altered state.
    std::function<void(SimDevice&)> setUp;
    InterfaceModes mode;
    std::vector<std::string> log;  // after "Interface detected, checking..."
    std::vector<std::string> boxes;
    const char* shortVersion;
    const char* longVersion;
    // Checked twice, against the window's update control and against the session's own armed
    // state, which must agree.
    bool updateEnabled;
    // Whether identification went on to read the SWC configuration. Only the bootloader cases with
    // a valid application of the right product do.
    bool swcStarted;
    const char* ais;
};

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
        // Its bootloader is this interface's: told what it runs, and only an update offered.
        {"bootloader, other product",
         [](SimDevice& d) { d.core.appInfo = "RVT340 other"; },
         InterfaceModes::OtherProduct,
         {kOtherProduct},
         {kOtherProduct},
         "",
         "",
         true,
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
             // Both changes matter. The application personality alone gives DiagnosticsOnly, as in
             // the case before; with a foreign info string the result is NotIdentified.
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
    for (const IdentifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases alter the device, so each gets its own. It has to be replaced before Make,
        // which builds the backend from this pointer.
        sim = std::make_shared<SimDevice>();
        c.setUp(*sim);
        // Make renews the window and the SWC page but not the dialogs, so boxes from the previous
        // case would otherwise be counted here.
        dialogs.shown.clear();
        Make();
        Connect();
        std::vector<std::string> log = {"Interface detected, checking..."};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(window.log.lines, log);
        EXPECT_EQ(dialogs.Texts(), c.boxes);
        for (const auto& box : dialogs.shown) {
            // Recovery mode and another product's application under this bootloader are warnings,
            // since an update is still offered; the incompatible message is an error.
            EXPECT_EQ(box.kind,
                      box.text == kRecovery || box.text == kOtherProduct ? MsgKind::Warning : MsgKind::Error);
            EXPECT_EQ(box.buttons, MsgButtons::Ok);
        }
        EXPECT_EQ(session->InterfaceMode(), c.mode);
        EXPECT_EQ(window.interfaceVersion, c.shortVersion);
        EXPECT_EQ(window.identity.sv, c.longVersion);
        EXPECT_EQ(window.updateEnabled, c.updateEnabled);
        EXPECT_EQ(session->UpdateArmed(), c.updateEnabled);
        // Connect stops when the connect sequence has settled, before a started read can finish,
        // so a state other than Done means that the read is under way.
        EXPECT_EQ(session->Swc()->ReadState() != TSwc::Done, c.swcStarted);
        EXPECT_EQ(window.identity.ais, c.ais);
        EXPECT_EQ(window.identity.ucs, sim->UsbName());
        EXPECT_EQ(window.identity.pid, "37532");
        // Where no SWC read was started the picture must be gone by now. Where one was, either
        // state passes, because the read hides it later.
        EXPECT_TRUE(!window.searchPicture || c.swcStarted) << "hidden at once unless the SWC read hides it";
        EXPECT_FALSE(session->Terminated());
        EXPECT_FALSE(session->Searching());
    }
}

// The options show these pages at the start, so finding them hidden afterwards is the work of
// recovery mode and not merely the default.
TEST_F(SupervisorTest, RecoveryModeHidesTheDataPages) {
    sim->core.appCrcValid = false;
    Make({kUnlockCode, "0", "0x37"});  // every page but SWC shown by the options
    Connect();
    EXPECT_FALSE(window.SheetVisible(Sheet::Swc));
    EXPECT_FALSE(window.SheetVisible(Sheet::Diags));
    EXPECT_FALSE(window.SheetVisible(Sheet::J1850));
    EXPECT_FALSE(window.SheetVisible(Sheet::StoredData));
    EXPECT_TRUE(window.SheetVisible(Sheet::MiscDiags));
    EXPECT_TRUE(window.logShown);
}

TEST_F(SupervisorTest, IdentificationDetailsInDebugCategoryOne) {
    // 0x01 sets bit 0 alone and 0x7E sets bits 1 to 6 without it, so the pair shows that the
    // details depend on bit 0 and on none of those others.
    for (std::int32_t mask : {0x01, 0x7E}) {
        SCOPED_TRACE(mask);
        Make({kUnlockCode, std::to_string(mask)});
        Connect();
        // Doubles as the expected count: 0x01 gives 1 line of each kind, 0x7E gives 0.
        const int n = mask & 1;
        EXPECT_EQ(LogCount("- UCS: ZQ USB Bootloader"), n);
        // 258 is 0x0102, in line with the V1.2 of the simulated application: 1 * 256 + 2.
        EXPECT_EQ(LogCount("- SV: 258 PID: 37532"), n);
        EXPECT_EQ(LogCount("- AIS: RVT339 SWC interface"), n);
    }
    // Without a valid application the bootloader still gives its name and PID, but the info string
    // is reported as missing and the version as 0.
    sim->core.appCrcValid = false;
    Make({kUnlockCode, "1"});
    Connect();
    EXPECT_EQ(LogCount("- AIS: None!"), 1);
    EXPECT_EQ(LogCount("- SV: 0 PID: 37532"), 1);
}

// A timeout before identification is complete is final: one error box and the program ends, with
// no reconnect as there is after a loss later on.
TEST_F(SupervisorTest, TimeoutWhileConnectingEndsTheProgram) {
    // Armed before the session starts, so the reply dropped is the first one of the connect
    // sequence.
    sim->FaultNextReply(SimFault::Drop);
    Make();
    session->FormShow();
    runtime.Advance(1000);
    ASSERT_TRUE(session->Link().IsOpen());
    // Long enough for the link's reply countdown to run out.
    runtime.Advance(2500);
    Settle();
    ASSERT_EQ(dialogs.Texts(), std::vector<std::string>{kIncompatible});
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Error);
    EXPECT_TRUE(session->Terminated());
    EXPECT_EQ(window.ended, 1);
    // Destroying the session must release the box; DeviceClosed then sees a host write refused.
    session.reset();
    EXPECT_TRUE(DeviceClosed());
}

// The first two losses each lead to a new search and connection, the third ends the program. The
// count is kept across successful reconnects; if they cleared it, the third loss would start
// another search.
TEST_F(SupervisorTest, LostCommunicationReconnectsTwiceThenEnds) {
    sim->core.personality = SimPersonality::Application;  // nothing polls on its own
    Connect();
    for (int loss = 1; loss <= 3; ++loss) {
        SCOPED_TRACE(loss);
        // From the second round on, this also proves that the reconnect at the end of the previous
        // round identified the box again.
        ASSERT_EQ(session->InterfaceMode(), InterfaceModes::DiagnosticsOnly);
        LoseAReply();
        ASSERT_EQ(dialogs.shown.size(), static_cast<std::size_t>(loss));
        EXPECT_EQ(dialogs.shown.back().text, "Lost communication with interface!");
        EXPECT_EQ(dialogs.shown.back().kind, MsgKind::Error);
        EXPECT_EQ(session->lostCount(), loss);
        EXPECT_EQ(session->InterfaceMode(), InterfaceModes::NotIdentified);
        EXPECT_FALSE(session->Link().IsOpen());
        // The last loss starts no search, so the reconnect checks below apply to the first two
        // only.
        if (loss == 3) break;
        EXPECT_EQ(LogCount("Lost connection to interface, attempting to reconnect..."), loss);
        EXPECT_TRUE(session->Searching());
        EXPECT_TRUE(window.logShown);
        EXPECT_TRUE(window.searchPicture);
        runtime.Advance(1000);
        ASSERT_TRUE(Settle());
    }
    EXPECT_TRUE(session->Terminated());
    EXPECT_FALSE(session->Searching());
}

// Passing the unlock code is what turns debug mode on here. The page becomes visible in both
// modes, but only the plain run also makes it the current one.
TEST_F(SupervisorTest, ShowSwcPageActivatesItOnlyOutsideDebugMode) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug" : "plain");
        Make(debug ? std::vector<std::string>{kUnlockCode} : std::vector<std::string>{});
        session->ShowSwcPage(false);
        EXPECT_FALSE(window.SheetVisible(Sheet::Swc));
        EXPECT_FALSE(window.searchPicture);
        session->ShowSwcPage(true);
        EXPECT_TRUE(window.SheetVisible(Sheet::Swc));
        EXPECT_EQ(window.current == Sheet::Swc, !debug);
    }
}

// Every reply type reaches its one receiver; a Reply goes to the service page, then TFlash.
TEST_F(SupervisorTest, RepliesReachTheirSubsystems) {
    Connect();
    // The configuration read has to end first: only then is the dump complete, and its replies are
    // out of the way of the service request below.
    ASSERT_TRUE(DriveUntil([&] { return session->Swc()->ReadState() == TSwc::Done; }));
    EXPECT_EQ(session->Swc()->GetRawDump().size(), 4096u) << "ConfigBlock replies reached TSwc";
    session->ServiceCommands().miscDiagsBtns(13);  // "Read Application Id - 2": the version
    ASSERT_TRUE(Settle());
    // Exactly one box means that the reply was shown once, although it is also passed on to
    // TFlash.
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"1.2"}) << "the service page saw its reply";
    EXPECT_FALSE(session->Flash().Running()) << "TFlash ignores a reply outside a sequence";
}

// Option bit 3 on the command line creates TSwc, which loads the database, before anything
// else: its loading lines still reach the log list. The database loads once per process,
// so this runs in a fresh one.
TEST(SessionConfigPorts, LoadingLinesOfAnEarlyTswcAreLogged) {
    // In this style the child process runs the test binary anew instead of continuing from a fork,
    // so a database loaded by earlier tests is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code, 0 only when both loading lines were logged.
    // std::exit does not destroy local objects, so the session is detached explicitly before it.
    EXPECT_EXIT(
        {
            ManualRuntime runtime;
            ScriptedDialogs dialogs;
            FakeMainView window;
            FakeSwcView swcView;
            Session session(runtime, dialogs, std::make_unique<SimBackend>(std::make_shared<SimDevice>()));
            session.Attach(window, swcView, nullptr);
            session.Start({kUnlockCode, "0x20", "8"}, kUnlockCode);
            const bool logged = window.log.Contains("finished parsing config") &&
                                window.log.Contains("vehicle id = 246 name =  Honda Sedan ");
            session.Detach();
            std::exit(logged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace swc::test
