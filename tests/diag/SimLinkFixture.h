#pragma once
// The real session's link to the virtual interface in-process, driven by a ManualRuntime;
// replies take the session's routing to the diagnostics, J1850 and service objects. The
// supervisor stays out: the link is opened here.
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "diag/Diags.h"
#include "diag/J1850.h"
#include "flash/ServiceCommands.h"
#include "support/SimSessionTest.h"

namespace swc::test {

class RecordingDiagsView : public DiagsView {
public:
    void ShowReadings(const DiagReadings& r) override { shown.push_back(r); }
    std::vector<DiagReadings> shown;
};

class SimLinkTest : public SimSessionTest {
protected:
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

    TDiags& diags = session->Diags();
    TJ1850* j1850 = &session->J1850();
    TServiceCommands& service = session->ServiceCommands();
    int delivered = 0;
    bool lost = false;
    std::vector<std::vector<std::uint8_t>> j1850Payloads;

    void SetUp() override {
        SimSessionTest::SetUp();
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
        SimSessionTest::TearDown();
    }
};

}  // namespace swc::test
