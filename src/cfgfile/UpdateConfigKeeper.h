#pragma once
// Keeps the button configuration across a firmware update, which erases the box's data
// flash when it succeeds. The configuration read before the update goes to a file on disk
// first ("before-update-<time>-veh<id>.swc.json" in the backup folder, never pruned), and
// what is put back afterwards comes from that file, so a Ctrl-C, a failed update retried
// later or another run of the tool finds it. Once the box holds it again (or the user
// declines it) the file becomes an ordinary backup.
//
// The shared operations keep the buttons before an update
//   update.OnCodeSequenceStart = [&] { return keeper.BeforeUpdate(); };
// and, after each read, CheckKept says whether the kept file is to be offered back.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cfgfile/ConfigTransfer.h"

namespace swc::cfgfile {

inline constexpr const char* kRestoreQuestion = "Restore the button configuration from before the update?";
inline constexpr const char* kKeptPrefix = "before-update-";

struct KeptConfig {
    std::filesystem::path path;
    ConfigFileData data;
};

struct KeepResult {
    std::optional<KeptConfig> kept;  // none: nothing to keep (the box is on its defaults)
    std::string error;               // the box's configuration could not be kept on disk
};

// Before an update: the box as read (with or without a head unit) written to a kept file.
// A box on its defaults, maybe left so by an earlier update that failed half way, gets the
// configuration kept for its vehicle then instead.
KeepResult KeepForUpdate(const std::filesystem::path& folder, const BoxState& state, const TConfig& config,
                         std::int64_t savedAt);

// The newest kept file for vehicleId that has not been written back, read and checked.
std::optional<KeptConfig> FindKept(const std::filesystem::path& folder, int vehicleId);

// The kept file becomes an ordinary backup (it is then pruned like one).
void RetireKept(const std::filesystem::path& kept);

enum class KeptVerdict {
    Nothing,       // no kept configuration for this box
    Restore,       // the box holds no configuration: write the kept one back
    OtherVersion,  // the box's software stores another data version: not written, the file is named
    Holds,         // the box holds the kept configuration again: the file was retired
    OwnConfig,     // the box holds a configuration of its own: nothing to do yet
};

struct KeptCheck {
    KeptVerdict verdict = KeptVerdict::Nothing;
    std::optional<KeptConfig> kept;
    std::string message;  // for OtherVersion: what happened and where the file is
};

// After a box has been read: whether a kept configuration is to be put back. Retires the
// kept file when the box holds it again.
KeptCheck CheckKept(const std::filesystem::path& folder, const TSwc& swc);

// "The button configuration from before the update is kept in the file F."
std::string KeptFileText(const std::filesystem::path& path);

class UpdateConfigKeeper {
public:
    UpdateConfigKeeper(ConfigTransfer& transfer, Runtime& runtime);

    // Before the code sequence starts: the configuration read from the box to disk. False
    // when it could not be written and the update is not to go on without it.
    bool BeforeUpdate();
    // Why the last BeforeUpdate could not keep the buttons; empty when it could. Whether
    // the update goes on without them is the transfer's goWithoutBackup.
    const std::string& KeepError() const { return keepError_; }
    // The kept file; empty when none could be written.
    const std::filesystem::path& KeptPath() const { return keptPath_; }

private:
    ConfigTransfer& transfer_;
    Runtime& runtime_;
    std::filesystem::path keptPath_;
    std::string keepError_;
};

}  // namespace swc::cfgfile
