#include "sim/SimFlash.h"

#include "sim/SimDevice.h"

namespace swc {

void RegisterFlashCommands(SimDevice& /*dev*/) {}

SimOptionTable FlashSimOptions() { return {}; }

}  // namespace swc
