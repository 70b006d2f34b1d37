// The streams while a box is connected: diagnostics and the J1850 bus.
#include "session/BoxStreams.h"

#include <algorithm>

#include "diag/Diags.h"
#include "diag/J1850.h"
#include "session/BoxContext.h"

namespace swc {

bool BoxStreams::StartDiag(std::function<void(const DiagReadings&)> onReadings) {
    if (!ctx_.Connected()) return false;
    headless::Readings& readings = ctx_.readings;
    if (readings.recording.Empty()) readings.recording.Start(readings.clock());
    readings.onReadings = std::move(onReadings);
    ctx_.session.Diags().StartPolling();
    return true;
}

void BoxStreams::StopDiag() {
    ctx_.session.Diags().StopPolling();
    ctx_.readings.onReadings = nullptr;
}

const DiagRecording& BoxStreams::Recording() const { return ctx_.readings.recording; }

void BoxStreams::ClearRecording() { ctx_.readings.recording.Clear(); }

void BoxStreams::SetRecordingClock(std::function<DiagStamp()> clock) {
    ctx_.readings.clock = std::move(clock);
}

bool BoxStreams::StartJ1850(std::function<void(const TJ1850Frame&)> onFrame) {
    if (!ctx_.Connected()) return false;
    onFrame_ = std::move(onFrame);
    keepFrames_ = false;
    ctx_.session.J1850().SetView(nullptr);
    ctx_.session.J1850().StartPolling();
    return true;
}

bool BoxStreams::StartJ1850(J1850View& view, std::function<void(const TJ1850Frame&)> onFrame) {
    if (!ctx_.Connected()) return false;
    TJ1850& j1850 = ctx_.session.J1850();
    onFrame_ = std::move(onFrame);
    keepFrames_ = true;
    framesTold_ = j1850.FrameLog().Appended();
    j1850.SetView(&view);
    j1850.StartPolling();
    return true;
}

void BoxStreams::StopJ1850() {
    ctx_.session.J1850().StopPolling();
    onFrame_ = nullptr;
}

void BoxStreams::FramesArrived() {
    // Frames go to the caller as they come; without a view the log keeps none of them.
    TJ1850& j1850 = ctx_.session.J1850();
    const J1850FrameRing& frames = j1850.FrameLog();
    if (onFrame_ && keepFrames_) {
        const auto fresh = static_cast<std::int32_t>(
            std::min<std::int64_t>(frames.Appended() - framesTold_, frames.Count()));
        for (std::int32_t i = frames.Count() - fresh; i < frames.Count(); ++i) onFrame_(frames.At(i));
        framesTold_ = frames.Appended();
    } else if (onFrame_ && frames.Count() > 0) {
        for (std::int32_t i = 0; i < frames.Count(); ++i) onFrame_(frames.At(i));
        j1850.BtnClearListClick();
    }
}

}  // namespace swc
