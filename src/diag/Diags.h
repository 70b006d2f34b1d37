#pragma once
// TDiags: polls the box's live readings while the "Diags" page is shown.
#include <cstdint>

#include "core/AppLog.h"
#include "core/Runtime.h"

namespace swc {

class THID;

class TDiags {
public:
    TDiags(THID& link, Runtime& runtime, AppLog& log);
    ~TDiags();
    void DataIn(const std::uint8_t* data, std::int32_t length);
    void StartPolling();
    void StopPolling();

private:
    THID& link_;
    Runtime& runtime_;
    AppLog& log_;
};

}  // namespace swc
