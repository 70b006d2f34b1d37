#include "cfgfile/ConfigTransfer.h"

#include <utility>

namespace swc::cfgfile {

namespace {

std::string Press(bool longPress) { return longPress ? "Long" : "Short"; }

std::string Quoted(const std::string& name) { return name.empty() ? std::string("(none)") : name; }

std::string VehicleText(int id, const std::string& name) { return std::to_string(id) + " (" + name + ")"; }

std::string HeadunitText(const std::optional<HeadunitRef>& headunit) {
    return headunit ? headunit->name : std::string("no head unit");
}

}  // namespace

std::string SuggestedFileName(int vehicleId) {
    return "vehicle-" + std::to_string(vehicleId) + kFileExtension;
}

ConfigTransfer::ConfigTransfer(std::function<TSwc*()> swc, THID& link, Dialogs& dialogs, Runtime& runtime,
                               const TConfig& config, std::filesystem::path backupFolder)
    : swc_(std::move(swc)),
      link_(link),
      dialogs_(dialogs),
      runtime_(runtime),
      config_(config),
      backupFolder_(std::move(backupFolder)) {}

TSwc* ConfigTransfer::ReadySwc() const {
    TSwc* swc = swc_();
    if (swc == nullptr || swc->ReadState() != TSwc::Done) return nullptr;
    return swc;
}

std::optional<BoxState> ConfigTransfer::State() const {
    TSwc* swc = swc_();
    if (swc == nullptr || swc->ReadState() != TSwc::Done) return std::nullopt;
    // A box in recovery mode is never read: what TSwc holds is from an earlier box.
    if (!link_.GetApplicationInfoString()) return std::nullopt;
    return BoxStateOf(*swc, IdentifyBox(link_));
}

BuildResult ConfigTransfer::Current() const {
    const std::optional<BoxState> state = State();
    if (!state) return {std::nullopt, kNotReadMessage};
    return BuildConfigFile(*state, config_, runtime_.WallClockSeconds());
}

BackupResult ConfigTransfer::Backup(const ConfigFileData& data) const {
    return BackupUnlessSame(backupFolder_, data);
}

std::string BackupBeforeWrite(const std::filesystem::path& folder, const BoxState& state,
                              const TConfig& config, std::int64_t savedAt) {
    if (state.payload.empty()) return {};
    const BuildResult built = BuildConfigFile(state, config, savedAt);
    if (!built.data) return built.error;
    return BackupUnlessSame(folder, *built.data).error;
}

bool ConfigTransfer::BackupBeforeSave() {
    const std::optional<BoxState> state = State();
    if (!state) return true;
    const std::string error = BackupBeforeWrite(backupFolder_, *state, config_, runtime_.WallClockSeconds());
    if (error.empty()) return true;
    if (OnBackupFailed) return OnBackupFailed(error);
    return dialogs_.ShowMessage("The configuration on the interface could not be backed up: " + error +
                                    "\nSave to the interface anyway?",
                                MsgKind::Warning, MsgButtons::YesNo) == MsgResult::Yes;
}

bool ConfigTransfer::Save() {
    TSwc* swc = swc_();
    if (swc == nullptr || !BackupBeforeSave()) return false;
    swc->UpdateConfiguration();
    return true;
}

void ConfigTransfer::SaveToFile() {
    const BuildResult current = Current();
    if (!current.data) {
        dialogs_.ShowMessage(current.error, MsgKind::Warning);
        return;
    }
    const auto chosen =
        dialogs_.SaveFileAs(kSaveTitle, kFileFilter, SuggestedFileName(current.data->vehicleId));
    if (!chosen) return;
    std::filesystem::path path = *chosen;
    if (path.extension() != ".json") {
        path += kFileExtension;
        // The chooser asked about the name typed, not about this one.
        std::error_code ec;
        if (std::filesystem::exists(path, ec) &&
            dialogs_.ShowMessage("The file " + path.string() + " exists already. Replace it?",
                                 MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes)
            return;
    }
    if (const std::string error = SaveConfigFile(path, *current.data); !error.empty()) {
        dialogs_.ShowMessage("The configuration could not be saved: " + error, MsgKind::Error);
        return;
    }
    dialogs_.ShowMessage("The configuration was saved to " + path.string(), MsgKind::Information);
}

void ConfigTransfer::LoadFromFile() {
    if (ReadySwc() == nullptr) {
        dialogs_.ShowMessage(kNotReadMessage, MsgKind::Warning);
        return;
    }
    const auto chosen = dialogs_.OpenFile(kLoadTitle, kFileFilter);
    if (chosen) LoadFile(*chosen);
}

bool ConfigTransfer::LoadFile(const std::filesystem::path& path) {
    const ConfigFileParse parsed = LoadConfigFile(path);
    if (!parsed.data) {
        dialogs_.ShowMessage("The file cannot be loaded: " + parsed.error + ". Nothing was changed.",
                             MsgKind::Error);
        return false;
    }
    return Apply(*parsed.data, true);
}

bool ConfigTransfer::Apply(const ConfigFileData& file, bool showChanges, bool sameBox) {
    TSwc* swc = ReadySwc();
    if (swc == nullptr) {
        dialogs_.ShowMessage(kNotReadMessage, MsgKind::Warning);
        return false;
    }
    const BoxNow box = BoxNowOf(*swc);
    const RestorePlan plan = PlanRestore(file, box, config_);

    if (plan.unchanged) {
        dialogs_.ShowMessage(kNoChangesInFile, MsgKind::Information);
        return false;
    }
    // A configuration this box stored itself needs no consent: it can store it again.
    if (!sameBox && (plan.vehicleDiffers || plan.headunitDiffers)) {
        const std::optional<HeadunitRef> boxHeadunit =
            box.headunit != nullptr
                ? std::optional<HeadunitRef>(HeadunitRef{box.headunit->Id, box.headunit->Name})
                : std::nullopt;
        const std::string text = "The file is for vehicle " + VehicleText(file.vehicleId, file.vehicleName) +
                                 " with " + HeadunitText(file.headunit) +
                                 ", the interface is set up for vehicle " +
                                 VehicleText(box.vehicleId, GetVehicleName(config_, box.vehicleId)) +
                                 " with " + HeadunitText(boxHeadunit) + ".\nLoad it anyway?";
        if (dialogs_.ShowMessage(text, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes) return false;
    }
    if (!sameBox && plan.CannotTakeAny()) {
        std::string text = kCannotTakeHeading;
        for (const PairChange& c : plan.changes) {
            if (c.cannotTake.empty()) continue;
            text += "\n" + Quoted(c.buttonName) + " (" + Press(c.longPress) + "): " + Quoted(c.to) + " - " +
                    c.cannotTake;
        }
        text += "\nWrite the file's configuration to the interface anyway?";
        if (dialogs_.ShowMessage(text, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes) return false;
    }
    if (showChanges) {
        std::vector<std::vector<std::string>> rows;
        for (const PairChange& c : plan.changes)
            rows.push_back({c.buttonName, Press(c.longPress), Quoted(c.from), Quoted(c.to)});
        std::string question = kChangesQuestion;
        for (const std::string& other : plan.otherChanges) question += "\nAlso: " + other + ".";
        if (!dialogs_.ConfirmTable(question, {"Button", "Press", "From", "To"}, rows)) return false;
    }
    if (!BackupBeforeSave()) return false;
    // The file's payload exactly; the rows follow once the box holds it.
    switch (swc->WritePayload(file.payload)) {
        case TSwc::PayloadWrite::Started:
            return true;
        case TSwc::PayloadWrite::Unchanged:
            dialogs_.ShowMessage(kNoChangesInFile, MsgKind::Information);
            return false;
        case TSwc::PayloadWrite::NotReady:
            break;
    }
    return false;
}

}  // namespace swc::cfgfile
