#include "web/WebRuntime.h"

#include <emscripten/emscripten.h>
#include <emscripten/eventloop.h>

#include <ctime>
#include <map>

namespace swc {

namespace {

WebRuntime* g_posting = nullptr;  // the runtime whose queue the pending microtask drains

// A timer whose period restarts each time it fires. Each scheduled timeout has a key of
// its own in a registry; a timeout whose key is gone (cancelled, re-armed, or its timer
// destroyed, even by its own tick) finds nothing and does nothing, whether or not the
// browser managed to clear it.
class WebTimer : public Timer {
public:
    WebTimer(int intervalMs, std::function<void()> onTick)
        : interval_(intervalMs), onTick_(std::move(onTick)) {}
    ~WebTimer() override { Cancel(); }

    void SetInterval(int ms) override {
        interval_ = ms;
        if (enabled_) Schedule();
    }
    int Interval() const override { return interval_; }
    void SetEnabled(bool enabled) override {
        enabled_ = enabled;
        if (enabled)
            Schedule();
        else
            Cancel();
    }
    bool Enabled() const override { return enabled_; }
    void SetOnTick(std::function<void()> onTick) override { onTick_ = std::move(onTick); }

private:
    static std::map<std::uintptr_t, WebTimer*>& Registry() {
        static std::map<std::uintptr_t, WebTimer*> registry;
        return registry;
    }

    void Schedule() {
        Cancel();
        static std::uintptr_t next = 0;
        key_ = ++next;
        Registry()[key_] = this;
        id_ = emscripten_set_timeout(&WebTimer::Fire, interval_, reinterpret_cast<void*>(key_));
    }
    void Cancel() {
        if (key_ == 0) return;
        Registry().erase(key_);
        emscripten_clear_timeout(id_);
        key_ = 0;
    }
    static void Fire(void* user) {
        const auto key = reinterpret_cast<std::uintptr_t>(user);
        const auto it = Registry().find(key);
        if (it == Registry().end()) return;
        WebTimer* timer = it->second;
        Registry().erase(it);
        timer->key_ = 0;
        if (!timer->enabled_) return;
        timer->Schedule();  // before the tick: the tick may disable, re-arm or destroy it
        const std::function<void()> tick = timer->onTick_;
        if (tick) tick();
    }

    int interval_;
    std::function<void()> onTick_;
    bool enabled_ = false;
    std::uintptr_t key_ = 0;  // of the scheduled timeout; 0 when none
    long id_ = 0;
};

}  // namespace

}  // namespace swc

extern "C" EMSCRIPTEN_KEEPALIVE void swc_web_run_posted() {
    if (swc::g_posting != nullptr) swc::g_posting->RunPosted();
}

// A microtask runs before the next event or timeout, unlike setTimeout(0), which the
// browser may hold back by 4 ms or more.
EM_JS(void, swc_web_schedule_posted, (),
      { queueMicrotask(function() { Module["_swc_web_run_posted"](); }); });

namespace swc {

WebRuntime::WebRuntime() { g_posting = this; }

WebRuntime::~WebRuntime() {
    if (g_posting == this) g_posting = nullptr;
}

std::unique_ptr<Timer> WebRuntime::CreateTimer(int intervalMs, std::function<void()> onTick) {
    return std::make_unique<WebTimer>(intervalMs, std::move(onTick));
}

void WebRuntime::Post(std::function<void()> call) {
    posted_.push_back(std::move(call));
    if (scheduled_) return;
    scheduled_ = true;
    swc_web_schedule_posted();
}

void WebRuntime::RunPosted() {
    scheduled_ = false;
    // Calls posted while these run go to a later microtask, after what the page queued.
    std::deque<std::function<void()>> calls;
    calls.swap(posted_);
    while (!calls.empty()) {
        std::function<void()> call = std::move(calls.front());
        calls.pop_front();
        call();
    }
}

std::int64_t WebRuntime::WallClockSeconds() const { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace swc
