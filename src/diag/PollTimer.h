#pragma once
// Shared by the polling pages.
#include "core/Runtime.h"

namespace swc {

// Enables a timer without restarting the period of one already running, so a reply
// never postpones the next poll.
inline void KeepTicking(Timer& timer) {
    if (!timer.Enabled()) timer.SetEnabled(true);
}

}  // namespace swc
