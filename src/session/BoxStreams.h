#pragma once
// The streams while a box is connected: the diagnostic readings, recorded as they come,
// and the J1850 bus, as frames to a caller or under a page's view.
#include <cstdint>
#include <functional>

#include "diag/DiagRecording.h"
#include "diag/DiagsDecode.h"
#include "diag/J1850.h"

namespace swc {

class BoxContext;

class BoxStreams {
public:
    explicit BoxStreams(BoxContext& ctx) : ctx_(ctx) {}

    bool StartDiag(std::function<void(const DiagReadings&)> onReadings);
    void StopDiag();
    const DiagRecording& Recording() const;
    void ClearRecording();
    void SetRecordingClock(std::function<DiagStamp()> clock);
    bool StartJ1850(std::function<void(const TJ1850Frame&)> onFrame);
    bool StartJ1850(J1850View& view, std::function<void(const TJ1850Frame&)> onFrame);
    void StopJ1850();
    // Tells the caller the frames the last reply brought.
    void FramesArrived();

private:
    BoxContext& ctx_;
    std::function<void(const TJ1850Frame&)> onFrame_;
    // The monitor keeps its log for a view: frames are told without taking them out of it.
    bool keepFrames_ = false;
    std::int64_t framesTold_ = 0;  // the log's Appended() when frames were last told
};

}  // namespace swc
