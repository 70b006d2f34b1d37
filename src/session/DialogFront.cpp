#include "session/DialogFront.h"

#include "cfgfile/Backup.h"
#include "cfgfile/ConfigTransfer.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "flash/UpdateCommand.h"

namespace swc {

DialogFront::DialogFront(BoxOps& ops, Dialogs& dialogs) : ops_(ops), dialogs_(dialogs) {
    ops_.OnRestoreOffer = [this] { OfferRestore(); };
}

DialogFront::~DialogFront() { ops_.OnRestoreOffer = nullptr; }

void DialogFront::Written(BoxSaveResult result) {
    if (OnWritten) OnWritten(result);
}

void DialogFront::Save() {
    ops_.Save([this](BoxSaveResult result) { Written(result); });
}

void DialogFront::SaveToFile() { cfgfile::SaveFileAsked(dialogs_, ops_.CurrentFile()); }

bool DialogFront::MayDropChanges(const char* question) {
    return !ops_.Unsaved() ||
           dialogs_.ShowMessage(question, MsgKind::Warning, MsgButtons::YesNo) == MsgResult::Yes;
}

bool DialogFront::MayClose() {
    if (ops_.Updating())
        return dialogs_.ShowMessage(kCloseUpdatingQuestion, MsgKind::Warning, MsgButtons::YesNo) ==
               MsgResult::Yes;
    return MayDropChanges(kCloseQuestion);
}

void DialogFront::LoadFromFile() {
    if (!ops_.ReadDone()) {
        dialogs_.ShowMessage(cfgfile::kNotReadMessage, MsgKind::Warning);
        return;
    }
    if (!MayDropChanges(kLoadQuestion)) return;
    if (const auto chosen = cfgfile::ChooseFileToLoad(dialogs_)) LoadFile(*chosen);
}

std::optional<BoxSaveResult> DialogFront::LoadFile(const std::filesystem::path& path) {
    const cfgfile::ConfigFileParse parsed = cfgfile::LoadConfigFile(path);
    if (!parsed.data) {
        dialogs_.ShowMessage(cfgfile::CannotLoadText(parsed.error), MsgKind::Error);
        return BoxSaveResult::Refused;
    }
    const FileCheck check = ops_.CheckFile(*parsed.data, path);
    if (!check.ok) {
        dialogs_.ShowMessage(check.error, MsgKind::Warning);
        return BoxSaveResult::Refused;
    }
    if (check.unchanged) {
        dialogs_.ShowMessage(cfgfile::kNoChangesInFile, MsgKind::Information);
        return BoxSaveResult::Unchanged;
    }
    cfgfile::RestorePlan shown;
    shown.changes = check.changes;
    shown.otherChanges = check.also;
    const auto given = cfgfile::AskPlan(dialogs_, check.consents, shown, true);
    if (!given) return BoxSaveResult::NeedsConsent;
    ops_.ApplyFile(
        *parsed.data, *given,
        [this](BoxSaveResult result) {
            if (result == BoxSaveResult::Unchanged)
                dialogs_.ShowMessage(cfgfile::kNoChangesInFile, MsgKind::Information);
            Written(result);
        },
        path);
    return std::nullopt;
}

void DialogFront::OfferRestore() {
    if (!ops_.RestoreOffered() || !ops_.Connected()) return;
    const std::filesystem::path kept = ops_.OfferedFile();
    if (!cfgfile::AskRestore(dialogs_, kept)) {
        ops_.DeclineKept();
        return;
    }
    ops_.RestoreKept([this, kept](BoxSaveResult result) {
        if (NothingSent(result)) {
            if (result == BoxSaveResult::Unchanged)
                dialogs_.ShowMessage(cfgfile::kNoChangesInFile, MsgKind::Information);
            cfgfile::TellKeptNotWritten(dialogs_, kept);
        }
        Written(result);
    });
}

std::string DialogFront::UpdateQuestion(const std::filesystem::path& file) {
    return "Update the interface's software from " + file.filename().string() +
           "? Do not unplug the box or close this window until it is done.";
}

void DialogFront::Update() {
    const auto updated = [this](BoxUpdateResult result) {
        if (OnUpdated) OnUpdated(result);
    };
    // Nothing is sent until every question has its Yes.
    if (!MayDropChanges(kUpdateLosesQuestion)) return updated(BoxUpdateResult::Refused);
    const auto chosen = dialogs_.OpenFile(UpdateCommand::kChooserTitle, UpdateCommand::kChooserFilter);
    if (!chosen) return updated(BoxUpdateResult::Refused);
    // A file that cannot be used is said before the question, as the page says it when chosen.
    if (const std::string refusal = ops_.CheckUpdateFile(*chosen); !refusal.empty()) {
        dialogs_.ShowMessage(refusal, MsgKind::Error);
        return updated(BoxUpdateResult::Refused);
    }
    if (dialogs_.ShowMessage(UpdateQuestion(*chosen), MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes)
        return updated(BoxUpdateResult::Refused);
    // The buttons are always kept before an update in the window.
    ops_.Update(*chosen, true, {}, updated);
}

}  // namespace swc
