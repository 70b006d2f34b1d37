// The buttons kept across an update, offered back.
#include "session/BoxRestore.h"

#include "session/BoxContext.h"
#include "session/BoxWrites.h"
#include "swc/Swc.h"

namespace swc {

FileCheck BoxRestore::Check() {
    if (!offered_ || !kept_ || !ctx_.CanConfigure() || !ctx_.Connected()) return {};
    return writes_.Check(kept_->data, true);
}

void BoxRestore::RestoreKept(std::function<void(BoxSaveResult)> done) {
    if (!offered_ || !kept_) {
        ctx_.Finish([done = std::move(done)] { done(BoxSaveResult::Refused); });
        return;
    }
    offered_ = false;
    const cfgfile::KeptConfig kept = *kept_;
    // This box stored it, so it can store it again: exactly, whatever the page can show.
    writes_.Write(
        [&] {
            const cfgfile::WriteStart started = ctx_.transfer.Write(kept.data, true, {});
            ctx_.RowsChanged();
            return started;
        },
        [this, done = std::move(done)](BoxSaveResult result) {
            // The window's rule: the kept file is retired once the box holds it (as read
            // back), and stays under its own name otherwise, to be offered again.
            const TSwc& swc = ctx_.swc();
            const bool holds =
                !ctx_.lost && swc.ReadState() == TSwc::Done &&
                cfgfile::CheckKept(ctx_.transfer.BackupFolder(), swc).verdict == cfgfile::KeptVerdict::Holds;
            if (holds)
                kept_.reset();
            else
                offered_ = true;
            done(result);
        });
}

bool BoxRestore::IsKept(const std::filesystem::path& path) const {
    if (path.empty() || !offered_ || !kept_) return false;
    std::error_code ec;
    return std::filesystem::equivalent(path, kept_->path, ec);
}

void BoxRestore::Forget() {
    verdict_ = cfgfile::KeptVerdict::Nothing;
    offeredFile_.clear();
}

void BoxRestore::TakeRead() {
    const TSwc& swc = ctx_.swc();
    // A box on its defaults for which an update kept the buttons: the offer becomes an
    // event (a page cannot block on a question), the restore a call of its own.
    offered_ = false;
    kept_.reset();
    const cfgfile::KeptCheck check = cfgfile::CheckKept(ctx_.transfer.BackupFolder(), swc);
    verdict_ = check.verdict;
    offeredFile_ = check.kept ? check.kept->path : std::filesystem::path();
    if (check.verdict == cfgfile::KeptVerdict::OtherVersion)
        ctx_.Message(check.message, MsgKind::Information);
    if (check.verdict == cfgfile::KeptVerdict::Restore && check.kept) {
        kept_ = std::make_unique<cfgfile::KeptConfig>(*check.kept);
        offered_ = true;
        ctx_.Finish([this] {
            if (offered_) ctx_.RestoreOffer();
        });
    }
}

void BoxRestore::Decline() {
    if (!kept_) return;
    // Declined: the file stays as an ordinary backup and is not offered again.
    cfgfile::RetireKept(kept_->path);
    kept_.reset();
    offered_ = false;
}

}  // namespace swc
