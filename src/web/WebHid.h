#pragma once
// The box in the browser: a WebHID device carried by the JavaScript glue, or the virtual
// interface in the page. One of them at a time is "plugged in" for the link to open.
#include <functional>
#include <memory>

#include "core/Runtime.h"
#include "link/HidTransport.h"
#include "sim/SimDevice.h"

namespace swc {

// Where the glue sends the reports of a frame: report id 0 and 64 bytes each, in order.
class WebHidPort {
public:
    virtual ~WebHidPort() = default;
    virtual void Send(std::span<const std::uint8_t, 64> data) = 0;
};

class WebHidBackend : public HidBackend {
public:
    explicit WebHidBackend(Runtime& runtime) : runtime_(runtime) {}

    // A WebHID device the glue has opened; replaces any other device. `simulated`: the
    // glue's device is a box model (a page whose core leaves the model out).
    void Plug(std::shared_ptr<WebHidPort> port, bool simulated = false);
    // The virtual interface instead.
    void PlugSimulated(std::shared_ptr<SimDevice> device);
    // The device went (the browser's disconnect, or the glue gave it up).
    void Unplug();
    bool Simulated() const { return sim_ != nullptr || portSimulated_; }

    // From the glue: one input report's 64 data bytes (fewer are padded with zeros).
    void ReportIn(std::span<const std::uint8_t> data);

protected:
    std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
    std::unique_ptr<HidTransport> OpenPath(const HidDeviceInfo& device, int& error) override;

private:
    class Transport;
    friend class Transport;

    Runtime& runtime_;
    std::shared_ptr<WebHidPort> port_;
    bool portSimulated_ = false;
    std::shared_ptr<SimDevice> sim_;
    std::unique_ptr<HidBackend> simBackend_;
    Transport* open_ = nullptr;  // the open WebHID transport, if any
};

}  // namespace swc
