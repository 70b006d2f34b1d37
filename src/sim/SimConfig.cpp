#include "sim/SimConfig.h"

#include "sim/SimDevice.h"

namespace swc {

void RegisterSwcCommands(SimDevice& /*dev*/) {}

SimOptionTable SwcSimOptions() { return {}; }

}  // namespace swc
