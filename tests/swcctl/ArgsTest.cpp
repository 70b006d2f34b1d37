// The values a user types: one table per reader.
#include <gtest/gtest.h>

#include "Args.h"

namespace swc::ctl {
namespace {

// Seconds need digits on both sides of the point, with no sign, exponent or blank. The last two
// texts are well formed and refused for their size alone.
TEST(ArgsTest, SecondsAndWholeNumbers) {
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"0", 0.0},
        {"10", 10.0},
        {"0.5", 0.5},
        {"2.25", 2.25},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1e3", std::nullopt},
        {"0.1234", std::nullopt},
        {" 1", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"31622401", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseSeconds(c.text), c.seconds) << c.text;
    // Both bounds belong to the range: 255 passes, 256 gives nullopt.
    EXPECT_EQ(ParseWhole("255", 0, 255), 255);
    EXPECT_EQ(ParseWhole("256", 0, 255), std::nullopt);
}

TEST(ArgsTest, RowsByLabelOrButtonIndex) {
    const std::vector<ShownRow> rows = {
        {.button = 0, .label = " Volume up ", .shortRow = 0, .longRow = -1, .longButton = -1},
        {.button = 2, .label = "Track up", .shortRow = 1, .longRow = 17, .longButton = 12},
        // A label that reads like another row's index: the label wins.
        {.button = 7, .label = "12", .shortRow = 2, .longRow = -1, .longButton = -1},
    };
    const struct {
        const char* text;
        // The position in rows, not the button index: "2" is button 2, which stands at position 1.
        std::optional<std::size_t> row;
    } cases[] = {
        {"volume UP", 0},
        {"  Track up ", 1},
        {"2", 1},
        {"12", 2},
        {"7", 2},
        {"0", 0},
        {"3", std::nullopt},
        {"", std::nullopt},
        {"Track", std::nullopt},
        {"-1", std::nullopt},
    };
    // Case and outer blanks are ignored on both sides, so "volume UP" meets " Volume up ", but the
    // whole label must match. "7" has no such label and falls back to the button index, giving
    // position 2.
    for (const auto& c : cases) EXPECT_EQ(FindRow(rows, c.text), c.row) << c.text;
}

TEST(ArgsTest, FeaturesByNameOrId) {
    THeadunit hu;
    hu.Name = "JVC";
    hu.Features = {{"Volume Up", 1}, {"Mute", 5}, {"7", 9}};
    // The result is the position in Features, not the id: Mute has id 5 and stands at position 1,
    // reached by either text.
    EXPECT_EQ(FindFeature(hu, "mute"), 1);
    EXPECT_EQ(FindFeature(hu, "5"), 1);
    EXPECT_EQ(FindFeature(hu, "7"), 2);  // the name, not id 7
    EXPECT_EQ(FindFeature(hu, "9"), 2);
    EXPECT_EQ(FindFeature(hu, "volume"), std::nullopt);
    EXPECT_EQ(FindFeature(hu, "4"), std::nullopt);
    // Case is ignored here too, but a longer word that merely begins with a valid one is refused.
    EXPECT_EQ(ParsePress("LONG"), Press::Long);
    EXPECT_EQ(ParsePress("shorter"), std::nullopt);
}

// --headunit: a name, the id as the JSON prints it, or the patch lead as the text does.
TEST(ArgsTest, HeadunitsByNameIdOrPatchLeadAndNeverAGuess) {
    std::vector<THeadunit> all(4);
    all[0] = {{}, "JVC", 0x110};
    all[1] = {{}, "Alpine", 0x010};
    all[2] = {{}, "Ten", 10};  // id 10 is also what the patch lead "00A" reads as
    all[3] = {{}, "JVC again", 0x110};
    const struct {
        const char* text;
        std::optional<int> index;
        int asId = -1, asPatchLead = -1;
    } cases[] = {
        {" jvc ", 0},
        {"272", 0},  // the id of the JSON
        {"110", 0},  // the patch lead of the text
        {"16", 1},
        {"00A", 2},
        {"a", 2},
        // The id of one and the patch lead of another: neither is chosen.
        {"10", std::nullopt, 2, 1},
        {"010", std::nullopt, 2, 1},
        {"1", std::nullopt},
        {"0x110", std::nullopt},
        {"-16", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const HeadunitMatch m = FindHeadunit(all, c.text);
        EXPECT_EQ(m.index, c.index) << c.text;
        EXPECT_EQ(m.asId, c.asId) << c.text;
        EXPECT_EQ(m.asPatchLead, c.asPatchLead) << c.text;
    }
}

}  // namespace
}  // namespace swc::ctl
