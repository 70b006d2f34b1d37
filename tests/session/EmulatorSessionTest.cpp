// End to end: the session against a swc-emulator process over a Unix socket. The box is
// unplugged and plugged in again on every page; each time the tool forgets it, searches,
// and finds and reads it again without a restart.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "link/HidTransport.h"
#include "session/SessionFixture.h"
#include "support/BoxClock.h"
#include "support/EmulatorProcess.h"

namespace swc::test {
namespace {

TEST(EmulatorSession, UnplugAndReplugOnEveryPage) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("swc-session-" + std::to_string(::getpid()))).string();
    Emulator emulator({"--listen", path});
    ASSERT_TRUE(emulator.Running());

    ManualRuntime runtime;
    ScriptedDialogs dialogs;
    FakeMainView window;
    FakeSwcView swcView;
    Session session(runtime, dialogs, MakeUnixSocketBackend(path));
    session.Attach(window, swcView, nullptr);
    HoldClockWhileLinkWaits(runtime, session.Link());
    session.Start({kUnlockCode, "0", "0x37"}, kUnlockCode);  // every page shown, debug mode

    // Until the box has been found and its SWC read has finished.
    auto found = [&] {
        return session.InterfaceMode() == InterfaceModes::Configurable &&
               session.Swc()->ReadState() == TSwc::Done && window.SheetVisible(Sheet::Swc) &&
               window.updateEnabled;
    };
    session.FormShow();
    ASSERT_TRUE(runtime.AdvanceUntil(found, 10, 30000));
    int detections = 1;

    for (Sheet page :
         {Sheet::About, Sheet::Swc, Sheet::Diags, Sheet::J1850, Sheet::MiscDiags, Sheet::StoredData}) {
        SCOPED_TRACE(static_cast<int>(page));
        // The pages the options showed come back by hand; the identification shows only SWC.
        for (Sheet sheet : {Sheet::Diags, Sheet::J1850, Sheet::MiscDiags, Sheet::StoredData})
            window.SetSheetVisible(sheet, true);
        window.SetCurrentSheet(page);
        dialogs.shown.clear();
        dialogs.answers = {MsgResult::Retry};

        emulator.Signal(SIGUSR1);
        ASSERT_TRUE(runtime.RunUntil([&] { return !session.Link().IsOpen() && session.Searching(); },
                                     std::chrono::seconds(10)));
        EXPECT_EQ(dialogs.Texts().size(), page == Sheet::Swc ? 1u : 0u);
        EXPECT_EQ(window.interfaceVersion, "");
        EXPECT_EQ(window.identity.ucs, "");
        EXPECT_FALSE(window.updateEnabled);
        EXPECT_TRUE(window.searchPicture);
        EXPECT_EQ(window.current, Sheet::About);
        for (Sheet sheet : kWorkSheets) EXPECT_FALSE(window.SheetVisible(sheet));

        // A few attempts fail while nobody listens; then the box is back.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(std::filesystem::exists(path)) << "the emulator still listens";
        runtime.Advance(2000);
        EXPECT_FALSE(session.Link().IsOpen());
        emulator.Signal(SIGUSR2);
        ASSERT_TRUE(runtime.AdvanceUntil(found, 10, 30000));
        ++detections;
        EXPECT_EQ(window.log.Count("Interface detected, checking..."), detections);
        EXPECT_EQ(window.interfaceVersion, "V1.2 - Sep 2018");
        EXPECT_FALSE(session.Terminated());
        EXPECT_EQ(session.lostCount(), 0);
    }
    session.Detach();
}

}  // namespace
}  // namespace swc::test
