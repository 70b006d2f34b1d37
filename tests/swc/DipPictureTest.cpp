/*
 * Checks the list of drawing steps that DipPicture returns for a vehicle number, without drawing
 * anything. One test reduces the steps to lever positions and compares them with the bits of the
 * number. The other pins rectangles, colours and digits by their index in the list, so the order
 * of the steps is part of what it checks.
 */
#include <gtest/gtest.h>

#include "swc/DipPicture.h"

namespace swc {
namespace {

// Lever of switch s (1 to 8): true when drawn in the lower half.
std::vector<bool> LeversDown(const std::vector<DipPrimitive>& steps) {
    std::vector<bool> down;
    for (const auto& p : steps) {
        // The width tells a lever from the other rectangles: a lever spans 24 to 36, which is 12,
        // while the cage is 20 wide and its inside 16. A lowered lever starts at 50, a raised one
        // at 20.
        if (p.kind == DipPrimitive::Kind::FillRect && p.colour == kDipSwitchLever && p.right - p.left == 12)
            down.push_back(p.top == 50);
    }
    return down;
}

TEST(DipPicture, LeversFollowTheVehicleBits) {
    struct Case {
        int vehicle;
        std::vector<bool> down;
    };
    const std::vector<Case> cases = {
        {0, {false, false, false, false, false, false, false, false}},
        {255, {true, true, true, true, true, true, true, true}},
        {246, {true, true, true, true, false, true, true, false}},  // 0xF6: switches 5 and 8 up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vehicle);
        EXPECT_EQ(LeversDown(DipPicture(c.vehicle, kDipWidth, kDipHeight)), c.down);
    }
}

TEST(DipPicture, GeometryColoursAndDigitsOnTheShippedBitmap) {
    const auto steps = DipPicture(0x80, 270, 105);
    // Two background rectangles, then cage, inside, lever and digit for each switch: 34 steps. The
    // assertion stops the test before the indexing below could run past the end.
    ASSERT_EQ(steps.size(), 2u + 8u * 4u);
    auto rect = [](const DipPrimitive& p) { return std::vector<int>{p.left, p.top, p.right, p.bottom}; };
    EXPECT_EQ(rect(steps[0]), (std::vector<int>{0, 0, 270, 105}));
    EXPECT_EQ(steps[0].colour, (Rgb{1, 0, 0}));
    EXPECT_EQ(rect(steps[1]), (std::vector<int>{4, 4, 266, 101}));
    EXPECT_EQ(steps[1].colour, (Rgb{127, 127, 127}));
    // Switch 1: cage, inside, lever down (bit 7 set), digit.
    EXPECT_EQ(rect(steps[2]), (std::vector<int>{20, 16, 40, 81}));
    EXPECT_EQ(steps[2].colour, (Rgb{255, 255, 255}));
    EXPECT_EQ(rect(steps[3]), (std::vector<int>{22, 18, 38, 79}));
    EXPECT_EQ(steps[3].colour, (Rgb{0, 0, 0}));
    EXPECT_EQ(rect(steps[4]), (std::vector<int>{24, 50, 36, 77}));
    // Switch 8: cage at 230..250, lever up (20..50).
    EXPECT_EQ(rect(steps[2 + 7 * 4]), (std::vector<int>{230, 16, 250, 81}));
    EXPECT_EQ(rect(steps[2 + 7 * 4 + 2]), (std::vector<int>{234, 20, 246, 50}));
    for (int s = 0; s < 8; ++s) {
        // Digits are the fourth step of each group. Switches are 30 apart, so the last digit, at
        // index 33, starts at 26 + 210 = 236.
        const DipPrimitive& digit = steps[static_cast<std::size_t>(2 + s * 4 + 3)];
        EXPECT_EQ(digit.kind, DipPrimitive::Kind::Text);
        EXPECT_EQ(digit.text, std::string(1, static_cast<char>('1' + s)));
        EXPECT_EQ(digit.left, 26 + 30 * s);
        EXPECT_EQ(digit.top, 81);
        EXPECT_EQ(digit.colour, (Rgb{234, 234, 234}));
        EXPECT_EQ(digit.background, (Rgb{127, 127, 127}));
        EXPECT_EQ(digit.fontName, "Calibri");
        EXPECT_EQ(digit.fontHeight, 18);
    }
}

}  // namespace
}  // namespace swc
