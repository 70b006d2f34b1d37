#pragma once
// TConfig: the read-only database of vehicles, steering-wheel buttons, head units with
// their features, and user-interface texts, loaded once from the built-in document.
//
// Typical use:
//   SetConfigPorts(&dialogs, &log);               // once, before the first GetConfig
//   const TConfig& config = GetConfig();
//   GetLangText(config.Language, TextId::Checking); // "Interface detected, checking..."
//   GetVehicleName(config, 8);                     // " Kia CAN" (names keep their spaces)
//   for (const THeadunit& h : config.Headunits) ...
//
// Everything here is used from the user-interface thread only; after loading nothing
// changes, so references and texts stay valid until program exit.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/AppLog.h"
#include "core/Dialogs.h"

namespace swc {

struct TFeature {
    std::string Text;     // caption, never empty
    std::int32_t Id = 0;  // the same id means the same function on every head unit
};

struct THeadunit {
    std::vector<TFeature> Features;  // in document order; may be empty
    std::string Name;                // never empty
    std::int32_t Id = 0;             // patch-lead value: "110" in the document is 0x110
};

struct TVehicleButton {
    std::string Text;                 // caption, never empty
    std::int32_t Mask = 0;            // the button's bit in the box's button masks
    std::int32_t DefaultFeature = 0;  // feature id used when the box holds no configuration; 0 = none
};

// Masks from here on are the long presses of the buttons whose bit is the mask >> 16.
inline constexpr std::uint32_t kHoldMaskStart = 0x10000;
inline bool IsLongPress(const TVehicleButton& button) {
    return static_cast<std::uint32_t>(button.Mask) >= kHoldMaskStart;
}

// Position of the head unit's first feature with this id, or -1.
int FeaturePosition(const THeadunit& headunit, std::int32_t id);

struct TLanguage {
    std::vector<std::string> Texts;  // position = text id; none empty
};

class TConfig {
public:
    // Loads a document from bytes. Error boxes go to dialogs, progress lines (kDebugConfig) to log; either
    // may be null to stay silent. Neither the bytes nor the ports are kept.
    TConfig(std::span<const std::uint8_t> document, Dialogs* dialogs, AppLog* log);
    // An empty database, for tables filled in code (the browser build's built-in one).
    TConfig() = default;

    bool Loaded = false;  // the document parsed, whatever rows were rejected
    std::vector<std::string> VehicleNames;
    // Vehicle id to position in VehicleNames; a repeated id keeps its first row.
    std::map<std::int32_t, std::size_t> VehicleIndex;
    std::vector<THeadunit> Headunits;     // position = index in the head-unit selection
    std::vector<TVehicleButton> Buttons;  // position = index of the button's pair in the image
    TLanguage Language;                   // empty when the document did not parse
};

// Hands the ports for the loader's boxes and lines over; call before the first GetConfig.
// Without it (or with nulls) the built-in document loads silently.
void SetConfigPorts(Dialogs* dialogs, AppLog* log);

// The process-wide database, loaded from the built-in document on the first call
// and never reloaded, even when that load failed.
const TConfig& GetConfig();

// The database's texts by what they say: the id is the text's position in the Language
// table, so this is the one list a catalogue of translations starts from.
enum class TextId : std::uint32_t {
    Checking = 0,              // "Interface detected, checking..."
    NoInterface = 1,           // "No interface detected"
    ConnectedApplication = 2,  // "Connected to interface, application software version V%d.%d"
    DiagnosticsOnly = 3,       // "Interface states that it currently only supports retrieval of ..."
    RemovePower = 4,           // "To change SWC controls or update software, please remove power ..."
    NotSupported = 5,          // "This interface is not supported by this software."
    ConnectedBootloader = 6,   // the same words as ConnectedApplication, for a box in its bootloader
    Incompatible = 7,          // "An interface was detected but it does not appear compatible. ..."
    LostCommunication = 8,     // "Lost communication with interface!"
    Reconnecting = 9,          // "Lost connection to interface, attempting to reconnect..."
    HeadunitUnknown = 10,      // "Head unit could not be identified automatically. ..."
    VehicleUnknown = 11,       // "Vehicle could not be identified. Please check the DIP configuration."
    RowsReset = 12,            // "The stalk configuration has been reset to the default values. ..."
    EraseQuestion = 13,        // "This will erase all user data inside the interface, ... Continue ?"
    RecoveryMode = 14,         // "This interface is in recovery mode and will not function in a vehicle. ..."
    UnableToLoad = 15,         // "Unable to load file"
    Updated = 16,              // "Updated successfully"
    UpdateFailed = 17,         // "The update failed !"
    SoftwareTooOld = 18,       // "The interface software is too old. ..."
    SoftwareTooNew = 19,       // "The interface software is newer than this software. ..."
    NoChanges = 20,            // "No update is required as no changes have been made"
};

// The text with that id, or "??? Unknown ???"; valid until program exit. Some texts hold
// printf placeholders that the caller fills.
const std::string& GetLangText(const TLanguage& language, std::uint32_t id);
inline const std::string& GetLangText(const TLanguage& language, TextId id) {
    return GetLangText(language, static_cast<std::uint32_t>(id));
}

// The vehicle's name, or an empty string when it is unknown or nothing was loaded.
std::string GetVehicleName(const TConfig& config, std::int32_t id);

// Where the head unit is in the database's list (ids repeat there, the position does
// not); -1 for none, or one not of this database.
int HeadunitIndex(const TConfig& config, const THeadunit* headunit);

// A name from the database as a user reads it: without the spaces around it (the
// database keeps its bytes, some names are padded).
std::string ShownName(std::string_view name);

// The built-in document's bytes, compiled in at build time from resources/config.xml.
std::span<const std::uint8_t> BuiltInConfigDocument();

// The database GetConfig holds: the built-in document parsed (native builds), or the
// tables generated from it at build time (the browser build, which has no XML parser).
TConfig LoadBuiltInConfig(Dialogs* dialogs, AppLog* log);
// The generated tables (swc-config-tables writes their source).
TConfig BuiltInConfigTables();

}  // namespace swc
