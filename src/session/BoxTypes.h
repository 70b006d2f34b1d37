#pragma once
// The values the box operations take and return, shared by every front end and by the
// parts of BoxOps: what the box is, its rows, how each operation ended, the checks of a
// file or an update, the bounds of each operation, and their names for the front ends.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cfgfile/UpdateConfigKeeper.h"
#include "config/Config.h"
#include "core/Dialogs.h"
#include "flash/UpdateCommand.h"
#include "session/MainView.h"

namespace swc {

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
const char* SaveBlockName(SaveBlock b);
// NotKept: the buttons could not be kept on disk, so nothing was sent. NeedsConsent: a
// consent the update needs was not given, nothing sent.
enum class BoxUpdateResult { Done, Refused, Failed, NotKept, NeedsConsent };

// The results as the front ends name them ('verified', 'notkept', ...): the page's API and
// the tests that hold every front end to the same outcome.
const char* ResultName(BoxSaveResult r);

const char* ResultName(BoxUpdateResult r);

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
const char* ResultName(ServiceResult r);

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

// The file of the box as read: its name and text, or why there is none.
struct BoxFile {
    std::string name, text, error;
};

// An update file's checks, nothing sent.
struct UpdateCheck {
    std::string error;  // why it cannot be used; empty when it can
    std::vector<UpdateConsent> consents;
    std::vector<std::string> questions;  // one per consent, as the window asks it
};

// What a front end hangs on the operations: told when the rows change, the box goes or
// kept buttons are offered back; asked when a backup cannot be written. BoxOps is one.
struct BoxHooks {
    using Lines = std::function<void(const std::string&)>;
    // A message box with only "OK": its text and kind.
    using Messages = std::function<void(const std::string&, MsgKind)>;

    // Told once when a connected box goes: true for a request without a reply.
    std::function<void(bool timeout)> OnLost;
    // The rows changed (read, reset, set, file applied).
    std::function<void()> OnRowsChanged;
    // After an update the box's buttons are gone; once it is connected and read again
    // they are offered back (told here) unless the update kept them.
    std::function<void()> OnRestoreOffer;
    // Asked when the backup before a write (or the buttons kept before an update) cannot be
    // written: true to go on without it. None: NoBackup (NotKept), nothing sent.
    cfgfile::GoWithoutBackup AskWithoutBackup;
};

}  // namespace swc
