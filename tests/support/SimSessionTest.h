#pragma once
// The real session on a ManualRuntime over the in-process virtual interface, every debug
// category on, with a recording window and SWC page. The supervisor stays out: the link
// is opened here, and a timeout or a lost box reaches only what a test sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ManualRuntime.h"
#include "link/Hid.h"
#include "session/Session.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"
#include "support/BoxClock.h"
#include "support/FakeMainView.h"
#include "support/FakeSwcView.h"
#include "support/Fakes.h"

namespace swc::test {

class SimSessionTest : public testing::Test {
protected:
    void SetUp() override {
        session->Attach(window, swcView, nullptr);
        session->Start({}, "");
        session->SetDebug(true, kDebugAll);
        HoldClockForBox(runtime, link, dev);
        link.OnLinkReady = [this] { ready_ = true; };
        link.OnTimeout = nullptr;
        link.OnDeviceLost = nullptr;
    }
    void TearDown() override {
        session->Detach();
        link.CloseDevice();
    }

    // Opens the link and runs its connect sequence to the end.
    void Connect() {
        ready_ = false;
        ASSERT_TRUE(link.OpenDevice(kVendorId, kProductId));
        link.StartLink();
        ASSERT_TRUE(runtime.AdvanceUntil([this] { return ready_; }));
        dev.ClearTraffic();
    }

    // Requests with this command code that reached the box since the last ClearTraffic.
    std::vector<SimFrame> Sent(std::uint8_t command) const {
        std::vector<SimFrame> out;
        for (auto& f : dev.Requests())
            if (f.command == command) out.push_back(f);
        return out;
    }

    ManualRuntime runtime;
    std::shared_ptr<SimDevice> device = std::make_shared<SimDevice>();
    SimDevice& dev = *device;
    ScriptedDialogs dialogs;
    FakeMainView window;
    FakeSwcView swcView;
    std::unique_ptr<Session> session =
        std::make_unique<Session>(runtime, dialogs, std::make_unique<SimBackend>(device));
    THID& link = session->Link();
    // The log list, every debug category on.
    MemoryAppLog& log = window.log;

private:
    bool ready_ = false;
};

}  // namespace swc::test
