/*
 * Runs timers and posted calls on the calling thread, against a clock that stands still until
 * Advance moves it. CreateTimer hands out an owned timer and keeps a raw pointer, which Advance
 * searches for the next one due; Post fills a queue that RunPosted empties. RunUntil and
 * AdvanceUntil repeat this until a predicate holds or time runs out. postMutex_ guards the queue
 * alone, so clock and timers must stay on one thread.
 */
#include "core/ManualRuntime.h"

#include <algorithm>

namespace swc {

class ManualRuntime::ManualTimer : public Timer {
public:
    ManualTimer(ManualRuntime& owner, int interval, std::function<void()> onTick)
        : owner_(owner), interval_(interval), onTick_(std::move(onTick)) {}
    // The runtime's list does not own the timer, so the timer takes itself out here; the runtime
    // must still be alive then.
    ~ManualTimer() override {
        auto& t = owner_.timers_;
        t.erase(std::remove(t.begin(), t.end(), this), t.end());
    }
    void SetInterval(int ms) override {
        interval_ = ms;
        if (enabled_) Schedule();
    }
    int Interval() const override { return interval_; }
    void SetEnabled(bool enabled) override {
        enabled_ = enabled;
        if (enabled_) Schedule();
    }
    bool Enabled() const override { return enabled_; }
    void SetOnTick(std::function<void()> onTick) override { onTick_ = std::move(onTick); }

    // Even an interval of 0 or less lands 1 ms ahead; otherwise Advance would find the same timer
    // due for ever. The fresh sequence number makes timers due at the same time fire in the order
    // they were scheduled.
    void Schedule() {
        due_ = owner_.now_ + std::max(1, interval_);
        order_ = owner_.sequence_++;
    }
    // The next period is set before the callback, so a callback that disables the timer or changes
    // its interval has the last word.
    void Fire() {
        Schedule();
        if (onTick_) onTick_();
    }

    ManualRuntime& owner_;
    int interval_;
    std::function<void()> onTick_;
    bool enabled_ = false;
    std::int64_t due_ = 0;
    std::uint64_t order_ = 0;
};

ManualRuntime::ManualRuntime() = default;
ManualRuntime::~ManualRuntime() = default;

std::unique_ptr<Timer> ManualRuntime::CreateTimer(int intervalMs, std::function<void()> onTick) {
    auto timer = std::make_unique<ManualTimer>(*this, intervalMs, std::move(onTick));
    timers_.push_back(timer.get());
    return timer;
}

void ManualRuntime::Post(std::function<void()> call) {
    {
        std::lock_guard lock(postMutex_);
        posted_.push_back(std::move(call));
    }
    postCv_.notify_all();
}

std::int64_t ManualRuntime::WallClockSeconds() const { return wallBase_ + now_ / 1000; }

// Moves the call out under the lock for the caller to run without it, so a call may itself post
// without deadlock.
bool ManualRuntime::PopPosted(std::function<void()>& call) {
    std::lock_guard lock(postMutex_);
    if (posted_.empty()) return false;
    call = std::move(posted_.front());
    posted_.pop_front();
    return true;
}

std::size_t ManualRuntime::RunPosted() {
    std::size_t count = 0;
    std::function<void()> call;
    while (PopPosted(call)) {
        call();
        ++count;
    }
    return count;
}

ManualRuntime::ManualTimer* ManualRuntime::NextDueTimer(std::int64_t until) const {
    ManualTimer* best = nullptr;
    for (auto* t : timers_) {
        if (!t->enabled_ || t->due_ > until) continue;
        if (!best || t->due_ < best->due_ || (t->due_ == best->due_ && t->order_ < best->order_))
            best = t;
    }
    return best;
}

void ManualRuntime::Advance(std::int64_t ms) {
    const std::int64_t target = now_ + ms;
    RunPosted();
    while (auto* t = NextDueTimer(target)) {
        // The clock stops at each due time and the next period counts from there: from 0, an
        // interval of 4 under Advance(10) ticks at 4 and 8 and is next due at 12.
        now_ = t->due_;
        t->Fire();
        RunPosted();
    }
    now_ = target;
    RunPosted();
}

bool ManualRuntime::RunUntil(const std::function<bool()>& pred, std::chrono::milliseconds realTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    while (true) {
        RunPosted();
        if (pred()) return true;
        std::unique_lock lock(postMutex_);
        if (!postCv_.wait_until(lock, deadline, [this] { return !posted_.empty(); })) {
            // Released first, since pred may call PendingPosts, which takes the same mutex.
            lock.unlock();
            return pred();
        }
    }
}

bool ManualRuntime::AdvanceUntil(const std::function<bool()>& pred, std::int64_t stepMs,
                                 std::int64_t maxVirtualMs, std::chrono::milliseconds realTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    const std::int64_t limit = now_ + maxVirtualMs;
    while (true) {
        RunPosted();
        if (pred()) return true;
        // Tested before a step, so the last one may overshoot: steps of 7 with a limit of 10 end
        // at 14.
        if (now_ >= limit || std::chrono::steady_clock::now() >= deadline) return false;
        {
            // Give another thread (an I/O worker) a moment to post before time moves on;
            // while the hold says traffic is on its way, time does not move at all (the
            // hold can end without a post, so it is asked again every millisecond).
            const bool held = hold_ && hold_();
            std::unique_lock lock(postMutex_);
            postCv_.wait_for(lock, held ? std::chrono::microseconds(1000) : std::chrono::microseconds(200),
                             [this] { return !posted_.empty(); });
            if (held || !posted_.empty()) continue;
        }
        Advance(stepMs);
    }
}

std::size_t ManualRuntime::PendingPosts() const {
    std::lock_guard lock(postMutex_);
    return posted_.size();
}

std::size_t ManualRuntime::EnabledTimers() const {
    return static_cast<std::size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](auto* t) { return t->enabled_; }));
}

}  // namespace swc
