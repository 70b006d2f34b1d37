#pragma once
// Virtual interface: the bootloader's ReadConfig sub-commands 1 (data-flash dump or image), 2 (vehicle table)
// and 3 (analogue readings). See SimDevice.h for how handlers, state, faults and options plug in.
#include "sim/SimOption.h"

namespace swc {

class SimDevice;

// This area's state; SimDevice owns one.
struct SimSwcState {};

// Adds this area's command handlers; called by SimDevice's constructor.
void RegisterSwcCommands(SimDevice& dev);

// This area's swc-emulator options.
SimOptionTable SwcSimOptions();

}  // namespace swc
