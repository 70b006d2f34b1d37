#pragma once
// Writing configuration files to disk: atomically (a crash leaves the old file or the new
// one, never half of one), and automatic backups that sort by date and are pruned.
//
//   BackupResult b = WriteBackup(dataDir / "backups", data);
//   if (!b.error.empty()) log(b.error); else log("kept in " + b.path.string());
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cfgfile/ConfigFile.h"

namespace swc::cfgfile {

inline constexpr std::size_t kBackupsKept = 100;

// Writes text to a temporary file beside path, reads it back, flushes it to the disk and
// renames it over path. An existing file at path is untouched unless all of that worked.
// Returns an empty string on success, else what went wrong.
std::string WriteFileAtomically(const std::filesystem::path& path, std::string_view text);

struct UniqueFile {
    std::filesystem::path path;  // the file written, when error is empty
    std::string error;
};

// Writes text (checked as WriteFileAtomically does) as folder/stem+suffix, or as
// stem-2+suffix ... stem-most+suffix when that name is taken; never replaces a file, also
// when other programs write the same names at the same time.
// "stem" for the first, "stem-N" after it, then the suffix: names of one second told apart.
std::string NumberedName(const std::string& stem, int n, std::string_view suffix);
UniqueFile WriteUniqueFile(const std::filesystem::path& folder, const std::string& stem,
                           const std::string& suffix, std::string_view text, int most);

// Reads a whole file of at most maxBytes; none when it cannot be read or is larger.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path,
                                         std::size_t maxBytes = kMaxFileSize);

// "Save to file..." and "Load from file...": the file written atomically, or read and
// checked (a file that cannot be read gets a message like any other refused file).
std::string SaveConfigFile(const std::filesystem::path& path, const ConfigFileData& data);
ConfigFileParse LoadConfigFile(const std::filesystem::path& path);

// "20261215T142233Z-veh246.swc.json": the time the backup was taken (UTC) and the vehicle.
std::string BackupFileName(std::int64_t savedAt, int vehicleId);

// True for the names WriteBackup gives (also with the "-2", "-3" of a second backup
// in the same second); nothing else in a backup folder is ever pruned.
bool IsBackupFileName(std::string_view name);

struct BackupResult {
    std::filesystem::path path;  // the file written, when error is empty
    std::string error;
    int pruned = 0;  // older backups removed
};

// Writes data (with its savedAt) as a new backup in folder (created when missing), then
// removes the oldest backups beyond keep, oldest by when they were written. A failure to
// prune does not fail the backup.
BackupResult WriteBackup(const std::filesystem::path& folder, const ConfigFileData& data,
                         std::size_t keep = kBackupsKept);

// Writes data as a backup unless the newest backup holds the same configuration.
BackupResult BackupUnlessSame(const std::filesystem::path& folder, const ConfigFileData& data);

// The one backup folder of the window and swcctl: the user's data folder ($XDG_DATA_HOME
// when it is an absolute path, as XDG says, else ~/.local/share) + "/swc-config/backups".
// Where the window's QStandardPaths::AppDataLocation + "/backups" put them before.
std::filesystem::path DefaultBackupFolder();

// The backups in folder, newest (last written) first.
std::vector<std::filesystem::path> ListBackups(const std::filesystem::path& folder);

}  // namespace swc::cfgfile
