#pragma once
// Virtual time that waits for the virtual interface: while a request or its reply is still
// on its way between the link's threads and the box, AdvanceUntil leaves the clock alone,
// so a loaded machine (or a sanitizer) never turns slow threads into a link timeout. A
// dropped reply ends the hold at once, so timeouts the box means to cause still happen.
#include "core/ManualRuntime.h"
#include "link/Hid.h"
#include "sim/SimDevice.h"

namespace swc::test {

// Something is on its way between the open link and the box: a frame not yet written, a
// reply not yet read, or a report read but not yet handled (callbacks not yet queued).
inline bool BoxTrafficInFlight(const THID& link, const SimDevice& box) {
    if (!link.IsOpen()) return false;
    // Handled before delivered: a report read in between shows as one more delivered.
    const std::uint64_t handled = link.ReportsHandled();
    return link.WritesPending() || box.RepliesOwed() || box.ReportsDelivered() != handled;
}

inline void HoldClockForBox(ManualRuntime& runtime, const THID& link, const SimDevice& box) {
    runtime.SetClockHold([&link, &box] { return BoxTrafficInFlight(link, box); });
}

// For a box in another process, whose traffic cannot be seen: hold while the link waits
// for a reply (tests that use it expect every request to be answered).
inline void HoldClockWhileLinkWaits(ManualRuntime& runtime, const THID& link) {
    runtime.SetClockHold([&link] { return link.IsOpen() && link.GetHIDState() != Idle; });
}

}  // namespace swc::test
