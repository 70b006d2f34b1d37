#pragma once
// From what the tool holds after reading a box to a configuration file, and from a file
// back to the rows of the "SWC" page.
//
// Saving (after TSwc has read the box):
//   BoxState state = BoxStateOf(swc, IdentifyBox(link));
//   BuildResult built = BuildConfigFile(state, GetConfig(), runtime.WallClockSeconds());
//
// Loading:
//   ConfigDiff diff = DiffConfigFile(file, PageStateOf(swc, view), GetConfig());
//   ask about diff.vehicleDiffers / diff.headunitDiffers / diff.unstorable, show diff.changes,
//   then view.SetRowSelection(change.row, change.toPosition) for each and save as usual.
#include <array>
#include <cstdint>
#include <limits>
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

// The page as it stands: what each row shows and which entry it has selected.
struct PageState {
    int vehicleId = 0;
    const THeadunit* headunit = nullptr;
    std::array<int, kSwcRowCount> rowButton{};     // TSwc::RowButton: button of each row, or -1
    std::array<int, kSwcRowCount> rowSelection{};  // the entry selected in each row, or -1
    // Buttons from this index on keep their default: the box stores no choice for them.
    int storableButtons = std::numeric_limits<int>::max();
};

PageState PageStateOf(const TSwc& swc, const SwcView& view);

// A row whose entry the file changes. Names are the head unit's; empty for no entry.
struct RowChange {
    int row = 0;
    int button = 0;
    std::string buttonName;
    bool longPress = false;
    int fromPosition = -1;
    std::string from;
    int toPosition = -1;
    std::string to;
};

// A button the file assigns a feature to that the page cannot take, and why.
struct UnstorableButton {
    int button = 0;
    std::string buttonName;
    bool longPress = false;
    int featureId = 0;
    std::string featureName;
    std::string reason;
};

struct ConfigDiff {
    bool vehicleDiffers = false;
    bool headunitDiffers = false;
    std::vector<RowChange> changes;            // rows in page order
    std::vector<UnstorableButton> unstorable;  // in button order
};

// The rows as the file says: a button the file assigns nothing (or that it does not
// hold) gets its default feature, as the page does for a box without an assignment.
ConfigDiff DiffConfigFile(const ConfigFileData& file, const PageState& page, const TConfig& config);

}  // namespace swc::cfgfile
