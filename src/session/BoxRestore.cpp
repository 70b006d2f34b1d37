// The buttons kept across an update, offered back.
#include "session/BoxContext.h"
#include "session/BoxOps.h"
#include "session/BoxWrites.h"
#include "swc/Swc.h"

namespace swc {

FileCheck BoxOps::RestoreCheck() {
    if (!restoreOffered_ || !kept_ || !CanConfigure() || !Connected()) return {};
    return writes_->Check(kept_->data, true);
}

void BoxOps::RestoreKept(std::function<void(BoxSaveResult)> done) {
    if (!restoreOffered_ || !kept_) {
        Finish([done = std::move(done)] { done(BoxSaveResult::Refused); });
        return;
    }
    restoreOffered_ = false;
    const cfgfile::KeptConfig kept = *kept_;
    // This box stored it, so it can store it again: exactly, whatever the page can show.
    writes_->Write(
        [&] {
            const cfgfile::WriteStart started = ctx_->transfer.Write(kept.data, true, {});
            ctx_->RowsChanged();
            return started;
        },
        [this, done = std::move(done)](BoxSaveResult result) {
            // The window's rule: the kept file is retired once the box holds it (as read
            // back), and stays under its own name otherwise, to be offered again.
            const TSwc& swc = ctx_->swc();
            const bool holds =
                !ctx_->lost && swc.ReadState() == TSwc::Done &&
                cfgfile::CheckKept(ctx_->transfer.BackupFolder(), swc).verdict == cfgfile::KeptVerdict::Holds;
            if (holds)
                kept_.reset();
            else
                restoreOffered_ = true;
            done(result);
        });
}

bool BoxOps::IsKept(const std::filesystem::path& path) const {
    if (path.empty() || !restoreOffered_ || !kept_) return false;
    std::error_code ec;
    return std::filesystem::equivalent(path, kept_->path, ec);
}

void BoxOps::DeclineKept() {
    if (!kept_) return;
    // Declined: the file stays as an ordinary backup and is not offered again.
    cfgfile::RetireKept(kept_->path);
    kept_.reset();
    restoreOffered_ = false;
}

}  // namespace swc
