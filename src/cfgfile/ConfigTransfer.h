#pragma once
// "Save to file..." and "Load from file..." of the "SWC" page without the widgets, the
// backup taken before every save, and the save itself (the page's rows filled as a file
// says, then TSwc's ordinary save with its verification).
//
//   ConfigTransfer transfer([&] { return swc.get(); }, link, dialogs, runtime, GetConfig(),
//                           dataDir / "backups");
//   transfer.LoadFromFile();  // chooser, checks, questions, rows, save
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "cfgfile/Backup.h"
#include "cfgfile/ConfigSnapshot.h"
#include "core/Dialogs.h"
#include "core/Runtime.h"

namespace swc::cfgfile {

inline constexpr const char* kFileFilter = "Configuration files (*.swc.json)";
inline constexpr const char* kSaveTitle = "Save configuration to file";
inline constexpr const char* kLoadTitle = "Load configuration from file";
inline constexpr const char* kNotReadMessage =
    "The interface's configuration has not been read yet. Reload it from the interface and try again.";
inline constexpr const char* kChangesQuestion =
    "Loading the file changes these buttons. Save them to the interface?";
inline constexpr const char* kNoChangesInFile = "The interface already has the configuration in the file.";
inline constexpr const char* kCannotTakeHeading =
    "The page cannot show these buttons of the file for this head unit:";

// "vehicle-246.swc.json"
std::string SuggestedFileName(int vehicleId);

// The backup taken before every write to the box: the box as read, unless it is on its
// defaults (nothing of its own to lose) or the newest backup holds it already. Empty on
// success, else why it could not be written.
std::string BackupBeforeWrite(const std::filesystem::path& folder, const BoxState& state,
                              const TConfig& config, std::int64_t savedAt);

class ConfigTransfer {
public:
    // swc gives the TSwc of the moment (the window may replace it), or none.
    ConfigTransfer(std::function<TSwc*()> swc, THID& link, Dialogs& dialogs, Runtime& runtime,
                   const TConfig& config, std::filesystem::path backupFolder);

    void SaveToFile();
    void LoadFromFile();
    // Reads and checks the file, then Apply with the change list; true when a write was started.
    bool LoadFile(const std::filesystem::path& path);
    // Decides with PlanRestore: asks when the file is for another vehicle or head unit or
    // holds features the page cannot show (not for sameBox: a configuration this box
    // stored), shows the change list (when showChanges), backs up and writes the file's
    // payload exactly. Nothing is sent when the user says No or the box holds the file.
    bool Apply(const ConfigFileData& file, bool showChanges, bool sameBox = false);

    // The backup taken before a save; true to go on with the save (also when the box holds
    // nothing to back up, or the user saves without a backup that could not be written).
    bool BackupBeforeSave();
    // When set, decides whether to write on without the backup that failed (given why)
    // instead of asking.
    std::function<bool(const std::string& error)> OnBackupFailed;
    // BackupBeforeSave, then TSwc's UpdateConfiguration.
    bool Save();

    // The configuration as read from the box, as a file.
    BuildResult Current() const;
    // The box as read; none before a read has finished.
    std::optional<BoxState> State() const;
    const TConfig& Config() const { return config_; }
    // Writes data as a backup unless the newest backup holds the same configuration.
    BackupResult Backup(const ConfigFileData& data) const;

    TSwc* Swc() const { return swc_(); }
    Dialogs& dialogs() { return dialogs_; }
    const std::filesystem::path& BackupFolder() const { return backupFolder_; }

private:
    // A read has finished: the box's configuration is known.
    TSwc* ReadySwc() const;

    std::function<TSwc*()> swc_;
    THID& link_;
    Dialogs& dialogs_;
    Runtime& runtime_;
    const TConfig& config_;
    std::filesystem::path backupFolder_;
};

}  // namespace swc::cfgfile
