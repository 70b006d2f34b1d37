#pragma once
// The Runtime port on the page's event loop: timers are the browser's timeouts, posted
// calls run as microtasks in posting order. Single-threaded: no call comes from elsewhere.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "core/Runtime.h"

namespace swc {

class WebRuntime : public Runtime {
public:
    WebRuntime();
    ~WebRuntime() override;
    WebRuntime(const WebRuntime&) = delete;
    WebRuntime& operator=(const WebRuntime&) = delete;

    std::unique_ptr<Timer> CreateTimer(int intervalMs, std::function<void()> onTick) override;
    void Post(std::function<void()> call) override;
    std::int64_t WallClockSeconds() const override;

    // Runs the calls posted so far and those they post (called from the microtask).
    void RunPosted();

private:
    std::deque<std::function<void()>> posted_;
    bool scheduled_ = false;
};

}  // namespace swc
