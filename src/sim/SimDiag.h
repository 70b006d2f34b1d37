#pragma once
// Virtual interface: ReadDiagnostics, ReadJ1850, AssertSignal and StartApp.
// See SimDevice.h for how handlers, state, faults and options plug in.
#include "sim/SimOption.h"

namespace swc {

class SimDevice;

// This area's state; SimDevice owns one.
struct SimDiagState {};

// Adds this area's command handlers; called by SimDevice's constructor.
void RegisterDiagCommands(SimDevice& dev);

// This area's swc-emulator options.
SimOptionTable DiagSimOptions();

}  // namespace swc
