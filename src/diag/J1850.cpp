#include "diag/J1850.h"

namespace swc {

TJ1850::TJ1850(THID& link, Runtime& runtime, Dialogs& dialogs) : link_(link), runtime_(runtime), dialogs_(dialogs) {}
TJ1850::~TJ1850() = default;
void TJ1850::DataIn(const std::uint8_t*, std::int32_t) {}
void TJ1850::StartPolling() {}
void TJ1850::StopPolling() {}

}  // namespace swc
