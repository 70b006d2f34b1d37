/*
 * Drives the plots widget with made-up readings and checks the points, time axis, pause, switch
 * marks and saved CSV. Reading() builds a raw payload and decodes it, and Feed() adds that payload
 * to the shared recording before telling the widget about it. Time is a plain counter that moves
 * 333 ms per reading, so no test waits and the expected positions are exact. File dialogs are
 * scripted: a test queues the answer before it clicks the save button.
 */
#include <gtest/gtest.h>

#include <QChart>
#include <QComboBox>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/DiagsPlots.h"
#include "support/Csv.h"
#include "support/Fakes.h"
#include "support/ScopedLocale.h"

namespace swc {
namespace {

// A reading with AN1 at an1 (raw) and the pull-up switches byte at pullUps.
DiagReadings Reading(int an1, std::uint8_t pullUps = 0x00) {
    // The braces zero the whole payload, so bytes not set below are 0.
    std::array<std::uint8_t, kDiagnosticsPayloadSize> p{};
    // The high byte comes first: 1024 is stored as 0x04, 0x00.
    p[9] = static_cast<std::uint8_t>(an1 >> 8);
    p[10] = static_cast<std::uint8_t>(an1);
    p[29] = pullUps;
    // VRef 3300 mV and a pull-up supply of 2048: 2640 mV, so AN 1024 reads 2.64 V.
    p[27] = 0x0C;
    // Together with the byte before it this makes 0x0CE4, which is 3300.
    p[28] = 0xE4;
    // As a high byte, 0x08 stands for 2048; the low byte stays 0 from the initialisation.
    p[32] = 0x08;
    return DecodeDiagnostics(p);
}

class DiagsPlotsTest : public testing::Test {
protected:
    DiagsPlotsTest() {
        sheet.resize(974, 660);
        plots = new DiagsPlots(&sheet, dialogs, recording);
        sheet.show();
    }
    // Readings every 333 ms from the clock's time on, recorded as the core records them.
    void Feed(std::initializer_list<DiagReadings> readings) {
        for (const DiagReadings& r : readings) {
            recording.Add(r.payload, DiagStamp{now, 1'765'000'000'000 + now});
            // The record has to be in the recording already, as this call carries no data of its
            // own.
            plots->Recorded();
            now += 333;
        }
    }
    const DiagsPlots::Plot& Analogues() { return plots->Plots().front(); }
    QList<QPointF> An1Points() { return Analogues().series.front()->points(); }

    // The dialogs and the recording are declared before the sheet, so they are destroyed after it.
    // The widget is given both by the constructor, so keep this order.
    test::ScriptedDialogs dialogs;
    DiagRecording recording;
    QWidget sheet;
    DiagsPlots* plots = nullptr;
    std::int64_t now = 0;
};

TEST_F(DiagsPlotsTest, EachReadingIsAPointAtItsTimeInVolts) {
    ASSERT_EQ(plots->Plots().size(), 3u);
    EXPECT_EQ(Analogues().series.size(), 4u);
    Feed({Reading(256), Reading(512), Reading(1024)});
    const QList<QPointF> points = An1Points();
    ASSERT_EQ(points.size(), 3);
    // The voltage is raw * 2.64 / 1024, so 256 gives 0.66 and 512 gives 1.32.
    const double volts[] = {0.66, 1.32, 2.64};
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(points[i].x(), i * 0.333);
        EXPECT_NEAR(points[i].y(), volts[i], 1e-9);
    }
    // Every plot names its units.
    for (const auto& plot : plots->Plots()) EXPECT_FALSE(plot.values[0]->titleText().isEmpty());
    // The third reading is at 666 ms, shown rounded as 0.7 s.
    EXPECT_EQ(plots->RecordedLabel->text(), QStringLiteral("Recorded: 3 readings, 0.7 s"));
}

TEST_F(DiagsPlotsTest, TheWindowOfTimeFollowsTheNewestReading) {
    QValueAxis* time = Analogues().time;
    Feed({Reading(100)});
    EXPECT_DOUBLE_EQ(time->min(), 0);
    // While the recording is shorter than the window, the axis starts at 0 and spans the full 60
    // s.
    EXPECT_DOUBLE_EQ(time->max(), 60);
    plots->WindowBox->setCurrentIndex(plots->WindowBox->findData(10));
    EXPECT_EQ(plots->WindowSeconds(), 10);
    EXPECT_DOUBLE_EQ(time->max(), 10);
    // 40 readings: 13 s; only the last 10 s are drawn.
    for (int i = 0; i < 40; ++i) Feed({Reading(100 + i)});
    // With the first reading there are 41, the last at 40 * 333 = 13320 ms. The 10 s window then
    // starts at 3.32 s, and the first reading inside it is number 10 at 3.33 s, which leaves 10 to
    // 40, or 31 points.
    EXPECT_NEAR(time->max(), 13.32, 1e-9);
    EXPECT_NEAR(time->min(), 3.32, 1e-9);
    const QList<QPointF> shown = An1Points();
    ASSERT_EQ(shown.size(), 31);  // 13.32 s back to 3.32 s, a reading every 333 ms
    for (const QPointF& p : shown) EXPECT_GE(p.x(), time->min());
    // The window limits only what is drawn; the recording keeps all 41.
    EXPECT_EQ(plots->Recording().Size(), 41u);
}

TEST_F(DiagsPlotsTest, PausedTheViewStaysWhileRecordingGoesOnAndResumeCatchesUp) {
    Feed({Reading(100), Reading(110)});
    plots->PauseBtn->click();
    EXPECT_TRUE(plots->Paused());
    EXPECT_EQ(plots->PauseBtn->text(), QStringLiteral("Resume"));
    Feed({Reading(120), Reading(130), Reading(140)});
    // The view still has the two points from before the pause, although the recording has grown to
    // five.
    EXPECT_EQ(An1Points().size(), 2);
    EXPECT_EQ(plots->Recording().Size(), 5u);
    plots->PauseBtn->click();
    EXPECT_EQ(An1Points().size(), 5);
}

TEST_F(DiagsPlotsTest, ASwitchThatChangesIsMarkedAndTheCursorNamesIt) {
    Feed({Reading(100, 0x00), Reading(100, 0x00), Reading(100, 0x80), Reading(100, 0x80)});
    for (const auto& plot : plots->Plots()) {
        const QList<QPointF> marks = plot.markers->points();
        // Bit 0x80 first appears in the third reading, at 666 ms. The fourth has the same bits, so
        // it adds no second mark.
        ASSERT_EQ(marks.size(), 1);
        EXPECT_DOUBLE_EQ(marks[0].x(), 0.666);
    }
    // 650 ms lies 16 ms from the reading at 666 and 317 ms from the one at 333, so the text is
    // about the former.
    const std::string atMark = plots->CursorText(650);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(atMark.rfind("0.666 s", 0), 0u) << atMark;
    EXPECT_NE(atMark.find("AN1-PU1 on"), std::string::npos) << atMark;
    // Raw 100 is 100 * 2.64 / 1024 = 0.2578 V, shown with three decimals.
    EXPECT_NE(atMark.find("AN1 0.258 V"), std::string::npos);
    EXPECT_EQ(plots->CursorText(0).find("AN1-PU1"), std::string::npos);
}

TEST_F(DiagsPlotsTest, SaveRecordingWritesTheCoresCsvWhereTheUserSays) {
    EXPECT_FALSE(plots->SaveRecordingBtn->isEnabled());
    Feed({Reading(100), Reading(200, 0x80)});
    ASSERT_TRUE(plots->SaveRecordingBtn->isEnabled());
    const auto path = std::filesystem::temp_directory_path() / "swc-plots-test.csv";
    std::filesystem::remove(path);
    // The errors field counts messages over the whole loop, as dialogs.shown is not cleared
    // between cases. The successful save therefore still expects the 1 left by the failed one, and
    // it must come last because earlier cases expect no file at path.
    struct Case {
        std::optional<std::string> chosen;
        bool written;
        std::size_t errors;
    } cases[] = {
        {std::nullopt, false, 0},  // cancelled
        {"/nonexistent-folder/readings.csv", false, 1},
        {path.string(), true, 1},
    };
    for (const Case& c : cases) {
        dialogs.files.push_back(c.chosen);
        plots->SaveRecordingBtn->click();
        EXPECT_EQ(std::filesystem::exists(path), c.written);
        EXPECT_EQ(dialogs.shown.size(), c.errors);
    }
    ASSERT_FALSE(dialogs.suggestedNames.empty());
    EXPECT_EQ(dialogs.suggestedNames.front().rfind("readings-", 0), 0u);
    // Binary mode leaves line endings untouched, so the comparison below is byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), DiagCsv(plots->Recording()));
    std::filesystem::remove(path);
}

// The window in a locale with a decimal comma (the C locale and Qt's): the saved recording
// keeps the header's columns on every line, its numbers with a dot.
TEST_F(DiagsPlotsTest, ASavedRecordingUnderADecimalCommaLocale) {
    const test::ScopedLocale locale(test::kDecimalCommaLocale);
    if (!locale.Set())
        GTEST_SKIP() << test::kDecimalCommaLocale << " is not installed (scripts/need-locale.sh)";
    const QLocale qtLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Feed({Reading(100), Reading(1024, 0x80)});
    const auto path = std::filesystem::temp_directory_path() / "swc-plots-comma.csv";
    dialogs.files.push_back(path.string());
    plots->SaveRecordingBtn->click();
    // Qt's default locale is put back before the first assertion that can end the test, so a
    // failure does not carry the German locale into later tests.
    QLocale::setDefault(qtLocale);
    std::ifstream in(path, std::ios::binary);
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << path;
    const std::vector<std::string> header = test::CsvFields(line);
    const std::size_t columns = header.size();
    // If the column is missing, find returns the end and an1 equals columns, which the ASSERT_LT
    // below catches before an1 is used as an index.
    const auto an1 =
        static_cast<std::size_t>(std::find(header.begin(), header.end(), "an1_v") - header.begin());
    std::vector<std::vector<std::string>> rows;
    while (std::getline(in, line)) rows.push_back(test::CsvFields(line));
    std::filesystem::remove(path);
    ASSERT_EQ(rows.size(), 2u);
    // A decimal comma would split a number into two fields and make the row longer than the
    // header.
    for (const auto& fields : rows) EXPECT_EQ(fields.size(), columns);
    EXPECT_EQ(rows[1][1], "0.333");
    ASSERT_LT(an1, columns);
    EXPECT_EQ(rows[1][an1], "2.640");
}

}  // namespace
}  // namespace swc
