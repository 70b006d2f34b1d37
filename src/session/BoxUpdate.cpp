// The software update, with the buttons kept on disk first.
#include "session/BoxUpdate.h"

#include "flash/Flash.h"
#include "flash/UpdateCommand.h"
#include "session/BoxContext.h"

namespace swc {

void BoxUpdate::Update(const std::string& path, bool keepConfig, Progress progress,
                       std::function<void(BoxUpdateResult)> done, const std::vector<UpdateConsent>& given) {
    BoxContext& p = ctx_;
    if (steps_.refuse()) {
        ctx_.Finish([done = std::move(done)] { done(BoxUpdateResult::Refused); });
        return;
    }
    UpdateCommand& update = p.session.Update();
    TFlash& flash = p.session.Flash();
    ctx_.backupError.clear();
    kept_.clear();
    // The buttons go to a file once the update file has passed its checks, so a file that
    // cannot be used leaves none behind.
    update.given = given;
    update.OnCodeSequenceStart = [this, keepConfig] {
        // Another product's records are not this tool's to keep.
        if (!keepConfig || ctx_.info.mode == BoxMode::OtherProduct) return true;
        const bool go = ctx_.keeper.BeforeUpdate();
        kept_ = ctx_.keeper.KeptPath();
        if (!go) ctx_.backupError = ctx_.keeper.KeepError();
        return go;
    };
    steps_.start(path, std::move(progress));
    update.given.clear();
    if (!update.Running()) {
        p.window.progress = nullptr;
        const BoxUpdateResult result = update.ConsentRefused()    ? BoxUpdateResult::NeedsConsent
                                       : ctx_.backupError.empty() ? BoxUpdateResult::Refused
                                                                  : BoxUpdateResult::NotKept;
        ctx_.Finish([done = std::move(done), result] { done(result); });
        return;
    }
    // The command's own handler closes the link and tells the outcome; this one keeps it.
    outcome_.reset();
    done_ = std::move(done);
    ctx_.Start(Underway::Kind::Update);
    steps_.guard();
    flash.ReportHandler = [this, inner = flash.ReportHandler](std::uint32_t total, std::uint32_t position,
                                                              std::int32_t status) {
        if (status != FlashStatusProgress) outcome_ = status;
        inner(total, position, status);
        if (status != FlashStatusProgress) {
            // Settle after the command has finished with the link.
            ctx_.runtime.Post([this, weak = std::weak_ptr<bool>(ctx_.alive)] {
                if (!weak.expired()) ctx_.Settle();
            });
        }
    };
}

void BoxUpdate::Settle() {
    BoxContext& p = ctx_;
    if (!(outcome_ || ctx_.underway.timedOut || (ctx_.lost && !p.session.Update().Running()))) return;
    ctx_.StopGuard();
    const BoxUpdateResult result =
        outcome_ == FlashStatusDone ? BoxUpdateResult::Done : BoxUpdateResult::Failed;
    p.session.Flash().ReportHandler = nullptr;
    p.window.progress = nullptr;
    // After the update the box starts afresh: a new Connect finds it.
    ctx_.identified = false;
    steps_.ended();
    auto done = std::move(done_);
    done_ = nullptr;
    ctx_.End();
    ctx_.Finish([done = std::move(done), result] { done(result); });
}

UpdateCheck BoxUpdate::Check(const std::string& path) {
    BoxContext& p = ctx_;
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

void BoxUpdate::Abandon() {
    if (ctx_.underway.kind != Underway::Kind::Update) return;
    ctx_.session.Flash().ReportHandler = nullptr;
    ctx_.window.progress = nullptr;
    done_ = nullptr;
}

}  // namespace swc
