/*
 * Checks how flash files are loaded into a FlashImage, including damaged, truncated and oversized
 * ones. Each test builds a file in memory, writes it to a temporary path, loads it and then
 * inspects the store, the log and the dialogs. Well-formed files come from BuildFlashFile; unusual
 * ones are put together from raw sections and given a fresh CRC, so that the loader gets past the
 * checksum to the part under test. Several loads into the same store show what a failed load keeps
 * and what it clears.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "flash/FlashFile.h"
#include "support/Fakes.h"

namespace swc {
namespace {

using Bytes = std::vector<std::uint8_t>;
const char* const kCrcMessage = "ERROR File fails CRC check, Aborting";

// Byte i is seed + 7 * i, modulo 256: seed 3 gives 3, 10, 17. Different seeds make it visible
// which frame a stored byte came from.
Bytes Pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// Recomputes the stored CRC after a test has edited the file.
void Reseal(Bytes& file) { WriteBe32(&file[10], FlashCrc32({file.data() + 14, file.size() - 14})); }

// Builds an 18-byte section header: eight characters of kind, a zero byte, `byte9`, then two
// big-endian words at 10 and 14. For a frame these words are the start address and the size.
// `kind` must have at least eight characters, since eight are copied.
Bytes Section(const char* kind, std::uint8_t byte9, std::uint32_t a, std::uint32_t b) {
    Bytes s(18, 0);
    std::memcpy(s.data(), kind, 8);
    s[9] = byte9;
    WriteBe32(&s[10], a);
    WriteBe32(&s[14], b);
    return s;
}

class FlashFileTest : public ::testing::Test {
protected:
    bool Load(const Bytes& file) {
        const std::string path = ::testing::TempDir() + "flash_file_test.flsh";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the loader opens the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        const bool ok = LoadFlashFile(store, path, dialogs, &log);
        std::remove(path.c_str());
        return ok;
    }
    // Loads a small valid image so that "store unchanged" can be observed.
    void LoadSomething() {
        const Bytes code = Pattern(100, 1);
        const FlashFileFrame frame{.bytes = code};
        ASSERT_TRUE(Load(BuildFlashFile("x", {&frame, 1})));
    }
    // Appends the sections to a file without frames. The CRC must be recomputed afterwards because
    // it covers the appended bytes too; otherwise the load would stop at the CRC check.
    Bytes WithSections(const std::string& description, const std::vector<Bytes>& sections) {
        Bytes file = BuildFlashFile(description, {});
        for (const auto& s : sections) file.insert(file.end(), s.begin(), s.end());
        Reseal(file);
        return file;
    }
    const FlashFrame& Frame(int mcu, int slot) const { return store.Frames[mcu][slot]; }

    // Kept across the loads of one test, so a test that needs a clean start resets it itself. The
    // dialogs and the log also accumulate.
    FlashImage store;
    test::ScriptedDialogs dialogs;
    test::MemoryAppLog log;
};

TEST(FlashCrc32Test, CheckValueAndChunking) {
    const std::string text = "123456789";
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size()};
    EXPECT_EQ(FlashCrc32(bytes), 0x89A1897Fu);
    // A CRC can be continued by passing the previous result as the second argument: four bytes and
    // then the remaining five give the same value as all nine at once.
    EXPECT_EQ(FlashCrc32(bytes.subspan(4), FlashCrc32(bytes.first(4))), 0x89A1897Fu);
    EXPECT_EQ(FlashCrc32({}), 0u);
}

TEST_F(FlashFileTest, HeaderAndDescriptionOnlyLoadsWithoutFrames) {
    EXPECT_TRUE(Load(BuildFlashFile("Release 2.1", {})));
    EXPECT_TRUE(store.ImageLoaded);
    // A file with no frames is still a loaded image, so ImageLoaded alone does not say that there
    // is code to program.
    for (const auto& mcu : store.Frames)
        for (const auto& f : mcu) EXPECT_FALSE(f.Present);
    EXPECT_TRUE(log.Contains("File Description : Release 2.1"));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(FlashFileTest, LaterFrameReplacesEarlierAndKeepsBytesBehindIt) {
    const Bytes first = Pattern(0x400, 3), second = Pattern(0x200, 99);
    // Both frames go to the same slot, MCU 0 code. Their data is stored from offset 0 whatever the
    // start address, so the second overwrites the first 0x200 bytes and leaves 0x200 to 0x3FF from
    // the first.
    const FlashFileFrame frames[] = {{.startAddress = 0x8000, .bytes = first},
                                     {.startAddress = 0x9000, .bytes = second}};
    ASSERT_TRUE(Load(BuildFlashFile("", frames)));
    const FlashFrame& code = Frame(0, CodeFrame);
    ASSERT_TRUE(code.Present);
    EXPECT_EQ(code.Size, 0x200u);
    EXPECT_EQ(code.StartAddress, 0x9000u);
    // Reads 0x100 bytes beyond the longer frame, to cover the part that was never written.
    Bytes data(0x500);
    code.Data.Read(0, data);
    EXPECT_TRUE(std::equal(second.begin(), second.end(), data.begin()));
    EXPECT_TRUE(std::equal(first.begin() + 0x200, first.end(), data.begin() + 0x200));
    // Never written: reads as zero.
    EXPECT_TRUE(std::all_of(data.begin() + 0x400, data.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(log.Contains("Found code frame for MCU0"));
    EXPECT_TRUE(log.Contains("Code Size 0x00000200"));
}

TEST_F(FlashFileTest, FrameKindByte) {
    struct Case {
        std::uint8_t byte9;
        bool loads;
        const char* line;
    };
    // The high four bits of the byte are the frame type and the low four the MCU: 0x29 is type 2,
    // data, for MCU 9, and 0x15 is type 1, resource file, for MCU 5. MCU 10 is refused.
    const Case cases[] = {
        {0x2A, false, "ERROR MCU10 not supported, Aborting"},
        {0x3A, false, "ERROR MCU10 not supported, Aborting"},  // MCU checked before type
        {0x39, false, "Found unknown frame type for MCU9"},
        {0x29, true, "Found data frame for MCU9"},
        {0x15, true, "Found resource file frame for MCU5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte9);
        // Starts each case with an empty store, so that a flag or frame left by the previous case
        // cannot satisfy the checks.
        store = FlashImage{};
        log.lines.clear();
        Bytes frame = Section("FRAMEHDR", c.byte9, 0, 4);
        const Bytes body = {1, 2, 3, 4};
        frame.insert(frame.end(), body.begin(), body.end());
        // A data frame carries four more bytes after its body, which the declared size of 4 does
        // not include.
        if (c.byte9 >> 4 == 2) frame.insert(frame.end(), {0xDE, 0xAD, 0xBE, 0xEF});
        // A code frame behind it shows the data frame's trailer was consumed.
        Bytes after = Section("FRAMEHDR", 0x00, 0, 2);
        after.insert(after.end(), {7, 8});
        EXPECT_EQ(Load(WithSections("", {frame, after})), c.loads);
        EXPECT_EQ(store.ImageLoaded, c.loads);
        EXPECT_TRUE(log.Contains(c.line));
        if (c.loads) {
            // If the trailer were not consumed, the next header would be read four bytes early and
            // this frame would not be found.
            EXPECT_EQ(Frame(0, CodeFrame).Size, 2u);
            if (c.byte9 == 0x29) {
                // The trailer is read highest byte first.
                EXPECT_EQ(Frame(9, DataFrameSlot).Trailer, 0xDEADBEEFu);
            }
        }
    }
}

TEST_F(FlashFileTest, FrameSizeLimit) {
    // A frame of exactly the limit is still accepted.
    const Bytes full(kMaxFrameSize, 0x5A);
    const FlashFileFrame frame{.bytes = full};
    ASSERT_TRUE(Load(BuildFlashFile("", {&frame, 1})));
    EXPECT_EQ(Frame(0, CodeFrame).Size, kMaxFrameSize);

    // One byte more fails without reading the frame; it still counts as seen.
    Bytes over = WithSections("", {Section("FRAMEHDR", 0x01, 0, kMaxFrameSize + 1)});
    EXPECT_FALSE(Load(over));
    EXPECT_FALSE(store.ImageLoaded);
    EXPECT_TRUE(Frame(1, CodeFrame).Present);
    // The frame from the first load is gone: a load that fails after the header has already
    // cleared the earlier image.
    EXPECT_FALSE(Frame(0, CodeFrame).Present);
}

TEST_F(FlashFileTest, DescriptionLengthLimit) {
    // 254 characters is the longest description that loads. One more makes the load fail without a
    // dialog, unlike a CRC error.
    EXPECT_TRUE(Load(BuildFlashFile(std::string(254, 'd'), {})));
    EXPECT_FALSE(Load(BuildFlashFile(std::string(255, 'd'), {})));
    EXPECT_FALSE(store.ImageLoaded);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(FlashFileTest, UnknownSectionsAndShortTailAreSkipped) {
    // A settings section arranges its 18 bytes differently from a frame: words at 9 and 13 for
    // baud rate and block size, and at 17 the length of the text that follows, here 3 for "ABC".
    // The fields are therefore written over the blank header.
    Bytes settings = Section("SETINHDR", 0, 0, 0);
    WriteBe32(&settings[9], 115200);
    WriteBe32(&settings[13], 256);
    settings[17] = 3;
    settings.insert(settings.end(), {'A', 'B', 'C'});
    Bytes code = Section("FRAMEHDR", 0x00, 0, 3);
    code.insert(code.end(), {9, 9, 9});
    // An unknown kind is passed over as a bare 18-byte header. Its huge words are not taken as a
    // length, or the code frame behind it would be missed.
    const Bytes junk = Section("WHATEVER", 0xFF, 0xFFFFFFFF, 0xFFFFFFFF);
    // One byte short of a section header, so it is ignored and does not fail the load.
    const Bytes tail(17, 0xEE);
    ASSERT_TRUE(Load(WithSections("", {settings, junk, code, tail})));
    EXPECT_EQ(Frame(0, CodeFrame).Size, 3u);
    EXPECT_TRUE(log.Contains("Baud Rate 115200"));
    EXPECT_TRUE(log.Contains("Block Size 256"));
    EXPECT_TRUE(log.Contains("Programming Lead : ABC"));
}

TEST_F(FlashFileTest, CrcCoversEverythingFromOffset14) {
    const Bytes code = Pattern(64, 5);
    const FlashFileFrame frame{.bytes = code};
    const Bytes good = BuildFlashFile("desc", {&frame, 1});

    Bytes byte9 = good;
    byte9[9] ^= 0xFF;  // outside the CRC and not interpreted
    EXPECT_TRUE(Load(byte9));
    EXPECT_TRUE(dialogs.shown.empty());

    // The first covered byte, one further in and the last one; a single flipped bit in any of them
    // has to be noticed.
    for (std::size_t at : {std::size_t{14}, std::size_t{20}, good.size() - 1}) {
        SCOPED_TRACE(at);
        dialogs.shown.clear();
        Bytes bad = good;
        bad[at] ^= 0x01;
        EXPECT_FALSE(Load(bad));
        EXPECT_FALSE(store.ImageLoaded);
        // The load of `byte9` above had put a code frame here, so a CRC failure also discards the
        // earlier image.
        EXPECT_FALSE(Frame(0, CodeFrame).Present);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, kCrcMessage);
        EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Plain);
    }
}

TEST_F(FlashFileTest, RefusedBeforeHeaderLeavesEarlierImageLoaded) {
    LoadSomething();
    Bytes wrongMagic = BuildFlashFile("", {});
    wrongMagic[0] = 'G';
    Bytes full = BuildFlashFile("", {});
    // Cut short at three points: before byte 9, one byte before the end of the CRC at 10 to 13,
    // and shortly after it. Each is refused before the store is touched.
    const std::vector<Bytes> refused = {wrongMagic, Bytes(full.begin(), full.begin() + 9),
                                        Bytes(full.begin(), full.begin() + 13),
                                        Bytes(full.begin(), full.begin() + 17)};
    for (const auto& file : refused) {
        SCOPED_TRACE(file.size());
        EXPECT_FALSE(Load(file));
        EXPECT_TRUE(store.ImageLoaded);
        EXPECT_TRUE(Frame(0, CodeFrame).Present);
    }
    // A file that cannot be opened is refused the same way, without a dialog. The log argument is
    // left out here, as it is optional.
    EXPECT_FALSE(LoadFlashFile(store, ::testing::TempDir() + "no/such/file.flsh", dialogs));
    EXPECT_TRUE(store.ImageLoaded);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(FlashFileTest, LengthsOverrunningTheFileLoadWhatIsThere) {
    // The header promises 1000 bytes but only three follow. Size keeps the declared 1000, and the
    // rest reads as zero.
    Bytes frame = Section("FRAMEHDR", 0x00, 0, 1000);
    frame.insert(frame.end(), {1, 2, 3});
    ASSERT_TRUE(Load(WithSections("", {frame})));
    const FlashFrame& code = Frame(0, CodeFrame);
    EXPECT_EQ(code.Size, 1000u);
    // Filled with 0xCC so that a zero at index 3 must have been written by Read.
    Bytes data(1000, 0xCC);
    code.Data.Read(0, data);
    EXPECT_EQ(data[2], 3);
    EXPECT_EQ(data[3], 0);
    // Only what the file held was stored.
    EXPECT_LT(store.AllocatedBytes(), std::size_t{1} << 21);
}

TEST_F(FlashFileTest, NewStoreReservesNothing) {
    EXPECT_EQ(store.AllocatedBytes(), 0u);
    Bytes out(16, 0xAA);
    // Eight of the 16 bytes lie inside the frame's range and eight beyond it; both halves come
    // back as zero.
    Frame(3, SpareFrame).Data.Read(kMaxFrameSize - 8, out);  // straddles the 16 MiB end
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0; }));
    // Reading must not allocate either, or just inspecting an empty slot would use memory.
    EXPECT_EQ(store.AllocatedBytes(), 0u);
}

}  // namespace
}  // namespace swc
