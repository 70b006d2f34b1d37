/*
 * Checks how a TFlashNvm picks the current record out of a data flash image held in memory. The
 * fixture starts from an erased dump; tests place records with PutRecord, let FindRecord or
 * ReadRecord scan the image, then check the returned offset, the newest-record values the scan
 * leaves in nvm, and the log. Offset order, 16-bit counter and token all take part in the choice,
 * so swapping two records can change which one wins.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/ManualRuntime.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "link/Hid.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"
#include "support/Fakes.h"

namespace swc {
namespace {

using Dump = std::array<std::uint8_t, kDataFlashSize>;

Dump BlankDump() {
    Dump d;
    // 0xFF is the erased state of flash, so a gap between placed records looks like unwritten
    // space.
    d.fill(0xFF);
    return d;
}

// Places a record with a correct CRC; returns its length field.
int PutRecord(Dump& d, int offset, std::uint16_t token, std::uint16_t counter,
              const std::vector<std::uint8_t>& payload) {
    // The length field is the payload size plus 2. For 10 payload bytes it is 12, and the CRC then
    // covers 12 + 2 = 14 bytes: offsets 4 to 17, which are counter, length and payload. The caller
    // must keep offset + 8 + payload size within the dump, as nothing here checks it.
    const int l = static_cast<int>(payload.size()) + 2;
    std::uint8_t* p = d.data() + offset;
    p[0] = token & 0xFF;
    p[1] = token >> 8;
    p[4] = counter & 0xFF;
    p[5] = counter >> 8;
    p[6] = l & 0xFF;
    p[7] = l >> 8;
    std::copy(payload.begin(), payload.end(), p + 8);
    // Computed last because it reads the counter, length and payload just stored. The token lies
    // outside the range, so changing a record's token leaves its CRC valid.
    const std::uint16_t crc = StoredDataCrc(p + 4, static_cast<std::size_t>(l) + 2);
    p[2] = crc & 0xFF;
    p[3] = crc >> 8;
    return l;
}

std::vector<std::uint8_t> Payload(int size, std::uint8_t fill) {
    return std::vector<std::uint8_t>(size, fill);
}

// Member order matters: link, flash and nvm are each constructed from members declared above them.
struct RecordLogTest : ::testing::Test {
    test::MemoryAppLog log;
    // The scanner never touches the flasher; a real one on an unopened link stands in.
    ManualRuntime runtime;
    THID link{runtime, std::make_unique<SimBackend>(std::make_shared<SimDevice>())};
    TFlash flash{link, runtime, log};
    TFlashNvm nvm{flash, log};
    Dump dump = BlankDump();
};

// Fixed values are needed because PutRecord calls StoredDataCrc too: a changed algorithm could
// otherwise go unnoticed in the record tests.
TEST(StoredDataCrcTest, CheckValues) {
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(StoredDataCrc(digits, sizeof digits), 0xD917);
    EXPECT_EQ(StoredDataCrc(abc, sizeof abc), 0x35D3);
    EXPECT_EQ(StoredDataCrc(nullptr, 0), 0xFFFF);
}

TEST_F(RecordLogTest, LaterValidRecordWinsAndIsLogged) {
    PutRecord(dump, 0, kRecordTokenValid, 5, Payload(150, 0x11));
    PutRecord(dump, 160, kRecordTokenValid, 6, Payload(151, 0x22));
    EXPECT_EQ(nvm.FindRecord(dump.data(), kDataFlashSize), 160);
    EXPECT_EQ(nvm.NewestCounter(), 6);
    EXPECT_EQ(nvm.NewestLength(), 153);
    EXPECT_EQ(nvm.NewestSpan(), 160);  // 6 + 153 rounded up to even
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Found valid token 55AA @ 0x0, cntr = 5",
                             "Newer, and marked VALID (drs=0x9e)",
                             "Found valid token 55AA @ 0xA0, cntr = 6",
                             "Newer, and marked VALID (drs=0xa0)",
                             "Valid record got priority @ 0xA0",
                         }));
}

TEST_F(RecordLogTest, WrappedCounterIsNotNewer) {
    PutRecord(dump, 0, kRecordTokenValid, 0x0001, Payload(10, 1));
    // 0xFFFF - 1 is 0xFFFE, or -2 as a signed 16-bit difference, so the later offset does not win.
    PutRecord(dump, 160, kRecordTokenValid, 0xFFFF, Payload(10, 2));
    EXPECT_EQ(nvm.FindRecord(dump.data(), kDataFlashSize), 0);
    EXPECT_TRUE(log.Contains("Not newer, ignoring"));
}

// The valid record with counter 5 is met after the deleted one with counter 6 and is ignored as
// not newer, leaving only the fallback to the newest record.
TEST_F(RecordLogTest, NewerNotValidRecordBeatsOlderValidOne) {
    PutRecord(dump, 0, kRecordTokenDeleted, 6, Payload(10, 1));
    PutRecord(dump, 160, kRecordTokenValid, 5, Payload(10, 2));
    EXPECT_EQ(nvm.FindRecord(dump.data(), kDataFlashSize), 0);
    EXPECT_TRUE(log.Contains("Newer, but not marked valid (drs=0x12)"));
    EXPECT_TRUE(log.Contains("Error condition, no valid record, settling for next best @ 0x0"));

    // The other way round the valid one is seen first and keeps priority.
    dump = BlankDump();
    PutRecord(dump, 0, kRecordTokenValid, 5, Payload(10, 1));
    PutRecord(dump, 160, kRecordTokenDeleted, 6, Payload(10, 2));
    EXPECT_EQ(nvm.FindRecord(dump.data(), kDataFlashSize), 0);
    // The newest record and the returned one differ here: the scan remembers 160 but returns 0.
    EXPECT_EQ(nvm.NewestOffset(), 160);
    EXPECT_TRUE(log.Contains("Valid record got priority @ 0x0"));
}

// Read as signed 16-bit numbers these counters are 0, -32768 and -2. None is above zero, so
// correct tokens and CRCs do not help.
TEST_F(RecordLogTest, CountersOfZeroOrFromHalfRangeGiveNoRecord) {
    PutRecord(dump, 0, kRecordTokenValid, 0, Payload(10, 1));
    PutRecord(dump, 100, kRecordTokenValid, 0x8000, Payload(10, 1));
    PutRecord(dump, 200, kRecordTokenValid, 0xFFFE, Payload(10, 1));
    std::array<std::uint8_t, 16> out{};
    EXPECT_FALSE(nvm.FindRecord(dump.data(), kDataFlashSize));
    EXPECT_FALSE(nvm.ReadRecord(dump.data(), out.data(), kDataFlashSize, 16));
    EXPECT_EQ(out, (std::array<std::uint8_t, 16>{}));
    EXPECT_EQ(nvm.NewestSpan(), 0);
}

TEST_F(RecordLogTest, WrappedToZeroValidRecordIsNeverReturned) {
    // Counters climb through the upper half and wrap to 0, which is newer than 0xB000.
    PutRecord(dump, 0, kRecordTokenValid, 0x4000, Payload(4, 1));
    // Modulo 65536, 0xB000 - 0x4000 is 0x7000 and 0 - 0xB000 is 0x5000. Both are below 0x8000, so
    // each record counts as newer than the one before.
    PutRecord(dump, 20, kRecordTokenValid, 0xB000, Payload(4, 2));
    PutRecord(dump, 40, kRecordTokenValid, 0, Payload(4, 3));
    EXPECT_FALSE(nvm.FindRecord(dump.data(), kDataFlashSize));
    EXPECT_EQ(nvm.NewestCounter(), 0);
    EXPECT_EQ(nvm.NewestOffset(), 40);
}

TEST_F(RecordLogTest, CorruptCandidatesAreSkipped) {
    PutRecord(dump, 0, kRecordTokenValid, 3, Payload(10, 1));
    dump[12] ^= 0x01;                                            // payload changed: CRC fails
    PutRecord(dump, 40, 0x1234, 4, Payload(10, 1));              // unknown token
    PutRecord(dump, 80, kRecordTokenValid, 5, Payload(153, 1));  // length field 155
    PutRecord(dump, 4080, kRecordTokenValid, 6, Payload(2, 1));  // ends at 4090
    // Has the lowest counter on purpose: had a candidate at a lower offset been accepted, this one
    // would be logged as not newer.
    PutRecord(dump, 300, kRecordTokenValid, 2, Payload(10, 7));
    EXPECT_EQ(nvm.FindRecord(dump.data(), kDataFlashSize), 300);
    EXPECT_EQ(log.Count("Not newer, ignoring"), 0);
}

TEST_F(RecordLogTest, ReadRecordCopiesNewestLengthFromSelectedRecord) {
    PutRecord(dump, 0, kRecordTokenValid, 5, Payload(20, 0xAB));
    PutRecord(dump, 40, kRecordTokenDeleted, 6, Payload(30, 0xCD));
    std::array<std::uint8_t, 64> out;
    out.fill(0x00);
    ASSERT_TRUE(nvm.ReadRecord(dump.data(), out.data(), kDataFlashSize, 4096));
    EXPECT_EQ(nvm.PayloadLength(), 30);
    // 20 payload bytes, then what follows the record in the dump (the next record's header).
    for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i], 0xAB) << i;
    // Offset 28 is the 8 header bytes plus 20 payload bytes. Offsets 28 to 37 are still 0xFF,
    // since the second record starts at 40.
    EXPECT_EQ(0, std::memcmp(out.data() + 20, dump.data() + 28, 10));
    EXPECT_EQ(out[30], 0x00);

    out.fill(0x00);
    // The last argument caps the copy: 8 of the 30 bytes are written.
    ASSERT_TRUE(nvm.ReadRecord(dump.data(), out.data(), kDataFlashSize, 8));
    EXPECT_EQ(out[7], 0xAB);
    EXPECT_EQ(out[8], 0x00);
}

TEST_F(RecordLogTest, ShortDumpIsNeverReadPastItsEnd) {
    // A record near the end of a short buffer: its length field claims more than there is.
    std::vector<std::uint8_t> shortDump(64, 0xFF);
    Dump full = BlankDump();
    // Ends at 40 + 8 + 40 = 88, well past the 64 bytes kept.
    PutRecord(full, 40, kRecordTokenValid, 1, Payload(40, 0x5A));
    std::memcpy(shortDump.data(), full.data(), shortDump.size());
    EXPECT_FALSE(nvm.FindRecord(shortDump.data(), static_cast<std::int32_t>(shortDump.size())));
}

TEST_F(RecordLogTest, LengthFieldBelowTwoCopiesNothing) {
    // A length field of 0 still passes the CRC; its "payload" length is negative.
    PutRecord(dump, 0, kRecordTokenValid, 1, {});
    dump[6] = 0;
    // With a length of 0 the CRC range shrinks to 0 + 2 bytes, the counter alone.
    const std::uint16_t crc = StoredDataCrc(dump.data() + 4, 2);
    dump[2] = crc & 0xFF;
    dump[3] = crc >> 8;
    std::array<std::uint8_t, 8> out{};
    ASSERT_TRUE(nvm.ReadRecord(dump.data(), out.data(), kDataFlashSize, 8));
    EXPECT_EQ(nvm.PayloadLength(), -2);
    EXPECT_EQ(out, (std::array<std::uint8_t, 8>{}));
}

}  // namespace
}  // namespace swc
