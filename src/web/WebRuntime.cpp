#include "web/WebRuntime.h"

#include <emscripten/emscripten.h>
#include <emscripten/eventloop.h>

#include <ctime>

namespace swc {

namespace {

WebRuntime* g_posting = nullptr;  // the runtime whose queue the pending microtask drains

// A timer whose period restarts each time it fires; a tick that destroys or disables it
// cancels the next one (the generation tells a stale timeout from the current one).
class WebTimer : public Timer {
public:
    WebTimer(int intervalMs, std::function<void()> onTick) : interval_(intervalMs), onTick_(std::move(onTick)) {}
    ~WebTimer() override {
        Cancel();
        state_->timer = nullptr;
    }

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
    struct State {
        WebTimer* timer = nullptr;
        long id = 0;
        bool pending = false;
    };

    void Schedule() {
        Cancel();
        state_->pending = true;
        // The browser owns a reference until the timeout runs or is cleared.
        auto* ref = new std::shared_ptr<State>(state_);
        state_->id = emscripten_set_timeout(&WebTimer::Fire, interval_, ref);
        ref_ = ref;
    }
    void Cancel() {
        if (!state_->pending) return;
        emscripten_clear_timeout(state_->id);
        delete ref_;
        ref_ = nullptr;
        state_->pending = false;
    }
    static void Fire(void* user) {
        std::unique_ptr<std::shared_ptr<State>> ref(static_cast<std::shared_ptr<State>*>(user));
        const std::shared_ptr<State> state = *ref;
        state->pending = false;
        WebTimer* timer = state->timer;
        if (timer == nullptr) return;
        timer->ref_ = nullptr;
        if (!timer->enabled_) return;
        timer->Schedule();  // before the tick: the tick may disable, re-arm or destroy it
        std::function<void()> tick = timer->onTick_;
        if (tick) tick();
    }

    int interval_;
    std::function<void()> onTick_;
    bool enabled_ = false;
    std::shared_ptr<State> state_ = [this] {
        auto s = std::make_shared<State>();
        s->timer = this;
        return s;
    }();
    std::shared_ptr<State>* ref_ = nullptr;
};

}  // namespace

}  // namespace swc

extern "C" EMSCRIPTEN_KEEPALIVE void swc_web_run_posted() {
    if (swc::g_posting != nullptr) swc::g_posting->RunPosted();
}

// A microtask runs before the next event or timeout, unlike setTimeout(0), which the
// browser may hold back by 4 ms or more.
EM_JS(void, swc_web_schedule_posted, (), { queueMicrotask(function() { Module["_swc_web_run_posted"](); }); });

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
