#pragma once
// A Runtime for tests: a virtual clock advanced by hand, timers fired in time order,
// posted calls run when the test asks (posting is thread-safe, so a real I/O worker may post).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "core/Runtime.h"

namespace swc {

class ManualRuntime : public Runtime {
public:
    ManualRuntime();
    ~ManualRuntime() override;

    std::unique_ptr<Timer> CreateTimer(int intervalMs, std::function<void()> onTick) override;
    void Post(std::function<void()> call) override;
    std::int64_t WallClockSeconds() const override;

    // Virtual time in milliseconds since creation.
    std::int64_t NowMs() const { return now_; }
    void SetWallClock(std::int64_t seconds) { wallBase_ = seconds; }

    // Runs the calls posted so far (and those they post); returns how many ran.
    std::size_t RunPosted();
    // Moves the clock forward by ms: due timers fire in time order, posted calls run
    // before each timer tick and at the end.
    void Advance(std::int64_t ms);
    // Runs posted calls as they arrive (waiting up to realTimeout of real time for
    // other threads to post) until pred holds. Returns pred's final value.
    bool RunUntil(const std::function<bool()>& pred,
                  std::chrono::milliseconds realTimeout = std::chrono::milliseconds(3000));
    // Like RunUntil, but also advances the virtual clock by stepMs whenever nothing
    // is queued, so timer-driven sequences progress. Gives up after maxVirtualMs.
    bool AdvanceUntil(const std::function<bool()>& pred, std::int64_t stepMs = 1,
                      std::int64_t maxVirtualMs = 60000,
                      std::chrono::milliseconds realTimeout = std::chrono::milliseconds(10000));
    // While hold returns true (traffic on its way that other threads will answer),
    // AdvanceUntil leaves the clock alone and waits for them in real time, so virtual
    // time never runs ahead of the box. Empty: no hold.
    void SetClockHold(std::function<bool()> hold) { hold_ = std::move(hold); }
    std::size_t PendingPosts() const;
    std::size_t EnabledTimers() const;

private:
    class ManualTimer;
    friend class ManualTimer;
    bool PopPosted(std::function<void()>& call);
    ManualTimer* NextDueTimer(std::int64_t until) const;

    std::int64_t now_ = 0;
    std::int64_t wallBase_ = 1700000000;
    std::uint64_t sequence_ = 0;
    std::vector<ManualTimer*> timers_;
    mutable std::mutex postMutex_;
    std::condition_variable postCv_;
    std::deque<std::function<void()>> posted_;
    std::function<bool()> hold_;
};

}  // namespace swc
