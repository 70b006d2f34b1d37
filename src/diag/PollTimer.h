#pragma once
// Shared by the polling pages.
#include <functional>
#include <memory>

#include "core/Runtime.h"

namespace swc {

// Enables a timer without restarting the period of one already running, so a reply
// never postpones the next poll.
inline void KeepTicking(Timer& timer) {
    if (!timer.Enabled()) timer.SetEnabled(true);
}

// One request in flight at a time: a request the link refuses is tried again on the next
// tick, and a reply lets the next request go on the tick after it.
class PollLoop {
public:
    // send: hands the request to the link, false when it was refused; tick: the page's
    // own tick, which decides when to call Request.
    PollLoop(Runtime& runtime, int intervalMs, std::function<bool()> send, std::function<void()> tick)
        : send_(std::move(send)), timer_(runtime.CreateTimer(intervalMs, std::move(tick))) {}

    void Start() {
        active_ = true;
        Request();
    }
    void Stop() {
        timer_->SetEnabled(false);
        active_ = false;
    }
    void Request() {
        if (send_())
            pending_ = true;
        else
            KeepTicking(*timer_);
    }
    // The reply came; once stopped, the ticks end with it.
    void Answered() {
        pending_ = false;
        if (active_)
            KeepTicking(*timer_);
        else
            timer_->SetEnabled(false);
    }

    bool Pending() const { return pending_; }
    bool Active() const { return active_; }
    bool TimerEnabled() const { return timer_->Enabled(); }

private:
    std::function<bool()> send_;
    std::unique_ptr<Timer> timer_;
    bool pending_ = false;
    bool active_ = false;
};

}  // namespace swc
