#pragma once
// Keeps the button configuration across a firmware update, which erases the box's data
// flash when it succeeds: kept (and backed up) before the code sequence, offered back once
// the box has been found and read again.
//
//   update.OnCodeSequenceStart = [&] { keeper.BeforeUpdate(); };
//   update.OnCodeSequenceEnd = [&](bool ok) { keeper.UpdateEnded(ok); };
//   swc.OnReadDone = [&] { keeper.ReadDone(); };
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cfgfile/ConfigTransfer.h"

namespace swc::cfgfile {

inline constexpr const char* kRestoreQuestion = "Restore the button configuration from before the update?";

class UpdateConfigKeeper {
public:
    UpdateConfigKeeper(ConfigTransfer& transfer, Runtime& runtime);

    // Before the code sequence starts: keeps the configuration read from the box and backs it up.
    void BeforeUpdate();
    void UpdateEnded(bool succeeded);
    // A read has finished; after a successful update the offer follows once the read's
    // own handler has returned.
    void ReadDone();

    const std::optional<ConfigFileData>& Kept() const { return kept_; }
    // The backup of the kept configuration; empty when none could be written.
    const std::filesystem::path& KeptPath() const { return keptPath_; }

private:
    void Offer();

    ConfigTransfer& transfer_;
    Runtime& runtime_;
    std::optional<ConfigFileData> kept_;
    std::filesystem::path keptPath_;
    std::string backupError_;
    bool awaitingRead_ = false;
    // An offer still queued when the keeper goes must not reach it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace swc::cfgfile
