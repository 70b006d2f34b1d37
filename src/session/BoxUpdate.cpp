// The software update, with the buttons kept on disk first.
#include "flash/Flash.h"
#include "flash/UpdateCommand.h"
#include "session/BoxContext.h"
#include "session/BoxOps.h"
#include "session/BoxOpsRole.h"

namespace swc {

void BoxOps::Update(const std::string& path, bool keepConfig,
                    std::function<void(std::uint32_t, std::uint32_t)> progress,
                    std::function<void(BoxUpdateResult)> done, const std::vector<UpdateConsent>& given) {
    BoxContext& p = *ctx_;
    if (role_->RefuseUpdate(*this)) {
        Finish([done = std::move(done)] { done(BoxUpdateResult::Refused); });
        return;
    }
    UpdateCommand& update = p.session.Update();
    TFlash& flash = p.session.Flash();
    ctx_->backupError.clear();
    keptForUpdate_.clear();
    // The buttons go to a file once the update file has passed its checks, so a file that
    // cannot be used leaves none behind.
    update.given = given;
    update.OnCodeSequenceStart = [this, keepConfig] {
        // Another product's records are not this tool's to keep.
        if (!keepConfig || ctx_->info.mode == BoxMode::OtherProduct) return true;
        const bool go = ctx_->keeper.BeforeUpdate();
        keptForUpdate_ = ctx_->keeper.KeptPath();
        if (!go) ctx_->backupError = ctx_->keeper.KeepError();
        return go;
    };
    role_->StartUpdate(*this, path, std::move(progress));
    update.given.clear();
    if (!update.Running()) {
        p.window.progress = nullptr;
        const BoxUpdateResult result = update.ConsentRefused()     ? BoxUpdateResult::NeedsConsent
                                       : ctx_->backupError.empty() ? BoxUpdateResult::Refused
                                                                   : BoxUpdateResult::NotKept;
        Finish([done = std::move(done), result] { done(result); });
        return;
    }
    // The command's own handler closes the link and tells the outcome; this one keeps it.
    updateOutcome_.reset();
    updateDone_ = std::move(done);
    role_->GuardUpdate(*this);
    flash.ReportHandler = [this, inner = flash.ReportHandler](std::uint32_t total, std::uint32_t position,
                                                              std::int32_t status) {
        if (status != FlashStatusProgress) updateOutcome_ = status;
        inner(total, position, status);
        if (status != FlashStatusProgress) {
            // Settle after the command has finished with the link.
            ctx_->runtime.Post([this, weak = std::weak_ptr<bool>(ctx_->alive)] {
                if (!weak.expired()) Settle();
            });
        }
    };
}

void BoxOps::SettleUpdate() {
    BoxContext& p = *ctx_;
    if (!(updateOutcome_ || timedOut_ || (ctx_->lost && !p.session.Update().Running()))) return;
    StopGuard();
    const BoxUpdateResult result =
        updateOutcome_ == FlashStatusDone ? BoxUpdateResult::Done : BoxUpdateResult::Failed;
    p.session.Flash().ReportHandler = nullptr;
    p.window.progress = nullptr;
    // After the update the box starts afresh: a new Connect finds it.
    ctx_->identified = false;
    role_->UpdateEnded(*this);
    auto done = std::move(updateDone_);
    updateDone_ = nullptr;
    Finish([done = std::move(done), result] { done(result); });
}

std::string BoxOps::CheckUpdateFile(const std::string& path) { return CheckUpdate(path).error; }

BoxOps::UpdateCheck BoxOps::CheckUpdate(const std::string& path) {
    BoxContext& p = *ctx_;
    // The loader's own box (a CRC failure) comes first, then why and what to do.
    p.dialogs.Begin(true);
    UpdateCommand& update = p.session.Update();
    const UpdateCommand::FileCheck check = update.Check(path);
    UpdateCheck result;
    result.error =
        !check.loaded && !p.dialogs.last.empty() ? p.dialogs.last + ". " + check.refusal : check.refusal;
    result.consents = check.consents;
    for (const UpdateConsent consent : check.consents) result.questions.push_back(update.Question(consent));
    return result;
}

}  // namespace swc
