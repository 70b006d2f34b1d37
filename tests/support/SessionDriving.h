#pragma once
// Running a session on a ManualRuntime: its queued link callbacks, and virtual time in
// steps that let each reply arrive before time moves on.
#include <functional>

#include "core/ManualRuntime.h"
#include "session/Session.h"

namespace swc::test {

// Runs the link's queued callbacks (in real time) until the link is idle or closed and
// nothing is queued, or the program ended; false when that does not happen in time.
inline bool SettleSession(ManualRuntime& runtime, Session& session) {
    return runtime.RunUntil([&] {
        const bool linkQuiet = !session.Link().IsOpen() || session.Link().GetHIDState() == Idle;
        return session.Terminated() || (linkQuiet && runtime.PendingPosts() == 0);
    });
}

// Advances virtual time in 10 ms steps, settling after each, until pred holds, so slow
// machines see no false link timeouts.
inline bool DriveSessionUntil(ManualRuntime& runtime, Session& session, const std::function<bool()>& pred,
                              int maxVirtualMs = 20000) {
    for (int t = 0; t < maxVirtualMs; t += 10) {
        SettleSession(runtime, session);
        if (pred()) return true;
        runtime.Advance(10);
    }
    return pred();
}

}  // namespace swc::test
