#pragma once
// The window's box operations on a box model, wired as the window wires them: the real
// Session with its supervisor (search, identification, losses), fake views, scripted
// message boxes, the shared operations over the session and DialogFront asking. A new
// rig on the same box and backup folder is another run of the program.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cfgfile/ConfigTransfer.h"
#include "core/ManualRuntime.h"
#include "session/BoxOps.h"
#include "session/DialogFront.h"
#include "session/Session.h"
#include "sim/SimBackend.h"
#include "support/BoxClock.h"
#include "support/FakeMainView.h"
#include "support/FakeSwcView.h"
#include "support/Fakes.h"
#include "support/SessionDriving.h"
#include "support/SwcRig.h"

namespace swc::test {

class WindowRig {
public:
    // makeDialog: the write dialog the window shows, instead of the fake one.
    using MakeDialog = std::function<std::unique_ptr<UpdateDialogPort>(ManualRuntime&)>;
    WindowRig(std::shared_ptr<SimDevice> device, const std::filesystem::path& backups,
              const MakeDialog& makeDialog = {})
        : simDevice(std::move(device)),
          ownDialog(makeDialog ? makeDialog(runtime) : nullptr),
          session(runtime, dialogs, std::make_unique<SimBackend>(simDevice)),
          ops(session, backups,
              [this](const std::string& text, MsgKind kind) {
                  dialogs.ShowMessage(text, kind, MsgButtons::Ok);
              }),
          front(ops, dialogs) {
        session.OnSwcCreated = [this](TSwc& swc) { swc.OnReadDone = [this] { ++reads; }; };
        session.Attach(window, view, ownDialog ? ownDialog.get() : &updateDialog);
        session.Start({}, "");
        HoldClockForBox(runtime, session.Link(), *simDevice);
        front.OnWritten = [this](BoxSaveResult result) { written = result; };
        front.OnUpdated = [this](BoxUpdateResult result) { updated = result; };
    }
    ~WindowRig() {
        session.Detach();
        session.Link().CloseDevice();
    }

    bool Drive(const std::function<bool()>& done, int virtualMs = 60000) {
        return DriveSessionUntil(runtime, session, done, virtualMs);
    }
    // The window opens: the session finds the box, identifies and reads it.
    bool Start() {
        session.FormShow();
        return Drive([this] { return reads > 0; });
    }
    // "Reload from interface".
    bool Read() {
        const int before = reads;
        view.handlers.reloadConfig();
        return Drive([&] { return reads > before; });
    }
    TSwc& Swc() { return *session.Swc(); }

    // A write the window asks for: how it ended, once it has (none: the window did not ask
    // the operations for one, a question answered No).
    std::optional<BoxSaveResult> Write(const std::function<void()>& ask) {
        written.reset();
        ask();
        Drive([this] { return written.has_value() || (!ops.Busy() && runtime.PendingPosts() == 0); }, 120000);
        return written;
    }
    // "Update" with the file the chooser gives; how it ended.
    std::optional<BoxUpdateResult> Update(const std::string& file) {
        updated.reset();
        dialogs.files.push_back(file);
        front.Update();
        Drive([this] { return updated.has_value(); }, 600000);
        return updated;
    }

    ManualRuntime runtime;
    ScriptedDialogs dialogs;
    std::shared_ptr<SimDevice> simDevice;
    SimDevice& sim = *simDevice;
    FakeMainView window;
    FakeSwcView view;
    FakeUpdateDialog updateDialog{runtime};
    std::unique_ptr<UpdateDialogPort> ownDialog;  // before the session, which shows it
    Session session;
    BoxOps ops;
    DialogFront front;
    int reads = 0;
    std::optional<BoxSaveResult> written;
    std::optional<BoxUpdateResult> updated;
};

}  // namespace swc::test
