#pragma once
// The real session on a ManualRuntime over the in-process virtual interface, with a
// recording window and SWC page and scripted message boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ManualRuntime.h"
#include "flash/Flash.h"
#include "flash/ServiceCommands.h"
#include "session/Session.h"
#include "sim/SimBackend.h"
#include "support/FakeMainView.h"
#include "support/FakeSwcView.h"
#include "support/Fakes.h"
#include "support/SessionDriving.h"
#include "support/SwcRig.h"

namespace swc::test {

inline constexpr const char* kUnlockCode = "jqyxwbpr";

// Lets a test look at the window at the moment a box is shown.
class PeekingDialogs : public ScriptedDialogs {
public:
    MsgResult ShowMessage(const std::string& text, MsgKind kind, MsgButtons buttons) override {
        if (onShow) onShow(text);
        return ScriptedDialogs::ShowMessage(text, kind, buttons);
    }
    std::function<void(const std::string&)> onShow;
};

class SessionFixture : public ::testing::Test {
protected:
    void TearDown() override { session.reset(); }

    Session& Make(const std::vector<std::string>& args = {}) {
        session.reset();
        window = FakeMainView{};
        swcView = FakeSwcView{};
        session = std::make_unique<Session>(runtime, dialogs, std::make_unique<SimBackend>(sim));
        session->Attach(window, swcView, &updateDialog);
        session->Start(args, kUnlockCode);
        return *session;
    }

    // The window is shown (the search starts) and the first attempt opens the box and
    // runs the connect sequence to the end.
    void Connect() {
        if (!session) Make();
        session->FormShow();
        runtime.Advance(1000);
        ASSERT_TRUE(Settle());
    }

    bool Settle() { return SettleSession(runtime, *session); }
    bool DriveUntil(const std::function<bool()>& pred, int maxVirtualMs = 20000) {
        return DriveSessionUntil(runtime, *session, pred, maxVirtualMs);
    }

    // A request whose reply never comes, and the link's countdown run out.
    void LoseAReply() {
        sim->FaultNextReply(SimFault::Drop);
        sim->ClearTraffic();
        ASSERT_TRUE(session->Link().ReadDiagnostics(nullptr, 0));
        // The worker must have written it before virtual time runs out, or the drop would
        // hit the next connect sequence instead.
        ASSERT_TRUE(runtime.RunUntil([&] { return !sim->Requests().empty(); }));
        runtime.Advance(2500);
        Settle();
    }

    // Whether the host side of the box is closed (a write is refused).
    bool DeviceClosed() {
        std::array<std::uint8_t, kSimReportSize> report{};
        return sim->HostWrite(report) == SimIo::Unplugged;
    }

    int LogCount(const std::string& line) const { return window.log.Count(line); }

    ManualRuntime runtime;
    PeekingDialogs dialogs;
    std::shared_ptr<SimDevice> sim = std::make_shared<SimDevice>();
    FakeMainView window;
    FakeSwcView swcView;
    FakeUpdateDialog updateDialog{runtime};
    std::unique_ptr<Session> session;
};

}  // namespace swc::test
