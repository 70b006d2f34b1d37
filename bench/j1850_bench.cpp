// J1850 monitor in the core: how many frames per second TJ1850::DataIn takes in (the box
// delivers at most about 190, the target is 1,000,000), and what one fade step over 256
// static rows costs against the 16 ms poll tick it runs in.
//
// usage: bench_j1850 [PAYLOADS] (default 2,000,000 payloads of three frames)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/ManualRuntime.h"
#include "diag/J1850.h"
#include "link/Hid.h"
#include "link/HidTransport.h"

namespace {

using Clock = std::chrono::steady_clock;

class NoDialogs : public swc::Dialogs {
public:
    swc::MsgResult ShowMessage(const std::string&, swc::MsgKind, swc::MsgButtons) override {
        return swc::MsgResult::Ok;
    }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> SaveFile(const std::string&, const std::string&) override { return {}; }
};

// Counts what a page would have to draw, so the calls are not optimised away.
class CountingView : public swc::J1850View {
public:
    void SetDataItemCount(int) override {}
    void MakeDataItemVisible(int) override {}
    void RedrawDataList() override {}
    void ShowFilterIcon(bool) override {}
    void SetStaticItemCount(int) override {}
    void RedrawStaticList() override {}
    void RedrawStaticRow(int) override { ++rowRedraws; }
    void SetWindowCaption(const std::string&) override {}
    long rowRedraws = 0;
};

// A 49-byte payload of three frames: a bus of 40 messages, a quarter of them changing.
std::vector<std::uint8_t> Payload(std::uint32_t n) {
    std::vector<std::uint8_t> p;
    for (std::uint32_t slot = 0; slot < 3; ++slot) {
        const std::uint32_t frame = n * 3 + slot;
        const auto key = static_cast<std::uint8_t>(0x10 + frame % 40);
        const std::uint8_t length = 4 + frame % 8;
        p.insert(p.end(), {length, 1, 0, key});
        for (int i = 1; i < 12; ++i) p.push_back(static_cast<std::uint8_t>(i < length ? key + i : 0));
        if (frame % 4 == 0) p[p.size() - 12 + 1] = static_cast<std::uint8_t>(frame >> 8);
    }
    for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<std::uint8_t>(n >> shift));
    return p;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    using namespace swc;
    const long payloads = argc > 1 ? std::max(1L, std::atol(argv[1])) : 2000000;

    ManualRuntime runtime;
    THID link(runtime, nullptr);  // never opened: only the first request is accepted
    NoDialogs dialogs;
    CountingView view;
    auto monitor = std::make_unique<TJ1850>(link, runtime, dialogs);
    monitor->SetView(&view);
    monitor->StartPolling();

    std::vector<std::vector<std::uint8_t>> inputs;
    for (std::uint32_t n = 0; n < 4096; ++n) inputs.push_back(Payload(n));

    const auto start = Clock::now();
    for (long i = 0; i < payloads; ++i) {
        const auto& p = inputs[static_cast<std::size_t>(i) % inputs.size()];
        monitor->DataIn(p.data(), static_cast<std::int32_t>(p.size()));
    }
    const double elapsed = Seconds(Clock::now() - start);
    const double framesPerSecond = 3.0 * static_cast<double>(payloads) / elapsed;
    std::printf("DataIn: %ld frames in %.3f s = %.0f frames/s\n", 3 * payloads, elapsed, framesPerSecond);
    std::printf("  %.2f x the 1,000,000 frames/s target, %.0f x the box's ~190 frames/s\n",
                framesPerSecond / 1e6, framesPerSecond / 190.0);
    std::printf("  log %d rows, static table %d rows\n", monitor->FrameLog().Count(), monitor->StaticCount());

    // Fade: 256 static rows, each step from red until white, so every step draws every row.
    auto fading = std::make_unique<TJ1850>(link, runtime, dialogs);
    fading->SetView(&view);
    fading->StartPolling();
    const int rounds = 2000;
    Clock::duration fadeTime{};
    long steps = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::uint8_t> p;
        for (int key = 0; key < 256; ++key) {
            p = {2,
                 1,
                 0,
                 static_cast<std::uint8_t>(key),
                 static_cast<std::uint8_t>(round),
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0};
            fading->DataIn(p.data(), static_cast<std::int32_t>(p.size()));
        }
        const auto t0 = Clock::now();
        for (int step = 0; step < 16; ++step) fading->FadeStep();
        fadeTime += Clock::now() - t0;
        steps += 16;
    }
    const double stepSeconds = Seconds(fadeTime) / static_cast<double>(steps);
    std::printf("Fade step over %d static rows: %.2f us (%.5f%% of the 16 ms tick), %ld row redraws\n",
                fading->StaticCount(), stepSeconds * 1e6, stepSeconds / 0.016 * 100.0, view.rowRedraws);
    return 0;
}
