#include "sim/SimBackend.h"

#include <cerrno>

#include "link/Hid.h"

namespace swc {

namespace {

// The blocking transport: Read passes its timeout to the device and translates the outcome, and
// Wake is passed on to the device as well.
class SimTransport : public HidTransport {
public:
    explicit SimTransport(std::shared_ptr<SimDevice> device) : device_(std::move(device)) {}
    ~SimTransport() override { device_->HostClose(); }

    int Write(std::span<const std::uint8_t, kHidReportSize> report, int& error) override {
        // A write is all or nothing: the full report size, or -1 with the error set.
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

// Nothing waits: a write posts a call that collects the replies ready by then, and a
// short timer collects late ones (delayed replies, frames the box sends on its own) while
// the box holds any: an idle box wakes nobody.
class SimEventTransport : public HidTransport {
public:
    static constexpr int kCollectMs = 5;

    SimEventTransport(std::shared_ptr<SimDevice> device, Runtime& runtime)
        : device_(std::move(device)), runtime_(runtime) {}
    // The flag is cleared first. Posted calls share ownership of it, so those still queued can
    // read it after this object is gone and do nothing.
    ~SimEventTransport() override {
        *alive_ = false;
        device_->HostClose();
    }

    bool Listen(HidEventSink& sink) override {
        sink_ = &sink;
        // Through a posted call: the link may close (destroy) this transport from a reply.
        timer_ = runtime_.CreateTimer(kCollectMs, [this] { PostCollect(); });
        PostCollect();
        return true;
    }

    int Write(std::span<const std::uint8_t, kHidReportSize> report, int& error) override {
        if (device_->HostWrite(report) != SimIo::Ok) {
            error = kErrorDeviceNotConnected;
            PostCollect();  // the loss reaches the sink from there
            return -1;
        }
        PostCollect();
        return static_cast<int>(kHidReportSize);
    }

    // Reports reach the sink through Collect, so there is nothing to read here and no wait to
    // wake.
    HidReadResult Read(std::span<std::uint8_t, kHidReportSize>, int) override { return {}; }
    void Wake() override {}

private:
    void PostCollect() {
        runtime_.Post([this, alive = alive_] {
            if (*alive) Collect();
        });
    }

    void Collect() {
        if (lost_ || sink_ == nullptr) return;
        const std::shared_ptr<bool> alive = alive_;
        HidReport report{};
        for (;;) {
            switch (device_->HostRead(report, std::chrono::milliseconds(0))) {
                case SimIo::Ok:
                    sink_->ReportIn(report);
                    if (!*alive) return;  // the link closed the device meanwhile
                    continue;
                case SimIo::Unplugged:
                    lost_ = true;
                    timer_->SetEnabled(false);
                    sink_->DeviceLost();
                    return;
                case SimIo::Timeout:
                case SimIo::Interrupted:
                    if (device_->HostPending() != timer_->Enabled()) timer_->SetEnabled(!timer_->Enabled());
                    return;
            }
        }
    }

    std::shared_ptr<SimDevice> device_;
    Runtime& runtime_;
    HidEventSink* sink_ = nullptr;
    std::unique_ptr<Timer> timer_;
    bool lost_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

SimBackend::SimBackend(std::shared_ptr<SimDevice> device, SimTransportModel model)
    : device_(std::move(device)), model_(model) {}

// With a runtime set, OpenPath does not look at the model.
SimBackend::SimBackend(std::shared_ptr<SimDevice> device, Runtime& runtime)
    : device_(std::move(device)), model_(SimTransportModel::Wakeable), runtime_(&runtime) {}

// The requested ids are ignored: a plugged device is always listed under the link's own ids, an
// unplugged one not at all.
std::vector<HidDeviceInfo> SimBackend::Enumerate(std::uint16_t, std::uint16_t) {
    if (!device_->Plugged()) return {};
    return {{"sim", kVendorId, kProductId}};
}

std::unique_ptr<HidTransport> SimBackend::OpenPath(const HidDeviceInfo&, int& error) {
    if (!device_->HostOpen()) {
        // EACCES means the device is there but could not be opened; 0 means it is not plugged in.
        error = device_->Plugged() ? EACCES : 0;
        return nullptr;
    }
    if (runtime_ != nullptr) return std::make_unique<SimEventTransport>(device_, *runtime_);
    if (model_ == SimTransportModel::Hidapi) return MakeHidapiModelTransport(device_);
    return std::make_unique<SimTransport>(device_);
}

// A prefix needs something after it: "unix:/tmp/s" gives the path "/tmp/s", while "unix:" alone
// ends in the error text with no backend.
DeviceSelection SelectHidBackend(std::string_view deviceChoice) {
    DeviceSelection selection;
    if (deviceChoice.empty() || deviceChoice == "hid") {
        selection.backend = MakeHidapiBackend();
    } else if (deviceChoice.starts_with("hid:") && deviceChoice.size() > 4) {
        // One box of several on a bench: the system's path of the device (swcctl list).
        selection.backend = MakeHidapiBackend();
        selection.backend->OnlyPath(std::string(deviceChoice.substr(4)));
    } else if (deviceChoice == "sim") {
        selection.sim = std::make_shared<SimDevice>();
        // The device is shared with the caller, who can change its state while the link uses it.
        selection.backend = std::make_unique<SimBackend>(selection.sim);
    } else if (deviceChoice.starts_with("unix:") && deviceChoice.size() > 5) {
        selection.backend = MakeUnixSocketBackend(std::string(deviceChoice.substr(5)));
    } else {
        selection.error =
            "unknown device \"" + std::string(deviceChoice) + "\" (expected sim, unix:PATH or hid:PATH)";
    }
    return selection;
}

}  // namespace swc
