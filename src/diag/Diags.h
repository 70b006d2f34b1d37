#pragma once
// TDiags: polls the box's live readings while the "Diags" page is shown.
#include <cstdint>
#include <memory>

#include "core/AppLog.h"
#include "core/Runtime.h"
#include "diag/DiagsDecode.h"

namespace swc {

class THID;

// What TDiags writes to its page (the Qt page implements it; tests fake it).
class DiagsView {
public:
    virtual ~DiagsView() = default;
    virtual void ShowReadings(const DiagReadings& readings) = 0;
};

class TDiags {
public:
    static constexpr int kPollIntervalMs = 333;

    TDiags(THID& link, Runtime& runtime, AppLog& log);
    ~TDiags();
    TDiags(const TDiags&) = delete;
    TDiags& operator=(const TDiags&) = delete;

    void SetView(DiagsView* view) { view_ = view; }

    void DataIn(const std::uint8_t* data, std::int32_t length);
    void StartPolling();
    void StopPolling();
    void OnPollTimer();

    bool Pending() const { return pending_; }
    bool Active() const { return active_; }
    bool PollTimerEnabled() const { return pollTimer_->Enabled(); }

private:
    void Request();

    THID& link_;
    Runtime& runtime_;
    AppLog& log_;
    DiagsView* view_ = nullptr;
    std::unique_ptr<Timer> pollTimer_;
    bool pending_ = false;
    bool active_ = false;
};

}  // namespace swc
