#pragma once
// TJ1850: polls, logs, filters and saves J1850 bus frames.
#include <cstdint>

#include "core/Dialogs.h"
#include "core/Runtime.h"

namespace swc {

class THID;

class TJ1850 {
public:
    TJ1850(THID& link, Runtime& runtime, Dialogs& dialogs);
    ~TJ1850();
    void DataIn(const std::uint8_t* data, std::int32_t length);
    void StartPolling();
    void StopPolling();

private:
    THID& link_;
    Runtime& runtime_;
    Dialogs& dialogs_;
};

}  // namespace swc
