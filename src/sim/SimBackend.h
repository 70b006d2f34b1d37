#pragma once
// Device selection for the link: the system's HID devices, the virtual interface in this
// process, or a peer (such as swc-emulator) on a Unix socket.
#include <memory>
#include <string>
#include <string_view>

#include "core/Runtime.h"
#include "link/HidTransport.h"
#include "sim/SimDevice.h"
#include "sim/SimTransportModel.h"

namespace swc {

// The environment variable that selects the device when no option does.
constexpr const char* kDeviceEnvironmentVariable = "SWC_DEVICE";

// Presents one SimDevice as the only matching HID device.
class SimBackend : public HidBackend {
public:
    explicit SimBackend(std::shared_ptr<SimDevice> device,
                        SimTransportModel model = SimTransportModel::Wakeable);
    // Event-driven transports on the runtime's loop, for programs without threads (the
    // browser): replies are collected by posted calls and a short timer, never by waiting.
    SimBackend(std::shared_ptr<SimDevice> device, Runtime& runtime);
    SimDevice& Device() { return *device_; }

protected:
    std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
    std::unique_ptr<HidTransport> OpenPath(const HidDeviceInfo& device, int& error) override;

private:
    std::shared_ptr<SimDevice> device_;
    SimTransportModel model_;
    Runtime* runtime_ = nullptr;
};

struct DeviceSelection {
    std::unique_ptr<HidBackend> backend;  // none when the text was not understood
    std::shared_ptr<SimDevice> sim;       // the in-process device, for "sim"
    std::string error;                    // why the text was not understood
};

// "" (or "hid") selects hidapi, "hid:PATH" the system's device at PATH, "sim" the
// in-process virtual interface, "unix:PATH" a socket.
DeviceSelection SelectHidBackend(std::string_view deviceChoice);

}  // namespace swc
