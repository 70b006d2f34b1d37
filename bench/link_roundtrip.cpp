// Request/reply round trips through THID and its I/O worker against the in-process virtual
// interface. Answering at once, what remains is the link's own cost (framing, the worker's
// wake-up, checking and decoding, queueing the callback to the UI thread); it is printed
// against the 2 ms floor of a full-speed endpoint (one report each way), and that floor is
// measured in the same run with the interface's USB timing.
//
// Last, the link's threads are counted while the link is open and idle, on both transport
// models: every wake-up of the reader or the writer.
//
// usage: bench_link_roundtrip [ROUND_TRIPS] (default 20000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/DebugLog.h"
#include "core/ManualRuntime.h"
#include "link/Hid.h"
#include "sim/SimBackend.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kUsbFloorUs = 2000.0;

struct Result {
    double usPerTrip = 0;
    bool ok = true;
};

Result Run(swc::SimTiming timing, int trips, bool logging) {
    swc::ManualRuntime rt;
    auto device = std::make_shared<swc::SimDevice>();
    device->SetRecordTraffic(false);
    device->Locked([&](swc::SimDevice& d) { d.core.timing = timing; });
    device->AddHandler(swc::ReadDiagnosticsCmd, [](swc::SimDevice& d, const swc::SimRequest&) {
        static const std::uint8_t kReadings[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        d.Reply(swc::ReadDiagnosticsCmd, kReadings);
        return true;
    });
    long lines = 0;
    auto previous = swc::SetDebugLogSink(logging ? swc::DebugLogSink([&](std::string_view) { ++lines; })
                                                 : swc::DebugLogSink());

    swc::THID hid(rt, std::make_unique<swc::SimBackend>(device));
    int ready = 0, data = 0;
    hid.OnLinkReady = [&] { ++ready; };
    hid.OnDataReceived = [&] { ++data; };
    Result result;
    if (!hid.OpenDevice(swc::kVendorId, swc::kProductId)) {
        result.ok = false;
        return result;
    }
    hid.StartLink();
    result.ok = rt.RunUntil([&] { return ready == 1; });

    const auto start = Clock::now();
    for (int i = 1; i <= trips && result.ok; ++i) {
        result.ok = hid.ReadDiagnostics(nullptr, 0) && rt.RunUntil([&] { return data == i; });
    }
    const auto elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    result.usPerTrip = elapsed / trips;
    hid.CloseDevice();
    swc::SetDebugLogSink(std::move(previous));
    return result;
}

// Wake-ups a second of the link's threads while the link is open and nothing happens.
double IdleWakeupsPerSecond(swc::SimTransportModel model) {
    swc::ManualRuntime rt;
    auto device = std::make_shared<swc::SimDevice>();
    swc::THID hid(rt, std::make_unique<swc::SimBackend>(device, model));
    int ready = 0;
    hid.OnLinkReady = [&] { ++ready; };
    if (!hid.OpenDevice(swc::kVendorId, swc::kProductId)) return -1;
    hid.StartLink();
    if (!rt.RunUntil([&] { return ready == 1; })) return -1;
    constexpr auto kIdle = std::chrono::seconds(3);
    const std::uint64_t before = hid.WorkerWakeups();
    std::this_thread::sleep_for(kIdle);
    return static_cast<double>(hid.WorkerWakeups() - before) / static_cast<double>(kIdle.count());
}

}  // namespace

int main(int argc, char** argv) {
    const int trips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const Result quiet = Run(swc::SimTiming::Instant, trips, false);
    const Result logged = Run(swc::SimTiming::Instant, trips, true);
    const Result usb = Run(swc::SimTiming::FullSpeedUsb, std::max(1, trips / 100), false);
    if (!quiet.ok || !logged.ok || !usb.ok) {
        std::fprintf(stderr, "bench_link_roundtrip: a round trip failed\n");
        return 1;
    }
    std::printf("link round trips (in-process virtual interface, answering at once)\n");
    std::printf("  debug log off: %8.0f round trips/s  %7.1f us each  %5.2f %% of the %.0f us USB floor\n",
                1e6 / quiet.usPerTrip, quiet.usPerTrip, 100.0 * quiet.usPerTrip / kUsbFloorUs, kUsbFloorUs);
    std::printf("  debug log on:  %8.0f round trips/s  %7.1f us each  %5.2f %% of the floor\n",
                1e6 / logged.usPerTrip, logged.usPerTrip, 100.0 * logged.usPerTrip / kUsbFloorUs);
    std::printf("  with USB timing (measured floor): %7.1f us each, link share %5.2f %%\n", usb.usPerTrip,
                100.0 * quiet.usPerTrip / usb.usPerTrip);
    std::printf("  target: under 100 us per round trip (5 %% of the floor): %s\n",
                quiet.usPerTrip < 100.0 ? "met" : "NOT met");
    std::printf("link open and idle: wake-ups of its threads\n");
    for (const auto model : {swc::SimTransportModel::Wakeable, swc::SimTransportModel::Hidapi})
        std::printf("  idle wake-ups per second on the %s model (target <= 10): %.1f\n",
                    swc::SimTransportModelName(model).data(), IdleWakeupsPerSecond(model));
    return 0;
}
