#include "sim/SimBackend.h"

#include <cerrno>

#include "link/Hid.h"

namespace swc {

namespace {

class SimTransport : public HidTransport {
public:
    explicit SimTransport(std::shared_ptr<SimDevice> device) : device_(std::move(device)) {}
    ~SimTransport() override { device_->HostClose(); }

    int Write(std::span<const std::uint8_t, kHidReportSize> report, int& error) override {
        if (device_->HostWrite(report) == SimIo::Ok) return static_cast<int>(kHidReportSize);
        error = kErrorDeviceNotConnected;
        return -1;
    }

    HidReadResult Read(std::span<std::uint8_t, kHidReportSize> report, int timeoutMs) override {
        switch (device_->HostRead(report, std::chrono::milliseconds(timeoutMs))) {
            case SimIo::Ok:
                return {HidReadResult::Ok, static_cast<int>(kHidReportSize)};
            case SimIo::Interrupted:
                return {HidReadResult::Interrupted};
            case SimIo::Unplugged:
                return {HidReadResult::Failed, 0, kErrorDeviceNotConnected};
            case SimIo::Timeout:
                break;
        }
        return {HidReadResult::Timeout};
    }

    void Wake() override { device_->HostWake(); }

private:
    std::shared_ptr<SimDevice> device_;
};

}  // namespace

SimBackend::SimBackend(std::shared_ptr<SimDevice> device, SimTransportModel model)
    : device_(std::move(device)), model_(model) {}

std::vector<HidDeviceInfo> SimBackend::Enumerate(std::uint16_t, std::uint16_t) {
    if (!device_->Plugged()) return {};
    return {{"sim", kVendorId, kProductId}};
}

std::unique_ptr<HidTransport> SimBackend::OpenPath(const HidDeviceInfo&, int& error) {
    if (!device_->HostOpen()) {
        error = device_->Plugged() ? EACCES : 0;
        return nullptr;
    }
    if (model_ == SimTransportModel::Hidapi) return MakeHidapiModelTransport(device_);
    return std::make_unique<SimTransport>(device_);
}

DeviceSelection SelectHidBackend(std::string_view deviceSpec) {
    DeviceSelection selection;
    if (deviceSpec.empty() || deviceSpec == "hid") {
        selection.backend = MakeHidapiBackend();
    } else if (deviceSpec.starts_with("hid:") && deviceSpec.size() > 4) {
        // One box of several on a bench: the system's path of the device (swcctl list).
        selection.backend = MakeHidapiBackend();
        selection.backend->OnlyPath(std::string(deviceSpec.substr(4)));
    } else if (deviceSpec == "sim") {
        selection.sim = std::make_shared<SimDevice>();
        selection.backend = std::make_unique<SimBackend>(selection.sim);
    } else if (deviceSpec.starts_with("unix:") && deviceSpec.size() > 5) {
        selection.backend = MakeUnixSocketBackend(std::string(deviceSpec.substr(5)));
    } else {
        selection.error =
            "unknown device \"" + std::string(deviceSpec) + "\" (expected sim, unix:PATH or hid:PATH)";
    }
    return selection;
}

}  // namespace swc
