#pragma once
// TSwc: reads the box's configuration, identifies vehicle and head unit, lays out
// the button rows of the "SWC" page, saves and resets.
#include <cstdint>

#include "core/AppLog.h"
#include "core/Dialogs.h"
#include "core/Runtime.h"
#include "link/Hid.h"

namespace swc {

class TFlashNvm;

// What TSwc needs from its page (implemented by the Qt page, faked in tests).
class SwcView {
public:
    virtual ~SwcView() = default;
    // The main window's ShowSwcPage.
    virtual void ShowSwcPage(bool show) = 0;
};

class TSwc {
public:
    TSwc(THID& link, TFlashNvm& nvm, Runtime& runtime, AppLog& log, Dialogs& dialogs, SwcView& view);
    ~TSwc();
    void DataIn(DataType type, const std::uint8_t* data, std::uint8_t command, std::int32_t length);
    void StartRead();
    void Detach();
    void ClearPage();

private:
    THID& link_;
    TFlashNvm& nvm_;
    Runtime& runtime_;
    AppLog& log_;
    Dialogs& dialogs_;
    SwcView& view_;
};

}  // namespace swc
