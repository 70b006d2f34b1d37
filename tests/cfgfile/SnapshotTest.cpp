#include <gtest/gtest.h>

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
    ReadBox() {
        EXPECT_TRUE(rig.Connect());
        EXPECT_TRUE(rig.Read());
    }
    ConfigFileData File() {
        BuildResult built =
            BuildConfigFile(BoxStateOf(*rig.swc, IdentifyBox(*rig.link)), GetConfig(), kSavedAt);
        EXPECT_TRUE(built.data) << built.error;
        return built.data.value_or(ConfigFileData{});
    }
    ConfigDiff Diff(const ConfigFileData& file) {
        return DiffConfigFile(file, PageStateOf(*rig.swc, rig.view), GetConfig());
    }
    void Apply(const ConfigDiff& diff) {
        for (const RowChange& c : diff.changes) rig.view.SetRowSelection(c.row, c.toPosition);
    }
    SwcRig rig;
};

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
    EXPECT_EQ(file.headunit->id, 0x110);
    EXPECT_EQ(file.headunit->name, "JVC");
    // The record's payload exactly, and one entry per pair.
    const auto image = box.rig.swc->NvmImage();
    ASSERT_EQ(file.payload.size(), static_cast<std::size_t>(box.rig.swc->RecordLength()));
    EXPECT_TRUE(std::equal(file.payload.begin(), file.payload.end(), image.begin()));
    ASSERT_EQ(file.buttons.size(), 31u);
    EXPECT_EQ(file.buttons[2], (ButtonEntry{2, "Track up", false, {3, "Track Up"}, {5, "Disk Up"}}));
    EXPECT_EQ(file.buttons[0].assignedFeature, (FeatureRef{0, ""}));
    EXPECT_TRUE(file.buttons[18].longPress);
    EXPECT_EQ(file.buttons[18].name, "Track up hold");

    const ConfigFileParse parsed = ParseConfigFile(WriteConfigFile(file));
    ASSERT_TRUE(parsed.data) << parsed.error;
    EXPECT_EQ(*parsed.data, file);
}

TEST(ConfigSnapshot, NoFileFromABoxWithoutConfiguration) {
    SwcRig rig;
    rig.sim.swc.nvmSource = SimNvmSource::Nothing;
    ASSERT_TRUE(rig.Read());
    const BuildResult built = BuildConfigFile(BoxStateOf(*rig.swc, {}), GetConfig(), kSavedAt);
    EXPECT_FALSE(built.data);
    EXPECT_NE(built.error.find("no button configuration"), std::string::npos);
}

TEST(ConfigSnapshot, TheSameFileChangesNothing) {
    ReadBox box;
    const ConfigDiff diff = box.Diff(box.File());
    EXPECT_FALSE(diff.vehicleDiffers);
    EXPECT_FALSE(diff.headunitDiffers);
    EXPECT_TRUE(diff.changes.empty());
    EXPECT_TRUE(diff.unstorable.empty());
}

TEST(ConfigSnapshot, ChangedRowsWithNames) {
    ReadBox box;
    ConfigFileData file = box.File();
    SetAssigned(file, 2, 0);    // Track up: back to its default, Track Up
    SetAssigned(file, 4, 8);    // Source -> Mute
    SetAssigned(file, 19, 6);   // Track down hold -> Disk Down
    box.rig.Pick(5, "Source");  // an unsaved choice on the page that the file undoes
    const ConfigDiff diff = box.Diff(file);
    ASSERT_EQ(diff.changes.size(), 4u);
    auto expect = [&](std::size_t k, int row, const char* button, bool longPress, const char* from,
                      const char* to) {
        const RowChange& c = diff.changes[k];
        EXPECT_EQ(c.row, row) << k;
        EXPECT_EQ(c.buttonName, button) << k;
        EXPECT_EQ(c.longPress, longPress) << k;
        EXPECT_EQ(c.from, from) << k;
        EXPECT_EQ(c.to, to) << k;
    };
    expect(0, 2, "Track up", false, "Disk Up", "Track Up");
    expect(1, 4, "Source", false, "Source", "Mute");
    expect(2, 5, "Mute", false, "Source", "Mute");
    expect(3, 19, "Track down hold", true, "Track Down", "Disk Down");
    EXPECT_TRUE(diff.unstorable.empty());
}

TEST(ConfigSnapshot, OtherVehicleAndHeadunitAreFlagged) {
    ReadBox box;
    ConfigFileData file = box.File();
    file.vehicleId = 8;
    EXPECT_TRUE(box.Diff(file).vehicleDiffers);
    EXPECT_FALSE(box.Diff(file).headunitDiffers);
    file.vehicleId = 246;
    file.headunit->id = 0x011;
    EXPECT_FALSE(box.Diff(file).vehicleDiffers);
    EXPECT_TRUE(box.Diff(file).headunitDiffers);
    file.headunit.reset();
    EXPECT_TRUE(box.Diff(file).headunitDiffers);
}

TEST(ConfigSnapshot, AssignmentsThePageCannotTakeAreListed) {
    ReadBox box;
    ConfigFileData file = box.File();
    SetAssigned(file, 0, 15);  // Volume up -> Band: the JVC has no feature 15
    SetAssigned(file, 6, 7);   // Preset+: vehicle 246 has no such button
    const ConfigDiff diff = box.Diff(file);
    ASSERT_EQ(diff.unstorable.size(), 2u);
    EXPECT_EQ(diff.unstorable[0].button, 0);
    EXPECT_EQ(diff.unstorable[0].featureId, 15);
    EXPECT_EQ(diff.unstorable[0].reason, "the head unit has no such feature");
    EXPECT_EQ(diff.unstorable[1].buttonName, "Preset+");
    EXPECT_EQ(diff.unstorable[1].featureName, "Source");
    EXPECT_EQ(diff.unstorable[1].reason, "the vehicle has no such button");
    // The row whose feature is missing keeps to the button's default, as the page would show it.
    for (const RowChange& c : diff.changes) EXPECT_NE(c.row, 0);
}

TEST(ConfigSnapshot, ButtonsBeyondTheFilesCountGetTheirDefaults) {
    ReadBox box;
    ConfigFileData file = box.File();
    file.payload[config_record::kCountOffset] = 3;  // Track down's remap is not in the file
    file.buttons.resize(3);
    const ConfigDiff diff = box.Diff(file);
    ASSERT_EQ(diff.changes.size(), 1u);
    EXPECT_EQ(diff.changes[0].buttonName, "Track down");
    EXPECT_EQ(diff.changes[0].to, "Track Down");
}

// A box whose record holds fewer buttons than the file: the file's choices for the others
// are listed, never laid onto rows whose choice the save would leave out.
TEST(ConfigSnapshot, ButtonsTheBoxDoesNotStoreAreListed) {
    ConfigFileData file = ReadBox().File();  // Track up and Track down remapped
    SetAssigned(file, 0, 8);                 // Volume up -> Mute
    SwcRig rig;
    rig.sim.Locked([](SimDevice& d) {
        d.core.dataFlash.fill(0xFF);
        SimPutRecord(d.core.dataFlash, 0, 1, SimDefaultConfigImage(2));
    });
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.Read());
    ASSERT_EQ(rig.swc->StorableButtons(), 2);

    const ConfigDiff diff = DiffConfigFile(file, PageStateOf(*rig.swc, rig.view), GetConfig());
    ASSERT_EQ(diff.changes.size(), 1u);
    EXPECT_EQ(diff.changes[0].buttonName, "Volume up");
    EXPECT_EQ(diff.changes[0].to, "Mute");
    ASSERT_EQ(diff.unstorable.size(), 2u);
    for (const UnstorableButton& u : diff.unstorable)
        EXPECT_EQ(u.reason, "the interface stores settings for its first 2 buttons only") << u.buttonName;
    EXPECT_EQ(diff.unstorable[0].buttonName, "Track up");
    EXPECT_EQ(diff.unstorable[1].featureName, "Disk Down");
}

// Save to a file, change the box, load the file back through the ordinary save:
// the box reads back as in the file.
TEST(ConfigSnapshot, LoadingAFileRestoresTheBox) {
    ReadBox box;
    const std::string saved = WriteConfigFile(box.File());

    box.rig.Pick(2, "Mute");
    box.rig.Pick(18, "Source");
    box.rig.ClickSave();
    ASSERT_EQ(box.rig.updateDialog.results, std::vector<bool>{true});
    ASSERT_TRUE(box.rig.Read());
    ASSERT_NE(box.File().payload, ParseConfigFile(saved).data->payload);

    const ConfigFileParse loaded = ParseConfigFile(saved);
    ASSERT_TRUE(loaded.data) << loaded.error;
    const ConfigDiff diff = box.Diff(*loaded.data);
    ASSERT_EQ(diff.changes.size(), 2u);
    EXPECT_TRUE(diff.unstorable.empty());
    box.Apply(diff);
    box.rig.ClickSave();
    ASSERT_EQ(box.rig.updateDialog.results, (std::vector<bool>{true, true}));
    ASSERT_TRUE(box.rig.Read());

    EXPECT_TRUE(box.Diff(*loaded.data).changes.empty());
    const ConfigFileData now = box.File();
    // The save stores every row's feature, so defaults the file left at 0 now read as their ids.
    EXPECT_EQ(now.buttons[2].assignedFeature.name, "Disk Up");
    EXPECT_EQ(now.buttons[18].assignedFeature.name, "Track Up");
}

}  // namespace
}  // namespace swc::cfgfile
