#include "cfgfile/ConfigSnapshot.h"

#include <algorithm>

#include "flash/ConfigRecord.h"
#include "flash/Flashnvm.h"
#include "link/Hid.h"

namespace swc::cfgfile {

namespace {

namespace rec = config_record;

const TVehicleButton* ButtonAt(const TConfig& config, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= config.Buttons.size()) return nullptr;
    return &config.Buttons[static_cast<std::size_t>(index)];
}

bool IsLongPress(const TVehicleButton* button) { return button != nullptr && swc::IsLongPress(*button); }

// As the page picks it; -1 without a head unit.
int PositionOf(const THeadunit* headunit, int id) {
    return headunit == nullptr ? -1 : FeaturePosition(*headunit, id);
}

std::string TextAt(const THeadunit* headunit, int position) {
    if (headunit == nullptr || position < 0 ||
        static_cast<std::size_t>(position) >= headunit->Features.size())
        return {};
    return headunit->Features[static_cast<std::size_t>(position)].Text;
}

// The feature's name on this head unit, else on the first head unit that has it.
std::string FeatureName(const TConfig& config, const THeadunit* headunit, int id) {
    if (id == 0) return {};
    if (const int k = PositionOf(headunit, id); k >= 0) return TextAt(headunit, k);
    for (const THeadunit& h : config.Headunits) {
        if (const int k = PositionOf(&h, id); k >= 0) return TextAt(&h, k);
    }
    return {};
}

}  // namespace

BoxIdentification IdentifyBox(THID& link) {
    BoxIdentification box;
    box.mode = link.GetUSBCommString();
    box.product = link.GetApplicationInfoString().value_or(std::string());
    box.softwareVersion = link.GetSoftwareVersion();
    return box;
}

BoxState BoxStateOf(const TSwc& swc, BoxIdentification box) {
    BoxState state;
    state.box = std::move(box);
    state.vehicleId = swc.VehicleId();
    state.headunit = swc.SelectedHeadunit();
    if (swc.NvmValid()) {
        // From a dump the image is the record's payload; a valid signature there means a
        // record was found, since a dump starts with a record token.
        const int length = swc.NvmCount() == TSwc::kBufferSize ? swc.RecordLength() : swc.NvmCount();
        const auto image = swc.NvmImage();
        // A plain image may be longer than a record; the save keeps no more than a record either.
        const auto kept = static_cast<std::size_t>(std::clamp(length, 0, kMaxRecordPayload));
        state.payload.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    return state;
}

BuildResult BuildConfigFile(const BoxState& state, const TConfig& config, std::int64_t savedAt) {
    BuildResult out;
    if (state.payload.empty()) {
        out.error = "The interface holds no button configuration of its own; it uses the defaults.";
        return out;
    }
    if (std::string problem = CheckPayload(state.payload); !problem.empty()) {
        out.error = "The interface's button configuration cannot be kept in a file: " + problem + ".";
        return out;
    }
    if (state.vehicleId < 0 || state.vehicleId > 255) {
        out.error = "The interface's vehicle was not identified.";
        return out;
    }
    ConfigFileData data;
    data.savedAt = savedAt;
    data.box = state.box;
    data.vehicleId = state.vehicleId;
    data.vehicleName = GetVehicleName(config, state.vehicleId);
    if (state.headunit != nullptr) data.headunit = HeadunitRef{state.headunit->Id, state.headunit->Name};
    data.payload = state.payload;
    const int count = state.payload[rec::kCountOffset];
    for (int i = 0; i < count; ++i) {
        const TVehicleButton* button = ButtonAt(config, i);
        ButtonEntry b;
        b.index = i;
        b.name = button != nullptr ? button->Text : std::string();
        b.longPress = IsLongPress(button);
        b.defaultFeature.id = state.payload[static_cast<std::size_t>(rec::DefaultOffset(i))];
        b.assignedFeature.id = state.payload[static_cast<std::size_t>(rec::AssignedOffset(i))];
        b.defaultFeature.name = FeatureName(config, state.headunit, b.defaultFeature.id);
        b.assignedFeature.name = FeatureName(config, state.headunit, b.assignedFeature.id);
        data.buttons.push_back(std::move(b));
    }
    out.data = std::move(data);
    return out;
}

PageState PageStateOf(const TSwc& swc, const SwcView& view) {
    PageState page;
    page.vehicleId = swc.VehicleId();
    page.headunit = swc.SelectedHeadunit();
    page.rowButton = swc.RowButton();
    page.storableButtons = swc.StorableButtons();
    for (int r = 0; r < kSwcRowCount; ++r)
        page.rowSelection[static_cast<std::size_t>(r)] = view.RowSelection(r);
    return page;
}

ConfigDiff DiffConfigFile(const ConfigFileData& file, const PageState& page, const TConfig& config) {
    ConfigDiff diff;
    diff.vehicleDiffers = file.vehicleId != page.vehicleId;
    const std::optional<std::int32_t> pageHeadunit =
        page.headunit != nullptr ? std::optional<std::int32_t>(page.headunit->Id) : std::nullopt;
    const std::optional<std::int32_t> fileHeadunit =
        file.headunit ? std::optional<std::int32_t>(file.headunit->id) : std::nullopt;
    diff.headunitDiffers = pageHeadunit != fileHeadunit;

    // The parser guarantees the payload holds every counted pair; a hand-built file may not.
    const int count =
        file.payload.size() > rec::kCountOffset
            ? std::min<int>(file.payload[rec::kCountOffset],
                            (static_cast<int>(file.payload.size()) - rec::kPairsOffset) / rec::kPairSize)
            : 0;
    auto assignedOf = [&](int i) {
        return i < count ? file.payload[static_cast<std::size_t>(rec::AssignedOffset(i))] : 0;
    };
    // Names from the database, else as the file recorded them.
    auto fileEntry = [&](int i) -> const ButtonEntry* {
        return static_cast<std::size_t>(i) < file.buttons.size() ? &file.buttons[static_cast<std::size_t>(i)]
                                                                 : nullptr;
    };
    auto unstorable = [&](int i, const TVehicleButton* button, std::string reason) {
        const int assigned = assignedOf(i);
        const ButtonEntry* entry = fileEntry(i);
        std::string feature = FeatureName(config, page.headunit, assigned);
        if (feature.empty() && entry != nullptr) feature = entry->assignedFeature.name;
        diff.unstorable.push_back(
            {i,
             button != nullptr  ? button->Text
             : entry != nullptr ? entry->name
                                : std::string(),
             button != nullptr ? IsLongPress(button) : entry != nullptr && entry->longPress, assigned,
             std::move(feature), std::move(reason)});
    };

    std::vector<bool> placed(static_cast<std::size_t>(std::max(count, 0)), false);
    for (int r = 0; r < kSwcRowCount; ++r) {
        const int i = page.rowButton[static_cast<std::size_t>(r)];
        const TVehicleButton* button = ButtonAt(config, i);
        if (button == nullptr || page.headunit == nullptr) continue;
        const int assigned = assignedOf(i);
        const int from = page.rowSelection[static_cast<std::size_t>(r)];
        if (i >= page.storableButtons) {
            // The row keeps its default: a choice set there would never reach the box.
            if (assigned != 0) {
                placed[static_cast<std::size_t>(i)] = true;
                if (PositionOf(page.headunit, assigned) != from)
                    unstorable(i, button,
                               "the interface stores settings for its first " +
                                   std::to_string(page.storableButtons) + " buttons only");
            }
            continue;
        }
        int to = PositionOf(page.headunit, assigned != 0 ? assigned : button->DefaultFeature);
        if (assigned != 0) {
            if (to < 0) {
                to = PositionOf(page.headunit, button->DefaultFeature);
                unstorable(i, button, "the head unit has no such feature");
            }
            placed[static_cast<std::size_t>(i)] = true;
        }
        if (from == to) continue;
        diff.changes.push_back({r, i, button->Text, IsLongPress(button), from, TextAt(page.headunit, from),
                                to, TextAt(page.headunit, to)});
    }

    // Assignments with no row to go to.
    for (int i = 0; i < count; ++i) {
        const int assigned = assignedOf(i);
        if (assigned == 0 || placed[static_cast<std::size_t>(i)]) continue;
        const TVehicleButton* button = ButtonAt(config, i);
        unstorable(i, button,
                   button == nullptr          ? "this program does not know the button"
                   : page.headunit == nullptr ? "no head unit is selected"
                                              : "the vehicle has no such button");
    }
    std::sort(diff.unstorable.begin(), diff.unstorable.end(),
              [](const UnstorableButton& a, const UnstorableButton& b) { return a.button < b.button; });
    return diff;
}

}  // namespace swc::cfgfile
