#pragma once
// Configuration files and the box: a file's plan worked out with nothing sent, the backup
// taken before every write, and the writes themselves (a file's payload exactly, or TSwc's
// ordinary save with its verification). It asks nothing: the plan names the consents, and
// a failed backup goes to the front end's rule (goWithoutBackup).
//
//   ConfigTransfer transfer([&] { return swc.get(); }, link, runtime, GetConfig(), dataDir / "backups");
//   const FilePlan plan = transfer.Plan(file);  // what changes, which consents
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "cfgfile/Backup.h"
#include "cfgfile/ConfigSnapshot.h"
#include "core/Runtime.h"

namespace swc::cfgfile {

inline constexpr const char* kNotReadMessage =
    "The interface's configuration has not been read yet. Reload it from the interface and try again.";
inline constexpr const char* kChangesQuestion =
    "Loading the file changes these buttons. Save them to the interface?";
inline constexpr const char* kNoChangesInFile = "The interface already has the configuration in the file.";
inline constexpr const char* kCannotTakeHeading =
    "The page cannot show these buttons of the file for this head unit:";

// "The file cannot be loaded: <why>. Nothing was changed."
std::string CannotLoadText(const std::string& error);

// "vehicle-246.swc.json"
std::string SuggestedFileName(int vehicleId);

// The backup taken before every write to the box: the box as read, unless it is on its
// defaults (nothing of its own to lose) or the newest backup holds it already. Empty on
// success, else why it could not be written.
std::string BackupBeforeWrite(const std::filesystem::path& folder, const BoxState& state,
                              const TConfig& config, std::int64_t savedAt);

// A reason a file needs the user's yes before it is written.
enum class ConsentKind {
    OtherBox,    // the file is for another vehicle or head unit
    CannotShow,  // it changes buttons to features the page cannot show for this head unit
};

struct Consent {
    ConsentKind kind = ConsentKind::OtherBox;
    std::string question;  // the question the window asks for it
};

// Writing a file onto the box as read, worked out with nothing sent: what changes and
// which consents the write needs. Every front end renders it its own way and passes back
// the consents the user gave.
struct FilePlan {
    enum class Status {
        Ready,      // a write would change the box
        Unchanged,  // the box holds the file's payload already
        NotRead,    // the box's configuration has not been read
    };
    Status status = Status::NotRead;
    RestorePlan restore;            // the change list and its "Also:" lines
    std::vector<Consent> consents;  // each to be given before the write
    std::string reason;             // why consent is needed, in one line (ConsentReason)
    bool sameBox = false;           // a configuration this box stored itself

    bool Needs(ConsentKind kind) const;
    // Every consent the plan needs is among given.
    bool GivenAll(const std::vector<ConsentKind>& given) const;
};

// The change list's question, its "Also:" lines included.
std::string ChangesQuestion(const RestorePlan& plan);
// One row of the change list as the window shows it: button, press, from, to.
std::vector<std::string> ChangeRow(const PairChange& change);
std::vector<std::vector<std::string>> ChangeRows(const RestorePlan& plan);

// How a write ended before its read-back; only Started sends anything.
enum class WriteStart {
    Started,
    Unchanged,     // the box holds it already
    NotRead,       // no configuration read
    NeedsConsent,  // a consent the plan needs was not given
    NoBackup,      // the backup before the write failed and the write did not go on
    NoHeadunit,    // a save without a head unit selected
    NoRows,        // a save of a vehicle that shows no buttons
    NotReady,      // the box's stored data cannot take a record now
};

// The backup before a write (or the buttons kept before an update) could not be written:
// before what, and why. A front end's rule on going on without it gets this.
struct BackupFailure {
    enum class Before { Write, Update };
    Before before = Before::Write;
    std::string error;
};
// True to go on without the backup.
using GoWithoutBackup = std::function<bool(const BackupFailure&)>;

class ConfigTransfer {
public:
    // swc gives the TSwc of the moment (the window may replace it), or none.
    ConfigTransfer(std::function<TSwc*()> swc, THID& link, Runtime& runtime, const TConfig& config,
                   std::filesystem::path backupFolder);

    // Decides with PlanRestore what writing the file does; a configuration this box stored
    // itself (sameBox) needs no consent. Nothing is sent.
    FilePlan Plan(const ConfigFileData& file, bool sameBox = false) const;
    // Backs up and writes the file's payload exactly, when every consent its plan needs
    // (worked out again now) is among given.
    WriteStart Write(const ConfigFileData& file, bool sameBox, const std::vector<ConsentKind>& given);
    // Backs up, then writes payload as the box's record exactly (no plan: the caller's choice).
    WriteStart WritePayload(std::span<const std::uint8_t> payload);

    // The backup taken before a save; true to go on with the save (also when the box holds
    // nothing to back up, or goWithoutBackup says to save without a backup that failed).
    bool BackupBeforeSave();
    // Asked when a backup fails; none: the write (or the update) ends with nothing sent.
    GoWithoutBackup goWithoutBackup;
    bool GoWithout(BackupFailure::Before before, const std::string& error) const {
        return goWithoutBackup && goWithoutBackup(BackupFailure{before, error});
    }
    // Why the last backup before a write failed; empty when it did not.
    const std::string& BackupError() const { return backupError_; }
    // BackupBeforeSave, then TSwc's UpdateConfiguration.
    WriteStart Save();

    // The configuration as read from the box, as a file.
    BuildResult Current() const;
    // The box as read; none before a read has finished.
    std::optional<BoxState> State() const;
    const TConfig& Config() const { return config_; }
    // Writes data as a backup unless the newest backup holds the same configuration.
    BackupResult Backup(const ConfigFileData& data) const;

    TSwc* Swc() const { return swc_(); }
    const std::filesystem::path& BackupFolder() const { return backupFolder_; }

private:
    // A read has finished: the box's configuration is known.
    TSwc* ReadySwc() const;

    std::function<TSwc*()> swc_;
    THID& link_;
    Runtime& runtime_;
    const TConfig& config_;
    std::filesystem::path backupFolder_;
    std::string backupError_;
};

}  // namespace swc::cfgfile
