#pragma once
// An event loop behind the Runtime port for programs without a window (the command line,
// benchmarks): timers and posted calls run on the thread that calls RunUntil, in real time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "Runtime.h"

namespace swc {

class LoopRuntime : public Runtime {
public:
    using Clock = std::chrono::steady_clock;

    LoopRuntime();
    // Timers run timerSpeed times faster than their intervals say: soak tests of whole
    // commands against the instant virtual interface, where a link timeout of 2 s would
    // make a fault cost minutes. Replies are not hurried, so keep it modest (10).
    explicit LoopRuntime(int timerSpeed);
    ~LoopRuntime() override;

    std::unique_ptr<Timer> CreateTimer(int intervalMs, std::function<void()> onTick) override;
    void Post(std::function<void()> call) override;
    std::int64_t WallClockSeconds() const override;

    // Runs timers and posted calls until done holds, the deadline passes or Interrupt was
    // called. Returns done's final value.
    bool RunUntil(const std::function<bool()>& done, Clock::time_point deadline = Clock::time_point::max());
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return RunUntil(done, Clock::now() + limit);
    }
    bool RunFor(std::chrono::milliseconds span) {
        return RunUntil([] { return false; }, Clock::now() + span);
    }
    // Async-signal-safe: ends every RunUntil from now on (Ctrl-C), except while a
    // Shield exists: then from the end of the last shield on.
    void Interrupt() { interrupted_.store(true); }
    bool Interrupted() const { return interrupted_.load(); }
    // An interrupt that stops the loop now: none while a Shield exists.
    bool Stopping() const { return interrupted_.load() && shields_ == 0; }

    // Keeps an interrupt from cutting a write to the box in half.
    class Shield {
    public:
        explicit Shield(LoopRuntime& loop) : loop_(loop) { ++loop_.shields_; }
        ~Shield() { --loop_.shields_; }
        Shield(const Shield&) = delete;
        Shield& operator=(const Shield&) = delete;

    private:
        LoopRuntime& loop_;
    };

private:
    class LoopTimer;
    friend class LoopTimer;
    LoopTimer* NextDue() const;

    std::vector<LoopTimer*> timers_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> posted_;
    std::atomic<bool> interrupted_{false};
    int shields_ = 0;
    int timerSpeed_ = 1;
};

}  // namespace swc
