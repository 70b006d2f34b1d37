/*
 * Runs a single-threaded event loop in which timers and queued calls share one thread, and adds a
 * helper that repeats a measurement and sorts the results. Timers enter themselves in the
 * runtime's list, and RunUntil picks the earliest enabled one, ticks it when due, and otherwise
 * sleeps until a posted call or the next due time. Nothing ticks or runs outside RunUntil. Only
 * the posted queue is guarded by the mutex, so timers belong to the loop's thread while Post may
 * come from another.
 */
#pragma once
// Timers and posted calls on the calling thread in real time, as the application's event
// loop runs them; for benchmarks that time sequences on the virtual interface's USB timing.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/Runtime.h"

namespace swc::bench {

using Clock = std::chrono::steady_clock;

class RealTimeRuntime : public swc::Runtime {
public:
    class RealTimer : public swc::Timer {
    public:
        RealTimer(RealTimeRuntime& rt, int ms, std::function<void()> tick)
            : rt_(rt), interval_(ms), tick_(std::move(tick)) {
            // The list holds plain pointers and the destructor removes this one, so the runtime
            // must outlive its timers. A new timer starts disabled and does not tick until
            // SetEnabled(true).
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
            // Enabling a timer that already runs restarts its wait from now.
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
        // The condition is tested before the deadline, so a condition already met returns true
        // even with a zero limit.
        while (!done()) {
            const auto now = Clock::now();
            if (now >= deadline) return false;
            RealTimer* next = nullptr;
            for (RealTimer* t : timers_)
                if (t->enabled_ && (next == nullptr || t->due_ < next->due_)) next = t;
            if (next != nullptr && next->due_ <= now) {
                // Rearmed before the tick, so a tick that changes its own interval or disables
                // itself has the last word. Adding to the old due time keeps the rhythm: with 100
                // ms due at 100 and served at 130, the next is 200.
                next->due_ += std::chrono::milliseconds(next->interval_);
                // Missed ticks are dropped, not caught up: served at 250 instead, the next is 350.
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
            // Called with the mutex released, because the call may itself Post, which takes the
            // same lock.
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

// The runs of a benchmark: RUNS (argv[1], default 5) attempts of once(i), sorted by key
// (the median is in the middle); none when an attempt failed.
template <class Once, class Key>
auto RepeatSorted(int argc, char** argv, Once once, Key key)
    -> std::optional<std::vector<typename std::invoke_result_t<Once, int>::value_type>> {
    using Run = typename std::invoke_result_t<Once, int>::value_type;
    // Text that is not a number gives 0 from atoi and is raised to 1, so a successful result is
    // never empty.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) {
        auto run = once(i);
        if (!run) return std::nullopt;
        results.push_back(*run);
    }
    std::sort(results.begin(), results.end(), [&](const Run& a, const Run& b) { return key(a) < key(b); });
    return results;
}

}  // namespace swc::bench
