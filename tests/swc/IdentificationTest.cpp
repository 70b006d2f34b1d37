/*
 * Checks how a read turns the box's ADC readings into a vehicle number and its patch lead into a
 * selected head unit. The readings come from a scripted handler or from the simulator's own DIP
 * and lead settings, which have to be in place before the read that should see them. rig.Read()
 * then runs the read, and the tests compare the page object, the fake view, the message boxes and
 * the log. A rig keeps its state between reads: the re-read test relies on that, while the
 * table-driven read tests build a new rig for each case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/SwcRig.h"

namespace swc::test {
namespace {

// One ADC reply. The value travels as two bytes, high byte first, so 2500 (0x09C4) goes out as 09
// C4 and values above 4095 can be scripted too.
struct Reading {
    int channel;
    int value;
};

// Serves the readings in order (the last one again once they run out), patch lead intact.
void ScriptReadings(SwcRig& rig, std::vector<Reading> readings, std::vector<std::uint8_t> wires = {0, 0, 0}) {
    // The position is shared, so it outlives this function and a copied handler still carries on
    // from the same reading.
    auto next = std::make_shared<std::size_t>(0);
    rig.sim.AddConfigHandler(3, [readings, wires, next](SimDevice& d, const SimRequest&) {
        // The clamp repeats the last reading. The list must hold at least one entry, since size()
        // - 1 would wrap around on an empty one.
        const Reading r = readings[std::min(*next, readings.size() - 1)];
        ++*next;
        d.Reply(ReadConfig, Bytes({wires[0], wires[1], wires[2], r.channel, r.value >> 8, r.value & 0xFF}));
        return true;
    });
}

// A set is one reading each of channels 0, 1 and 2, in that order, so n sets answer 3n requests.
std::vector<Reading> Sets(int count, int ch0, int ch1, int ch2 = 3000) {
    std::vector<Reading> out;
    for (int i = 0; i < count; ++i) {
        out.push_back({0, ch0});
        out.push_back({1, ch1});
        out.push_back({2, ch2});
    }
    return out;
}

// The first byte of a config request is its sub-command; 3 asks for one ADC reading, and the
// comparison adds 0 or 1.
int AdcRequests(const SwcRig& rig) {
    int n = 0;
    for (const auto& r : rig.ConfigRequests()) n += r[0] == 3;
    return n;
}

// Channel 1 gives the high nibble and channel 0 the low one, and the byte is then inverted: 4000 /
// 2500 gives nibbles 0 and 9, and 0x09 ^ 0xFF = 0xF6 = 246. Pairs such as 3963 and 3962 lie on the
// two sides of a threshold, so a comparison that is off by one changes the vehicle.
TEST(SwcIdentification, ThresholdBoundariesAndNibbles) {
    struct Case {
        // Channel 1 stands first here, as in the log line, while SetAdcAverages takes channel 0
        // first.
        int ch1, ch0, vehicle;
    };
    const std::vector<Case> cases = {
        {3963, 3963, 255},   // position 0 on both: 0x00 ^ 0xFF
        {3962, 3962, 0x77},  // position 1: nibble 8 -> 0x88 ^ 0xFF
        {2029, 2029, 0x88},  // position 14: nibble 7
        {2028, 2028, 0},     // position 15: nibble 15
        {4000, 2500, 246},   // high 0, low nibble[9] = 9
        {4095, 0, 0xF0},     // high 0, low 15
        {0, 4095, 0x0F},
    };
    SwcRig rig;
    for (const Case& c : cases) {
        rig.swc->SetAdcAverages(c.ch0, c.ch1);
        rig.swc->VehicleFromAdc();
        EXPECT_EQ(rig.swc->VehicleId(), c.vehicle) << c.ch1 << " / " << c.ch0;
    }
    EXPECT_TRUE(rig.log.Contains("2028 + 2028 = vehicle 0"));
}

// The first complete set is dropped and the next 24 are averaged per channel with integer
// division.
TEST(SwcIdentification, AveragesTwentyFourSetsAfterTheFirst) {
    struct Case {
        const char* name;
        std::vector<Reading> readings;
        int requests;
        int vehicle;
        std::array<int, 3> averages;
    };
    // Averaged over all 25 sets, channel 0 would come to 64095 / 25 = 2563 and channel 1 to 96000
    // / 25 = 3840.
    auto firstSetOff = Sets(1, 4095, 0);  // would shift both averages if it were counted
    auto counted = Sets(24, 2500, 4000);
    firstSetOff.insert(firstSetOff.end(), counted.begin(), counted.end());

    // 12 sets just above and 12 just below 2458: the average lands on the boundary's low side.
    auto mixed = Sets(1, 0, 0);
    // (12 * 2470 + 12 * 2445) / 24 is 2457.5, cut to 2457; rounding up would give 2458 and the
    // neighbouring position.
    auto upper = Sets(12, 2470, 4000);
    auto lower = Sets(12, 2445, 4000);
    mixed.insert(mixed.end(), upper.begin(), upper.end());
    mixed.insert(mixed.end(), lower.begin(), lower.end());

    // Channel 0 read twice before the others: the later value counts; unknown channels are skipped.
    std::vector<Reading> repeats = {{0, 100}, {0, 2500}, {7, 1}, {1, 4000}, {2, 0}};
    // Channel 2 is 0 in the dropped set and 9 in the counted ones, so an average of exactly 9 also
    // shows that the first set was left out.
    for (int i = 0; i < 24; ++i) repeats.insert(repeats.end(), {{0, 1}, {0, 2500}, {1, 4000}, {2, 9}});

    // A reading above 4095 leaves its channel unread: the set completes only with a valid one.
    std::vector<Reading> high = {{0, 4096}, {1, 4000}, {2, 0}, {0, 2500}};
    // The late 2500 still belongs to the first set, which is discarded, and 24 regular sets
    // follow: 4 + 72 requests.
    auto rest = Sets(24, 2500, 4000);
    high.insert(high.end(), rest.begin(), rest.end());

    const std::vector<Case> cases = {
        {"first set discarded", firstSetOff, 75, 246, {2500, 4000, 3000}},
        {"integer average", mixed, 75, 0x05 ^ 0xFF, {2457, 4000, 3000}},  // position 10, nibble 5
        {"repeats and unknown channels", repeats, 5 + 24 * 4, 246, {2500, 4000, 9}},
        {"reading out of range", high, 4 + 72, 246, {2500, 4000, 3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwcRig rig;
        ScriptReadings(rig, c.readings);
        ASSERT_TRUE(rig.Read());
        // An exact count shows that the tool stops asking once the 25th set is complete.
        EXPECT_EQ(AdcRequests(rig), c.requests);
        EXPECT_EQ(rig.swc->AdcSum(), c.averages);
        EXPECT_EQ(rig.swc->VehicleId(), c.vehicle);
    }
}

TEST(SwcIdentification, LogsReadingsAndSets) {
    SwcRig rig;
    // Channel 3 is logged as received but belongs to no set, so ADC0 is still the first full set
    // and ADC24 the last.
    std::vector<Reading> readings = {{3, 5}};
    auto sets = Sets(25, 2500, 4000);
    readings.insert(readings.end(), sets.begin(), sets.end());
    ScriptReadings(rig, readings, {1, 1, 0});
    ASSERT_TRUE(rig.Read());
    EXPECT_TRUE(rig.log.Contains("DataIn: ADC: 01 01 00 03 00 05"));
    EXPECT_TRUE(rig.log.Contains("Got channel 3"));
    EXPECT_TRUE(rig.log.Contains("ADC0: 2500 / 4000 / 3000"));
    EXPECT_TRUE(rig.log.Contains("ADC24: 2500 / 4000 / 3000"));
    EXPECT_TRUE(rig.log.Contains("4000 + 2500 = vehicle 246"));
    EXPECT_TRUE(rig.log.Contains("PatchId 011"));
    // The wire bytes are packed one per hex digit, the first byte lowest: 1, 1, 0 gives 0x011.
    EXPECT_EQ(rig.swc->PatchId(), 0x011);
}

// The virtual interface turns its DIP setting and patch lead into readings that the
// tool must turn back into the same vehicle and head unit.
TEST(SwcIdentification, VehicleAndHeadunitFromTheVirtualInterface) {
    struct Case {
        int vehicle;
        bool purple, green, orange;
        std::string headunit;
        std::string vehicleText;
    };
    const std::vector<Case> cases = {
        {246, true, true, false, "JVC", " Honda Sedan  (246)"},
        {0, false, false, false, "Sony / Pioneer", " Analog Learning  (0)"},
        {255, false, false, true, "Panasonic", " Saab 93 SW  (255)"},
        {8, false, true, true, "Kenwood", " Kia CAN (8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vehicle);
        SwcRig rig;
        rig.sim.swc.dipVehicleId = c.vehicle;
        // Single readings may stray; their averages must still fall on the right position for both
        // channels.
        rig.sim.swc.adcNoise = 30;
        rig.sim.swc.purpleCut = c.purple;
        rig.sim.swc.greenCut = c.green;
        rig.sim.swc.orangeCut = c.orange;
        ASSERT_TRUE(rig.Read());
        EXPECT_EQ(rig.swc->VehicleId(), c.vehicle);
        EXPECT_EQ(rig.view.vehicleText, c.vehicleText);
        EXPECT_FALSE(rig.view.vehicleWarning);
        // -1 stands for no selection and would index far outside the list once cast to size_t, so
        // the test has to stop here first.
        ASSERT_GE(rig.view.headunitSelection, 0);
        EXPECT_EQ(rig.view.headunitItems[static_cast<std::size_t>(rig.view.headunitSelection)], c.headunit);
        ASSERT_NE(rig.swc->SelectedHeadunit(), nullptr);
        EXPECT_EQ(rig.swc->SelectedHeadunit()->Name, c.headunit);
        EXPECT_FALSE(rig.view.headunitWarning);
        EXPECT_TRUE(rig.dialogs.shown.empty());
        EXPECT_EQ(rig.view.dip, DipPicture(c.vehicle, kDipWidth, kDipHeight));
    }
}

// A vehicle without a name in the configuration shows its number alone, with the warning mark and
// one message box.
TEST(SwcIdentification, UnknownVehicleIsMarked) {
    SwcRig rig;
    rig.sim.swc.dipVehicleId = 1;
    ASSERT_TRUE(rig.Read());
    EXPECT_EQ(rig.view.vehicleText, " (1)");
    EXPECT_TRUE(rig.view.vehicleWarning);
    EXPECT_EQ(rig.BoxTexts(), std::vector<std::string>{
                                  "Vehicle could not be identified. Please check the DIP configuration."});
    EXPECT_EQ(rig.dialogs.shown[0].kind, MsgKind::Information);
}

// The simulated lead reads 0x110 unless a test changes it; entries 0 and 2 both carry that code,
// and the last match is selected.
TEST(SwcIdentification, LaterDuplicateHeadunitWins) {
    const std::vector<THeadunit> hus = {{{{"Volume Up", 1}}, "First", 0x110},
                                        {{{"Volume Up", 1}}, "Other", 0x001},
                                        {{{"Mute", 8}}, "Second", 0x110}};
    const std::string doc = ConfigDocument({{"Volume up", 1, 1}}, hus);
    const TConfig config({reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()}, nullptr, nullptr);
    // The selected head unit is a pointer into config, so config is declared before the rig and
    // outlives it.
    SwcRig rig(&config);
    ASSERT_TRUE(rig.Read());
    EXPECT_EQ(rig.view.headunitSelection, 2);
    EXPECT_EQ(rig.swc->SelectedHeadunit(), &config.Headunits[2]);
}

TEST(SwcIdentification, ReReadThatMatchesNoHeadunitClearsTheEarlierRows) {
    SwcRig rig;
    rig.sim.swc.purpleCut = rig.sim.swc.greenCut = rig.sim.swc.orangeCut = true;  // 0x111: no head unit
    ASSERT_TRUE(rig.Read());
    const std::string text10 =
        "Head unit could not be identified automatically. Please select the appropriate head unit";
    EXPECT_EQ(rig.BoxTexts(), std::vector<std::string>{text10});
    EXPECT_TRUE(rig.view.headunitWarning);
    EXPECT_EQ(rig.view.headunitSelection, -1);
    EXPECT_EQ(rig.swc->SelectedHeadunit(), nullptr);
    EXPECT_TRUE(rig.view.ShownRows().empty());
    EXPECT_TRUE(rig.log.Contains("patchid doesn't match any recognised hu's"));

    // A choice by hand lays out the rows for that head unit and takes the warning back.
    rig.view.PickHeadunit(1);  // "Kenwood"
    EXPECT_FALSE(rig.view.headunitWarning);
    ASSERT_NE(rig.swc->SelectedHeadunit(), nullptr);
    EXPECT_EQ(rig.swc->SelectedHeadunit()->Name, "Kenwood");
    EXPECT_TRUE(rig.log.Contains("current head unit Kenwood"));
    // Makes row 0 differ from a fresh layout, which the last comparison of this test depends on.
    rig.view.rows[0].selection = 3;  // the user's unsaved choice
    const auto rows = rig.view.ShownRows();
    ASSERT_FALSE(rows.empty());

    // The next read may be of another box: nothing of the earlier layout survives it.
    rig.dialogs.shown.clear();
    ASSERT_TRUE(rig.Read());
    EXPECT_EQ(rig.BoxTexts(), std::vector<std::string>{text10});
    EXPECT_TRUE(rig.view.headunitWarning);
    EXPECT_EQ(rig.view.headunitSelection, -1);
    EXPECT_EQ(rig.swc->SelectedHeadunit(), nullptr);
    EXPECT_TRUE(rig.view.ShownRows().empty());
    // A negative entry means the row has no button. Hiding the rows is not enough: a leftover
    // entry would still tie a hidden row to a button of the earlier layout.
    EXPECT_TRUE(
        std::all_of(rig.swc->RowButton().begin(), rig.swc->RowButton().end(), [](int b) { return b < 0; }));

    rig.view.PickHeadunit(1);
    EXPECT_EQ(rig.view.ShownRows().size(), rows.size());
    EXPECT_NE(rig.view.ShownRows(), rows);  // laid out afresh, without the unsaved choice
}

}  // namespace
}  // namespace swc::test
