#include "sim/SimDiag.h"

#include "sim/SimDevice.h"

namespace swc {

void RegisterDiagCommands(SimDevice& /*dev*/) {}

SimOptionTable DiagSimOptions() { return {}; }

}  // namespace swc
