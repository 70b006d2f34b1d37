#include "flash/Flash.h"

namespace swc {

TFlash::TFlash(THID& link, Runtime& runtime, AppLog& log) : link_(link), runtime_(runtime), log_(log) {}
TFlash::~TFlash() = default;
void TFlash::ReplyIn(const ReceivedData&) {}

}  // namespace swc
