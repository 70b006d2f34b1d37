// The streams while a box is connected: diagnostics and the J1850 bus; the debug mode.
#include "diag/Diags.h"
#include "diag/J1850.h"
#include "session/BoxOps.h"
#include "session/BoxOpsParts.h"

namespace swc {

bool BoxOps::StartDiag(std::function<void(const DiagReadings&)> onReadings) {
    if (!Connected()) return false;
    headless::Readings& readings = parts_->readings;
    if (readings.recording.Empty()) readings.recording.Start(readings.clock());
    readings.onReadings = std::move(onReadings);
    parts_->session.Diags().StartPolling();
    return true;
}

void BoxOps::StopDiag() {
    parts_->session.Diags().StopPolling();
    parts_->readings.onReadings = nullptr;
}

const DiagRecording& BoxOps::Recording() const { return parts_->readings.recording; }

void BoxOps::ClearRecording() { parts_->readings.recording.Clear(); }

void BoxOps::SetRecordingClock(std::function<DiagStamp()> clock) {
    parts_->readings.clock = std::move(clock);
}

bool BoxOps::StartJ1850(std::function<void(const TJ1850Frame&)> onFrame) {
    if (!Connected()) return false;
    parts_->onFrame = std::move(onFrame);
    parts_->keepFrames = false;
    parts_->session.J1850().SetView(nullptr);
    parts_->session.J1850().StartPolling();
    return true;
}

bool BoxOps::StartJ1850(J1850View& view, std::function<void(const TJ1850Frame&)> onFrame) {
    if (!Connected()) return false;
    TJ1850& j1850 = parts_->session.J1850();
    parts_->onFrame = std::move(onFrame);
    parts_->keepFrames = true;
    parts_->framesTold = j1850.FrameLog().Appended();
    j1850.SetView(&view);
    j1850.StartPolling();
    return true;
}

TJ1850& BoxOps::J1850() { return parts_->session.J1850(); }

void BoxOps::StopJ1850() {
    parts_->session.J1850().StopPolling();
    parts_->onFrame = nullptr;
}

bool BoxOps::DebugMode() const { return parts_->session.debugMode(); }

bool BoxOps::Unlock(const std::vector<std::string>& args, const std::string& unlockCode) {
    parts_->session.Start(args, unlockCode);
    return DebugMode();
}

void BoxOps::ApplyDebugOptions(std::int32_t options) { parts_->session.ApplyDebugOptions(options); }

bool BoxOps::SheetVisible(Sheet sheet) const {
    return parts_->window.sheets[static_cast<std::size_t>(sheet)];
}

bool BoxOps::VehicleWarning() const { return parts_->page.vehicleWarning; }

bool BoxOps::HeadunitWarning() const { return parts_->page.headunitWarning; }

}  // namespace swc
