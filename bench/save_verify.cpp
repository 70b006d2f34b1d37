// Save time on the virtual interface with USB timing modelled (one 65-byte report per
// millisecond each way): from UpdateConfiguration to the outcome the update dialog shows,
// split where the write has been acknowledged (the outcome a save without verification
// would show) and the read-back begins. Beside it the floor counted in the same run: every
// request and reply here fits one report, so a round trip is 2 ms. Target: the read-back
// costs at most its round trips' floor (72 for the 4096-byte dump) plus 10 %.
//
// usage: bench_save_verify [RUNS] (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "RepeatSorted.h"
#include "core/LoopRuntime.h"
#include "link/Hid.h"
#include "session/Session.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"
#include "support/FakeMainView.h"
#include "support/Fakes.h"
#include "support/FakeSwcView.h"
#include "swc/Swc.h"

namespace {

using Clock = std::chrono::steady_clock;
using swc::LoopRuntime;

constexpr double kRoundTripMs = 2.0;

struct Run {
    double writeMs = 0;  // UpdateConfiguration to the write acknowledged
    double totalMs = 0;  // UpdateConfiguration to the verified outcome
    int writeTrips = 0;
    int verifyTrips = 0;
};

// The modal loop of the update dialog: runs the box until the outcome, noting when the
// read-back starts.
class TimingDialog : public swc::UpdateDialogPort {
public:
    TimingDialog(LoopRuntime& runtime, swc::SimDevice& device, const swc::TSwc*& swc)
        : runtime_(runtime), device_(device), swc_(swc) {}
    void ShowModal() override {
        runtime_.RunUntil([&] { return result.has_value() || swc_->Verifying(); }, std::chrono::seconds(30));
        verifyStart = Clock::now();
        requestsBeforeVerify = device_.Requests().size();
        runtime_.RunUntil([&] { return result.has_value(); }, std::chrono::seconds(30));
    }
    void ShowResult(bool succeeded) override {
        result = succeeded;
        outcome = Clock::now();
    }

    std::optional<bool> result;
    Clock::time_point verifyStart{}, outcome{};
    std::size_t requestsBeforeVerify = 0;

private:
    LoopRuntime& runtime_;
    swc::SimDevice& device_;
    const swc::TSwc*& swc_;
};

std::optional<Run> SaveOnce(int attempt) {
    using namespace swc;
    auto device = std::make_shared<SimDevice>();
    device->core.timing = SimTiming::FullSpeedUsb;
    LoopRuntime runtime;
    test::ScriptedDialogs dialogs;
    test::FakeSwcView view;
    test::FakeMainView window;
    const TSwc* watched = nullptr;
    TimingDialog dialog(runtime, *device, watched);
    // The session's subsystems and routing; the link's ready and loss callbacks are the
    // bench's, so nothing but the read and the save shares the link.
    Session session(runtime, dialogs, std::make_unique<SimBackend>(device));
    session.Attach(window, view, &dialog);
    session.Start({}, "");
    THID& link = session.Link();
    TSwc& swc = *session.Swc();
    watched = &swc;
    bool lost = false;
    link.OnLinkReady = [&] { swc.StartRead(); };
    link.OnDataReceived = [&] { session.DataReceived(); };
    link.OnTimeout = link.OnDeviceLost = [&] {
        lost = true;
        swc.LinkLost();
    };

    if (!link.OpenDevice(kVendorId, kProductId)) {
        std::fprintf(stderr, "the virtual interface did not open\n");
        return std::nullopt;
    }
    link.StartLink();
    if (!runtime.RunUntil([&] { return swc.SaveEnabled() || lost; }, std::chrono::seconds(30)) || lost) {
        std::fprintf(stderr, "the read did not finish (read state %d)\n", swc.ReadState());
        return std::nullopt;
    }
    // A different choice in the first row each run, so that every save writes.
    const int features = static_cast<int>(swc.SelectedHeadunit()->Features.size());
    auto& first = view.rows[0];
    first.selection = (std::max(first.selection, 0) + 1 + attempt % (features - 1)) % features;

    device->ClearTraffic();
    const auto start = Clock::now();
    swc.UpdateConfiguration();
    if (dialog.result != true) {
        std::fprintf(stderr, "the save did not succeed%s\n",
                     dialogs.shown.empty() ? "" : " (a box was shown)");
        return std::nullopt;
    }
    Run run;
    run.writeMs = std::chrono::duration<double, std::milli>(dialog.verifyStart - start).count();
    run.totalMs = std::chrono::duration<double, std::milli>(dialog.outcome - start).count();
    run.writeTrips = static_cast<int>(dialog.requestsBeforeVerify);
    run.verifyTrips = static_cast<int>(device->Requests().size() - dialog.requestsBeforeVerify);
    session.Detach();
    link.CloseDevice();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const auto sorted =
        swc::bench::RepeatSorted(argc, argv, SaveOnce, [](const Run& r) { return r.totalMs; });
    if (!sorted) return 1;
    const std::vector<Run>& results = *sorted;
    const int runs = static_cast<int>(results.size());
    const Run& median = results[results.size() / 2];
    const double verifyMs = median.totalMs - median.writeMs;
    const double writeFloor = kRoundTripMs * median.writeTrips;
    const double verifyFloor = kRoundTripMs * median.verifyTrips;
    std::printf("save_verify: UpdateConfiguration to outcome, %d runs, USB timing 1 ms per report\n", runs);
    std::printf("  round trips      write %d, read-back %d\n", median.writeTrips, median.verifyTrips);
    std::printf("  without verify   %9.1f ms (floor %.1f ms)\n", median.writeMs, writeFloor);
    std::printf("  with verify      %9.1f ms (floor %.1f ms; best %.1f, worst %.1f)\n", median.totalMs,
                writeFloor + verifyFloor, results.front().totalMs, results.back().totalMs);
    std::printf("  read-back cost   %9.1f ms (floor %.1f ms, target <= %.1f ms)\n", verifyMs, verifyFloor,
                verifyFloor * 1.1);
    std::printf("  ratio            %9.3f x floor (target <= 1.10)\n", verifyMs / verifyFloor);
    return 0;
}
