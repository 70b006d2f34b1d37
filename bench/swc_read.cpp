// From the first connect attempt of the session (OpenDevice) to the SWC rows laid out, against the virtual
// interface with USB timing modelled (one 65-byte report per millisecond each way), beside the floor the
// protocol allows in the same run: every round trip 2 ms (one report out, one back) plus the read timer's
// waits (the first request goes out on the first 100 ms tick, the first vehicle table request on the tick
// after the table header arrived).
//
// usage: bench_swc_read [RUNS] (default 5)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "link/Hid.h"
#include "session/Session.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"
#include "support/FakeMainView.h"
#include "swc/Swc.h"

namespace {

using Clock = std::chrono::steady_clock;

// Timers and posted calls on this thread in real time, as the application's event loop runs them.
class RealTimeRuntime : public swc::Runtime {
public:
    class RealTimer : public swc::Timer {
    public:
        RealTimer(RealTimeRuntime& rt, int ms, std::function<void()> tick)
            : rt_(rt), interval_(ms), tick_(std::move(tick)) {
            rt_.timers_.push_back(this);
        }
        ~RealTimer() override { std::erase(rt_.timers_, this); }
        void SetInterval(int ms) override {
            interval_ = ms;
            if (enabled_) due_ = Clock::now() + std::chrono::milliseconds(ms);
        }
        int Interval() const override { return interval_; }
        void SetEnabled(bool enabled) override {
            enabled_ = enabled;
            if (enabled) due_ = Clock::now() + std::chrono::milliseconds(interval_);
        }
        bool Enabled() const override { return enabled_; }
        void SetOnTick(std::function<void()> tick) override { tick_ = std::move(tick); }

        RealTimeRuntime& rt_;
        int interval_;
        std::function<void()> tick_;
        bool enabled_ = false;
        Clock::time_point due_{};
    };

    std::unique_ptr<swc::Timer> CreateTimer(int ms, std::function<void()> tick) override {
        return std::make_unique<RealTimer>(*this, ms, std::move(tick));
    }
    void Post(std::function<void()> call) override {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(call));
        cv_.notify_all();
    }
    std::int64_t WallClockSeconds() const override {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            const auto now = Clock::now();
            if (now >= deadline) return false;
            RealTimer* next = nullptr;
            for (RealTimer* t : timers_)
                if (t->enabled_ && (next == nullptr || t->due_ < next->due_)) next = t;
            if (next != nullptr && next->due_ <= now) {
                next->due_ += std::chrono::milliseconds(next->interval_);
                if (next->due_ <= now) next->due_ = now + std::chrono::milliseconds(next->interval_);
                if (next->tick_) next->tick_();
                continue;
            }
            std::function<void()> call;
            {
                std::unique_lock lock(mutex_);
                const auto until = next != nullptr ? std::min(next->due_, deadline) : deadline;
                cv_.wait_until(lock, until, [this] { return !posted_.empty(); });
                if (posted_.empty()) continue;
                call = std::move(posted_.front());
                posted_.pop_front();
            }
            call();
        }
        return true;
    }

private:
    std::vector<RealTimer*> timers_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> posted_;
};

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

std::optional<Run> ReadOnce() {
    using namespace swc;
    auto device = std::make_shared<SimDevice>();
    device->core.timing = SimTiming::FullSpeedUsb;
    RealTimeRuntime runtime;
    NoDialogs dialogs;
    TimingView view;
    swc::test::FakeMainView window;
    Session session(runtime, dialogs, std::make_unique<SimBackend>(device));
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

    for (const SimFrame& f : device->Requests()) {
        if (f.command != ReadConfig || f.payload.empty()) {
            ++run.connectTrips;
        } else if (f.payload[0] == TSwc::SubNvm) {
            ++run.imageTrips;
        } else if (f.payload[0] == TSwc::SubVeh) {
            ++run.tableTrips;  // the header and every part
        } else {
            ++run.adcTrips;
        }
    }
    // Floor: the connect sequence, the first read tick, the image and the header, the
    // wait for the next tick, then the table and the readings; 2 ms a round trip.
    const double connect = 2.0 * run.connectTrips;
    const double headerIn = 100.0 + 2.0 * (run.imageTrips + 1);
    const double nextTick = 100.0 * (static_cast<int>(headerIn / 100.0) + 1);
    run.floorMs = connect + nextTick + 2.0 * (run.tableTrips - 1 + run.adcTrips);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) {
        auto run = ReadOnce();
        if (!run) {
            std::fprintf(stderr, "the read did not finish\n");
            return 1;
        }
        results.push_back(*run);
    }
    std::sort(results.begin(), results.end(),
              [](const Run& a, const Run& b) { return a.elapsedMs < b.elapsedMs; });
    const Run& median = results[results.size() / 2];
    std::printf("swc_read: OpenDevice to rows laid out, %d runs, USB timing 1 ms per report\n", runs);
    std::printf("  round trips      connect %d, image %d, vehicle table %d, analogue %d\n",
                median.connectTrips, median.imageTrips, median.tableTrips, median.adcTrips);
    std::printf("  elapsed (median) %9.1f ms (best %.1f, worst %.1f)\n", median.elapsedMs,
                results.front().elapsedMs, results.back().elapsedMs);
    std::printf("  floor            %9.1f ms (2 ms a round trip + read timer waits)\n", median.floorMs);
    std::printf("  ratio            %9.3f x floor (target <= 1.15)\n", median.elapsedMs / median.floorMs);
    return 0;
}
