// Writes to the box (a save, a record, a file) and files checked as plans.
#include "session/BoxWrites.h"

#include "cfgfile/ConfigFile.h"
#include "flash/Flash.h"
#include "session/BoxContext.h"
#include "swc/Swc.h"

namespace swc {

void BoxWrites::Save(std::function<void(BoxSaveResult)> done) {
    Write([this] { return ctx_.transfer.Save(); }, std::move(done));
}

void BoxWrites::WritePayload(std::span<const std::uint8_t> payload, std::function<void(BoxSaveResult)> done) {
    Write([this, payload] { return ctx_.transfer.WritePayload(payload); }, std::move(done));
}

void BoxWrites::Write(const std::function<cfgfile::WriteStart()>& write,
                      std::function<void(BoxSaveResult)> done) {
    BoxContext& p = ctx_;
    if (const std::string why = ctx_.WhyNotConfigurable(); !why.empty()) {
        ctx_.Message(why);
        ctx_.Finish([done = std::move(done)] { done(BoxSaveResult::Refused); });
        return;
    }
    end_.reset();
    p.dialogs.Begin(false);
    // The write bounds itself, for the window as for every other front end.
    p.swc().SetWriteLimit(p.limits.writeMs);
    const cfgfile::WriteStart started = write();
    p.backupError = started == cfgfile::WriteStart::NoBackup ? p.transfer.BackupError() : std::string();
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
        ctx_.Finish([done = std::move(done), result] { done(result); });
        return;
    }
    // TSwc reads the record back after the write; its result says whether it holds.
    done_ = std::move(done);
    ctx_.Start(Underway::Kind::Write);
    ctx_.Settle();
}

void BoxWrites::Settle() {
    BoxContext& p = ctx_;
    if (!(end_.has_value() || ctx_.lost)) return;
    const TSwc& swc = p.swc();
    BoxSaveResult result = BoxSaveResult::Verified;
    if (end_ == true) {
        result = BoxSaveResult::Verified;
    } else if (p.session.WriteSentNotReadBack()) {
        // Blocks went out and nothing was read back: "not saved" would be as likely wrong as right.
        p.dialogs.ShowMessage(kNotVerifiedMessage, MsgKind::Warning, MsgButtons::Ok);
        result = BoxSaveResult::NotVerified;
    } else if (ctx_.lost || ctx_.underway.going) {
        result = BoxSaveResult::Lost;
    } else if (swc.WriteTimedOut()) {
        result = BoxSaveResult::TimedOut;  // the write has said so
    } else {
        notConfirmed_();
        result = BoxSaveResult::Failed;
    }
    auto done = std::move(done_);
    done_ = nullptr;
    ctx_.End();
    ctx_.RowsChanged();
    ctx_.Finish([done = std::move(done), result] { done(result); });
}

cfgfile::BuildResult BoxWrites::CurrentFile() const { return ctx_.transfer.Current(); }

bool BoxWrites::ReadDone() const {
    const TSwc* swc = ctx_.session.Swc();
    return swc != nullptr && swc->ReadState() == TSwc::Done;
}

bool BoxWrites::Unsaved() const {
    const TSwc* swc = ctx_.session.Swc();
    return swc != nullptr && swc->Unsaved();
}

BoxFile BoxWrites::FileOfBox() const {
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

FileCheck BoxWrites::Check(const cfgfile::ConfigFileData& data, bool sameBox) const {
    const cfgfile::FilePlan plan = ctx_.transfer.Plan(data, sameBox);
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

FileCheck BoxWrites::CheckFile(const cfgfile::ConfigFileData& data, bool sameBox) const {
    const BoxInfo& info = ctx_.info;
    if (!info.notUsable.empty() || !ctx_.CanConfigure() || !ctx_.Connected()) {
        FileCheck check;
        check.error = info.notUsable.empty() ? cfgfile::kNotReadMessage : info.notUsable;
        return check;
    }
    return Check(data, sameBox);
}

void BoxWrites::RefuseFile(const std::string& error, std::function<void(BoxSaveResult)> done) {
    ctx_.Message(cfgfile::CannotLoadText(error));
    ctx_.Finish([done = std::move(done)] { done(BoxSaveResult::Refused); });
}

void BoxWrites::ApplyFile(const cfgfile::ConfigFileData& data, const std::vector<cfgfile::ConsentKind>& given,
                          std::function<void(BoxSaveResult)> done) {
    Write(
        [&] {
            const cfgfile::WriteStart started = ctx_.transfer.Write(data, false, given);
            ctx_.RowsChanged();
            return started;
        },
        std::move(done));
}

}  // namespace swc
