// The two ways the shared operations stand to their session.
#include "session/BoxOpsRole.h"

#include "flash/UpdateCommand.h"
#include "session/BoxContext.h"

namespace swc {

// A session of the operations' own, on the views of BoxContext.
class BoxOps::OwnSession final : public BoxOps::Role {
public:
    void Subscribe(BoxOps& box) override { box.Routing(); }
    void Identify(BoxOps& box) override { box.ctx_->session.IdentifyInterface(); }
    void WriteNotConfirmed(BoxOps& box) override { box.Message(kNotConfirmedMessage); }
    bool RefuseUpdate(BoxOps& box) override {
        if (box.UpdateAllowed() && !box.Busy()) return false;
        box.Message(kNotConfigurableMessage);
        return true;
    }
    void StartUpdate(BoxOps& box, const std::string& path, Progress progress) override {
        BoxContext& p = *box.ctx_;
        p.dialogs.Begin(false);
        p.dialogs.openPath = path;
        p.window.progress = std::move(progress);
        p.session.Update().Run();
    }
    void GuardUpdate(BoxOps& box) override {
        box.ctx_->Guard(box.ctx_->limits.updateMs, [&box] { box.Settle(); });
    }
    // The link is closed: a new Connect finds the box afresh.
    void UpdateEnded(BoxOps& box) override { box.Close(); }
};

// The window's session, on the window's views.
class BoxOps::WindowSession final : public BoxOps::Role {
public:
    void Subscribe(BoxOps& box) override { box.Following(); }
    // The window's session has identified the box itself.
    void Identify(BoxOps&) override {}
    // The window's write dialog shows this outcome itself.
    void WriteNotConfirmed(BoxOps&) override {}
    // The window's button is there only while its session has armed it, which it checks.
    bool RefuseUpdate(BoxOps&) override { return false; }
    // The window's bar shows the progress; without a path its chooser asks for the file.
    void StartUpdate(BoxOps& box, const std::string& path, Progress) override {
        box.ctx_->session.UpdateInterfaceSoftwareBtnClick(path);
    }
    // The window's update is bounded by the link's timeout and shows its own outcome.
    void GuardUpdate(BoxOps&) override {}
    // The window's session closes the link and searches again itself.
    void UpdateEnded(BoxOps&) override {}
};

std::unique_ptr<BoxOps::Role> BoxOps::Role::OwnSession() { return std::make_unique<BoxOps::OwnSession>(); }

std::unique_ptr<BoxOps::Role> BoxOps::Role::WindowSession() {
    return std::make_unique<BoxOps::WindowSession>();
}

}  // namespace swc
