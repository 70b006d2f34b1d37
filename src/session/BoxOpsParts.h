#pragma once
// What the shared operations are made of: the session and the window's views as plain
// data (HeadlessViews.h), the file transfer and the keeper of an update. Only BoxOps's own
// sources include this.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cfgfile/ConfigTransfer.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "link/HidTransport.h"
#include "session/BoxOps.h"
#include "session/HeadlessViews.h"
#include "session/Session.h"

namespace swc {

inline constexpr const char* kNotConfirmedMessage =
    "The write failed, or the interface does not read back what was written.";
inline constexpr const char* kNotConfigurableMessage =
    "The interface must run its bootloader with a valid application for this.";

class BoxOps::Parts {
public:
    // A session of its own, shown on the views below.
    Parts(BoxOps& box, std::unique_ptr<HidBackend> backend, std::filesystem::path backupFolder,
          const std::vector<std::string>& args, const std::string& unlockCode)
        : window(box.log_),
          dialogs([&box](const std::string& text, MsgKind kind) { box.Message(text, kind); }),
          owned(std::make_unique<Session>(box.runtime_, dialogs, std::move(backend))),
          session(*owned),
          transfer([this] { return session.Swc(); }, session.Link(), box.runtime_, GetConfig(),
                   std::move(backupFolder)) {
        session.Attach(window, page, nullptr);
        // The database loads here, its trouble told through the session.
        session.Start(args, unlockCode);
        session.Diags().SetView(&readings);
        AskThrough(box);
    }
    // The window's session, on the window's views.
    Parts(BoxOps& box, Session& borrowed, std::filesystem::path backupFolder)
        : window(box.log_),
          dialogs([&box](const std::string& text, MsgKind kind) { box.Message(text, kind); }),
          session(borrowed),
          transfer([this] { return session.Swc(); }, session.Link(), box.runtime_, GetConfig(),
                   std::move(backupFolder)) {
        AskThrough(box);
    }
    // A failed backup goes to the front end's rule, read when it fails.
    void AskThrough(BoxOps& box) {
        transfer.goWithoutBackup = [&box](const cfgfile::BackupFailure& failure) {
            return box.AskWithoutBackup && box.AskWithoutBackup(failure);
        };
    }

    TSwc& swc() { return *session.Swc(); }

    headless::Window window;
    headless::MessageDialogs dialogs;
    headless::Page page;
    headless::Readings readings;
    std::function<void(const TJ1850Frame&)> onFrame;
    // The monitor keeps its log for a view: frames are told without taking them out of it.
    bool keepFrames = false;
    std::int64_t framesTold = 0;  // the log's Appended() when frames were last told
    // After the views: it goes before the views it was given.
    std::unique_ptr<Session> owned;
    Session& session;
    cfgfile::ConfigTransfer transfer;
    cfgfile::UpdateConfigKeeper keeper{transfer, session.runtime()};
};

}  // namespace swc
