#pragma once
// TSwc against the in-process virtual interface: the real Session on a ManualRuntime, with
// scripted boxes, a recording window and page. The rig opens the link itself; the
// supervisor's handlers stay out, so a test sees the subsystems' own reactions.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/Config.h"
#include "core/ManualRuntime.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "flash/UpdateCommand.h"
#include "link/Hid.h"
#include "session/Session.h"
#include "sim/SimDevice.h"
#include "support/FakeMainView.h"
#include "support/FakeSwcView.h"
#include "support/Fakes.h"
#include "swc/Swc.h"

namespace swc::test {

// A document with the given buttons (text, mask, default feature) and the shipped
// head units' shape; for databases the shipped one cannot express.
std::string ConfigDocument(const std::vector<TVehicleButton>& buttons,
                           const std::vector<THeadunit>& headunits);

// The update dialog: while shown it runs the box and the timers, as the modal loop does,
// and it closes once the outcome has come (or gives up after closeWithinMs).
class FakeUpdateDialog : public UpdateDialogPort {
public:
    explicit FakeUpdateDialog(ManualRuntime& runtime) : runtime_(runtime) {}
    void ShowModal() override;
    void ShowResult(bool succeeded) override;
    void ShowNotVerified() override { ++notVerified; }

    // Runs once the dialog is up, before the write has had a reply (faults mid-write).
    std::function<void()> onShown;
    std::int64_t closeWithinMs = 30000;  // 0: closes at once, before anything has run
    int shows = 0;
    bool modal = false;
    std::vector<bool> results;
    int notVerified = 0;
    std::vector<bool> resultWhileModal;
    bool closedWithoutResult = false;

private:
    ManualRuntime& runtime_;
};

// The session's current TSwc (an option can replace it).
struct SwcRef {
    Session* session;
    TSwc* operator->() const { return session->Swc(); }
    TSwc& operator*() const { return *session->Swc(); }
};

class SwcRig {
public:
    explicit SwcRig(const TConfig* config = nullptr);
    ~SwcRig();

    // Runs StartRead and the whole sequence; false when it did not reach Done.
    bool Read();
    // Runs the link's connect sequence (the box's identification sets how much data a
    // ProgramFlash block may carry); false when the link did not become ready.
    bool Connect();
    // What the window does when the link times out or the box goes.
    void LinkLost();
    // Plugs the box back in and opens it again after an unplug.
    bool Reconnect();
    // The user picks the head unit's feature with this text in a row (none: no entry).
    void Pick(int row, const std::string& feature);
    // "Save to interface", with the box's traffic recorded from here.
    void ClickSave();
    // The ReadConfig requests sent since the last ClearTraffic, as payload bytes.
    std::vector<std::vector<std::uint8_t>> ConfigRequests() const;
    std::vector<std::string> BoxTexts() const { return dialogs.Texts(); }

    ManualRuntime runtime;
    ScriptedDialogs dialogs;
    std::shared_ptr<SimDevice> simDevice = std::make_shared<SimDevice>();
    SimDevice& sim = *simDevice;
    FakeMainView window;
    // The log list; every debug category is on unless a test says otherwise.
    MemoryAppLog& log = window.log;
    FakeSwcView view;
    FakeUpdateDialog updateDialog{runtime};
    std::unique_ptr<Session> session;
    THID* link = nullptr;
    TFlash* flash = nullptr;
    TFlashNvm* nvm = nullptr;
    // A timeout or a lost box reaches the update command's LinkLost, as in the session.
    UpdateCommand* updateCommand = nullptr;
    SwcRef swc{nullptr};
    bool linkReady = false;
};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values);

}  // namespace swc::test
