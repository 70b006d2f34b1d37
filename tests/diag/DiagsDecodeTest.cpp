/*
 * Decodes hand-built diagnostics payloads and compares the resulting texts and flags with known
 * answers. With places 16-bit words and single bytes at their offsets and leaves the rest zero, so
 * each case sets only the fields it is about. Separate tables cover the formatted values, the
 * pull-up switches in bytes 29 and 30, and the input bits in byte 3.
 */
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <utility>

#include "diag/DiagsDecode.h"

namespace swc {
namespace {

using Payload = std::array<std::uint8_t, kDiagnosticsPayloadSize>;

// A payload with 16-bit fields written big-endian at the given offsets.
Payload With(std::initializer_list<std::pair<std::size_t, int>> words,
             std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes = {}) {
    Payload p{};
    for (auto [at, value] : words) {
        p[at] = static_cast<std::uint8_t>(value >> 8);
        p[at + 1] = static_cast<std::uint8_t>(value);
    }
    // Written after the words, so a single byte wins where the two overlap.
    for (auto [at, value] : bytes) p[at] = value;
    return p;
}

// One row of the text table. The field function picks the member to compare, so one loop can check
// many different members.
struct TextCase {
    const char* what;
    Payload payload;
    std::function<std::string(const DiagReadings&)> field;
    const char* expected;
};

constexpr std::size_t kVRef = 27, kPullSupply = 32;

TEST(DiagsDecode, TextsInTheirPrintfForms) {
    // The expected figures follow from the raw counts. S48 at 1365 of 4095 is a third of VRef,
    // 1.10 V. The pull-up supply at 2048 of 4095 is 1650 mV, scaled by 1.6 to 2640 mV, and AN1 at
    // 512 of 1024 is half of that, 1.32 V. AN5 and ignition sense come in hundredths of a volt, so
    // 1234 reads 12.34 V.
    const TextCase cases[] = {
        {"pull-up voltage", With({{kVRef, 3300}, {kPullSupply, 2048}}),
         [](auto& r) { return r.pullupVoltage; }, "2048 / 2.64v"},
        {"AN1 mid", With({{kVRef, 3300}, {kPullSupply, 2048}, {9, 512}}), [](auto& r) { return r.an[0]; },
         "512 # 1.32v"},
        {"AN1 full", With({{kVRef, 3300}, {kPullSupply, 2048}, {9, 1023}}), [](auto& r) { return r.an[0]; },
         "1023 # 2.64v"},
        {"AN1 zero", With({{kVRef, 3300}, {kPullSupply, 2048}}), [](auto& r) { return r.an[0]; },
         "0 # 0.00v"},
        {"AN4 uses its own field", With({{kVRef, 3300}, {kPullSupply, 2048}, {15, 512}}),
         [](auto& r) { return r.an[3]; }, "512 # 1.32v"},
        {"S14 full scale", With({{kVRef, 3300}, {19, 4095}}), [](auto& r) { return r.s14; }, "4095 / 3.30v"},
        {"S48", With({{kVRef, 3300}, {21, 1365}}), [](auto& r) { return r.s48; }, "1365 / 1.10v"},
        {"VRef", With({{kVRef, 3300}}), [](auto& r) { return r.vref; }, "3.30v"},
        {"AN5", With({{17, 1234}}), [](auto& r) { return r.an5; }, "12.34v"},
        {"AN5 small", With({{17, 5}}), [](auto& r) { return r.an5; }, "0.05v"},
        {"ignition sense", With({{23, 1380}}), [](auto& r) { return r.ignSense; }, "13.80v"},
        {"vehicle", With({}, {{0, 200}}), [](auto& r) { return r.vehicle; }, "200"},
        {"CAN msgs, big-endian", With({{1, 0x1234}}), [](auto& r) { return r.canMsgsSec; }, "4660"},
        {"speed", With({{4, 300}}), [](auto& r) { return r.speed; }, "300"},
        {"stalk button", With({}, {{6, 7}}), [](auto& r) { return r.stalkBtn; }, "7"},
        {"stalk release delay", With({{7, 65535}}), [](auto& r) { return r.stalkReleaseDelay; }, "65535"},
        {"core temp", With({{25, 31}}), [](auto& r) { return r.temp; }, "31"},
        {"radio", With({}, {{31, 9}}), [](auto& r) { return r.radioType; }, "9"},
        // The product of two full-scale readings exceeds a signed 32-bit int.
        {"pull-up voltage at full scale", With({{kVRef, 0xFFFF}, {kPullSupply, 0xFFFF}}),
         [](auto& r) { return r.pullupVoltage; }, "65535 / 1678.08v"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.field(DecodeDiagnostics(c.payload)), c.expected) << c.what;
}

TEST(DiagsDecode, PullUpsFirstSwitchWins) {
    // The switches run from bit 7 of byte 29 down to bit 4 of byte 30, three for each input, worth
    // 10000, 2200 and 470 in that order. 0xA4 sets AN1's first and third switch and AN2's third:
    // AN1 reads 10000 because the first one set decides, AN2 reads 470.
    struct Case {
        std::uint8_t b29, b30;
        std::array<const char*, 4> labels;
        std::array<bool, kPullUpBoxes> boxes;
    };
    const Case cases[] = {
        {0xA4,
         0x00,
         {"AN1PU: 10000", "AN2PU: 470", "AN3PU: 0", "AN4PU: 0"},
         {true, false, true, false, false, true, false, false, false, false, false, false}},
        // AN3's switches straddle the two bytes: PU2 in byte 29 wins over PU3 in byte 30.
        {0x01,
         0x80,
         {"AN1PU: 0", "AN2PU: 0", "AN3PU: 2200", "AN4PU: 0"},
         {false, false, false, false, false, false, false, true, true, false, false, false}},
        {0x00,
         0x80,
         {"AN1PU: 0", "AN2PU: 0", "AN3PU: 470", "AN4PU: 0"},
         {false, false, false, false, false, false, false, false, true, false, false, false}},
        {0x58,
         0x70,
         {"AN1PU: 2200", "AN2PU: 10000", "AN3PU: 0", "AN4PU: 10000"},
         {false, true, false, true, true, false, false, false, false, true, true, true}},
        // Bits 3..0 of byte 30 are unused.
        {0x00, 0x0F, {"AN1PU: 0", "AN2PU: 0", "AN3PU: 0", "AN4PU: 0"}, {}},
    };
    for (const auto& c : cases) {
        const DiagReadings r = DecodeDiagnostics(With({}, {{29, c.b29}, {30, c.b30}}));
        // Cast to int, as a std::uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << std::hex << int(c.b29) << "/" << int(c.b30));
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r.anPuLabel[i], c.labels[i]);
        // The boxes show each switch that is set, including those the label passes over.
        EXPECT_EQ(r.pullUps, c.boxes);
        // All three j flags follow AN1's first switch and no other.
        const bool an1pu1 = c.boxes[AN1PU1];
        EXPECT_EQ(r.j, (std::array<bool, 3>{an1pu1, an1pu1, an1pu1}));
    }
}

TEST(DiagsDecode, InputsOnWhenEitherBitOfTheirPairIsSet) {
    // Two bits for each input, from the top: accessory 0xC0, illumination 0x30, parking brake
    // 0x0C, reverse gear 0x03. 0x41 therefore has the lower bit of the first and last pair.
    struct Case {
        std::uint8_t b3;
        bool acc, ill, park, reverse;
    };
    const Case cases[] = {
        {0x41, true, false, false, true},  {0x00, false, false, false, false},
        {0x80, true, false, false, false}, {0x20, false, true, false, false},
        {0x08, false, false, true, false}, {0x3C, false, true, true, false},
        {0xFF, true, true, true, true},
    };
    for (const auto& c : cases) {
        const DiagReadings r = DecodeDiagnostics(With({}, {{3, c.b3}}));
        EXPECT_EQ((std::array<bool, 4>{r.accessory, r.illumination, r.parkbrake, r.reverseGear}),
                  (std::array<bool, 4>{c.acc, c.ill, c.park, c.reverse}))
            << std::hex << int(c.b3);
    }
}

}  // namespace
}  // namespace swc
