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

bool SameConfiguration(const ConfigFileData& a, const ConfigFileData& b) {
    return a.payload == b.payload && a.vehicleId == b.vehicleId && a.headunit == b.headunit;
}

}  // namespace

std::string SuggestedFileName(int vehicleId) {
    return "vehicle-" + std::to_string(vehicleId) + kFileExtension;
}

ConfigTransfer::ConfigTransfer(std::function<TSwc*()> swc, SwcView& view, THID& link, Dialogs& dialogs,
                               Runtime& runtime, const TConfig& config, std::filesystem::path backupFolder)
    : swc_(std::move(swc)),
      view_(view),
      link_(link),
      dialogs_(dialogs),
      runtime_(runtime),
      config_(config),
      backupFolder_(std::move(backupFolder)) {}

TSwc* ConfigTransfer::ReadySwc() const {
    TSwc* swc = swc_();
    if (swc == nullptr || swc->ReadState() != TSwc::Done || swc->SelectedHeadunit() == nullptr)
        return nullptr;
    return swc;
}

BuildResult ConfigTransfer::Current() const {
    TSwc* swc = swc_();
    if (swc == nullptr || swc->ReadState() != TSwc::Done) return {std::nullopt, kNotReadMessage};
    return BuildConfigFile(BoxStateOf(*swc, IdentifyBox(link_)), config_, runtime_.WallClockSeconds());
}

BackupResult ConfigTransfer::Backup(const ConfigFileData& data) const {
    // The same configuration saved again needs no second copy; it would only push out older ones.
    if (const auto newest = ListBackups(backupFolder_); !newest.empty()) {
        const ConfigFileParse last = LoadConfigFile(newest.front());
        if (last.data && SameConfiguration(*last.data, data)) return {newest.front(), {}, 0};
    }
    return WriteBackup(backupFolder_, data);
}

bool ConfigTransfer::BackupBeforeSave() {
    const BuildResult current = Current();
    // A box on its defaults (or not read) has nothing of its own to lose.
    if (!current.data) return true;
    const BackupResult backup = Backup(*current.data);
    if (backup.error.empty()) return true;
    return dialogs_.ShowMessage("The configuration on the interface could not be backed up: " + backup.error +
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
    if (path.extension() != ".json") path += kFileExtension;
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

bool ConfigTransfer::Apply(const ConfigFileData& file, bool showChanges) {
    TSwc* swc = ReadySwc();
    if (swc == nullptr) {
        dialogs_.ShowMessage(kNotReadMessage, MsgKind::Warning);
        return false;
    }
    const PageState page = PageStateOf(*swc, view_);
    const ConfigDiff diff = DiffConfigFile(file, page, config_);

    if (diff.vehicleDiffers || diff.headunitDiffers) {
        const std::optional<HeadunitRef> pageHeadunit = HeadunitRef{page.headunit->Id, page.headunit->Name};
        const std::string text = "The file is for vehicle " + VehicleText(file.vehicleId, file.vehicleName) +
                                 " with " + HeadunitText(file.headunit) +
                                 ", the interface is set up for vehicle " +
                                 VehicleText(page.vehicleId, GetVehicleName(config_, page.vehicleId)) +
                                 " with " + HeadunitText(pageHeadunit) + ".\nLoad it anyway?";
        if (dialogs_.ShowMessage(text, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes) return false;
    }
    if (!diff.unstorable.empty()) {
        std::string text = "The interface cannot store these buttons of the file:";
        for (const UnstorableButton& u : diff.unstorable)
            text += "\n" + Quoted(u.buttonName) + " (" + Press(u.longPress) + "): " + Quoted(u.featureName) +
                    " - " + u.reason;
        text += "\nGo on without them?";
        if (dialogs_.ShowMessage(text, MsgKind::Warning, MsgButtons::YesNo) != MsgResult::Yes) return false;
    }
    if (diff.changes.empty()) {
        dialogs_.ShowMessage(kNoChangesInFile, MsgKind::Information);
        return false;
    }
    if (showChanges) {
        std::vector<std::vector<std::string>> rows;
        for (const RowChange& c : diff.changes)
            rows.push_back({c.buttonName, Press(c.longPress), Quoted(c.from), Quoted(c.to)});
        if (!dialogs_.ConfirmTable(kChangesQuestion, {"Button", "Press", "From", "To"}, rows)) return false;
    }
    for (const RowChange& c : diff.changes) view_.SetRowSelection(c.row, c.toPosition);
    return Save();
}

}  // namespace swc::cfgfile
