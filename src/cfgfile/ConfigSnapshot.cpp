/*
 * Takes a snapshot of what was read from the box, turns such a snapshot into the contents of a
 * configuration file, and compares a file with the box to tell what restoring it would do. Ids and
 * counts of a file come from the stored payload bytes, while names and press kinds come from the
 * database, so bytes are validated before they are indexed. An empty payload stands for a box on
 * its defaults throughout. Comparison works on the feature a button ends up using rather than on
 * raw bytes, and the resulting plan is then boiled down to a single line when consent is needed.
 */
#include "cfgfile/ConfigSnapshot.h"

#include <algorithm>

#include "core/ByteOrder.h"
#include "flash/ConfigRecord.h"
#include "flash/Flashnvm.h"
#include "link/Hid.h"

namespace swc::cfgfile {

namespace {

namespace rec = config_record;

// Null for an index outside the database's button list. A payload can store more pairs than the
// database has buttons, so callers must handle null.
const TVehicleButton* ButtonAt(const TConfig& config, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= config.Buttons.size()) return nullptr;
    return &config.Buttons[static_cast<std::size_t>(index)];
}

// A button the database does not know counts as a short press.
bool IsLongPress(const TVehicleButton* button) { return button != nullptr && swc::IsLongPress(*button); }

// As the page picks it; -1 without a head unit.
int PositionOf(const THeadunit* headunit, int id) {
    return headunit == nullptr ? -1 : FeaturePosition(*headunit, id);
}

// The position comes from FeaturePosition, where a negative value means not found; that and a
// position past the end both give an empty text.
std::string TextAt(const THeadunit* headunit, int position) {
    if (headunit == nullptr || position < 0 ||
        static_cast<std::size_t>(position) >= headunit->Features.size())
        return {};
    return headunit->Features[static_cast<std::size_t>(position)].Text;
}

// The feature's name on this head unit, else on the first head unit that has it.
std::string FeatureName(const TConfig& config, const THeadunit* headunit, int id) {
    // Id 0 means no feature, so it is answered before any search and never picks up a name.
    if (id == 0) return {};
    if (const int k = PositionOf(headunit, id); k >= 0) return TextAt(headunit, k);
    // Reached when the selected head unit lacks the feature or none is selected. The first match
    // in database order wins, and an id found nowhere gives an empty name.
    for (const THeadunit& h : config.Headunits) {
        if (const int k = PositionOf(&h, id); k >= 0) return TextAt(&h, k);
    }
    return {};
}

}  // namespace

BoxIdentification IdentifyBox(THID& link) {
    BoxIdentification box;
    box.mode = link.GetUSBCommString();
    // The getter may return nothing; the file format has only a string here, so that case is
    // stored as an empty one.
    box.product = link.GetApplicationInfoString().value_or(std::string());
    box.softwareVersion = link.GetSoftwareVersion();
    return box;
}

BoxState BoxStateOf(const TSwc& swc, BoxIdentification box) {
    BoxState state;
    state.box = std::move(box);
    state.vehicleId = swc.VehicleId();
    state.headunit = swc.SelectedHeadunit();
    // Without a valid image the payload stays empty, which BuildConfigFile and BackupBeforeWrite
    // take as a box on its defaults.
    if (swc.NvmValid()) {
        // From a dump the image is the record's payload; a valid signature there means a
        // record was found, since a dump starts with a record token.
        const int length = swc.NvmCount() == TSwc::kBufferSize ? swc.RecordLength() : swc.NvmCount();
        const auto image = swc.NvmImage();
        // A plain image may be longer than a record; the save keeps no more than a record either.
        const auto kept = static_cast<std::size_t>(std::clamp(length, 0, kMaxRecordPayload));
        // The clamp above turns a negative length into 0 and one beyond kMaxRecordPayload into
        // that limit, so the copy starts at the first byte and drops only the tail.
        state.payload.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    return state;
}

BuildResult BuildConfigFile(const BoxState& state, const TConfig& config, std::int64_t savedAt) {
    BuildResult out;
    // Tested before CheckPayload so that a box on its defaults gets its own explanation instead of
    // a complaint about a malformed record.
    if (state.payload.empty()) {
        out.error = "The interface holds no button configuration of its own; it uses the defaults.";
        return out;
    }
    // Has to pass before the count and the pair offsets below are used, since those index the
    // payload by what its own bytes claim.
    if (std::string problem = CheckPayload(state.payload); !problem.empty()) {
        out.error = "The interface's button configuration cannot be kept in a file: " + problem + ".";
        return out;
    }
    // A file is made only for a vehicle id from 0 to 255; anything outside counts as not
    // identified.
    if (state.vehicleId < 0 || state.vehicleId > 255) {
        out.error = "The interface's vehicle was not identified.";
        return out;
    }
    ConfigFileData data;
    data.savedAt = savedAt;
    data.box = state.box;
    data.vehicleId = state.vehicleId;
    data.vehicleName = GetVehicleName(config, state.vehicleId);
    // Copies the id and name out of the database entry, so the file data does not depend on the
    // pointer afterwards. Without a head unit the optional stays empty.
    if (state.headunit != nullptr) data.headunit = HeadunitRef{state.headunit->Id, state.headunit->Name};
    data.payload = state.payload;
    // The stored count drives the loop, not the size of the database, so the button list matches
    // the payload pair for pair even where names are missing.
    const int count = state.payload[rec::kCountOffset];
    for (int i = 0; i < count; ++i) {
        const TVehicleButton* button = ButtonAt(config, i);
        ButtonEntry b;
        b.index = i;
        b.name = button != nullptr ? button->Text : std::string();
        b.longPress = IsLongPress(button);
        // Both ids are taken from the stored pair as they are. The default recorded here is thus
        // the payload's, whereas PlanRestore resolves an assignment of 0 with the database's
        // default.
        b.defaultFeature.id = state.payload[static_cast<std::size_t>(rec::DefaultOffset(i))];
        b.assignedFeature.id = state.payload[static_cast<std::size_t>(rec::AssignedOffset(i))];
        b.defaultFeature.name = FeatureName(config, state.headunit, b.defaultFeature.id);
        b.assignedFeature.name = FeatureName(config, state.headunit, b.assignedFeature.id);
        data.buttons.push_back(std::move(b));
    }
    out.data = std::move(data);
    return out;
}

BoxNow BoxNowOf(const TSwc& swc) {
    BoxNow box;
    box.vehicleId = swc.VehicleId();
    box.headunit = swc.SelectedHeadunit();
    // Reuses the length rules of BoxStateOf. Only the payload is kept, so an empty identification
    // is enough and the link is not asked.
    box.payload = BoxStateOf(swc, {}).payload;
    box.rowButton = swc.RowButton();
    // With every row at -1 no button index can match a row in PlanRestore.
    if (box.headunit == nullptr) box.rowButton.fill(-1);
    return box;
}

bool RestorePlan::CannotTakeAny() const {
    return std::any_of(changes.begin(), changes.end(),
                       [](const PairChange& c) { return !c.cannotTake.empty(); });
}

// Works on plain data only and changes neither side. Each button index is resolved to the feature
// in use before and after, and a pair is listed only when the two differ.
RestorePlan PlanRestore(const ConfigFileData& file, const BoxNow& box, const TConfig& config) {
    RestorePlan plan;
    plan.vehicleDiffers = file.vehicleId != box.vehicleId;
    const std::optional<std::int32_t> boxHeadunit =
        box.headunit != nullptr ? std::optional<std::int32_t>(box.headunit->Id) : std::nullopt;
    const std::optional<std::int32_t> fileHeadunit =
        file.headunit ? std::optional<std::int32_t>(file.headunit->id) : std::nullopt;
    // Comparing optionals makes two missing head units equal, and a missing one different from any
    // present one.
    plan.headunitDiffers = boxHeadunit != fileHeadunit;
    plan.unchanged = config_record::SamePayload(box.payload, file.payload);

    // Pairs a payload holds; a payload the parser did not check may claim more than it has.
    auto countOf = [](const std::vector<std::uint8_t>& payload) {
        // Too short to contain the count byte itself, so there are no pairs to read.
        if (payload.size() <= rec::kCountOffset) return 0;
        // The smaller of the claimed count and what fits: a payload claiming 40 pairs with room
        // for 12 counts as 12.
        return std::min<int>(payload[rec::kCountOffset],
                             (static_cast<int>(payload.size()) - rec::kPairsOffset) / rec::kPairSize);
    };
    const int fileCount = countOf(file.payload);
    const int boxCount = countOf(box.payload);
    auto assignedIn = [](const std::vector<std::uint8_t>& payload, int count, int i) {
        // A pair beyond the stored count reads as 0, the same as a button left on its default, so
        // payloads of different lengths can be compared.
        return i < count ? payload[static_cast<std::size_t>(rec::AssignedOffset(i))] : 0;
    };
    auto hasRow = [&](int i) {
        return std::find(box.rowButton.begin(), box.rowButton.end(), i) != box.rowButton.end();
    };

    // Runs to the larger count, so a button stored on only one side is compared too.
    for (int i = 0; i < std::max(fileCount, boxCount); ++i) {
        const TVehicleButton* button = ButtonAt(config, i);
        const int defaultId = button != nullptr ? button->DefaultFeature : 0;
        // With a default of 5, a box holding 0 and a file holding 5 both resolve to 5, and the
        // button is not listed although the bytes differ.
        auto inUse = [&](int assigned) { return assigned != 0 ? assigned : defaultId; };
        const int from = inUse(assignedIn(box.payload, boxCount, i));
        const int to = inUse(assignedIn(file.payload, fileCount, i));
        if (from == to) continue;
        PairChange c;
        c.button = i;
        const ButtonEntry* entry = static_cast<std::size_t>(i) < file.buttons.size()
                                       ? &file.buttons[static_cast<std::size_t>(i)]
                                       : nullptr;
        // The database's name is preferred; the file's own entry helps only for a button the
        // database lacks.
        c.buttonName = button != nullptr ? button->Text : entry != nullptr ? entry->name : std::string();
        c.longPress = button != nullptr ? IsLongPress(button) : entry != nullptr && entry->longPress;
        c.fromId = from;
        c.from = FeatureName(config, box.headunit, from);
        c.toId = to;
        c.to = FeatureName(config, box.headunit, to);
        // The file's stored name is the last resort for a feature that no head unit in the
        // database has.
        if (c.to.empty() && entry != nullptr) c.to = entry->assignedFeature.name;
        // The first reason that applies is kept. A missing head unit must be tested before the
        // rows, because all rows are then -1 and the vehicle would be blamed instead.
        if (button == nullptr)
            c.cannotTake = "this program does not know the button";
        else if (box.headunit == nullptr)
            c.cannotTake = "no head unit is selected";
        else if (!hasRow(i))
            c.cannotTake = "the vehicle has no such button";
        else if (PositionOf(box.headunit, to) < 0)
            c.cannotTake = "the head unit has no such feature";
        plan.changes.push_back(std::move(c));
    }

    // A box on its defaults stores no setting or count to compare with.
    if (!plan.unchanged && !box.payload.empty()) {
        auto setting = [](const std::vector<std::uint8_t>& payload) -> std::optional<int> {
            // A payload that ends before its pairs has no setting to report, which is shown as
            // "none".
            if (payload.size() < rec::kPairsOffset) return std::nullopt;
            return ReadLe16(payload.data() + rec::kSettingOffset);
        };
        const auto boxSetting = setting(box.payload);
        const auto fileSetting = setting(file.payload);
        if (boxSetting != fileSetting)
            plan.otherChanges.push_back(
                "stored setting " + (boxSetting ? std::to_string(*boxSetting) : std::string("none")) +
                " -> " + (fileSetting ? std::to_string(*fileSetting) : std::string("none")));
        if (boxCount != fileCount)
            plan.otherChanges.push_back("buttons stored " + std::to_string(boxCount) + " -> " +
                                        std::to_string(fileCount));
    }
    return plan;
}

// Gives one reason even when several apply: the vehicle first, then the head unit, then the first
// button in order that cannot be shown. A feature without a name is given by its number.
std::string ConsentReason(const RestorePlan& plan, const ConfigFileData& file, const BoxNow& box) {
    if (!plan.NeedsConsent()) return {};
    if (plan.vehicleDiffers)
        return "the file is for vehicle " + std::to_string(file.vehicleId) + ", the interface is set for " +
               std::to_string(box.vehicleId);
    if (plan.headunitDiffers)
        return "the file is for head unit " + (file.headunit ? file.headunit->name : std::string("none")) +
               ", the interface has " + (box.headunit != nullptr ? box.headunit->Name : std::string("none"));
    for (const PairChange& c : plan.changes) {
        if (!c.cannotTake.empty())
            return "the file assigns " + (c.to.empty() ? "feature " + std::to_string(c.toId) : c.to) +
                   " to " + c.buttonName + ": " + c.cannotTake;
    }
    return {};
}

}  // namespace swc::cfgfile
