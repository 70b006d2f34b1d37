/*
 * Runs timers and posted calls on the thread that calls RunUntil, one callback per pass, until a
 * condition holds. Timers register themselves in timers_, and each pass fires the earliest one
 * that is due before it looks at the posted queue. mutex_ guards that queue but not the timers, so
 * Post may come from another thread while timers belong to the loop's own thread.
 */
#include "core/LoopRuntime.h"

#include <algorithm>

namespace swc {

class LoopRuntime::LoopTimer : public Timer {
public:
    LoopTimer(LoopRuntime& loop, int ms, std::function<void()> tick)
        : loop_(loop), interval_(ms), tick_(std::move(tick)) {
        loop_.timers_.push_back(this);
    }
    // The loop holds plain pointers, so a timer takes itself out of the list; the loop must
    // outlive its timers.
    ~LoopTimer() override { std::erase(loop_.timers_, this); }
    void SetInterval(int ms) override {
        interval_ = ms;
        if (enabled_) due_ = Clock::now() + Period();
    }
    int Interval() const override { return interval_; }
    void SetEnabled(bool enabled) override {
        enabled_ = enabled;
        if (enabled) due_ = Clock::now() + Period();
    }
    bool Enabled() const override { return enabled_; }
    void SetOnTick(std::function<void()> tick) override { tick_ = std::move(tick); }

    void Fire(Clock::time_point now) {
        // The next period counts from the due time, so ticks do not drift; a late loop
        // skips the ticks it missed instead of firing them back to back.
        due_ += Period();
        // With a 100 ms period and a due time of 1000, firing at 1030 gives 1100; firing at 1250
        // also gives 1100, already past, so it becomes 1350.
        if (due_ <= now) due_ = now + Period();
        if (tick_) {
            auto tick = tick_;  // the tick may replace or free this timer's callback
            tick();
        }
    }

    Clock::duration Period() const {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(interval_)) /
               loop_.timerSpeed_;
    }

    LoopRuntime& loop_;
    int interval_;
    std::function<void()> tick_;
    bool enabled_ = false;
    Clock::time_point due_{};
};

LoopRuntime::LoopRuntime() = default;
// Period divides by the speed, hence at least 1; speed 10 turns 500 ms into 50 ms.
LoopRuntime::LoopRuntime(int timerSpeed) : timerSpeed_(std::max(timerSpeed, 1)) {}
LoopRuntime::~LoopRuntime() = default;

std::unique_ptr<Timer> LoopRuntime::CreateTimer(int intervalMs, std::function<void()> onTick) {
    return std::make_unique<LoopTimer>(*this, intervalMs, std::move(onTick));
}

void LoopRuntime::Post(std::function<void()> call) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(call));
    }
    cv_.notify_one();
}

std::int64_t LoopRuntime::WallClockSeconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

LoopRuntime::LoopTimer* LoopRuntime::NextDue() const {
    LoopTimer* next = nullptr;
    for (LoopTimer* t : timers_)
        if (t->enabled_ && (next == nullptr || t->due_ < next->due_)) next = t;
    return next;
}

bool LoopRuntime::RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    // A signal cannot wake the condition variable, so waits are cut to this to notice one.
    constexpr auto kInterruptCheck = std::chrono::milliseconds(50);
    // The condition is tested before the interrupt and the deadline, so finished work returns true
    // even when time is up.
    while (!done()) {
        if (interrupted_.load() && shields_ == 0) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        if (LoopTimer* next = NextDue(); next != nullptr && next->due_ <= now) {
            next->Fire(now);
            continue;
        }
        std::function<void()> call;
        {
            std::unique_lock lock(mutex_);
            auto until = std::min(deadline, now + kInterruptCheck);
            if (LoopTimer* next = NextDue()) until = std::min(until, next->due_);
            if (!cv_.wait_until(lock, until, [this] { return !posted_.empty(); })) continue;
            call = std::move(posted_.front());
            posted_.pop_front();
        }
        // Runs with the lock released, so the call can itself use Post.
        call();
    }
    return true;
}

}  // namespace swc
