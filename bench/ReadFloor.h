#pragma once
// The protocol's floor for connecting and reading a box, from the requests the virtual
// interface saw: every round trip 2 ms (one report out, one back) plus the read timer's
// waits (the first request goes out on the first 100 ms tick, the first vehicle table
// request on the tick after the table header arrived).
#include <vector>

#include "link/Hid.h"
#include "sim/SimDevice.h"
#include "swc/Swc.h"

namespace swc::bench {

struct ReadTrips {
    int connect = 0, image = 0, table = 0, adc = 0;
};

inline ReadTrips CountReadTrips(const std::vector<SimFrame>& requests) {
    ReadTrips trips;
    for (const SimFrame& f : requests) {
        if (f.command != ReadConfig || f.payload.empty())
            ++trips.connect;
        else if (f.payload[0] == TSwc::SubNvm)
            ++trips.image;
        else if (f.payload[0] == TSwc::SubVeh)
            ++trips.table;  // the header and every part
        else
            ++trips.adc;
    }
    return trips;
}

inline double ReadFloorMs(const ReadTrips& t) {
    const double connect = 2.0 * t.connect;
    const double headerIn = 100.0 + 2.0 * (t.image + 1);
    const double nextTick = 100.0 * (static_cast<int>(headerIn / 100.0) + 1);
    return connect + nextTick + 2.0 * (t.table - 1 + t.adc);
}

}  // namespace swc::bench
