#include "sim/SimTransportModel.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace swc {

namespace {

class HidapiModelTransport : public HidTransport {
public:
    explicit HidapiModelTransport(std::shared_ptr<SimDevice> device)
        : device_(std::move(device)),
          deviceTimed_(
              device_->Locked([](SimDevice& d) { return d.core.timing == SimTiming::FullSpeedUsb; })) {}
    ~HidapiModelTransport() override { device_->HostClose(); }

    int Write(std::span<const std::uint8_t, kHidReportSize> report, int& error) override {
        // The interrupt endpoint takes one report per frame; a timed device already waits
        // for its frame in HostWrite, an instant one gets the frame here.
        if (!deviceTimed_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (device_->HostWrite(report) == SimIo::Ok) return static_cast<int>(kHidReportSize);
        error = kErrorDeviceNotConnected;
        return -1;
    }

    // Nothing ends the wait early but a report or the device going away.
    HidReadResult Read(std::span<std::uint8_t, kHidReportSize> report, int timeoutMs) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            switch (device_->HostRead(report, std::max(left, std::chrono::milliseconds(0)))) {
                case SimIo::Ok:
                    return {HidReadResult::Ok, static_cast<int>(kHidReportSize)};
                case SimIo::Unplugged:
                    return {HidReadResult::Failed, 0, kErrorDeviceNotConnected};
                case SimIo::Timeout:
                    return {HidReadResult::Timeout};
                case SimIo::Interrupted:
                    break;  // someone woke the device, not this read
            }
        }
    }

    void Wake() override {}
    int MaxReadWaitMs() const override { return kUnwakeableReadWaitMs; }

private:
    std::shared_ptr<SimDevice> device_;
    bool deviceTimed_;
};

}  // namespace

std::string_view SimTransportModelName(SimTransportModel model) {
    switch (model) {
        case SimTransportModel::Wakeable:
            return "wakeable";
        case SimTransportModel::Hidapi:
            return "hidapi";
    }
    return "?";
}

std::unique_ptr<HidTransport> MakeHidapiModelTransport(std::shared_ptr<SimDevice> device) {
    return std::make_unique<HidapiModelTransport>(std::move(device));
}

}  // namespace swc
