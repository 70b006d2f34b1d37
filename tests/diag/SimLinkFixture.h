#pragma once
// The real session's link to the virtual interface in-process, driven by a ManualRuntime;
// replies take the session's routing to the diagnostics, J1850 and service objects. The
// supervisor stays out: the link is opened here.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/ManualRuntime.h"
#include "diag/Diags.h"
#include "diag/J1850.h"
#include "flash/ServiceCommands.h"
#include "link/Hid.h"
#include "session/Session.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"
#include "support/BoxClock.h"
#include "support/FakeMainView.h"
#include "support/FakeSwcView.h"
#include "support/Fakes.h"

namespace swc::test {

class RecordingDiagsView : public DiagsView {
public:
    void ShowReadings(const DiagReadings& r) override { shown.push_back(r); }
    std::vector<DiagReadings> shown;
};

class SimLinkTest : public testing::Test {
protected:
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

    // Whether at least n requests with this code reach the box within the real-time limit
    // (the I/O worker writes them after the operation returned).
    bool SentWithin(std::uint8_t command, std::size_t n,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Sent(command).size() < n) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Waits until the writer has sent every frame handed to it: a request that has not
    // reached the box by then was never made.
    bool AllWritten(std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (link.WritesPending()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Runs queued replies (real time) until pred holds.
    bool Until(const std::function<bool()>& pred) { return runtime.RunUntil(pred); }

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
    TDiags& diags = session->Diags();
    TJ1850* j1850 = &session->J1850();
    TServiceCommands& service = session->ServiceCommands();
    int delivered = 0;
    bool lost = false;
    std::vector<std::vector<std::uint8_t>> j1850Payloads;

    void SetUp() override {
        session->Attach(window, swcView, nullptr);
        session->Start({}, "");
        session->SetDebug(true, kDebugAll);
        HoldClockForBox(runtime, link, dev);
        link.OnLinkReady = [this] { ready_ = true; };
        link.OnTimeout = nullptr;
        link.OnDeviceLost = [this] { lost = true; };
        // Counts and keeps each reply, then hands it to the session's routing.
        link.OnDataReceived = [this, route = link.OnDataReceived] {
            const ReceivedData r = link.GetReceivedData();
            ++delivered;
            if (r.dataType == DataType::J1850Frames) j1850Payloads.emplace_back(r.data, r.data + r.length);
            route();
        };
    }
    void TearDown() override {
        // Fixtures' fake views go before these objects do.
        diags.SetView(nullptr);
        j1850->SetView(nullptr);
        service.SetView(nullptr);
        session->Detach();
        link.CloseDevice();
    }

private:
    bool ready_ = false;
};

}  // namespace swc::test
