#include "session/DialogFront.h"

#include "cfgfile/Backup.h"
#include "cfgfile/ConfigTransfer.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "flash/UpdateCommand.h"

namespace swc {

namespace {

// The window's rendering of a plan: each consent asked in order, then the change list
// (when showChanges). The consents given, or none when the user said No.
std::optional<std::vector<cfgfile::ConsentKind>> AskPlan(Dialogs& dialogs,
                                                         const std::vector<cfgfile::Consent>& consents,
                                                         const cfgfile::RestorePlan& changes,
                                                         bool showChanges) {
    std::vector<cfgfile::ConsentKind> given;
    for (const cfgfile::Consent& consent : consents) {
        if (dialogs.ShowMessage(consent.question, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes)
            return std::nullopt;
        given.push_back(consent.kind);
    }
    if (showChanges && !dialogs.ConfirmTable(cfgfile::ChangesQuestion(changes),
                                             {"Button", "Press", "From", "To"}, cfgfile::ChangeRows(changes)))
        return std::nullopt;
    return given;
}

// "Save to file...": the chooser, the question before replacing a file, the file written,
// and what became of it, told in message boxes.
void SaveFileAsked(Dialogs& dialogs, const cfgfile::BuildResult& current) {
    if (!current.data) {
        dialogs.ShowMessage(current.error, MsgKind::Warning);
        return;
    }
    const auto chosen = dialogs.SaveFileAs(DialogFront::kSaveTitle, DialogFront::kFileFilter,
                                           cfgfile::SuggestedFileName(current.data->vehicleId));
    if (!chosen) return;
    std::filesystem::path path = *chosen;
    if (path.extension() != ".json") {
        path += cfgfile::kFileExtension;
        // The chooser asked about the name typed, not about this one.
        std::error_code ec;
        if (std::filesystem::exists(path, ec) &&
            dialogs.ShowMessage("The file " + path.string() + " exists already. Replace it?",
                                MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes)
            return;
    }
    if (const std::string error = cfgfile::SaveConfigFile(path, *current.data); !error.empty()) {
        dialogs.ShowMessage("The configuration could not be saved: " + error, MsgKind::Error);
        return;
    }
    dialogs.ShowMessage("The configuration was saved to " + path.string(), MsgKind::Information);
}

// "Load from file...": the chooser; the file chosen, or none.
std::optional<std::filesystem::path> ChooseFileToLoad(Dialogs& dialogs) {
    const auto chosen = dialogs.OpenFile(DialogFront::kLoadTitle, DialogFront::kFileFilter);
    if (!chosen) return std::nullopt;
    return std::filesystem::path(*chosen);
}

// The offer after an update: true when the user wants the kept buttons back.
bool AskRestore(Dialogs& dialogs, const std::filesystem::path& kept) {
    return dialogs.ShowMessage(std::string(cfgfile::kRestoreQuestion) + "\n" + cfgfile::KeptFileText(kept),
                               MsgKind::Information, MsgButtons::YesNo) == MsgResult::Yes;
}

// The kept buttons were not written back: where they are and how to load them.
void TellKeptNotWritten(Dialogs& dialogs, const std::filesystem::path& kept) {
    dialogs.ShowMessage(
        cfgfile::KeptFileText(kept) + " Reload from the interface and load it with \"Load from file...\".",
        MsgKind::Information);
}

// The window asks before it writes without a backup or updates without the kept buttons.
bool AskWithoutBackup(Dialogs& dialogs, const cfgfile::BackupFailure& failure) {
    const std::string question =
        failure.before == cfgfile::BackupFailure::Before::Write
            ? "The configuration on the interface could not be backed up: " + failure.error +
                  "\nSave to the interface anyway?"
            : "The button configuration could not be kept on disk: " + failure.error +
                  "\nThe update erases it from the interface. Update anyway?";
    return dialogs.ShowMessage(question, MsgKind::Warning, MsgButtons::YesNo) == MsgResult::Yes;
}

}  // namespace

DialogFront::DialogFront(BoxOps& ops, Dialogs& dialogs) : ops_(ops), dialogs_(dialogs) {
    ops_.OnRestoreOffer = [this] { OfferRestore(); };
    ops_.AskWithoutBackup = [this](const cfgfile::BackupFailure& failure) {
        return AskWithoutBackup(dialogs_, failure);
    };
}

DialogFront::~DialogFront() {
    ops_.OnRestoreOffer = nullptr;
    ops_.AskWithoutBackup = nullptr;
}

void DialogFront::Written(BoxSaveResult result) {
    if (OnWritten) OnWritten(result);
}

void DialogFront::Save() {
    ops_.Save([this](BoxSaveResult result) { Written(result); });
}

void DialogFront::SaveToFile() { SaveFileAsked(dialogs_, ops_.CurrentFile()); }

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
    if (const auto chosen = ChooseFileToLoad(dialogs_)) LoadFile(*chosen);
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
    const auto given = AskPlan(dialogs_, check.consents, shown, true);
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
    if (!AskRestore(dialogs_, kept)) {
        ops_.DeclineKept();
        return;
    }
    ops_.RestoreKept([this, kept](BoxSaveResult result) {
        if (NothingSent(result)) {
            if (result == BoxSaveResult::Unchanged)
                dialogs_.ShowMessage(cfgfile::kNoChangesInFile, MsgKind::Information);
            TellKeptNotWritten(dialogs_, kept);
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
