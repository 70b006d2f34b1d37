/*
 * Polls the box for diagnostics one request at a time and passes decoded replies to the view.
 * StartPolling sends the first request at once; an accepted request sets pending_, and DataIn
 * clears it when the reply arrives and hands the timer to KeepTicking.
 */
#include "diag/Diags.h"

#include "diag/PollTimer.h"
#include "link/Hid.h"

namespace swc {

TDiags::TDiags(THID& link, Runtime& runtime, AppLog& log)
    : link_(link),
      runtime_(runtime),
      log_(log),
      pollTimer_(runtime_.CreateTimer(kPollIntervalMs, [this] { OnPollTimer(); })) {}

TDiags::~TDiags() = default;

void TDiags::Request() {
    if (link_.ReadDiagnostics(nullptr, 0))
        pending_ = true;
    else
        KeepTicking(*pollTimer_);
}

void TDiags::StartPolling() {
    active_ = true;
    Request();
}

void TDiags::StopPolling() {
    pollTimer_->SetEnabled(false);
    active_ = false;
}

// A tick sends nothing while a reply is outstanding, so requests do not pile up.
void TDiags::OnPollTimer() {
    if (!pending_) Request();
}

void TDiags::DataIn(const std::uint8_t* data, std::int32_t length) {
    if (!active_) return;
    if (data == nullptr || length < static_cast<std::int32_t>(kDiagnosticsPayloadSize)) {
        // Decoding would read bytes the box did not send; the page keeps its last values.
        log_.AppendLog(
            Format("Diagnostics reply of %d bytes ignored, %zu expected", length, kDiagnosticsPayloadSize));
    } else if (view_ != nullptr) {
        view_->ShowReadings(DecodeDiagnostics(
            std::span<const std::uint8_t, kDiagnosticsPayloadSize>(data, kDiagnosticsPayloadSize)));
    }
    // Reached for a short reply too, so one bad answer does not hold back the next request.
    pending_ = false;
    KeepTicking(*pollTimer_);
}

}  // namespace swc
