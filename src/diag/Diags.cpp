/*
 * Asks the box for its readings on a timer and hands the decoded replies to the recorder and the
 * page. A tick sends a new request only when none is pending, and DataIn drops what arrives while
 * polling is inactive.
 */
#include "diag/Diags.h"

#include "link/Hid.h"

namespace swc {

TDiags::TDiags(THID& link, Runtime& runtime, AppLog& log)
    : link_(link),
      runtime_(runtime),
      log_(log),
      poll_(
          runtime_, kPollIntervalMs, [this] { return link_.ReadDiagnostics(nullptr, 0); },
          [this] { OnPollTimer(); }) {}

TDiags::~TDiags() = default;

void TDiags::StartPolling() { poll_.Start(); }

void TDiags::StopPolling() { poll_.Stop(); }

void TDiags::OnPollTimer() {
    if (!poll_.Pending()) poll_.Request();
}

void TDiags::DataIn(const std::uint8_t* data, std::int32_t length) {
    if (!poll_.Active()) return;
    if (data == nullptr || length < static_cast<std::int32_t>(kDiagnosticsPayloadSize)) {
        // Decoding would read bytes the box did not send; the page keeps its last values.
        log_.AppendLog(
            Format("Diagnostics reply of %d bytes ignored, %zu expected", length, kDiagnosticsPayloadSize));
    } else if (view_ != nullptr || recorder_ != nullptr) {
        // The span has a fixed size, so the length check above must come first; bytes beyond the
        // payload are ignored.
        const DiagReadings readings = DecodeDiagnostics(
            std::span<const std::uint8_t, kDiagnosticsPayloadSize>(data, kDiagnosticsPayloadSize));
        if (recorder_ != nullptr) recorder_->ShowReadings(readings);
        if (view_ != nullptr) view_->ShowReadings(readings);
    }
    poll_.Answered();
}

}  // namespace swc
