/*
 * Runs the program's timers, deferred calls and clock on the Qt event loop, so ticks and posted
 * calls arrive only while that loop runs. A timer belongs to the caller who asked for it, while
 * posted calls hang on one context object owned by the runtime.
 */
#include "app/QtRuntime.h"

#include <QDateTime>
#include <QTimer>

namespace swc {

namespace {

class QtTimer : public Timer {
public:
    // A new timer is stopped: it has an interval and a callback but does not tick until
    // SetEnabled(true).
    QtTimer(int intervalMs, std::function<void()> onTick) : onTick_(std::move(onTick)) {
        timer_.setInterval(intervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTick_) onTick_();
        });
    }
    void SetInterval(int ms) override { timer_.setInterval(ms); }
    int Interval() const override { return timer_.interval(); }
    void SetEnabled(bool enabled) override {
        // Enabling a timer that already runs starts its interval again from zero.
        if (enabled)
            timer_.start();
        else
            timer_.stop();
    }
    bool Enabled() const override { return timer_.isActive(); }
    void SetOnTick(std::function<void()> onTick) override { onTick_ = std::move(onTick); }

private:
    QTimer timer_;
    std::function<void()> onTick_;
};

}  // namespace

QtRuntime::QtRuntime() : context_(std::make_unique<QObject>()) {}
QtRuntime::~QtRuntime() = default;

std::unique_ptr<Timer> QtRuntime::CreateTimer(int intervalMs, std::function<void()> onTick) {
    return std::make_unique<QtTimer>(intervalMs, std::move(onTick));
}

void QtRuntime::Post(std::function<void()> call) {
    // Queued calls to one receiver are delivered in posting order.
    QMetaObject::invokeMethod(context_.get(), std::move(call), Qt::QueuedConnection);
}

std::int64_t QtRuntime::WallClockSeconds() const { return QDateTime::currentSecsSinceEpoch(); }

}  // namespace swc
