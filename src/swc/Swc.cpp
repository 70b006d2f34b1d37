#include "swc/Swc.h"

namespace swc {

TSwc::TSwc(THID& link, TFlashNvm& nvm, Runtime& runtime, AppLog& log, Dialogs& dialogs, SwcView& view)
    : link_(link), nvm_(nvm), runtime_(runtime), log_(log), dialogs_(dialogs), view_(view) {}
TSwc::~TSwc() = default;
void TSwc::DataIn(DataType, const std::uint8_t*, std::uint8_t, std::int32_t) {}
void TSwc::StartRead() {}
void TSwc::Detach() {}
void TSwc::ClearPage() {}

}  // namespace swc
