#pragma once
// TSwc against the in-process virtual interface: a ManualRuntime, scripted boxes, a
// recording page, and the link's replies routed to DataIn as the main window does.
#include <memory>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/ManualRuntime.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "link/Hid.h"
#include "sim/SimDevice.h"
#include "support/Fakes.h"
#include "swc/FakeSwcView.h"
#include "swc/Swc.h"

namespace swc::test {

// A document with the given buttons (text, mask, default feature) and the shipped
// head units' shape; for databases the shipped one cannot express.
std::string ConfigDocument(const std::vector<TVehicleButton>& buttons,
                           const std::vector<THeadunit>& headunits);

class SwcRig {
public:
    explicit SwcRig(const TConfig* config = nullptr);
    ~SwcRig();

    // Runs StartRead and the whole sequence; false when it did not reach Done.
    bool Read();
    // The ReadConfig requests sent since the last ClearTraffic, as payload bytes.
    std::vector<std::vector<std::uint8_t>> ConfigRequests() const;
    std::vector<std::string> BoxTexts() const { return dialogs.Texts(); }

    ManualRuntime runtime;
    MemoryAppLog log;
    ScriptedDialogs dialogs;
    std::shared_ptr<SimDevice> simDevice = std::make_shared<SimDevice>();
    SimDevice& sim = *simDevice;
    std::unique_ptr<THID> link;
    std::unique_ptr<TFlash> flash;
    std::unique_ptr<TFlashNvm> nvm;
    FakeSwcView view;
    std::unique_ptr<TSwc> swc;
};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values);

}  // namespace swc::test
