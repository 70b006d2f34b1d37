// The streams while a box is connected: diagnostics and the J1850 bus; the debug mode.
#include "diag/Diags.h"
#include "diag/J1850.h"
#include "session/BoxContext.h"
#include "session/BoxOps.h"

namespace swc {

bool BoxOps::StartDiag(std::function<void(const DiagReadings&)> onReadings) {
    if (!Connected()) return false;
    headless::Readings& readings = ctx_->readings;
    if (readings.recording.Empty()) readings.recording.Start(readings.clock());
    readings.onReadings = std::move(onReadings);
    ctx_->session.Diags().StartPolling();
    return true;
}

void BoxOps::StopDiag() {
    ctx_->session.Diags().StopPolling();
    ctx_->readings.onReadings = nullptr;
}

const DiagRecording& BoxOps::Recording() const { return ctx_->readings.recording; }

void BoxOps::ClearRecording() { ctx_->readings.recording.Clear(); }

void BoxOps::SetRecordingClock(std::function<DiagStamp()> clock) { ctx_->readings.clock = std::move(clock); }

bool BoxOps::StartJ1850(std::function<void(const TJ1850Frame&)> onFrame) {
    if (!Connected()) return false;
    ctx_->onFrame = std::move(onFrame);
    ctx_->keepFrames = false;
    ctx_->session.J1850().SetView(nullptr);
    ctx_->session.J1850().StartPolling();
    return true;
}

bool BoxOps::StartJ1850(J1850View& view, std::function<void(const TJ1850Frame&)> onFrame) {
    if (!Connected()) return false;
    TJ1850& j1850 = ctx_->session.J1850();
    ctx_->onFrame = std::move(onFrame);
    ctx_->keepFrames = true;
    ctx_->framesTold = j1850.FrameLog().Appended();
    j1850.SetView(&view);
    j1850.StartPolling();
    return true;
}

TJ1850& BoxOps::J1850() { return ctx_->session.J1850(); }

void BoxOps::StopJ1850() {
    ctx_->session.J1850().StopPolling();
    ctx_->onFrame = nullptr;
}

bool BoxOps::DebugMode() const { return ctx_->session.debugMode(); }

bool BoxOps::Unlock(const std::vector<std::string>& args, const std::string& unlockCode) {
    ctx_->session.Start(args, unlockCode);
    return DebugMode();
}

void BoxOps::ApplyDebugOptions(std::int32_t options) { ctx_->session.ApplyDebugOptions(options); }

bool BoxOps::SheetVisible(Sheet sheet) const { return ctx_->window.sheets[static_cast<std::size_t>(sheet)]; }

bool BoxOps::VehicleWarning() const { return ctx_->page.vehicleWarning; }

bool BoxOps::HeadunitWarning() const { return ctx_->page.headunitWarning; }

}  // namespace swc
