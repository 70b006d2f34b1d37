#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/AppLog.h"
#include "diag/DiagRecording.h"
#include "support/Csv.h"
#include "support/ScopedLocale.h"

namespace swc {
namespace {

using Payload = std::array<std::uint8_t, kDiagnosticsPayloadSize>;
using test::CsvFields;

constexpr std::int64_t kWall = 1797414695000;  // 2026-12-16T09:51:35.000Z

// VRef 3300 mV and a pull-up supply reading of 2048: 2640 mV, so AN1 512 is 1.320 V.
Payload Reading(int an1, std::uint8_t inputs, std::uint8_t pullUps1) {
    Payload p{};
    // Stores a value high byte first: 3300 is 0x0CE4, so byte 27 gets 0x0C and byte 28 gets 0xE4.
    auto word = [&](std::size_t at, int value) {
        p[at] = static_cast<std::uint8_t>(value >> 8);
        p[at + 1] = static_cast<std::uint8_t>(value);
    };
    word(27, 3300);
    word(32, 2048);
    word(23, 1380);
    word(9, an1);
    p[3] = inputs;
    p[29] = pullUps1;
    return p;
}

// The columns of a line by the header's names.
std::map<std::string, std::string> Columns(const std::string& line) {
    const auto names = CsvFields(DiagCsvHeader());
    const auto fields = CsvFields(line);
    // A mismatch is reported here, and the loop below stops at the shorter list, so neither vector
    // is read past its end.
    EXPECT_EQ(fields.size(), names.size()) << line;
    std::map<std::string, std::string> columns;
    for (std::size_t i = 0; i < names.size() && i < fields.size(); ++i) columns[names[i]] = fields[i];
    return columns;
}

TEST(DiagRecording, ReadingsGiveTheirPointsMarkersAndCsvLines) {
    struct Row {
        Payload payload;
        // Two clocks in milliseconds: the first number gives the seconds column, the second the
        // UTC time. Recording starts at 5000, so 5453 becomes 0.453 whatever the wall clock says.
        DiagStamp at;
        std::map<std::string, std::string> expected;
    };
    const Row rows[] = {
        {Reading(512, 0, 0),
         {5120, kWall + 120},
         {{"time_utc", "2026-12-16T09:51:35.120Z"},
          {"seconds", "0.120"},
          {"an1_raw", "512"},
          {"an1_v", "1.320"},
          {"an1_pu_ohm", "0"},
          {"pullup_v", "2.640"},
          {"ign_raw", "1380"},
          {"ign_v", "13.800"},
          {"vref_v", "3.300"},
          {"changes", ""}}},
        {Reading(1023, 0, 0x80),
         {5453, kWall + 453},
         {{"seconds", "0.453"},
          {"an1_v", "2.637"},
          {"an1_pu_ohm", "10000"},
          {"an1_pu1", "1"},
          {"pullups1_raw", "128"},
          {"changes", "AN1-PU1 on"}}},
        // The wall clock was set back: the seconds still count on.
        {Reading(0, 0x41, 0),
         {5787, 1709251199999},
         {{"time_utc", "2024-02-29T23:59:59.999Z"},
          {"seconds", "0.787"},
          {"an1_v", "0.000"},
          {"inputs_raw", "65"},
          {"accessory", "1"},
          {"illumination", "0"},
          {"reverse_gear", "1"},
          {"an1_pu1", "0"},
          {"changes", "Accessory on, ReverseGear on, AN1-PU1 off"}}},
        {Reading(0, 0x41, 0), {6120, kWall + 1120}, {{"seconds", "1.120"}, {"changes", ""}}},
    };
    DiagRecording recording;
    recording.Start({5000, kWall});
    for (const Row& row : rows) recording.Add(row.payload, row.at);
    ASSERT_EQ(recording.Size(), std::size(rows));

    const std::string csv = DiagCsv(recording);
    // A match at position 0 means the text begins with the header.
    EXPECT_EQ(csv.rfind(DiagCsvHeader(), 0), 0u);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        const std::string line = DiagCsvLine(recording, i);
        EXPECT_NE(csv.find(line), std::string::npos);
        auto columns = Columns(line);
        for (const auto& [name, value] : rows[i].expected) EXPECT_EQ(columns[name], value) << name;
        // The payload as sent, for what no column decodes.
        std::string hex;
        for (std::uint8_t b : rows[i].payload) hex += Format("%02X", b);
        EXPECT_EQ(columns["payload"], hex);
    }
    // A text with commas stays one field.
    EXPECT_NE(DiagCsvLine(recording, 2).find(",\"Accessory on, ReverseGear on, AN1-PU1 off\","),
              std::string::npos);

    const DiagField* an1 = FindDiagField("an1_v");
    ASSERT_NE(an1, nullptr);
    // Both ends of the range count: the readings at 453 and 787 ms are returned.
    const auto points = recording.Points(*an1, 453, 787);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].ms, 453);
    // 1023 of 1024 steps of 2640 mV is 2637.42 mV.
    EXPECT_NEAR(points[0].value, 2.6374, 1e-4);
    EXPECT_EQ(points[1].ms, 787);
    EXPECT_EQ(points[1].value, 0);
    EXPECT_TRUE(recording.Points(*an1, 1121, 5000).empty());

    // The readings lie at 120, 453, 787 and 1120 ms. 620 is 167 ms from both its neighbours and
    // goes to the earlier one; times outside the recording go to its first or last reading.
    for (auto [ms, nearest] : std::initializer_list<std::pair<std::int64_t, std::size_t>>{
             {-100, 0}, {600, 1}, {620, 1}, {621, 2}, {787, 2}, {99999, 3}}) {
        EXPECT_EQ(recording.Nearest(ms), nearest) << ms;
    }

    const auto markers = recording.Markers(0, 2000);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].ms, 453);
    EXPECT_EQ(markers[0].Text(), "AN1-PU1 on");
    EXPECT_EQ(markers[1].ms, 787);
    // Bit 0 is the accessory input, bit 3 the reverse gear and bit 4 the AN1-PU1 switch, the three
    // that changed at once.
    EXPECT_EQ(markers[1].changed, 0b1'1001);
    // Starting one millisecond later leaves the first marker out.
    EXPECT_EQ(recording.Markers(454, 2000).size(), 1u);
}

// A locale with a decimal comma changes nothing: the columns stay where they are and the
// numbers keep their dot.
TEST(DiagRecording, CsvUnderADecimalCommaLocale) {
    const test::ScopedLocale locale(test::kDecimalCommaLocale);
    if (!locale.Set())
        GTEST_SKIP() << test::kDecimalCommaLocale << " is not installed (scripts/need-locale.sh)";
    DiagRecording recording;
    recording.Start({5000, kWall});
    recording.Add(Reading(512, 0, 0x80), {5120, kWall + 120});
    const std::string line = DiagCsvLine(recording, 0);
    auto columns = Columns(line);
    EXPECT_EQ(columns["seconds"], "0.120");
    EXPECT_EQ(columns["an1_v"], "1.320");
    EXPECT_EQ(columns["ign_v"], "13.800");
    EXPECT_EQ(columns["an1_pu_ohm"], "10000");
}

TEST(DiagRecording, TheBoundDropsTheOldestFirst) {
    DiagRecording recording(3);
    for (int i = 0; i < 5; ++i)
        recording.Add(Reading(100 * i, 0, static_cast<std::uint8_t>(i % 2 ? 0x80 : 0)),
                      {1000 * i, kWall + 1000 * i});
    ASSERT_EQ(recording.Size(), 3u);
    EXPECT_EQ(recording.At(0).ms, 2000);
    EXPECT_EQ(recording.At(2).ms, 4000);
    // Times still count from the first reading, which is gone.
    EXPECT_EQ(Columns(DiagCsvLine(recording, 0))["seconds"], "2.000");
    // The pull-up bit flips with each reading. The oldest one kept still has its marker, though
    // the reading it differed from has been dropped.
    EXPECT_EQ(recording.Markers(0, 10000).size(), 3u);
    EXPECT_EQ(recording.Points(*FindDiagField("an1_raw"), 0, 10000).front().value, 200);
    EXPECT_EQ(recording.Nearest(0), 0u);

    // A saved file is named after the first reading kept, to the second.
    EXPECT_EQ(DiagCsvFileName(recording), "readings-2026-12-16T09-51-37.csv");

    // The default keeps at least an hour at 333 ms.
    EXPECT_GE(DiagRecording::kDefaultCapacity, 3600u * 1000 / 333);
}

TEST(DiagRecording, EmptyGivesOnlyTheHeaderWithOneNamePerColumn) {
    const DiagRecording recording;
    EXPECT_EQ(DiagCsv(recording), DiagCsvHeader());
    EXPECT_EQ(DiagCsvFileName(recording), "readings.csv");
    EXPECT_FALSE(recording.Nearest(0).has_value());
    EXPECT_TRUE(recording.Markers(0, 1000).empty());

    const std::string header = DiagCsvHeader();
    EXPECT_EQ(header.rfind("time_utc,seconds,", 0), 0u);
    EXPECT_EQ(header.back(), '\n');
    const auto names = CsvFields(header);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    for (const char* name : {"an1_raw", "an1_v", "an4_pu_ohm", "s48_v", "an4_pu3", "changes", "payload"})
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    // Compares addresses: the lookup must give the table's own entry, which also fails if two
    // entries share a column name.
    for (const DiagField& f : DiagFields()) EXPECT_EQ(FindDiagField(f.column), &f);
}

}  // namespace
}  // namespace swc
