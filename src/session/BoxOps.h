#pragma once
// BoxOps: the box operations every front end shares (the command line, the web page and
// the window, over its own session): connect, identify, read, rows, set a row, save
// verified, reset, files, update, diagnostics and the J1850 bus. Each one starts and
// returns at once and completes through its callback on the runtime's loop; a front end
// that blocks runs its loop until the callback comes, the page turns it into a promise.
// It never asks anything: questions are asked first and the answer is passed in.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cfgfile/UpdateConfigKeeper.h"
#include "config/Config.h"
#include "core/Dialogs.h"
#include "core/Runtime.h"
#include "diag/DiagRecording.h"
#include "diag/DiagsDecode.h"
#include "diag/J1850.h"
#include "flash/UpdateCommand.h"
#include "session/MainView.h"

namespace swc {

class BoxConnect;
class BoxContext;
class BoxUpdate;
class BoxRestore;
class BoxWrites;
class BoxRows;
class BoxService;
class BoxStreams;
class HidBackend;
class Session;
class THID;
class TSwc;
class SwcView;

// Bootloader: the box's bootloader with this product's application (configurable);
// Application: its application runs (diagnostics only); Recovery: no valid application;
// OtherProduct: the bootloader, with another product's application. The last two can
// only be updated.
enum class BoxMode { None, Bootloader, Application, Recovery, OtherProduct };
// By what can be done with the box: "configurable", "diagnostics", "recovery",
// "otherproduct", "none" (the JSON of the command line and the page).
const char* BoxModeName(BoxMode mode);
// The same for people: "configurable", "diagnostics only", ...
const char* BoxModeText(BoxMode mode);

enum class ConnectResult {
    Ready,        // identified (and, for a configurable box, its configuration read)
    NoInterface,  // nothing to open
    Failed,       // opened, but the connect sequence, the identification or the read failed
};

struct BoxInfo {
    BoxMode mode = BoxMode::None;
    std::string commName;                // the USB communication name
    std::optional<std::string> product;  // the application information text
    std::uint16_t softwareVersion = 0;
    std::string version;  // "V1.2"
    std::string date;     // "21 Sep 2018", empty without a build date
    std::int32_t productId = 0;
    bool configRead = false;  // the rest is known only after the configuration was read
    int vehicleId = 0;
    std::string vehicleName;  // empty when unknown
    const THeadunit* headunit = nullptr;
    std::string storedData;  // the stored-data counts line
    int valid = 0, deleted = 0, empty = 0, invalid = 0;
    // Why the configuration read cannot be shown or changed (another data version, a box
    // too old for its vehicle table): the window's message. Empty when it can.
    std::string notUsable;
    // The identification group of the "Diags" page as the window fills it (AIS, UCS, PID, SV).
    InterfaceIdentity identity;
};

// A stored feature the head unit does not offer (id 0: none). The row's list keeps it as
// its own entry, one past the head unit's features, so it can be chosen again.
struct NotOffered {
    int id = 0;
    std::string name;   // the feature's name
    std::string entry;  // the list's entry: "Band (not on this head unit)"
    bool selected = false;
};

// One button as the "SWC" page shows it: its short-press and long-press rows. Names are
// shown names (ShownName).
struct BoxRow {
    int shortRow = -1, longRow = -1;  // page rows; -1 where the page shows none
    int button = -1, longButton = -1;
    std::string label;
    std::string shortFeature, longFeature;  // empty where the page shows no list
    int shortPosition = -1, longPosition = -1;
    // Where the list has that entry; the position is one past the features when selected.
    NotOffered shortNotOffered, longNotOffered;
    // Why the row cannot be set (the box stores no choice for it); empty when it can.
    std::string reason;

    bool HasShort() const { return shortRow >= 0; }
    bool HasLong() const { return longRow >= 0; }
    bool Storable() const { return reason.empty(); }
};

// How a write to the box ended. Only Verified, Failed and NotVerified may have changed
// what the box holds.
enum class BoxSaveResult {
    Unchanged,     // the box holds it already
    Verified,      // the bytes read back are the bytes sent
    Failed,        // read back and not as sent, or refused by the box or the link
    NoBackup,      // the backup before the write failed (BackupError says why)
    NeedsConsent,  // a consent the file's plan needs was not given
    NoHeadunit,    // a save with no head unit chosen
    Refused,       // the box cannot take it now (not configurable, busy, not read, bad file); said why
    Lost,          // the box went before any erase or program block was sent: it holds what it held
    TimedOut,      // the write ran out of time before any erase or program block was sent
    // An erase or program block went out, but the box went (or the time ran out) before it
    // was read back: it may hold the old record or the new one.
    NotVerified,
};
// Nothing reached the box's flash.
bool NothingSent(BoxSaveResult result);
inline constexpr const char* kNotVerifiedMessage =
    "The configuration was sent, but the interface stopped answering before it could be read "
    "back, so it is not verified: the interface may hold the old or the new configuration. "
    "Connect it again and read its configuration to see which.";
// What stops a save before anything is sent.
enum class SaveBlock {
    None,
    NotUsable,        // another data version, or a box too old for its vehicle table (BoxInfo::notUsable)
    NotConfigurable,  // no box, or not in its bootloader with its configuration read
    Busy,             // another operation waits for its callback
    NoHeadunit,       // no head unit chosen: the save would end NoHeadunit
};
inline const char* SaveBlockName(SaveBlock b) {
    switch (b) {
        case SaveBlock::NotUsable:
            return "notusable";
        case SaveBlock::NotConfigurable:
            return "notconfigurable";
        case SaveBlock::Busy:
            return "busy";
        case SaveBlock::NoHeadunit:
            return "noheadunit";
        case SaveBlock::None:
            break;
    }
    return "none";
}
// NotKept: the buttons could not be kept on disk, so nothing was sent. NeedsConsent: a
// consent the update needs was not given, nothing sent.
enum class BoxUpdateResult { Done, Refused, Failed, NotKept, NeedsConsent };

// The results as the front ends name them ('verified', 'notkept', ...): the page's API and
// the tests that hold every front end to the same outcome.
inline const char* ResultName(BoxSaveResult r) {
    switch (r) {
        case BoxSaveResult::Unchanged:
            return "unchanged";
        case BoxSaveResult::Verified:
            return "verified";
        case BoxSaveResult::NoBackup:
            return "nobackup";
        case BoxSaveResult::NeedsConsent:
            return "needsconsent";
        case BoxSaveResult::NoHeadunit:
            return "noheadunit";
        case BoxSaveResult::Refused:
            return "refused";
        case BoxSaveResult::Lost:
            return "lost";
        case BoxSaveResult::TimedOut:
            return "timedout";
        case BoxSaveResult::NotVerified:
            return "notverified";
        case BoxSaveResult::Failed:
            break;
    }
    return "failed";
}

inline const char* ResultName(BoxUpdateResult r) {
    switch (r) {
        case BoxUpdateResult::Done:
            return "done";
        case BoxUpdateResult::Refused:
            return "refused";
        case BoxUpdateResult::NotKept:
            return "notkept";
        case BoxUpdateResult::NeedsConsent:
            return "needsconsent";
        case BoxUpdateResult::Failed:
            break;
    }
    return "failed";
}

// How a service command ended; the outcome's text is what the window's message boxes
// showed for it (empty when they showed none).
enum class ServiceResult {
    Answered,  // sent, and the box answered (or took it without an answer to show)
    Failed,    // sent, and the box's answer says it failed (a CRC check that does not hold)
    NotSent,   // no box, not in debug mode, another command under way, or the link refused it
    Gone,      // sent, and the box went before it was answered (Start App restarts it)
};
struct ServiceOutcome {
    ServiceResult result = ServiceResult::NotSent;
    std::string text;
};
// The command went out to the box, however it ended.
inline bool Sent(ServiceResult r) { return r != ServiceResult::NotSent; }
inline const char* ResultName(ServiceResult r) {
    switch (r) {
        case ServiceResult::Answered:
            return "answered";
        case ServiceResult::Failed:
            return "failed";
        case ServiceResult::Gone:
            return "gone";
        case ServiceResult::NotSent:
            break;
    }
    return "notsent";
}

// How long each operation may take before it ends as failed (the link's own timeout ends
// a silent box sooner; these bound one that answers but never finishes).
struct BoxLimits {
    int connectMs = 30000;
    int readMs = 60000;
    int writeMs = 120000;
    int updateMs = 30 * 60 * 1000;
};

struct ConnectOptions {
    bool readConfig = true;  // false: identify only, the rows are not waited for
    bool tellAbsent = true;  // false: no message when nothing can be opened
};

// A configuration file checked against the box as read: its plan, nothing sent.
struct FileCheck {
    bool ok = false;
    std::string error;  // why it cannot be applied, when not ok
    // Each to be given to ApplyFile (the window asks them in this order).
    std::vector<cfgfile::Consent> consents;
    std::string reason;  // why they are needed, in one line
    // The change list the user confirms (cfgfile::ChangeRow gives a row as the window shows it).
    std::vector<cfgfile::PairChange> changes;
    std::vector<std::string> also;  // differences outside the buttons ("Also:" lines)
    std::string question;           // the change list's question, its "Also:" lines included
    bool unchanged = false;         // the box already holds what the file says
    // The configuration an update kept for this box: written back exactly, no consent.
    bool kept = false;
};

class BoxOps {
public:
    using Lines = std::function<void(const std::string&)>;
    // A message box with only "OK": its text and kind.
    using Messages = std::function<void(const std::string&, MsgKind)>;

    // messages get the message boxes (one "OK" each, never waited on); log the status lines.
    // backupFolder: where the configuration is backed up before each write to the box.
    // args and unlockCode: the positional command-line arguments and the code that turns
    // debug mode on, as the window's Session::Start takes them.
    BoxOps(Runtime& runtime, std::unique_ptr<HidBackend> backend, std::filesystem::path backupFolder,
           Messages messages, Lines log = {}, const std::vector<std::string>& args = {},
           const std::string& unlockCode = {});
    // The window's: the operations on a session it owns, supervises and shows (its search,
    // identification and losses go on as before; these follow them). The session outlives
    // this object. The window's own views show progress and results.
    BoxOps(Session& session, std::filesystem::path backupFolder, Messages messages);
    ~BoxOps();
    BoxOps(const BoxOps&) = delete;
    BoxOps& operator=(const BoxOps&) = delete;

    // One attempt to open the box, then its connect sequence, identification and, for a
    // configurable box, the read. Waiting for a box to be plugged in is the caller's.
    void Connect(std::function<void(ConnectResult)> done, ConnectOptions options = {});
    bool Connected() const;
    void SetLimits(const BoxLimits& limits);
    // The last Connect opened a box, whatever came after.
    bool Found() const;
    // Drops the operation under way: its callback never comes, and the link is closed.
    void Abandon();
    // The box went (unplugged, or a request without a reply) since the last Connect.
    bool Lost() const;
    // Told once when a connected box goes: true for a request without a reply.
    std::function<void(bool timeout)> OnLost;
    // The rows changed (read, reset, set, file applied).
    std::function<void()> OnRowsChanged;
    void Close();
    // Forgets a box that went, without a message: taking it away was expected.
    void ExpectUnplug();

    const BoxInfo& Info() const;
    bool CanConfigure() const;
    // The box's mode takes an update (its bootloader runs), connected or not.
    bool CanUpdate() const;
    // An update could be started on the box connected now (Busy aside).
    bool UpdateAllowed() const;
    // An operation waits for its callback.
    bool Busy() const;
    // An update is being programmed.
    bool Updating() const;

    // Reads the box's configuration again (the rows are laid out anew).
    void ReadSwc(std::function<void(bool)> done);
    std::vector<BoxRow> Rows() const;
    const THeadunit* Headunit() const;
    // Selects the feature at position in the head unit's list for one press of a row;
    // why it cannot be done, empty when done.
    std::string SetRow(const BoxRow& row, bool longPress, int position);
    // The same for the row at index in Rows(); "there is no row 7" past them.
    std::string SetRow(int index, bool longPress, int position);
    void ResetRows();
    // Writes the rows shown; Verified only after reading them back from the box.
    void Save(std::function<void(BoxSaveResult)> done);
    // Writes payload as the box's record exactly (a restore), verified as Save is.
    void WritePayload(std::span<const std::uint8_t> payload, std::function<void(BoxSaveResult)> done);
    // Why the last write ended as NoBackup or the last update as NotKept.
    const std::string& BackupError() const;
    // Asked when the backup before a write (or the buttons kept before an update) cannot be
    // written: true to go on without it. None: NoBackup (NotKept), nothing sent.
    cfgfile::GoWithoutBackup AskWithoutBackup;
    // Why the box cannot be configured now (the message a refused operation gave); empty when it can.
    std::string WhyNotConfigurable() const;
    // Why Save would be refused now, so a front end can offer it only when it would be sent.
    SaveBlock SaveBlocked() const;
    // Rows or a head unit chosen and not saved: what the box holds differs from what is
    // shown, so a read, a file, an update or another head unit would drop them. A front
    // end asks before any of those.
    bool Unsaved() const;

    // The file of the box as read: its name and text, or why there is none.
    struct BoxFile {
        std::string name, text, error;
    };
    BoxFile FileOfBox() const;
    // The same as the file's data, or why there is none.
    cfgfile::BuildResult CurrentFile() const;
    // The box's configuration has been read and no read is under way.
    bool ReadDone() const;
    // path: where the text came from, when a file; the kept file of an update is known by it.
    FileCheck CheckFile(const std::string& text, const std::filesystem::path& path = {});
    // Writes the file's payload exactly, verified, when every consent its plan needs is
    // given (NeedsConsent and nothing sent otherwise). The kept file of an update goes
    // through RestoreKept.
    void ApplyFile(const std::string& text, const std::vector<cfgfile::ConsentKind>& given,
                   std::function<void(BoxSaveResult)> done, const std::filesystem::path& path = {});
    // The same for a file already read.
    FileCheck CheckFile(const cfgfile::ConfigFileData& data, const std::filesystem::path& path = {});
    void ApplyFile(const cfgfile::ConfigFileData& data, const std::vector<cfgfile::ConsentKind>& given,
                   std::function<void(BoxSaveResult)> done, const std::filesystem::path& path = {});

    // After an update the box's buttons are gone; once it is connected and read again
    // they are offered back (told here) unless the update kept them.
    std::function<void()> OnRestoreOffer;
    bool RestoreOffered() const;
    // What the last read found of a kept file, and the file the offer names.
    cfgfile::KeptVerdict KeptAfterRead() const;
    const std::filesystem::path& OfferedFile() const;
    // The offer's plan (its change list); nothing sent.
    FileCheck RestoreCheck();
    // The user said Yes to the offer: the buttons from before the update, saved verified.
    void RestoreKept(std::function<void(BoxSaveResult)> done);
    // The user said No: the kept file becomes an ordinary backup and is not offered again.
    void DeclineKept();

    // Loads an update file and programs it; progress gets (total, position). The window's,
    // given no path, has its chooser ask for the file. With keepConfig
    // the buttons go to a file first (once the update file has passed its checks); NotKept
    // when that fails.
    // Software that does not look like this product's (the file's, or the box's own) goes
    // only with its consents given (NeedsConsent and nothing sent otherwise; the window's
    // session asks them itself).
    void Update(const std::string& path, bool keepConfig,
                std::function<void(std::uint32_t, std::uint32_t)> progress,
                std::function<void(BoxUpdateResult)> done, const std::vector<UpdateConsent>& given = {});
    // The file the last update kept the buttons in; empty when none.
    const std::filesystem::path& KeptForUpdate() const;

    // Polls the readings every 333 ms until stopped or the box goes. Every reading is
    // recorded first: the recording goes on over stops and starts until cleared, and its
    // times count from the first start after a clear.
    bool StartDiag(std::function<void(const DiagReadings&)> onReadings);
    void StopDiag();
    const DiagRecording& Recording() const;
    void ClearRecording();
    // For tests: the times the readings are recorded with.
    void SetRecordingClock(std::function<DiagStamp()> clock);
    // Polls the bus; every frame, oldest first.
    bool StartJ1850(std::function<void(const TJ1850Frame&)> onFrame);
    // Polls the bus as the window's page does: the monitor keeps its log, static table and
    // filter, and tells view what to redraw; view must outlive this object. onFrame, when
    // set, gets every frame that comes, as above.
    bool StartJ1850(J1850View& view, std::function<void(const TJ1850Frame&)> onFrame = nullptr);
    void StopJ1850();
    // The monitor, for a view's rows and its buttons.
    TJ1850& J1850();

    // The update file's checks, nothing sent: why it cannot be used, empty when it can.
    std::string CheckUpdateFile(const std::string& path);
    struct UpdateCheck {
        std::string error;  // why it cannot be used; empty when it can
        std::vector<UpdateConsent> consents;
        std::vector<std::string> questions;  // one per consent, as the window asks it
    };
    UpdateCheck CheckUpdate(const std::string& path);
    // One button of the service page (debug mode); done once the box has answered the
    // command (or gone), or at once when nothing was sent.
    void Service(int tag, std::function<void(const ServiceOutcome&)> done);

    // For tests: every text a message box of the core would show passes through map first,
    // so a test can reword them all and see that no outcome depends on a message's words.
    void SetMessageMap(std::function<std::string(const std::string&)> map);

    // Debug mode (the unlock code) turned on; the service buttons' captions.
    bool DebugMode() const;
    std::string ServiceCaption(int tag) const;
    // The command line's debug arguments (unlock code, mask, option bits) given after the
    // start, as Session::Start takes them; true when debug mode is on afterwards.
    // Both apply only the option bits debug_option::ForOwnSession keeps.
    bool Unlock(const std::vector<std::string>& args, const std::string& unlockCode);
    // The version field's code: the window's debug option bits.
    void ApplyDebugOptions(std::int32_t options);
    // The window's pages as the session shows or hides them.
    bool SheetVisible(Sheet sheet) const;
    // The "!" marks of the page: the vehicle and the head unit are not identified.
    bool VehicleWarning() const;
    bool HeadunitWarning() const;
    // Counts the records of the stored data afresh (as the window's page does each time it
    // is shown), from the data flash as last read or written; the counts go into Info().
    // Nothing is counted before the configuration was read.
    void CountStoredData();

    // The box as read and its link, for what a caller builds from them (a file of the box).
    const TSwc& Swc() const;
    THID& Link();

    // Chooses the head unit at index in the database's list (ids repeat there), as the
    // window's head-unit list does: the rows are laid out again for its features. Why it
    // cannot be done, empty when done.
    std::string SelectHeadunit(int index);

private:
    class Role;
    class OwnSession;
    class WindowSession;
    // The parts on the context, then the link events heard as role says.
    void MakeParts(std::unique_ptr<Role> role);
    void Routing();
    void Following();
    void Message(const std::string& text, MsgKind kind = MsgKind::Warning);
    // Completes what the last event finished, one operation at a time.
    void Settle();

    std::unique_ptr<BoxContext> ctx_;  // what the parts share
    std::unique_ptr<Role> role_;       // a session of its own, or the window's
    std::unique_ptr<BoxStreams> streams_;
    std::unique_ptr<BoxService> service_;
    std::unique_ptr<BoxRows> rows_;
    std::unique_ptr<BoxWrites> writes_;
    std::unique_ptr<BoxRestore> restore_;
    std::unique_ptr<BoxUpdate> update_;
    std::unique_ptr<BoxConnect> connect_;
};

}  // namespace swc
