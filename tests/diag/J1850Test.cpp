/*
 * Covers the J1850 page from the text of a single cell up to the saved file. The TJ1850 tests hand
 * payloads straight to DataIn, which splits them into frames, appends each frame to a ring of
 * recent frames, and updates a static table with one row per message key. The view hears of this
 * at the next poll tick, so tests call Tick before they look at the view, while DataRow and
 * StaticRow can be read at once. The last test polls a simulated device instead.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SimLinkFixture.h"

namespace swc::test {
namespace {

// One frame as a payload carries it: three header bytes, then room for 12 data bytes. The length
// is given apart from the bytes, so a test can make them disagree, as the slot of length 13 does.
struct Slot {
    std::uint8_t length;
    std::uint8_t crc;
    std::uint8_t ifr;
    std::vector<std::uint8_t> bytes;
};

// Each slot takes 15 bytes and the shared time stamp 4, so two slots make 34 bytes and three make
// 49. A slot may hold at most 12 bytes, the size of the array they are copied into; unused places
// stay zero.
std::vector<std::uint8_t> Payload(const std::vector<Slot>& slots, std::uint32_t time) {
    std::vector<std::uint8_t> p;
    for (const Slot& s : slots) {
        p.insert(p.end(), {s.length, s.crc, s.ifr});
        std::array<std::uint8_t, 12> bytes{};
        std::copy(s.bytes.begin(), s.bytes.end(), bytes.begin());
        p.insert(p.end(), bytes.begin(), bytes.end());
    }
    // High byte first. The shift is signed so that it can fall to -8 and end the loop.
    for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<std::uint8_t>(time >> shift));
    return p;
}

TJ1850Frame Frame(std::vector<std::uint8_t> bytes, std::uint8_t crc = 1, std::uint8_t ifr = 0,
                  std::uint32_t time = 0) {
    TJ1850Frame f;
    f.Length = static_cast<std::uint8_t>(bytes.size());
    f.CrcFlag = crc;
    f.IfrFlag = ifr;
    std::copy(bytes.begin(), bytes.end(), f.Bytes.begin());
    f.Time = time;
    return f;
}

std::vector<std::string> Cells(const TJ1850Frame& f) {
    std::vector<std::string> out;
    for (int c = 0; c < kJ1850Columns; ++c) out.push_back(J1850CellText(f, c));
    return out;
}

// A view without a window: it keeps the latest value of each setting and counts the list redraws,
// so a test can tell a repaint from a changed count.
class RecordingJ1850View : public J1850View {
public:
    void SetDataItemCount(int count) override { dataCount = count; }
    void MakeDataItemVisible(int item) override { visible = item; }
    void RedrawDataList() override { ++dataRedraws; }
    void ShowFilterIcon(bool shown) override { icon = shown; }
    void SetStaticItemCount(int count) override { staticCount = count; }
    void RedrawStaticList() override { ++staticRedraws; }
    void RedrawStaticRow(int row) override { rowRedraws.push_back(row); }
    void SetWindowCaption(const std::string& c) override { caption = c; }

    int dataCount = -1, visible = -1, dataRedraws = 0, staticCount = -1, staticRedraws = 0;
    bool icon = false;
    std::vector<int> rowRedraws;
    std::string caption;
};

TEST(J1850Text, CellsOfEachColumn) {
    using V = std::vector<std::string>;
    const std::string s = " ";
    struct Case {
        const char* what;
        TJ1850Frame frame;
        V cells;
    };
    // The columns are D0 to D10, CRC, IFR and time in seconds. The last byte of a frame is its CRC
    // and is left out of the data cells: 61 1A 05 C3 shows three data bytes and C3. Without the
    // CRC flag that byte is shown nowhere. A frame of one byte shows it in both places, and an
    // empty frame has an empty D0 where other unused cells hold a blank.
    const Case cases[] = {
        {"four bytes with CRC", Frame({0x61, 0x1A, 0x05, 0xC3}, 1, 0, 12345),
         V{"61", "1A", "05", s, s, s, s, s, s, s, s, "C3", "-", "12.345"}},
        {"no CRC flag, IFR", Frame({0x61, 0x1A, 0x05, 0xC3}, 0, 1, 5),
         V{"61", "1A", "05", s, s, s, s, s, s, s, s, "-", "Y", "0.005"}},
        {"one byte is D0 and CRC", Frame({0x48}, 1, 0, 1000),
         V{"48", s, s, s, s, s, s, s, s, s, s, "48", "-", "1.000"}},
        {"empty", Frame({}, 1, 0, 0), V{"", s, s, s, s, s, s, s, s, s, s, "-", "-", "0.000"}},
        {"twelve bytes fill D10", Frame({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAB, 0xCD}, 1, 0, 4294967295u),
         V{"00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "AB", "CD", "-", "4294967.295"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Cells(c.frame), c.cells) << c.what;
}

TEST(J1850Text, SaveLines) {
    // Eleven data cells of two characters with a blank between them are 32 wide. Three bytes fill
    // 8, so 24 blanks pad them; one byte fills 2 and needs 30. A missing CRC is a dash and a
    // blank, which keeps the next columns in place.
    EXPECT_EQ(J1850SaveLine(Frame({0x61, 0x1A, 0x05, 0xC3}, 1, 0, 12345)),
              "61 1A 05" + std::string(24, ' ') + " C3 - 12.345");
    EXPECT_EQ(J1850SaveLine(Frame({0x61, 0x1A}, 0, 1, 5)), "61" + std::string(30, ' ') + " -  Y 0.005");
    EXPECT_EQ(J1850SaveLine(Frame({0x48}, 1, 0, 1000)), "48" + std::string(30, ' ') + " 48 - 1.000");
    EXPECT_EQ(J1850SaveLine(Frame({}, 1, 0, 0)), std::string(32, ' ') + " -  - 0.000");
    EXPECT_EQ(J1850SaveLine(Frame({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAB, 0xCD}, 1, 1, 1)),
              "00 01 02 03 04 05 06 07 08 09 AB CD Y 0.001");
}

// TJ1850 fed directly; its link is never opened.
class J1850Core : public SimLinkTest {
protected:
    void SetUp() override {
        SimLinkTest::SetUp();
        j1850->SetView(&view);
        j1850->StartPolling();
    }
    void Feed(const std::vector<Slot>& slots, std::uint32_t time) {
        const auto p = Payload(slots, time);
        j1850->DataIn(p.data(), static_cast<std::int32_t>(p.size()));
    }
    // One frame of a message with key `key` whose bytes carry n.
    void FeedNumbered(std::uint8_t key, std::uint32_t n) {
        // The bytes after the key hold the low 24 bits of n, and the time stamp is n as well, so
        // frames with different numbers differ and a row can be known by its time.
        Feed({{4,
               1,
               0,
               {key, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                static_cast<std::uint8_t>(n)}}},
             n);
    }
    // Each tick follows an empty reply, so the closed link's state never holds the page back.
    void Tick(int ticks = 1) {
        for (int i = 0; i < ticks; ++i) {
            j1850->DataIn(nullptr, 0);
            runtime.Advance(TJ1850::kPollIntervalMs);
        }
    }

    RecordingJ1850View view;
};

TEST_F(J1850Core, PayloadSplitting) {
    // 49 bytes: three frames sharing one time stamp.
    Feed({{3, 1, 0, {0x48, 0x01, 0xAA}},
          {13, 1, 1, {0x99, 0x98}},
          {12, 0, 0, {0x28, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}},
         0x01020304);
    ASSERT_EQ(j1850->DataCount(), 3);
    EXPECT_EQ(Cells(j1850->DataRow(0))[0], "48");
    EXPECT_EQ(j1850->DataRow(1).Length, 0);  // a length of 13 is taken as 0
    EXPECT_EQ(Cells(j1850->DataRow(1))[kJ1850CrcColumn], "-");
    EXPECT_EQ(j1850->DataRow(2).Length, 12);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(j1850->DataRow(i).Time, 0x01020304u);

    // 34 bytes: two frames, the stamp in bytes 30 to 33.
    const auto p = Payload({{2, 1, 0, {0x68, 0x10}}, {2, 1, 0, {0x88, 0x20}}}, 7);
    ASSERT_EQ(p.size(), 34u);
    j1850->DataIn(p.data(), 34);
    ASSERT_EQ(j1850->DataCount(), 5);
    EXPECT_EQ(j1850->DataRow(4).Bytes[0], 0x88);
    EXPECT_EQ(j1850->DataRow(4).Time, 7u);

    // Under 19 bytes there is no whole frame; a partial slot before the stamp is skipped.
    const auto one = Payload({{2, 1, 0, {0xA8, 1}}}, 9);
    // One slot and the stamp need 15 + 4 = 19 bytes; 18 is the largest size that falls short.
    for (std::int32_t n : {0, 2, 4, 18}) j1850->DataIn(one.data(), n);
    j1850->DataIn(nullptr, 0);
    auto longer = one;
    longer.insert(longer.end() - 4, {0xAA, 0xBB});  // 21 bytes: one slot and two spare
    j1850->DataIn(longer.data(), static_cast<std::int32_t>(longer.size()));
    EXPECT_EQ(j1850->DataCount(), 6);
    // Six frames with six different first bytes, so each has a static row, the one of length 0
    // included.
    EXPECT_EQ(j1850->StaticCount(), 6);
}

TEST_F(J1850Core, StaticRowsChangeOnlyWithTheirBytes) {
    Feed({{3, 1, 0, {0x48, 0x01, 0xAA}}}, 100);
    Feed({{2, 1, 0, {0x68, 0x00}}}, 100);
    Tick();
    EXPECT_EQ(view.staticCount, 2);
    EXPECT_EQ(view.caption, "2");
    const int redraws = view.staticRedraws;
    Tick(11);  // one fade step
    ASSERT_NE(j1850->StaticRow(0).Colour, kJ1850Red);

    // Same bytes, other flags and time: the row keeps its first reception and colour.
    Feed({{3, 0, 1, {0x48, 0x01, 0xAA}}}, 200);
    Tick();
    EXPECT_EQ(j1850->StaticRow(0).Frame.Time, 100u);
    EXPECT_EQ(j1850->StaticRow(0).Frame.CrcFlag, 1);
    EXPECT_NE(j1850->StaticRow(0).Colour, kJ1850Red);
    EXPECT_EQ(view.staticRedraws, redraws);

    // Other bytes: red again, with the new reception.
    Feed({{3, 1, 0, {0x48, 0x02, 0xAA}}}, 300);
    Tick();
    EXPECT_EQ(j1850->StaticRow(0).Colour, kJ1850Red);
    EXPECT_EQ(j1850->StaticRow(0).Frame.Time, 300u);
    EXPECT_EQ(view.staticRedraws, redraws + 1);
    // The table still has two rows, while the data list has taken all four receptions, the
    // repeated one included.
    EXPECT_EQ(j1850->StaticCount(), 2);
    EXPECT_EQ(j1850->DataCount(), 4);
}

TEST_F(J1850Core, RowFadesFromRedToWhiteInSixteenSteps) {
    Feed({{2, 1, 0, {0x48, 0x01}}}, 1);
    Tick();  // the tick that drew the row also counts towards the first step
    std::uint32_t expected = kJ1850Red;
    for (int step = 1; step <= 16; ++step) {
        const std::size_t drawn = view.rowRedraws.size();
        Tick(step == 1 ? 10 : 11);
        // Red sits in the low byte and stays 0xFF while green and blue rise by 0x10 together. Step
        // 1 gives 0x1010FF and step 15 0xF0F0FF; step 16 would be 0x100, so it is capped at 0xFF,
        // which is white.
        const std::uint32_t gb = std::min<std::uint32_t>(0x10 * step, 0xFF);
        expected = gb << 16 | gb << 8 | 0xFF;
        ASSERT_EQ(j1850->StaticRow(0).Colour, expected) << "step " << step;
        // Every step is drawn, the last one to white included.
        EXPECT_EQ(view.rowRedraws.size(), drawn + 1) << "step " << step;
    }
    EXPECT_EQ(expected, kJ1850White);
    Tick(11);
    EXPECT_EQ(view.rowRedraws.size(), 16u);  // white rows are not drawn again
}

TEST_F(J1850Core, RingKeepsTheNewestTenThousand) {
    for (std::uint32_t n = 1; n <= 10000; ++n) FeedNumbered(0x48, n);
    Tick();
    EXPECT_EQ(view.dataCount, 10000);
    // The view is asked to show the last row, so the list follows the newest frame.
    EXPECT_EQ(view.visible, 9999);
    FeedNumbered(0x48, 10001);
    const int redraws = view.dataRedraws;
    Tick();
    EXPECT_EQ(j1850->DataCount(), 10000);
    EXPECT_EQ(j1850->DataRow(0).Time, 2u);
    EXPECT_EQ(j1850->DataRow(9999).Time, 10001u);
    // The count stays, the rows moved on: the list is drawn again.
    EXPECT_EQ(view.dataCount, 10000);
    EXPECT_EQ(view.dataRedraws, redraws + 1);

    for (std::uint32_t n = 10002; n <= 25000; ++n) FeedNumbered(0x48, n);
    // 25000 frames went in and the last 10000 are kept, so row 0 is 15001 and row 9999 is 25000.
    for (std::int32_t i = 0; i < 10000; ++i) ASSERT_EQ(j1850->DataRow(i).Time, 15001u + i) << i;
    // Row i is frame Appended() - Count() + i, the numbers going on across a clear.
    EXPECT_EQ(j1850->FrameLog().Appended(), 25000);
    j1850->BtnClearListClick();
    FeedNumbered(0x48, 25001);
    EXPECT_EQ(j1850->FrameLog().Appended(), 25001);
    EXPECT_EQ(j1850->FrameLog().Count(), 1);
}

// Starts with a mixed log. Two of every 15 numbers get key 0x48, so 300 frames hold 20 * 2 = 40 of
// them. Number 0 is a 0x10 frame, which puts that key in static row 0 and 0x48 in row 1, the row
// the tests double-click to filter.
class J1850Filter : public J1850Core {
protected:
    void SetUp() override {
        J1850Core::SetUp();
        // 300 frames, 40 of them 0x48; the static table gets 0x10 first, then 0x48.
        for (std::uint32_t n = 0; n < 300; ++n) FeedNumbered(n % 15 == 7 || n % 15 == 8 ? 0x48 : 0x10, n);
        Tick();
        ASSERT_EQ(j1850->StaticRow(1).Frame.Bytes[0], 0x48);
    }
};

TEST_F(J1850Filter, DoubleClickFiltersAndRestores) {
    ASSERT_EQ(view.dataCount, 300);
    j1850->StaticListDblClick(-1);  // nothing selected
    j1850->StaticListDblClick(7);   // past the table
    Tick();
    EXPECT_FALSE(j1850->FilterOn());

    j1850->StaticListDblClick(1);
    Tick();
    EXPECT_EQ(view.dataCount, 40);
    EXPECT_TRUE(view.icon);
    for (std::int32_t i = 0; i < j1850->DataCount(); ++i) EXPECT_EQ(j1850->DataRow(i).Bytes[0], 0x48);
    // The filter also applies to frames that arrive later: the first is added to the 40 shown, the
    // second is stored but hidden.
    FeedNumbered(0x48, 1000);
    FeedNumbered(0x10, 1001);
    Tick();
    EXPECT_EQ(view.dataCount, 41);

    j1850->StaticListDblClick(0);  // any row turns it off
    Tick();
    EXPECT_FALSE(j1850->FilterOn());
    EXPECT_FALSE(view.icon);
    EXPECT_EQ(view.dataCount, 302);
}

TEST_F(J1850Filter, ClearsKeepTheFilter) {
    j1850->StaticListDblClick(1);
    Tick();
    j1850->BtnClearStaticClick();
    Tick();
    EXPECT_EQ(view.staticCount, 0);
    EXPECT_EQ(view.caption, "0");
    // The filter holds on to its key, not to the static row it was chosen from, which is gone by
    // now.
    EXPECT_EQ(view.dataCount, 40);
    EXPECT_TRUE(j1850->FilterOn());

    j1850->BtnClearListClick();
    Tick();
    EXPECT_EQ(view.dataCount, 0);
    EXPECT_TRUE(view.icon);
    FeedNumbered(0x10, 1);
    FeedNumbered(0x48, 2);
    Tick();
    EXPECT_EQ(view.dataCount, 1);
    // Both frames are stored; the filter decides only what is shown.
    EXPECT_EQ(j1850->FrameLog().Count(), 2);
    EXPECT_EQ(view.staticCount, 2);
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(J1850Filter, SaveWritesTheShownRows) {
    const auto dir = std::filesystem::path(testing::TempDir()) / "j1850save";
    std::filesystem::create_directories(dir);
    const auto all = dir / "all.txt", filtered = dir / "filtered.txt";
    // Clears the list alone. The static table keeps its two rows, so row 1 is still the 0x48
    // message when it is double-clicked below.
    j1850->BtnClearListClick();
    Feed({{4, 1, 0, {0x61, 0x1A, 0x05, 0xC3}}, {2, 0, 1, {0x48, 0x20}}}, 12345);
    Feed({{1, 1, 0, {0x48}}}, 5);

    dialogs.files = {all.string()};
    j1850->BtnSaveListClick();
    const std::string pad30(30, ' ');
    const std::string line1 = "61 1A 05" + std::string(24, ' ') + " C3 - 12.345\n";
    const std::string line2 = "48" + pad30 + " -  Y 12.345\n";
    const std::string line3 = "48" + pad30 + " 48 - 0.005\n";
    EXPECT_EQ(ReadAll(all), line1 + line2 + line3);
    EXPECT_EQ(dialogs.fileTitles.back(), "Save to disk|");
    // A range of the shown rows, as a page saves the rows it shows; none past the end.
    EXPECT_EQ(j1850->ShownText(1, 1), line2);
    // The arguments are the first row and a count: five rows from row 2 on are cut to the one that
    // exists.
    EXPECT_EQ(j1850->ShownText(2, 5), line3);
    EXPECT_EQ(j1850->ShownText(3, 1), "");

    j1850->StaticListDblClick(1);
    dialogs.files = {filtered.string()};
    // No tick has run since the double click: saving goes by the filter at once.
    j1850->BtnSaveListClick();
    EXPECT_EQ(ReadAll(filtered), line2 + line3);
    EXPECT_EQ(j1850->ShownText(0, 1), line2);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].text, "OK!");
    EXPECT_EQ(dialogs.shown[1].kind, MsgKind::Information);
    std::filesystem::remove_all(dir);
}

TEST_F(J1850Core, SaveErrorsAreShown) {
    FeedNumbered(0x48, 1);
    dialogs.files = {std::nullopt};  // cancelled
    j1850->BtnSaveListClick();
    EXPECT_TRUE(dialogs.shown.empty());

    dialogs.files = {"/nonexistent-dir/list.txt"};
    j1850->BtnSaveListClick();
    ASSERT_EQ(dialogs.Texts(), std::vector<std::string>{"Error opening file !"});
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Error);

    if (std::filesystem::exists("/dev/full")) {  // accepts the open, fails every write
        dialogs.files = {"/dev/full"};
        j1850->BtnSaveListClick();
        EXPECT_EQ(dialogs.Texts().back(), "Error writing file !");
        EXPECT_EQ(dialogs.shown.size(), 2u);
    }
}

TEST_F(SimLinkTest, J1850PollsWithOneByteAndStopsWhenHidden) {
    Connect();
    j1850->StartPolling();
    ASSERT_TRUE(Until([&] { return delivered == 1; }));
    auto sent = Sent(ReadJ1850Cmd);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, std::vector<std::uint8_t>{0x01});
    EXPECT_TRUE(j1850->PollTimerEnabled());
    const std::int32_t frames = j1850->FrameLog().Count();
    EXPECT_GT(frames, 0);

    // A reply that arrives once hidden only clears Pending and stops the timer.
    dev.Locked([](SimDevice& d) { d.diag.clockSkewMs += 5000; });  // plenty of traffic due
    j1850->OnPollTimer();  // by hand: no queued reply may run before the page is hidden
    j1850->StopPolling();
    EXPECT_TRUE(j1850->Pending());
    ASSERT_TRUE(Until([&] { return delivered == 2; }));
    EXPECT_EQ(Sent(ReadJ1850Cmd).size(), 2u);
    EXPECT_FALSE(j1850->Pending());
    EXPECT_FALSE(j1850->PollTimerEnabled());
    // The late reply clears Pending but adds no frames to the log.
    EXPECT_EQ(j1850->FrameLog().Count(), frames);
}

}  // namespace
}  // namespace swc::test
