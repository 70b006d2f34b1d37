/*
 * Copies the reports that pass through a HidTransport into two rings, one for each direction, and
 * merges them on request into one list in time order. WatchTraffic wraps the real transport; the
 * wrapper forwards calls and events and hands what moved to Record. One mutex guards the clock's
 * origin and both rings, so recording threads and a caller of Last may overlap.
 */
#include "link/LinkTraffic.h"

#include <algorithm>

namespace swc {

namespace {

// Passes everything through; notes each whole report that moved.
class WatchedTransport : public HidTransport, HidEventSink {
public:
    WatchedTransport(std::shared_ptr<LinkTraffic> traffic, std::unique_ptr<HidTransport> inner)
        : traffic_(std::move(traffic)), inner_(std::move(inner)) {}

    int Write(std::span<const std::uint8_t, kHidReportSize> report, int& error) override {
        const int written = inner_->Write(report, error);
        if (written == static_cast<int>(kHidReportSize)) traffic_->Record(true, report);
        return written;
    }
    HidReadResult Read(std::span<std::uint8_t, kHidReportSize> report, int timeoutMs) override {
        const HidReadResult result = inner_->Read(report, timeoutMs);
        // The clamp keeps first() within the span whatever count comes back. A short read is
        // recorded with just its own bytes: 10 bytes give 9 of body, and Record leaves the other
        // 55 at zero.
        if (result.status == HidReadResult::Ok)
            traffic_->Record(false, report.first(static_cast<std::size_t>(
                                        std::clamp<int>(result.bytes, 0, static_cast<int>(kHidReportSize)))));
        return result;
    }
    void Wake() override { inner_->Wake(); }
    int MaxReadWaitMs() const override { return inner_->MaxReadWaitMs(); }
    bool Listen(HidEventSink& sink) override {
        // Set before the inner transport starts to listen, because a report arriving during that
        // call already goes through sink_.
        sink_ = &sink;
        return inner_->Listen(*this);
    }

private:
    void ReportIn(std::span<const std::uint8_t, kHidReportSize> report) override {
        traffic_->Record(false, report);
        sink_->ReportIn(report);
    }
    void DeviceLost() override { sink_->DeviceLost(); }

    std::shared_ptr<LinkTraffic> traffic_;
    std::unique_ptr<HidTransport> inner_;
    HidEventSink* sink_ = nullptr;
};

}  // namespace

void LinkTraffic::Opened() {
    std::lock_guard lock(mutex_);
    if (!origin_) origin_ = std::chrono::steady_clock::now();
}

void LinkTraffic::Record(bool toBox, std::span<const std::uint8_t> report) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (!origin_) origin_ = now;
    Ring& ring = ways_[toBox ? 1 : 0];
    LinkTrafficFrame& f = ring.frames[ring.next];
    f.ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - *origin_).count();
    f.toBox = toBox;
    f.bytes.fill(0);
    if (report.size() > 1) {
        const auto body = report.subspan(1, std::min(report.size() - 1, f.bytes.size()));
        std::copy(body.begin(), body.end(), f.bytes.begin());
    }
    // count stops at 256 while next goes round, so in a full ring next is also the oldest frame.
    ring.next = (ring.next + 1) % kPerWay;
    ring.count = std::min(ring.count + 1, kPerWay);
}

std::vector<LinkTrafficFrame> LinkTraffic::Last() const {
    std::vector<LinkTrafficFrame> out;
    {
        std::lock_guard lock(mutex_);
        // The oldest frame lies count places behind next; adding kPerWay first keeps the unsigned
        // sum from wrapping. With next 3 and count 3 it is (3 + 256 - 3) % 256 = 0, with count 256
        // it is 3.
        for (const Ring& ring : ways_)
            for (std::size_t i = 0; i < ring.count; ++i)
                out.push_back(ring.frames[(ring.next + kPerWay - ring.count + i) % kPerWay]);
    }
    // Each way is in order already; merged by time, a request before its reply at the same ms.
    std::stable_sort(out.begin(), out.end(), [](const LinkTrafficFrame& a, const LinkTrafficFrame& b) {
        return a.ms != b.ms ? a.ms < b.ms : a.toBox && !b.toBox;
    });
    return out;
}

std::unique_ptr<HidTransport> WatchTraffic(std::shared_ptr<LinkTraffic> traffic,
                                           std::unique_ptr<HidTransport> transport) {
    return std::make_unique<WatchedTransport>(std::move(traffic), std::move(transport));
}

}  // namespace swc
