#pragma once
// From what the tool holds after reading a box to a configuration file, and from a file
// back to the rows of the "SWC" page.
//
// Saving (after TSwc has read the box):
//   BoxState state = BoxStateOf(swc, IdentifyBox(link));
//   BuildResult built = BuildConfigFile(state, GetConfig(), runtime.WallClockSeconds());
//
// Restoring (a file onto the box):
//   RestorePlan plan = PlanRestore(file, BoxNowOf(swc), GetConfig());
//   if (plan.NeedsConsent()) ask or refuse; show plan.changes; swc.WritePayload(file.payload).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cfgfile/ConfigFile.h"
#include "config/Config.h"
#include "swc/Swc.h"

namespace swc {
class THID;
}

namespace swc::cfgfile {

// What a file is made from: the box as read.
struct BoxState {
    BoxIdentification box;
    int vehicleId = 0;
    const THeadunit* headunit = nullptr;  // none when no head unit is selected
    // The stored configuration record's payload; empty when the box holds no valid one.
    std::vector<std::uint8_t> payload;
};

// The link's identification getters, as a file records them.
BoxIdentification IdentifyBox(THID& link);

// The stored image of the last read (the record's payload when a dump was read, the image
// as received otherwise, cut to what one record can hold), the vehicle and the head unit.
BoxState BoxStateOf(const TSwc& swc, BoxIdentification box);

struct BuildResult {
    std::optional<ConfigFileData> data;
    std::string error;  // why no file can be made, when data is empty
};

// Names come from the database: the buttons', and the features' of the head unit (or of
// any head unit with that id, since an id means the same function on every one).
BuildResult BuildConfigFile(const BoxState& state, const TConfig& config, std::int64_t savedAt);

// The box as read, for deciding what a file restores: plain data any front end has.
struct BoxNow {
    int vehicleId = 0;
    const THeadunit* headunit = nullptr;  // none when no head unit is selected
    // The current record's payload; empty when the box is on its defaults.
    std::vector<std::uint8_t> payload;
    // TSwc::RowButton: the button each row shows, or -1 (all -1 without a head unit).
    std::array<int, kSwcRowCount> rowButton{};
};

BoxNow BoxNowOf(const TSwc& swc);

// A button whose feature the file changes. Features compare as the box uses them: an
// assignment of 0 is the button's default feature.
struct PairChange {
    int button = 0;
    std::string buttonName;
    bool longPress = false;
    int fromId = 0;  // the feature in use on the box now
    std::string from;
    int toId = 0;  // the file's
    std::string to;
    // Why the page cannot show the file's feature for this head unit; empty when it can.
    std::string cannotTake;
};

// What restoring a file onto a box does. A restore writes the file's payload exactly.
struct RestorePlan {
    bool vehicleDiffers = false;
    bool headunitDiffers = false;
    // The box already holds the file's payload: nothing is written.
    bool unchanged = false;
    std::vector<PairChange> changes;  // in button order
    // Differences outside the buttons' features (the stored setting, the stored count).
    std::vector<std::string> otherChanges;

    bool CannotTakeAny() const;
    // The box differs from the file in a way the user must agree to (--force or a question).
    // A file the box holds already changes nothing, so it needs nothing either.
    bool NeedsConsent() const { return !unchanged && (vehicleDiffers || headunitDiffers || CannotTakeAny()); }
};

// The one rule for every front end: a button whose feature in the file equals what the
// box holds is no change and never refused (also when the head unit does not offer it);
// only a button whose feature differs and cannot be shown for this head unit needs consent,
// as does a file for another vehicle or head unit.
RestorePlan PlanRestore(const ConfigFileData& file, const BoxNow& box, const TConfig& config);

// Why a plan needs consent, in one line (without what to do about it); empty when it does not.
std::string ConsentReason(const RestorePlan& plan, const ConfigFileData& file, const BoxNow& box);

}  // namespace swc::cfgfile
