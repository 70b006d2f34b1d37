#pragma once
// Runtime on the Qt event loop: QTimer timers and queued calls into the UI thread.
#include <QObject>
#include <memory>

#include "core/Runtime.h"

namespace swc {

class QtRuntime : public Runtime {
public:
    QtRuntime();
    ~QtRuntime() override;

    std::unique_ptr<Timer> CreateTimer(int intervalMs, std::function<void()> onTick) override;
    // Calls still queued when the runtime goes are dropped with its context object.
    void Post(std::function<void()> call) override;
    std::int64_t WallClockSeconds() const override;

private:
    std::unique_ptr<QObject> context_;
};

}  // namespace swc
