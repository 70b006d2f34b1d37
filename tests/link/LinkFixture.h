#pragma once
// A THID on a ManualRuntime talking to an in-process virtual interface, with the link's
// four callbacks counted and its debug log captured. Each test runs on both transport
// models: the wakeable one and one with hidapi's semantics.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/ManualRuntime.h"
#include "link/Hid.h"
#include "sim/SimBackend.h"
#include "support/Fakes.h"

namespace swc::test {

using Bytes = std::vector<std::uint8_t>;

// Waits in real time for a condition that another thread makes true.
inline bool Eventually(const std::function<bool()>& pred,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class LinkFixture : public ::testing::TestWithParam<SimTransportModel> {
protected:
    void SetUp() override {
        hid = std::make_unique<THID>(rt, MakeBackend());
        hid->OnLinkReady = [this] { ++ready; };
        hid->OnDataReceived = [this] { ++data; };
        hid->OnTimeout = [this] { ++timeouts; };
        hid->OnDeviceLost = [this] { ++lost; };
    }
    void TearDown() override { hid.reset(); }

    virtual std::unique_ptr<HidBackend> MakeBackend() {
        return std::make_unique<SimBackend>(dev, GetParam());
    }

    void Open() { ASSERT_TRUE(hid->OpenDevice(kVendorId, kProductId)); }

    // Opens and runs the connect sequence to its end.
    void Connect() {
        Open();
        const int before = ready;
        hid->StartLink();
        ASSERT_TRUE(rt.RunUntil([&] { return ready == before + 1; })) << "no OnLinkReady";
    }

    // Every command operation answered by a one-byte reply (the reply payload).
    void AnswerEveryCommand() {
        for (std::uint8_t code : {EnableFlashCmd, EraseFlashCmd, ProgramFlashCmd, StartAppCmd,
                                  SetBlockSizeCmd, AssertSignalCmd, ReadDiagnosticsCmd, ReadJ1850Cmd})
            dev->AddHandler(code, [](SimDevice& d, const SimRequest& r) {
                const std::uint8_t answer[] = {static_cast<std::uint8_t>(r.command + 0x40)};
                d.Reply(r.command, answer);
                return true;
            });
        dev->AddConfigHandler(2, [](SimDevice& d, const SimRequest&) {
            const std::uint8_t block[] = {0x12, 0x34, 0x56};
            d.Reply(ReadConfig, block);
            return true;
        });
    }

    // Payloads of the requests with this code that reached the device so far.
    std::vector<Bytes> Sent(std::uint8_t command) const {
        std::vector<Bytes> out;
        for (const auto& f : dev->Requests())
            if (f.command == command) out.push_back(f.payload);
        return out;
    }

    bool WaitForLog(const std::string& line) {
        return Eventually([&] { return log.Contains(line); });
    }

    // Runs posted calls until a delivery arrives; the link is idle again afterwards.
    void WaitForData(int count) {
        ASSERT_TRUE(rt.RunUntil([&] { return data == count; })) << "no OnDataReceived";
    }

    ManualRuntime rt;
    DebugLogCapture log;
    std::shared_ptr<SimDevice> dev = std::make_shared<SimDevice>();
    std::unique_ptr<THID> hid;
    int ready = 0;
    int data = 0;
    int timeouts = 0;
    int lost = 0;
};

inline std::string ModelName(const ::testing::TestParamInfo<SimTransportModel>& info) {
    return std::string(SimTransportModelName(info.param));
}

}  // namespace swc::test

#define LINK_TESTS_ON_EVERY_TRANSPORT_MODEL(Suite)                                                      \
    INSTANTIATE_TEST_SUITE_P(Transports, Suite,                                                         \
                             ::testing::Values(SimTransportModel::Wakeable, SimTransportModel::Hidapi), \
                             ModelName)
