#include "diag/Diags.h"

namespace swc {

TDiags::TDiags(THID& link, Runtime& runtime, AppLog& log) : link_(link), runtime_(runtime), log_(log) {}
TDiags::~TDiags() = default;
void TDiags::DataIn(const std::uint8_t*, std::int32_t) {}
void TDiags::StartPolling() {}
void TDiags::StopPolling() {}

}  // namespace swc
