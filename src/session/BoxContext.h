#pragma once
// What the parts of BoxOps share: the session and the window's views as plain data
// (HeadlessViews.h), the file transfer and the keeper of an update, the box as known, and
// how a message or a completion reaches the front end. Only BoxOps's own sources include this.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cfgfile/ConfigTransfer.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "link/HidTransport.h"
#include "session/BoxTypes.h"
#include "session/HeadlessViews.h"
#include "session/Session.h"

namespace swc {

inline constexpr const char* kNotConfirmedMessage =
    "The write failed, or the interface does not read back what was written.";
inline constexpr const char* kNotConfigurableMessage =
    "The interface must run its bootloader with a valid application for this.";

// The operation under way (one at a time: it waits for its callback) and what is known of
// how it must end. Each part sets it when its operation starts and clears it when it ends.
struct Underway {
    enum class Kind { None, Connect, Read, Write, Update };
    Kind kind = Kind::None;
    // Read: the read the identification of a connect started; its end ends the connect.
    bool ofConnect = false;
    // Connect: the connect sequence or the identification failed, or ran out of time.
    bool failed = false;
    bool timedOut = false;  // it ran out of time
    bool going = false;     // the box is going: what ends now ends as lost
};

class BoxContext {
public:
    using Messages = BoxHooks::Messages;
    using Lines = BoxHooks::Lines;

    // A session of its own, shown on the views below.
    BoxContext(BoxHooks& box, Runtime& runtime, Messages messages, Lines log,
               std::unique_ptr<HidBackend> backend, std::filesystem::path backupFolder,
               const std::vector<std::string>& args, const std::string& unlockCode)
        : runtime(runtime),
          messages(std::move(messages)),
          log(std::move(log)),
          window(this->log),
          dialogs([this](const std::string& text, MsgKind kind) { Message(text, kind); }),
          owned(std::make_unique<Session>(runtime, dialogs, std::move(backend))),
          session(*owned),
          transfer([this] { return session.Swc(); }, session.Link(), runtime, GetConfig(),
                   std::move(backupFolder)),
          box_(box) {
        session.Attach(window, page, nullptr);
        // The database loads here, its trouble told through the session.
        session.Start(args, unlockCode);
        session.Diags().SetView(&readings);
        AskThrough(box);
    }
    // The window's session, on the window's views.
    BoxContext(BoxHooks& box, Session& borrowed, Messages messages, std::filesystem::path backupFolder)
        : runtime(borrowed.runtime()),
          messages(std::move(messages)),
          window(log),
          dialogs([this](const std::string& text, MsgKind kind) { Message(text, kind); }),
          session(borrowed),
          transfer([this] { return session.Swc(); }, session.Link(), runtime, GetConfig(),
                   std::move(backupFolder)),
          box_(box) {
        // The rows are read off a copy of what the window's page is told, and the readings
        // the window's "Diags" page shows are recorded here too.
        session.CopySwcPage(&page);
        session.Diags().SetRecorder(&readings);
        AskThrough(box);
    }
    // A failed backup goes to the front end's rule, read when it fails.
    void AskThrough(BoxHooks& box) {
        transfer.goWithoutBackup = [&box](const cfgfile::BackupFailure& failure) {
            return box.AskWithoutBackup && box.AskWithoutBackup(failure);
        };
    }

    TSwc& swc() { return *session.Swc(); }
    const TSwc& swc() const { return *session.Swc(); }
    void Message(const std::string& text, MsgKind kind = MsgKind::Warning) {
        if (messages) messages(text, kind);
    }
    // Completions run from the loop, never inside the step that caused them.
    void Finish(std::function<void()> call) {
        runtime.Post([weak = std::weak_ptr<bool>(pending), call = std::move(call)] {
            if (!weak.expired()) call();
        });
    }
    bool Connected() const { return session.Link().IsOpen() && identified && !lost; }
    bool CanConfigure() const {
        return info.mode == BoxMode::Bootloader && info.configRead && info.notUsable.empty();
    }
    // Another operation waits for its callback.
    bool Busy() const { return underway.kind != Underway::Kind::None; }
    // Starts the operation of kind; End clears it.
    void Start(Underway::Kind kind) { underway = Underway{.kind = kind}; }
    void End() { underway = Underway{}; }
    // Why a save (or a change of head unit) cannot be made now.
    SaveBlock SaveBlocked() const;
    std::string WhyNotConfigurable() const;
    // Bounds the operation under way; when it runs out, onExpired ends it.
    void Guard(int limitMs, std::function<void()> onExpired);
    void StopGuard();
    // Completes what the last event finished, whichever operation it was.
    void Settle() { settle(); }
    // The front end's hooks, as they stand when told.
    void RowsChanged() {
        if (box_.OnRowsChanged) box_.OnRowsChanged();
    }
    void TellLost(bool timeout) {
        if (box_.OnLost) box_.OnLost(timeout);
    }
    void RestoreOffer() {
        if (box_.OnRestoreOffer) box_.OnRestoreOffer();
    }

    Runtime& runtime;
    Messages messages;
    Lines log;  // the status lines; the window's session shows its own
    headless::Window window;
    headless::MessageDialogs dialogs;
    headless::Page page;
    headless::Readings readings;
    // After the views: it goes before the views it was given.
    std::unique_ptr<Session> owned;
    Session& session;
    cfgfile::ConfigTransfer transfer;
    cfgfile::UpdateConfigKeeper keeper{transfer, session.runtime()};

    // The box as known since the last Connect.
    BoxInfo info;
    bool identified = false;
    bool lost = false;
    BoxLimits limits;
    std::string backupError;  // why the last write ended as NoBackup or the last update as NotKept
    std::function<void()> settle;
    std::unique_ptr<Timer> guard;
    Underway underway;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Completions queued for the callers; Abandon drops them.
    std::shared_ptr<bool> pending = std::make_shared<bool>(true);

private:
    BoxHooks& box_;  // the front end's hooks and rules
};

}  // namespace swc
