#include "diag/DiagPlotLayout.h"

namespace swc {

namespace {

// The Okabe-Ito colours, the usual choice for lines colour-blind readers must tell apart.
constexpr DiagSeries kAnalogues[] = {
    {"an1_v", "AN1", "#0072B2"},
    {"an2_v", "AN2", "#E69F00"},
    {"an3_v", "AN3", "#009E73"},
    {"an4_v", "AN4", "#CC79A7"},
};
constexpr DiagSeries kSupply[] = {
    {"ign_v", "IgnSense", "#D55E00"},
    {"an5_v", "AN5", "#56B4E9"},
    {"pullup_v", "Pullup Voltage", "#F0E442"},
};
constexpr DiagSeries kBus[] = {
    {"can_msgs_sec", "CAN Msgs/sec", "#0072B2", 0},
    {"speed", "Speed", "#E69F00", 1},
};

constexpr DiagPlot kPlots[] = {
    {"Analogue inputs", "V", "", kAnalogues},
    {"Supply", "V", "", kSupply},
    {"CAN and speed", "msgs/s", "speed", kBus},
};

}  // namespace

std::span<const DiagPlot> DiagPlotLayout() { return kPlots; }

}  // namespace swc
