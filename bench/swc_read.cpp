// From the first connect attempt of the session (OpenDevice) to the SWC rows laid out, against the virtual
// interface with USB timing modelled (one 65-byte report per millisecond each way), beside the floor the
// protocol allows in the same run: every round trip 2 ms (one report out, one back) plus the read timer's
// waits (the first request goes out on the first 100 ms tick, the first vehicle table request on the tick
// after the table header arrived).
//
// Both transport models run: the wakeable one and one with hidapi's semantics (a read
// that cannot be woken, 1 ms per written report).
//
// usage: bench_swc_read [RUNS] (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ReadFloor.h"
#include "RepeatSorted.h"
#include "core/LoopRuntime.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "link/Hid.h"
#include "session/Session.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"
#include "support/FakeMainView.h"
#include "swc/Swc.h"

namespace {

using Clock = std::chrono::steady_clock;
using swc::LoopRuntime;

class NoDialogs : public swc::Dialogs {
public:
    swc::MsgResult ShowMessage(const std::string& text, swc::MsgKind, swc::MsgButtons) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return swc::MsgResult::Ok;
    }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> SaveFile(const std::string&, const std::string&) override { return {}; }
};

// Notes when the rows have been laid out (the column headings are shown last).
class TimingView : public swc::SwcView {
public:
    void SetColumnHeadingsVisible(bool visible) override {
        if (visible) laidOut = Clock::now();
    }
    void SetHeadunitSelection(int index) override { selection = index; }
    int HeadunitSelection() const override { return selection; }
    std::optional<Clock::time_point> laidOut;
    int selection = -1;
};

struct Run {
    double elapsedMs = 0;
    double floorMs = 0;
    int connectTrips = 0, imageTrips = 0, tableTrips = 0, adcTrips = 0;
};

std::optional<Run> ReadOnce(swc::SimTransportModel model) {
    using namespace swc;
    auto device = std::make_shared<SimDevice>();
    device->core.timing = SimTiming::FullSpeedUsb;
    LoopRuntime runtime;
    NoDialogs dialogs;
    TimingView view;
    swc::test::FakeMainView window;
    Session session(runtime, dialogs, std::make_unique<SimBackend>(device, model));
    session.Attach(window, view, nullptr);
    session.Start({}, "");
    THID& link = session.Link();
    TSwc& swc = *session.Swc();
    session.FormShow();

    // The session's first attempt opens the box; its identification starts the read.
    const auto start = Clock::now();
    session.ConnectTimerTick();
    if (!link.IsOpen()) {
        std::fprintf(stderr, "the virtual interface did not open\n");
        return std::nullopt;
    }
    if (!runtime.RunUntil([&] { return view.laidOut.has_value(); }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "stopped in read state %d, link state %d, after %zu requests\n", swc.ReadState(),
                     link.GetHIDState(), device->Requests().size());
        return std::nullopt;
    }
    Run run;
    run.elapsedMs = std::chrono::duration<double, std::milli>(*view.laidOut - start).count();
    session.Detach();
    link.CloseDevice();

    const bench::ReadTrips trips = bench::CountReadTrips(device->Requests());
    run.connectTrips = trips.connect;
    run.imageTrips = trips.image;
    run.tableTrips = trips.table;
    run.adcTrips = trips.adc;
    run.floorMs = bench::ReadFloorMs(trips);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("swc_read: OpenDevice to rows laid out, %d runs, USB timing 1 ms per report\n", runs);
    for (const auto model : {swc::SimTransportModel::Wakeable, swc::SimTransportModel::Hidapi}) {
        const char* name = swc::SimTransportModelName(model).data();
        const auto sorted = swc::bench::RepeatSorted(
            argc, argv, [model](int) { return ReadOnce(model); }, [](const Run& r) { return r.elapsedMs; });
        if (!sorted) {
            std::fprintf(stderr, "the read did not finish on the %s model\n", name);
            return 1;
        }
        const std::vector<Run>& results = *sorted;
        const Run& median = results[results.size() / 2];
        std::printf("%s transport model\n", name);
        std::printf("  round trips      connect %d, image %d, vehicle table %d, analogue %d\n",
                    median.connectTrips, median.imageTrips, median.tableTrips, median.adcTrips);
        std::printf("  elapsed (median) %9.1f ms (best %.1f, worst %.1f)\n", median.elapsedMs,
                    results.front().elapsedMs, results.back().elapsedMs);
        std::printf("  floor            %9.1f ms (2 ms a round trip + read timer waits)\n", median.floorMs);
        std::printf("  ratio to floor on the %s model (target <= 1.05): %.3f\n", name,
                    median.elapsedMs / median.floorMs);
    }
    return 0;
}
