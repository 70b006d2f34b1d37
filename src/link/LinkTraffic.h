#pragma once
// The last frames on the link both ways with their times, for a service report. A small
// ring per way, fed by a wrapper round the transport: it sees every report as it moves,
// on whichever thread moves it, and the protocol knows nothing of it.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "link/HidTransport.h"

namespace swc {

struct LinkTrafficFrame {
    std::int64_t ms = 0;  // since the link was first opened
    bool toBox = false;
    std::array<std::uint8_t, 64> bytes{};  // the report without its id
};

class LinkTraffic {
public:
    static constexpr std::size_t kPerWay = 256;

    // Starts the clock at the first open; the frames of earlier openings stay, later in time.
    void Opened();
    // One report of kHidReportSize bytes (the id first), or a short one padded: any thread.
    void Record(bool toBox, std::span<const std::uint8_t> report);
    // The frames kept, oldest first, both ways together.
    std::vector<LinkTrafficFrame> Last() const;

private:
    struct Ring {
        std::array<LinkTrafficFrame, kPerWay> frames{};
        std::size_t next = 0, count = 0;
    };
    mutable std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> origin_;
    Ring ways_[2];  // from the box, to the box
};

// A transport whose every report in and out is recorded in traffic first. It holds the ring:
// a thread abandoned inside a device call may come back after the link has gone.
std::unique_ptr<HidTransport> WatchTraffic(std::shared_ptr<LinkTraffic> traffic,
                                           std::unique_ptr<HidTransport> transport);

}  // namespace swc
