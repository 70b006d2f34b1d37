#include "cfgfile/UpdateConfigKeeper.h"

#include "core/ByteOrder.h"
#include "flash/ConfigRecord.h"

namespace swc::cfgfile {

UpdateConfigKeeper::UpdateConfigKeeper(ConfigTransfer& transfer, Runtime& runtime)
    : transfer_(transfer), runtime_(runtime) {}

void UpdateConfigKeeper::BeforeUpdate() {
    kept_.reset();
    keptPath_.clear();
    backupError_.clear();
    awaitingRead_ = false;
    BuildResult current = transfer_.Current();
    // A box on its defaults loses nothing.
    if (!current.data) return;
    kept_ = std::move(current.data);
    const BackupResult backup = transfer_.Backup(*kept_);
    if (backup.error.empty())
        keptPath_ = backup.path;
    else
        backupError_ = backup.error;
}

void UpdateConfigKeeper::UpdateEnded(bool succeeded) { awaitingRead_ = succeeded && kept_.has_value(); }

void UpdateConfigKeeper::ReadDone() {
    if (!awaitingRead_) return;
    awaitingRead_ = false;
    runtime_.Post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) Offer();
    });
}

void UpdateConfigKeeper::Offer() {
    TSwc* swc = transfer_.Swc();
    if (swc == nullptr || !kept_) return;
    // The configuration came through the update: nothing to restore.
    if (swc->NvmValid()) return;
    Dialogs& dialogs = transfer_.dialogs();
    const auto image = swc->NvmImage();
    const bool hasSignature =
        swc->NvmCount() >= config_record::kPairsOffset && ReadLe32(image.data()) == config_record::kSignature;
    // A record of another data version: the new software stores its configuration differently.
    if (hasSignature && image[config_record::kVersionOffset] != config_record::kVersion) {
        const std::string where = keptPath_.empty() ? "could not be kept in a file (" + backupError_ + ")"
                                                    : "was kept in the file " + keptPath_.string();
        dialogs.ShowMessage(
            "The interface's software now stores its configuration in another version, so the button "
            "configuration from before the update was not written back. It " +
                where + ".",
            MsgKind::Information);
        return;
    }
    if (dialogs.ShowMessage(kRestoreQuestion, MsgKind::Information, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    transfer_.Apply(*kept_, false);
}

}  // namespace swc::cfgfile
