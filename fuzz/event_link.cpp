// The scripts of reports.cpp played through THID over an event-driven transport (the
// browser's: no threads), with unplugging, closing and reopening: reports and the
// device's loss arrive as calls on the one thread, while the link may be writing.
#include "LinkScript.h"

namespace swc::fuzz {
namespace {

struct Events {
    HidEventSink* sink = nullptr;  // of the transport open now
};

class EventTransport : public HidTransport {
public:
    explicit EventTransport(std::shared_ptr<Events> events) : events_(std::move(events)) {}
    ~EventTransport() override { events_->sink = nullptr; }

    bool Listen(HidEventSink& sink) override {
        events_->sink = &sink;
        return true;
    }
    int Write(std::span<const std::uint8_t, kHidReportSize>, int&) override {
        return static_cast<int>(kHidReportSize);
    }
    HidReadResult Read(std::span<std::uint8_t, kHidReportSize>, int) override { return {}; }
    void Wake() override {}

private:
    std::shared_ptr<Events> events_;
};

class EventBackend : public HidBackend {
public:
    std::shared_ptr<Events> events = std::make_shared<Events>();

protected:
    std::vector<HidDeviceInfo> Enumerate(std::uint16_t, std::uint16_t) override {
        return {{"events", kVendorId, kProductId}};
    }
    std::unique_ptr<HidTransport> OpenPath(const HidDeviceInfo&, int&) override {
        return std::make_unique<EventTransport>(events);
    }
};

class EventPlayer : public LinkScriptPlayer<THID> {
public:
    EventPlayer() {
        auto backend = std::make_unique<EventBackend>();
        events_ = backend->events;
        hid_ = std::make_unique<THID>(rt, std::move(backend));
        Attach(*hid_);
        if (!hid_->OpenDevice(kVendorId, kProductId)) Fail("open");
        Settle();
    }
    ~EventPlayer() override { hid_.reset(); }

private:
    void Deliver(const HidReport& report) override {
        if (events_->sink) events_->sink->ReportIn(report);
    }
    void UnplugDevice() override {
        if (events_->sink) events_->sink->DeviceLost();
    }
    void ReopenDevice() override { hid_->OpenDevice(kVendorId, kProductId); }
    void CloseDevice() override { hid_->CloseDevice(); }

    std::shared_ptr<Events> events_;
    std::unique_ptr<THID> hid_;
};

}  // namespace
}  // namespace swc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    swc::fuzz::Script script(data, size);
    swc::fuzz::EventPlayer().Play(script);
    return 0;
}
