/*
 * Checks how the buttons a vehicle offers are laid out as rows, and which feature each row shows.
 * A vehicle's 32-bit mask selects the buttons; the stored image, the button's default and the
 * features of the selected head unit then decide the feature. The tests set the mask, lead and
 * image on the simulated box, run a read and compare the visible rows and labels with the button
 * index kept for each row. Vehicle 246 is used because it is the one the box reports by default.
 */
#include <gtest/gtest.h>

#include "support/SwcRig.h"

namespace swc::test {
namespace {

using Strings = std::vector<std::string>;

// Assigned feature per button index, in a signed version-3 image with `count` pairs.
std::vector<std::uint8_t> Image(int count, const std::vector<std::pair<int, int>>& assigned) {
    // One default and one feature byte for each counted button; 0 stands for no stored assignment.
    std::vector<std::uint8_t> defaults(static_cast<std::size_t>(count), 0);
    std::vector<std::uint8_t> features(static_cast<std::size_t>(count), 0);
    for (auto [button, feature] : assigned) {
        // Lets a test store a feature beyond the count, so the bytes are there but must be
        // ignored.
        if (button >= count) features.resize(static_cast<std::size_t>(button) + 1, 0);
        features[static_cast<std::size_t>(button)] = static_cast<std::uint8_t>(feature);
    }
    auto image = SimConfigImage(defaults, features);
    // Writes the count itself, because the feature list may have grown past it: with count 4 and
    // button 5 assigned, six features stand behind a count of 4.
    image[5] = static_cast<std::uint8_t>(count);
    return image;
}

// The mask's low half holds short presses and its high half long ones; rows and labels are written
// as "index:text". Without an image the box serves nothing and defaults apply.
struct LayoutCase {
    const char* name;
    std::uint32_t mask;
    std::string patch;  // purple, green, orange
    std::optional<std::vector<std::uint8_t>> image;
    Strings rows;
    Strings labels;
    // -1 is a row without a button. The list may stop early, and rows after its end are not
    // checked.
    std::vector<int> rowButtons;  // RowButton of rows 0..(size-1)
    std::string logLine;
};

// Short presses fill the left column without gaps: mask 0x0B has buttons 0, 1 and 3, which take
// rows 0, 1 and 2. Long presses start at row 16 and stay beside their short press: with
// 0x00020003, button 17 takes row 17 and row 16 remains empty. In the count 4 case buttons 4 and 5
// ignore their stored 8 and 1, and button 2 with a stored 0 shows its default as well.
TEST(SwcRows, LayoutCases) {
    const std::vector<LayoutCase> cases = {
        {"short 0-5, long 16-21",
         0x003F003F,
         "110",
         {},
         {"0:Volume Up", "1:Volume Down", "2:Track Up", "3:Track Down", "4:Source", "5:Mute", "16:Volume Up",
          "17:Volume Down", "18:Track Up", "19:Track Down", "20:Source", "21:Mute"},
         {"0:Volume up", "1:Volume down", "2:Track up", "3:Track down", "4:Source", "5:Mute"},
         {0, 1, 2, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 16, 17, 18, 19, 20, 21, -1},
         "Available Buttons for vehicle: 003F003F"},
        {"placeholder keeps the long press beside its short press",
         0x00020003,
         "110",
         {},
         {"0:Volume Up", "1:Volume Down", "17:Volume Down"},
         {"0:Volume up", "1:Volume down"},
         {0, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 17, -1},
         "Is not available, but is available as non-hold"},
        {"no gaps in the left column",
         0x0000000B,
         "110",
         {},
         {"0:Volume Up", "1:Volume Down", "2:Track Down"},
         {"0:Volume up", "1:Volume down", "2:Track down"},
         {0, 1, 3, -1},
         "Is not available"},
        {"stored count 4: later buttons take their defaults",
         0x0000003F,
         "110",
         Image(4, {{0, 8}, {1, 8}, {2, 0}, {3, 8}, {4, 8}, {5, 1}}),
         {"0:Mute", "1:Mute", "2:Track Up", "3:Mute", "4:Source", "5:Mute"},
         {"0:Volume up", "1:Volume down", "2:Track up", "3:Track down", "4:Source", "5:Mute"},
         {0, 1, 2, 3, 4, 5, -1},
         "Name 'Track down'. Remapped to: 8"},
        {"stored feature the head unit lacks falls back to the default",
         0x00000001,
         "110",
         Image(31, {{0, 10}}),
         {"0:Volume Up"},
         {"0:Volume up"},
         {0, -1},
         "Returned id 10 is invalid! Defaulting to id 1"},
        {"stored feature the head unit has",
         0x00000001,
         "000",
         Image(31, {{0, 10}}),
         {"0:Phone"},
         {"0:Volume up"},
         {0, -1},
         "Name 'Volume up'. Remapped to: 10"},
        {"Panasonic has no Pickup",
         0x00000101,
         "001",
         {},
         {"0:Volume Up", "1:Pickup (not on this head unit)"},
         {"0:Volume up", "1:Pickup"},
         {0, 8, -1},
         "Returned id 11 is invalid! Defaulting to id 11"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        SwcRig rig;
        rig.sim.swc.vehicleMasks[246] = c.mask;
        // Each character is one wire, '1' for cut: "110" selects JVC, "001" Panasonic and "000"
        // Sony / Pioneer.
        rig.sim.swc.purpleCut = c.patch[0] == '1';
        rig.sim.swc.greenCut = c.patch[1] == '1';
        rig.sim.swc.orangeCut = c.patch[2] == '1';
        if (c.image) {
            rig.sim.swc.nvmSource = SimNvmSource::PlainImage;
            rig.sim.swc.plainImage = *c.image;
        } else {
            rig.sim.swc.nvmSource = SimNvmSource::Nothing;
        }
        ASSERT_TRUE(rig.Read());
        EXPECT_EQ(rig.view.ShownRows(), c.rows);
        EXPECT_EQ(rig.view.ShownLabels(), c.labels);
        for (std::size_t r = 0; r < c.rowButtons.size(); ++r)
            EXPECT_EQ(rig.swc->RowButton()[r], c.rowButtons[r]) << "row " << r;
        EXPECT_TRUE(rig.log.Contains(c.logLine));
        EXPECT_TRUE(rig.view.headingsVisible);
        // Every list offers the head unit's features, whether shown or not, and after them
        // only the feature a row holds that the head unit lacks.
        const auto& features = rig.swc->SelectedHeadunit()->Features;
        // Goes through all the rows, hidden ones too, since a list that missed its refill would
        // keep the features of another head unit.
        for (int r = 0; r < kSwcRowCount; ++r)
            EXPECT_EQ(rig.view.rows[static_cast<std::size_t>(r)].items.size(),
                      features.size() + (rig.swc->RowFeatureNotOffered(r) != 0 ? 1 : 0));
    }
}

// The second layout uses two rows instead of twelve, so the other ten, row 16 among them, have to
// be hidden explicitly.
TEST(SwcRows, RelayoutHidesRowsOfTheEarlierLayout) {
    SwcRig rig;
    rig.sim.swc.vehicleMasks[246] = 0x003F003F;
    ASSERT_TRUE(rig.Read());
    ASSERT_EQ(rig.view.ShownRows().size(), 12u);
    rig.sim.swc.vehicleMasks[246] = 0x00000003;
    ASSERT_TRUE(rig.Read());
    EXPECT_EQ(rig.view.ShownRows(), (Strings{"0:Volume Up", "1:Volume Down"}));
    EXPECT_FALSE(rig.view.rows[16].visible);
    EXPECT_EQ(rig.view.ShownLabels(), (Strings{"0:Volume up", "1:Volume down"}));
}

TEST(SwcRows, VehicleEntryBeyondTheReceivedTableHasNoButtons) {
    SwcRig rig;
    // An entry takes 8 bytes, so vehicle 246 fills bytes 1968 to 1975 and a table of 1975 bytes
    // lacks the last one. The entry then counts as no buttons at all instead of a mask made from
    // part of it.
    rig.sim.swc.vehTableLength = 246 * 8 + 7;  // one byte short of vehicle 246's mask
    ASSERT_TRUE(rig.Read());
    EXPECT_EQ(rig.swc->VehCount(), 246 * 8 + 7);
    EXPECT_TRUE(rig.log.Contains("Available Buttons for vehicle: 00000000"));
    EXPECT_TRUE(rig.view.ShownRows().empty());
    EXPECT_EQ(rig.swc->AvailableButtons(245), 0x3Fu);  // the entry before it arrived whole
}

TEST(SwcRows, OversizedDatabaseNeverAddressesMissingRows) {
    // 20 short presses of one bit, then 14 holds: more than either column holds, and a
    // short press after the holds; the page has 32 lists and 16 labels, no more.
    std::vector<TVehicleButton> buttons;
    // These share bit 0, the next group shares bit 16 and "Late" has bit 1. A button is available
    // when its own mask meets the vehicle's, so 0x00010003 turns on all of them.
    for (int i = 0; i < 20; ++i) buttons.push_back({std::string("S").append(std::to_string(i)), 0x1, 1});
    for (int i = 0; i < 11; ++i) buttons.push_back({std::string("H").append(std::to_string(i)), 0x10000, 1});
    buttons.push_back({"Late", 0x2, 1});
    const std::string doc = ConfigDocument(buttons, {{{{"Volume Up", 1}}, "JVC", 0x110}});
    const TConfig config({reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()}, nullptr, nullptr);
    // 20 + 11 + 1 buttons are exactly the 32 that the page accepts; one more would end the program
    // before any layout.
    ASSERT_EQ(config.Buttons.size(), 32u);
    SwcRig rig(&config);
    rig.sim.swc.vehicleMasks[246] = 0x00010003;
    ASSERT_TRUE(rig.Read());  // the fake page throws on any row or label it does not have
    EXPECT_EQ(rig.view.ShownRows().size(), 32u);
    EXPECT_EQ(rig.view.ShownLabels().size(), 16u);
    EXPECT_EQ(rig.swc->RowButton()[31], 31);  // "Late"
}

// Takes a position in the feature list, not a feature id: 1 gives "Mute" with id 8, although
// "Volume Up" is the one whose id is 1. Positions before the first or after the last entry give
// "Invalid" with id 0.
TEST(SwcRows, GetFeature) {
    const THeadunit hu{{{"Volume Up", 1}, {"Mute", 8}}, "X", 0};
    using P = std::pair<std::string, std::int32_t>;
    EXPECT_EQ(TSwc::GetFeature(hu, 1), (P{"Mute", 8}));
    EXPECT_EQ(TSwc::GetFeature(hu, 2), (P{"Invalid", 0}));
    EXPECT_EQ(TSwc::GetFeature(hu, -1), (P{"Invalid", 0}));
}

}  // namespace
}  // namespace swc::test
