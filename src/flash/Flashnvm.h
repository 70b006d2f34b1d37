#pragma once
// TFlashNvm: the record log of the box's data flash (read, write, count).
#include "core/AppLog.h"

namespace swc {

class TFlash;

class TFlashNvm {
public:
    TFlashNvm(TFlash& flash, AppLog& log);
    ~TFlashNvm();

private:
    TFlash& flash_;
    AppLog& log_;
};

}  // namespace swc
