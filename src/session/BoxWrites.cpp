// Writes to the box (a save, a record, a file) and files checked as plans.
#include "cfgfile/ConfigFile.h"
#include "flash/Flash.h"
#include "session/BoxContext.h"
#include "session/BoxOps.h"
#include "session/BoxOpsRole.h"
#include "swc/Swc.h"

namespace swc {

void BoxOps::Save(std::function<void(BoxSaveResult)> done) {
    Write([this] { return ctx_->transfer.Save(); }, std::move(done));
}

void BoxOps::WritePayload(std::span<const std::uint8_t> payload, std::function<void(BoxSaveResult)> done) {
    Write([this, payload] { return ctx_->transfer.WritePayload(payload); }, std::move(done));
}

void BoxOps::Write(const std::function<cfgfile::WriteStart()>& write,
                   std::function<void(BoxSaveResult)> done) {
    BoxContext& p = *ctx_;
    if (const std::string why = WhyNotConfigurable(); !why.empty()) {
        Message(why);
        Finish([done = std::move(done)] { done(BoxSaveResult::Refused); });
        return;
    }
    writeEnd_.reset();
    p.dialogs.Begin(false);
    // The write bounds itself, for the window as for every other front end.
    p.swc().SetWriteLimit(limits_.writeMs);
    const cfgfile::WriteStart started = write();
    backupError_ = started == cfgfile::WriteStart::NoBackup ? p.transfer.BackupError() : std::string();
    if (started != cfgfile::WriteStart::Started) {
        BoxSaveResult result = BoxSaveResult::Refused;
        switch (started) {
            case cfgfile::WriteStart::Unchanged:
                result = BoxSaveResult::Unchanged;
                break;
            case cfgfile::WriteStart::NoBackup:
                result = BoxSaveResult::NoBackup;
                break;
            case cfgfile::WriteStart::NeedsConsent:
                result = BoxSaveResult::NeedsConsent;
                break;
            case cfgfile::WriteStart::NoHeadunit:
                result = BoxSaveResult::NoHeadunit;
                break;
            case cfgfile::WriteStart::Started:
            case cfgfile::WriteStart::NotRead:
            case cfgfile::WriteStart::NoRows:
            case cfgfile::WriteStart::NotReady:
                break;
        }
        Finish([done = std::move(done), result] { done(result); });
        return;
    }
    // TSwc reads the record back after the write; its result says whether it holds.
    saveDone_ = std::move(done);
    Settle();
}

void BoxOps::SettleWrite() {
    BoxContext& p = *ctx_;
    if (!(writeEnd_.has_value() || ctx_->lost)) return;
    const TSwc& swc = p.swc();
    BoxSaveResult result = BoxSaveResult::Verified;
    if (writeEnd_ == true) {
        result = BoxSaveResult::Verified;
    } else if (p.session.WriteSentNotReadBack()) {
        // Blocks went out and nothing was read back: "not saved" would be as likely wrong as right.
        p.dialogs.ShowMessage(kNotVerifiedMessage, MsgKind::Warning, MsgButtons::Ok);
        result = BoxSaveResult::NotVerified;
    } else if (ctx_->lost || ctx_->going) {
        result = BoxSaveResult::Lost;
    } else if (swc.WriteTimedOut()) {
        result = BoxSaveResult::TimedOut;  // the write has said so
    } else {
        role_->WriteNotConfirmed(*this);
        result = BoxSaveResult::Failed;
    }
    auto done = std::move(saveDone_);
    saveDone_ = nullptr;
    if (OnRowsChanged) OnRowsChanged();
    Finish([done = std::move(done), result] { done(result); });
}

cfgfile::BuildResult BoxOps::CurrentFile() const { return ctx_->transfer.Current(); }

bool BoxOps::ReadDone() const {
    const TSwc* swc = ctx_->session.Swc();
    return swc != nullptr && swc->ReadState() == TSwc::Done;
}

bool BoxOps::Unsaved() const {
    const TSwc* swc = ctx_->session.Swc();
    return swc != nullptr && swc->Unsaved();
}

BoxOps::BoxFile BoxOps::FileOfBox() const {
    BoxFile file;
    const cfgfile::BuildResult current = CurrentFile();
    if (!current.data) {
        file.error = current.error.empty() ? cfgfile::kNotReadMessage : current.error;
        return file;
    }
    file.name = cfgfile::SuggestedFileName(current.data->vehicleId);
    file.text = cfgfile::WriteConfigFile(*current.data);
    return file;
}

FileCheck BoxOps::Check(const cfgfile::ConfigFileData& data, bool sameBox) const {
    const cfgfile::FilePlan plan = ctx_->transfer.Plan(data, sameBox);
    FileCheck check;
    if (plan.status == cfgfile::FilePlan::Status::NotRead) {
        check.error = cfgfile::kNotReadMessage;
        return check;
    }
    check.ok = true;
    check.unchanged = plan.status == cfgfile::FilePlan::Status::Unchanged;
    check.consents = plan.consents;
    check.reason = plan.reason;
    check.kept = sameBox;
    check.changes = plan.restore.changes;
    check.also = plan.restore.otherChanges;
    check.question = cfgfile::ChangesQuestion(plan.restore);
    return check;
}

bool BoxOps::IsKept(const std::filesystem::path& path) const {
    if (path.empty() || !restoreOffered_ || !kept_) return false;
    std::error_code ec;
    return std::filesystem::equivalent(path, kept_->path, ec);
}

FileCheck BoxOps::CheckFile(const std::string& text, const std::filesystem::path& path) {
    const cfgfile::ConfigFileParse parsed = cfgfile::ParseConfigFile(text);
    if (!parsed.data) {
        FileCheck check;
        check.error = cfgfile::CannotLoadText(parsed.error);
        return check;
    }
    return CheckFile(*parsed.data, path);
}

FileCheck BoxOps::CheckFile(const cfgfile::ConfigFileData& data, const std::filesystem::path& path) {
    if (!ctx_->info.notUsable.empty() || !CanConfigure() || !Connected()) {
        FileCheck check;
        check.error = ctx_->info.notUsable.empty() ? cfgfile::kNotReadMessage : ctx_->info.notUsable;
        return check;
    }
    return Check(data, IsKept(path));
}

void BoxOps::ApplyFile(const std::string& text, const std::vector<cfgfile::ConsentKind>& given,
                       std::function<void(BoxSaveResult)> done, const std::filesystem::path& path) {
    const cfgfile::ConfigFileParse parsed = cfgfile::ParseConfigFile(text);
    if (!parsed.data) {
        Message(cfgfile::CannotLoadText(parsed.error));
        Finish([done = std::move(done)] { done(BoxSaveResult::Refused); });
        return;
    }
    ApplyFile(*parsed.data, given, std::move(done), path);
}

void BoxOps::ApplyFile(const cfgfile::ConfigFileData& data, const std::vector<cfgfile::ConsentKind>& given,
                       std::function<void(BoxSaveResult)> done, const std::filesystem::path& path) {
    if (IsKept(path)) {
        RestoreKept(std::move(done));
        return;
    }
    Write(
        [&] {
            const cfgfile::WriteStart started = ctx_->transfer.Write(data, false, given);
            if (OnRowsChanged) OnRowsChanged();
            return started;
        },
        std::move(done));
}

}  // namespace swc
