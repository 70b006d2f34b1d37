/*
 * Checks how a configuration file is taken from a simulated interface and how restoring one is
 * planned and written. Most tests start from a rig that has connected and read its box, build a
 * file from that state with BuildConfigFile, and hand the file back to PlanRestore, which compares
 * it with the box as last read. The plan table works without a rig, on payloads and row lists made
 * by hand. The last test goes on to write a payload and reads the box again. The order matters
 * there: a change in the box shows in a file or plan after the next Read.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cfgfile/ConfigSnapshot.h"
#include "flash/ConfigRecord.h"
#include "sim/SimConfig.h"
#include "support/SwcRig.h"

namespace swc::cfgfile {
namespace {

using test::SwcRig;
constexpr std::int64_t kSavedAt = 1797344553;

// The virtual interface as it starts: vehicle 246, a JVC, a record that remaps the
// track keys (Track up -> Disk Up, Track down -> Disk Down).
struct ReadBox {
    // Uses EXPECT because a fatal assertion returns from the function, which a constructor does
    // not allow. A failed connect or read is therefore reported and the test body still runs.
    ReadBox() {
        EXPECT_TRUE(rig.Connect());
        EXPECT_TRUE(rig.Read());
    }
    // Built afresh from the rig on each call, so two calls around a save and a Read give two
    // different files. When the build fails, the caller gets a default-constructed file and the
    // failure is recorded with the builder's error text.
    ConfigFileData File() {
        BuildResult built =
            BuildConfigFile(BoxStateOf(*rig.swc, IdentifyBox(*rig.link)), GetConfig(), kSavedAt);
        EXPECT_TRUE(built.data) << built.error;
        return built.data.value_or(ConfigFileData{});
    }
    RestorePlan Plan(const ConfigFileData& file) {
        return PlanRestore(file, BoxNowOf(*rig.swc), GetConfig());
    }
    SwcRig rig;
};

// Changes the assignment in both places a file holds it, the payload byte and the button entry, so
// that the two agree. The entry's feature name is left as it was, which lets a test see that a
// plan does not take its names from there.
void SetAssigned(ConfigFileData& file, int button, int feature) {
    file.payload[static_cast<std::size_t>(config_record::AssignedOffset(button))] =
        static_cast<std::uint8_t>(feature);
    file.buttons[static_cast<std::size_t>(button)].assignedFeature.id = feature;
}

TEST(ConfigSnapshot, FileFromTheBoxAsRead) {
    ReadBox box;
    const ConfigFileData file = box.File();
    EXPECT_EQ(file.savedAt, kSavedAt);
    EXPECT_EQ(file.box.mode, "ZQ USB Bootloader");
    EXPECT_EQ(file.box.product.substr(0, 6), "RVT339");
    EXPECT_EQ(file.box.softwareVersion, box.rig.link->GetSoftwareVersion());
    EXPECT_EQ(file.vehicleId, 246);
    EXPECT_EQ(file.vehicleName, " Honda Sedan ");
    ASSERT_TRUE(file.headunit);
    // The head unit id is read as hexadecimal digits, so the database's "110" is 0x110.
    EXPECT_EQ(file.headunit->id, 0x110);
    EXPECT_EQ(file.headunit->name, "JVC");
    // The record's payload exactly, and one entry per pair.
    const auto image = box.rig.swc->NvmImage();
    ASSERT_EQ(file.payload.size(), static_cast<std::size_t>(box.rig.swc->RecordLength()));
    EXPECT_TRUE(std::equal(file.payload.begin(), file.payload.end(), image.begin()));
    ASSERT_EQ(file.buttons.size(), 31u);
    // The first feature is the default and the second the assigned one: this button defaults to 3,
    // Track Up, and is remapped to 5, Disk Up.
    EXPECT_EQ(file.buttons[2], (ButtonEntry{2, "Track up", false, {3, "Track Up"}, {5, "Disk Up"}}));
    // An assigned feature of 0 means that the button keeps its default, so the entry carries no
    // name.
    EXPECT_EQ(file.buttons[0].assignedFeature, (FeatureRef{0, ""}));
    // Hold buttons sit 16 places after their short press: 2 + 16 = 18.
    EXPECT_TRUE(file.buttons[18].longPress);
    EXPECT_EQ(file.buttons[18].name, "Track up hold");

    // Writing and parsing must lose nothing, so the whole struct is compared rather than chosen
    // fields.
    const ConfigFileParse parsed = ParseConfigFile(WriteConfigFile(file));
    ASSERT_TRUE(parsed.data) << parsed.error;
    EXPECT_EQ(*parsed.data, file);
}

TEST(ConfigSnapshot, NoFileFromABoxWithoutConfiguration) {
    SwcRig rig;
    rig.sim.swc.nvmSource = SimNvmSource::Nothing;
    // The read itself succeeds on an empty store; it is BuildConfigFile that has to refuse, with a
    // reason and no data.
    ASSERT_TRUE(rig.Read());
    const BuildResult built = BuildConfigFile(BoxStateOf(*rig.swc, {}), GetConfig(), kSavedAt);
    EXPECT_FALSE(built.data);
    EXPECT_NE(built.error.find("no button configuration"), std::string::npos);
}

TEST(ConfigSnapshot, TheSameFileChangesNothing) {
    ReadBox box;
    const RestorePlan plan = box.Plan(box.File());
    EXPECT_TRUE(plan.unchanged);
    EXPECT_FALSE(plan.NeedsConsent());
    EXPECT_TRUE(plan.changes.empty());
    EXPECT_TRUE(plan.otherChanges.empty());
}

TEST(ConfigSnapshot, ChangedButtonsWithNamesFromTheBoxNotThePage) {
    ReadBox box;
    ConfigFileData file = box.File();
    // Assigning 0 has to appear in the plan as the default's name, Track Up, not as an empty one.
    SetAssigned(file, 2, 0);    // Track up: back to its default, Track Up
    SetAssigned(file, 4, 8);    // Source -> Mute
    SetAssigned(file, 19, 6);   // Track down hold -> Disk Down
    // If the plan looked at the page's rows, button 5 would show up as a fourth change, from
    // Source to Mute.
    box.rig.Pick(5, "Source");  // an unsaved choice on the page: the box still holds Mute
    const RestorePlan plan = box.Plan(file);
    // Fatal, because the lambda below indexes the list. The changes come in button order: 2, 4,
    // 19.
    ASSERT_EQ(plan.changes.size(), 3u);
    auto expect = [&](std::size_t k, int button, const char* name, bool longPress, const char* from,
                      const char* to) {
        const PairChange& c = plan.changes[k];
        EXPECT_EQ(c.button, button) << k;
        EXPECT_EQ(c.buttonName, name) << k;
        EXPECT_EQ(c.longPress, longPress) << k;
        EXPECT_EQ(c.from, from) << k;
        EXPECT_EQ(c.to, to) << k;
        EXPECT_EQ(c.cannotTake, "") << k;
    };
    expect(0, 2, "Track up", false, "Disk Up", "Track Up");
    expect(1, 4, "Source", false, "Source", "Mute");
    expect(2, 19, "Track down hold", true, "Track Down", "Disk Down");
    EXPECT_FALSE(plan.NeedsConsent());
}

// The restore rule on plain boxes and files: which buttons change, which of them the page
// cannot show for the head unit, and whether anything is written at all.
TEST(ConfigSnapshot, RestorePlanTable) {
    const TConfig& config = GetConfig();
    auto headunit = [&](std::int32_t id) {
        for (const THeadunit& h : config.Headunits)
            if (h.Id == id) return &h;
        // The cast gives both return statements the same type; a bare nullptr would make the
        // lambda's return type deduction fail.
        return static_cast<const THeadunit*>(nullptr);
    };
    const THeadunit* jvc = headunit(0x110);
    ASSERT_NE(jvc, nullptr);
    // Several cases below rest on this head unit having no feature 15, so the table stops here if
    // the database gains it.
    ASSERT_LT(FeaturePosition(*jvc, 15), 0);  // Band
    constexpr int kBand = 12, kVolumeUp = 0, kTrackUp = 2, kPresetPlus = 6;
    // Vehicle 246's rows: the six short presses, Band, and the six long presses.
    BoxNow box{246, jvc, {}, {}};
    // A row of -1 is empty. Each button below goes into the first row still at -1, so the rows
    // fill without gaps: Band, the seventh button, lands in row 6.
    box.rowButton.fill(-1);
    for (const int b : {0, 1, 2, 3, 4, 5, kBand, 16, 17, 18, 19, 20, 21})
        box.rowButton[static_cast<std::size_t>(std::find(box.rowButton.begin(), box.rowButton.end(), -1) -
                                               box.rowButton.begin())] = b;
    // A payload of count buttons, each pair (default, assigned) from the database with the
    // given assignments.
    auto payload = [&](int count, std::vector<std::pair<int, int>> assigned, int setting = 1000) {
        std::vector<std::uint8_t> d, a;
        for (int i = 0; i < count; ++i) {
            d.push_back(
                static_cast<std::uint8_t>(config.Buttons[static_cast<std::size_t>(i)].DefaultFeature));
            a.push_back(0);
        }
        // Buttons not named keep 0, so they act by their default. A button may also be assigned
        // its default explicitly, as Band is with 15: the bytes differ from 0 but the effect does
        // not.
        for (auto [i, f] : assigned) a[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(f);
        std::vector<std::uint8_t> p = SimConfigImage(d, a);
        // The setting is stored low byte first: 1000 is 0x03E8, so byte 8 holds 0xE8 and byte 9
        // holds 0x03.
        p[8] = static_cast<std::uint8_t>(setting & 0xFF);
        p[9] = static_cast<std::uint8_t>(setting >> 8);
        return p;
    };
    // The button entries stay empty, so the changes expected below can only come from comparing
    // payloads.
    auto file = [&](std::vector<std::uint8_t> p, int vehicle = 246, std::int32_t hu = 0x110) {
        ConfigFileData f;
        f.vehicleId = vehicle;
        f.headunit = HeadunitRef{hu, "x"};
        f.payload = std::move(p);
        return f;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> boxPayload;  // empty: the box is on its defaults
        ConfigFileData file;
        bool unchanged;
        bool consent;
        std::vector<std::pair<int, std::string>> changes;  // button, why the page cannot take it
        std::vector<std::string> other;
    };
    // Consent is expected when the file names another vehicle or head unit, or when a change
    // cannot be taken, but not when the payload already matches. Changes compare effective
    // features: an erased box acts by its defaults, so writing 15 to Band, whose default is 15,
    // lists no change although the bytes must still be written.
    const std::vector<Case> cases = {
        {"the box's own file, Band holding the default the head unit lacks",
         payload(31, {{kBand, 15}}),
         file(payload(31, {{kBand, 15}})),
         true,
         false,
         {},
         {}},
        {"an erased box and that file: every pair written back, nothing to agree to",
         {},
         file(payload(31, {{kBand, 15}})),
         false,
         false,
         {},
         {}},
        {"an erased box and a file giving Volume up a feature the head unit lacks",
         {},
         file(payload(31, {{kVolumeUp, 15}})),
         false,
         true,
         {{kVolumeUp, "the head unit has no such feature"}},
         {}},
        {"a file for another head unit",
         payload(31, {}),
         file(payload(31, {{kTrackUp, 5}}), 246, 0x100),
         false,
         true,
         {{kTrackUp, ""}},
         {}},
        {"a file for another vehicle",
         payload(31, {}),
         file(payload(31, {{kTrackUp, 5}}), 8),
         false,
         true,
         {{kTrackUp, ""}},
         {}},
        {"a file for another vehicle that the box holds already",
         payload(31, {}),
         file(payload(31, {}), 8),
         true,
         false,
         {},
         {}},
        {"a button beyond the box's stored count",
         payload(2, {}),
         file(payload(31, {{kTrackUp, 5}})),
         false,
         false,
         {{kTrackUp, ""}},
         {"buttons stored 2 -> 31"}},
        {"a button the vehicle lacks",
         payload(31, {}),
         file(payload(31, {{kPresetPlus, 7}})),
         false,
         true,
         {{kPresetPlus, "the vehicle has no such button"}},
         {}},
        {"only the setting bytes differ",
         payload(31, {}),
         file(payload(31, {}, 1200)),
         false,
         false,
         {},
         {"stored setting 1000 -> 1200"}},
        {"zeros that fill a record's last block are the same payload",
         [&] {
             auto p = payload(31, {});
             p.resize(p.size() + 16, 0);
             return p;
         }(),
         file(payload(31, {})),
         true,
         false,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own copy, so only the payload varies while vehicle, head unit and
        // rows stay the same.
        BoxNow b = box;
        b.payload = c.boxPayload;
        const RestorePlan plan = PlanRestore(c.file, b, config);
        EXPECT_EQ(plan.unchanged, c.unchanged) << c.name;
        EXPECT_EQ(plan.NeedsConsent(), c.consent);
        // Reduced to the button and the reason; the feature names are covered by the test above.
        std::vector<std::pair<int, std::string>> changes;
        for (const PairChange& ch : plan.changes) changes.emplace_back(ch.button, ch.cannotTake);
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(plan.otherChanges, c.other);
        // The reason text and the consent flag must agree: a reason exactly when consent is
        // needed.
        EXPECT_EQ(ConsentReason(plan, c.file, b).empty(), !c.consent);
    }
}

// Save to a file, change the box, restore the file: the box holds the file's payload again.
TEST(ConfigSnapshot, RestoringAFileWritesItsPayloadExactly) {
    ReadBox box;
    ConfigFileData saved = box.File();
    // A setting the page never composes: a save from the rows would keep the box's.
    saved.payload[config_record::kSettingOffset] = 0x34;
    saved.payload[config_record::kSettingOffset + 1] = 0x12;

    // Moves the box away from the saved file first, so that the restore has something to write.
    box.rig.Pick(2, "Mute");
    box.rig.ClickSave();
    ASSERT_EQ(box.rig.updateDialog.results, std::vector<bool>{true});
    ASSERT_TRUE(box.rig.Read());

    ASSERT_EQ(box.rig.swc->WritePayload(saved.payload), TSwc::SaveStart::Started);
    // WritePayload only starts the transfer. The dialog already holds the result of the save
    // above, so a second result marks the end of this one.
    ASSERT_TRUE(box.rig.runtime.AdvanceUntil([&] { return box.rig.updateDialog.results.size() == 2; }));
    EXPECT_EQ(box.rig.updateDialog.results.back(), true);
    ASSERT_TRUE(box.rig.Read());
    // Zeros fill the record's last block of the data sequence; nothing else differs.
    const std::vector<std::uint8_t> now = box.File().payload;
    // Guards the two range checks below, which step through the new payload by the saved one's
    // length.
    ASSERT_GE(now.size(), saved.payload.size());
    EXPECT_TRUE(std::equal(saved.payload.begin(), saved.payload.end(), now.begin()));
    EXPECT_TRUE(std::all_of(now.begin() + static_cast<std::ptrdiff_t>(saved.payload.size()), now.end(),
                            [](std::uint8_t b) { return b == 0; }));
    // Planner and writer must both treat the zero-filled record as equal to the shorter saved
    // payload.
    EXPECT_TRUE(box.Plan(saved).unchanged);
    EXPECT_EQ(box.rig.swc->WritePayload(saved.payload), TSwc::SaveStart::Unchanged);
}

}  // namespace
}  // namespace swc::cfgfile
