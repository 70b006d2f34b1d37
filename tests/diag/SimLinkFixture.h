#pragma once
// A link to the virtual interface in-process, driven by a ManualRuntime, with the main
// window's routing of replies to the diagnostics, J1850 and service objects.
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
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"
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

    // Runs queued replies (real time) until pred holds.
    bool Until(const std::function<bool()>& pred) { return runtime.RunUntil(pred); }

    ManualRuntime runtime;
    std::shared_ptr<SimDevice> device = std::make_shared<SimDevice>();
    SimDevice& dev = *device;
    THID link{runtime, std::make_unique<SimBackend>(device)};
    MemoryAppLog log;
    ScriptedDialogs dialogs;
    TDiags diags{link, runtime, log};
    std::unique_ptr<TJ1850> j1850 = std::make_unique<TJ1850>(link, runtime, dialogs);
    TServiceCommands service{link, dialogs};
    int delivered = 0;
    bool lost = false;
    std::vector<std::vector<std::uint8_t>> j1850Payloads;

    void SetUp() override {
        link.OnLinkReady = [this] { ready_ = true; };
        link.OnDeviceLost = [this] { lost = true; };
        link.OnDataReceived = [this] {
            const ReceivedData r = link.GetReceivedData();
            ++delivered;
            switch (r.dataType) {
                case DataType::Diagnostics:
                    diags.DataIn(r.data, r.length);
                    break;
                case DataType::J1850Frames:
                    j1850Payloads.emplace_back(r.data, r.data + r.length);
                    j1850->DataIn(r.data, r.length);
                    break;
                case DataType::Reply:
                    service.ServiceReply(r);
                    break;
                default:
                    break;
            }
        };
    }
    void TearDown() override {
        // Fixtures' fake views go before these objects do.
        diags.SetView(nullptr);
        if (j1850) j1850->SetView(nullptr);
        service.SetView(nullptr);
        link.CloseDevice();
    }

private:
    bool ready_ = false;
};

}  // namespace swc::test
