/*
 * Presents whichever device is plugged in as a HID backend: a port driven by the page's glue, or a
 * simulated device. Plug and PlugSimulated both start with Unplug, so the port and the simulated
 * device are not held together. OpenPath wraps the port in a Transport that registers itself in
 * open_; ReportIn and Unplug reach the link's sink through that pointer, while output goes from
 * Write to the port's Send.
 */
#include "web/WebHid.h"

#include <algorithm>

#include "link/Hid.h"
#include "sim/SimBackend.h"

namespace swc {

class WebHidBackend::Transport : public HidTransport {
public:
    Transport(WebHidBackend& owner, std::shared_ptr<WebHidPort> port)
        : owner_(owner), port_(std::move(port)) {
        owner_.open_ = this;
    }
    ~Transport() override {
        // A transport opened later may have taken over open_, so only its own registration is
        // cleared.
        if (owner_.open_ == this) owner_.open_ = nullptr;
    }

    bool Listen(HidEventSink& sink) override {
        sink_ = &sink;
        return true;
    }
    int Write(std::span<const std::uint8_t, kHidReportSize> report, int& error) override {
        if (lost_) {
            error = kErrorDeviceNotConnected;
            return -1;
        }
        // Byte 0 is the report id, which Send does not take; the count returned still includes it.
        port_->Send(report.subspan<1, 64>());
        return static_cast<int>(kHidReportSize);
    }
    HidReadResult Read(std::span<std::uint8_t, kHidReportSize>, int) override { return {}; }
    void Wake() override {}

    void In(std::span<const std::uint8_t> data) {
        if (lost_ || sink_ == nullptr) return;
        HidReport report{};
        // Byte 0 stays 0 as the report id: 10 bytes of data fill 1 to 10 and leave zeros after
        // them, and data beyond 64 bytes is cut.
        std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 64), report.begin() + 1);
        sink_->ReportIn(report);
    }
    void Lost() {
        if (lost_) return;
        // Set before the sink is told, so a Write made from within DeviceLost already fails.
        lost_ = true;
        if (sink_ != nullptr) sink_->DeviceLost();
    }

private:
    WebHidBackend& owner_;
    std::shared_ptr<WebHidPort> port_;
    HidEventSink* sink_ = nullptr;
    bool lost_ = false;
};

void WebHidBackend::Plug(std::shared_ptr<WebHidPort> port, bool simulated) {
    Unplug();
    port_ = std::move(port);
    portSimulated_ = simulated;
}

void WebHidBackend::PlugSimulated(std::shared_ptr<SimDevice> device) {
    Unplug();
    sim_ = std::move(device);
    simBackend_ = std::make_unique<SimBackend>(sim_, runtime_);
}

void WebHidBackend::Unplug() {
    port_.reset();
    portSimulated_ = false;
    // open_ is not cleared here: the transport does that in its destructor, and its own shared
    // pointer keeps the port alive until then.
    if (open_ != nullptr) open_->Lost();
    if (sim_) sim_->Unplug();
    sim_.reset();
}

void WebHidBackend::ReportIn(std::span<const std::uint8_t> data) {
    if (open_ != nullptr) open_->In(data);
}

std::vector<HidDeviceInfo> WebHidBackend::Enumerate(std::uint16_t vendorId, std::uint16_t productId) {
    // The port exposes no ids, so the ones asked for are echoed back.
    if (port_) return {{"webhid", vendorId, productId}};
    if (sim_ && sim_->Plugged()) return {{"sim", vendorId, productId}};
    return {};
}

std::unique_ptr<HidTransport> WebHidBackend::OpenPath(const HidDeviceInfo& device, int& error) {
    if (device.path == "webhid" && port_) return std::make_unique<Transport>(*this, port_);
    if (device.path == "sim" && simBackend_) {
        auto transport = simBackend_->Open(device.vendorId, device.productId);
        error = transport ? 0 : simBackend_->LastOpenError();
        return transport;
    }
    return nullptr;
}

}  // namespace swc
