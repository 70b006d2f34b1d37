#include "flash/Flashnvm.h"

namespace swc {

TFlashNvm::TFlashNvm(TFlash& flash, AppLog& log) : flash_(flash), log_(log) {}
TFlashNvm::~TFlashNvm() = default;

}  // namespace swc
