#pragma once
// Time and threads for the Qt-free core: timers and queued calls run on the UI thread.
#include <cstdint>
#include <functional>
#include <memory>

namespace swc {

// A periodic timer owned by the UI thread. Created disabled. Call its methods on the
// UI thread only; the tick callback also runs there.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void SetInterval(int ms) = 0;  // restarts the period when enabled
    virtual int Interval() const = 0;
    virtual void SetEnabled(bool enabled) = 0;  // enabling (again) starts a fresh period
    virtual bool Enabled() const = 0;
    virtual void SetOnTick(std::function<void()> onTick) = 0;
};

class Runtime {
public:
    virtual ~Runtime() = default;
    // A new, disabled timer.
    virtual std::unique_ptr<Timer> CreateTimer(int intervalMs, std::function<void()> onTick) = 0;
    // Queue a call to the UI thread; callable from any thread; calls run in posting order.
    virtual void Post(std::function<void()> call) = 0;
    // Wall clock in whole seconds since the epoch.
    virtual std::int64_t WallClockSeconds() const = 0;
};

}  // namespace swc
