#pragma once
// Virtual interface: the bootloader's flash commands (EnableFlash, SetBlockSize, EraseFlash, ProgramFlash)
// and the CrcCheck verdict. See SimDevice.h for how handlers, state, faults and options plug in.
#include "sim/SimOption.h"

namespace swc {

class SimDevice;

// This area's state; SimDevice owns one.
struct SimFlashState {};

// Adds this area's command handlers; called by SimDevice's constructor.
void RegisterFlashCommands(SimDevice& dev);

// This area's swc-emulator options.
SimOptionTable FlashSimOptions();

}  // namespace swc
