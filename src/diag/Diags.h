#pragma once
// TDiags: polls the box's live readings while the "Diags" page is shown.
#include <cstdint>
#include <memory>

#include "core/AppLog.h"
#include "core/Runtime.h"
#include "diag/DiagsDecode.h"
#include "diag/PollTimer.h"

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
    // Told every reading too, whatever the page, and before it: the shared operations'
    // recording, which the window's page draws once told.
    void SetRecorder(DiagsView* recorder) { recorder_ = recorder; }
    DiagsView* Recorder() const { return recorder_; }

    void DataIn(const std::uint8_t* data, std::int32_t length);
    void StartPolling();
    void StopPolling();
    void OnPollTimer();

    bool Pending() const { return poll_.Pending(); }
    bool Active() const { return poll_.Active(); }
    bool PollTimerEnabled() const { return poll_.TimerEnabled(); }

private:
    THID& link_;
    Runtime& runtime_;
    AppLog& log_;
    DiagsView* recorder_ = nullptr;
    DiagsView* view_ = nullptr;
    PollLoop poll_;
};

}  // namespace swc
