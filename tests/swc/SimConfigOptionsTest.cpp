/*
 * Checks how the virtual box's options turn text into device state. Values go through Apply, which
 * finds an option by its exact name and hands back that option's answer: empty when the value was
 * taken, otherwise a text. One test sorts good values from bad and then reads the device's fields,
 * the other follows the data flash from its saved state through a loaded file to blank.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "sim/SimDevice.h"

namespace swc {
namespace {

// A name that matches nothing also gives a non-empty text, so it counts as a rejection just as a
// bad value does.
std::string Apply(SimDevice& dev, const std::string& name, const std::string& value) {
    for (const SimOption& option : SwcSimOptions())
        if (option.name == name) return option.apply(dev, value);
    return "no such option";
}

TEST(SimConfigOptions, AcceptAndRejectValues) {
    struct Case {
        std::string name, value;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"--vehicle", "8", true},           {"--vehicle", "256", false},
        {"--vehicle", "x", false},          {"--patch", "011", true},
        {"--patch", "12", false},           {"--patch", "0110", false},
        {"--adc-noise", "31", false},       {"--veh-header-length", "7", true},
        {"--vehicle-mask", "8:0x3", true},  {"--vehicle-mask", "8", false},
        {"--vehicle-mask", "256:1", false}, {"--nvm-image", "/nonexistent/image", false},
        {"--stored-buttons", "4", true},    {"--stored-buttons", "0", false},
        {"--stored-buttons", "32", false},
    };
    for (const Case& c : cases) {
        SimDevice dev;
        EXPECT_EQ(Apply(dev, c.name, c.value).empty(), c.accepted) << c.name << " " << c.value;
    }
    SimDevice dev;
    Apply(dev, "--vehicle", "8");
    Apply(dev, "--patch", "011");
    Apply(dev, "--vehicle-mask", "8:0x3");
    Apply(dev, "--veh-header-length", "7");
    EXPECT_EQ(dev.swc.dipVehicleId, 8);
    // In "011" the first digit is the purple lead, and 1 means cut: purple stays whole, the other
    // two are cut.
    EXPECT_FALSE(dev.swc.purpleCut);
    EXPECT_TRUE(dev.swc.greenCut && dev.swc.orangeCut);
    EXPECT_EQ(dev.swc.vehicleMasks[8], 3u);
    EXPECT_EQ(dev.swc.vehHeader, std::vector<std::uint8_t>(7, 0));
    Apply(dev, "--stored-buttons", "4");
    EXPECT_EQ(dev.core.dataFlash[8 + 5], 4);  // the record's image holds 4 pairs
    // The byte at 6 follows the pair count: 4 pairs give 8 + 10 + 2 = 20.
    EXPECT_EQ(dev.core.dataFlash[6], 2 * 4 + 10 + 2);
}

TEST(SimConfigOptions, DataFlashFromFileOrBlank) {
    SimDevice dev;
    EXPECT_EQ(dev.core.dataFlash[0], 0xAA);  // a saved configuration out of the box
    const std::string path = ::testing::TempDir() + "swc_data_flash.bin";
    // The temporary stream closes at the end of this statement, so the three bytes are in the file
    // before Apply reads it.
    std::ofstream(path, std::ios::binary) << "\x01\x02\x03";
    EXPECT_EQ(Apply(dev, "--data-flash", path), "");
    EXPECT_EQ(dev.core.dataFlash[2], 0x03);
    // Past the end of a short file the data flash reads as erased.
    EXPECT_EQ(dev.core.dataFlash[3], 0xFF);
    std::remove(path.c_str());
    Apply(dev, "--blank-data-flash", "");
    EXPECT_EQ(dev.core.dataFlash[0], 0xFF);
}

}  // namespace
}  // namespace swc
