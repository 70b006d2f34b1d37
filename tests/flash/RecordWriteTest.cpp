#include <algorithm>
#include <array>

#include "flash/FlashSimFixture.h"
#include "flash/Flashnvm.h"

namespace swc::test {
namespace {

using Dump = std::array<std::uint8_t, 4096>;
constexpr int kPayload = 152;  // footprint 160

std::vector<std::uint8_t> Payload(std::uint8_t seed) {
    std::vector<std::uint8_t> p(kPayload);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(seed + i);
    return p;
}

std::uint16_t Le16(const Dump& d, int at) { return static_cast<std::uint16_t>(d[at] | d[at + 1] << 8); }

class RecordWriteTest : public FlashSimTest {
protected:
    void SetUp() override {
        FlashSimTest::SetUp();
        nvm.WriteHandler = [this](std::int32_t status) { statuses.push_back(status); };
        dump.fill(0xFF);
    }
    // Valid records of 160 bytes at these offsets with counters 1, 2, 3...
    void Fill(std::initializer_list<int> offsets) {
        std::uint16_t counter = 1;
        for (int at : offsets) SimPutRecord(dump, at, counter++, Payload(static_cast<std::uint8_t>(at)));
    }
    // Saves a new payload on the box holding the same data flash as the dump.
    void Save(std::uint8_t seed) {
        dev.Locked([this](SimDevice& d) { d.core.dataFlash = dump; });
        Connect();
        const auto payload = Payload(seed);
        ASSERT_EQ(nvm.WriteRecord(dump.data(), payload.data(), 4096, kPayload), RecordWrite::Started);
        ASSERT_TRUE(runtime.AdvanceUntil([this] { return !statuses.empty(); }, 100));
    }

    TFlashNvm nvm{flash, log};
    std::vector<std::int32_t> statuses;
    Dump dump{};
};

TEST_F(RecordWriteTest, FirstRecordGoesToOffsetZeroAndReadsBack) {
    Save(7);
    EXPECT_EQ(statuses, std::vector<std::int32_t>{2});
    EXPECT_TRUE(Sent(EraseFlashCmd).empty());
    const auto blocks = Sent(ProgramFlashCmd);
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[0].payload[2], 0);
    EXPECT_EQ(blocks[4].payload[2], 4);
    EXPECT_EQ(std::vector<std::uint8_t>(dump.begin(), dump.begin() + 10),
              (std::vector<std::uint8_t>{0xAA, 0x55, dump[2], dump[3], 1, 0, 154, 0, 7, 8}));
    std::string firstBlock = "[0000/00A0] Data: ";
    for (int i = 0; i < 32; ++i) firstBlock += Format("%02X.", dump[i]);
    EXPECT_TRUE(log.Contains(firstBlock));

    // The box now holds exactly what the dump says, and it reads back as the current record.
    Dump boxFlash = dev.Locked([](SimDevice& d) { return d.core.dataFlash; });
    EXPECT_EQ(boxFlash, dump);
    std::vector<std::uint8_t> read(4096);
    ASSERT_TRUE(nvm.ReadRecord(boxFlash.data(), read.data(), 4096, 4096));
    EXPECT_EQ(nvm.NewestCounter(), 1);
    read.resize(static_cast<std::size_t>(nvm.PayloadLength()));
    EXPECT_EQ(read, Payload(7));
}

TEST_F(RecordWriteTest, SlotAndSectorRule) {
    std::vector<int> sector0, sector1;
    for (int at = 0; at <= 1760; at += 160) sector0.push_back(at);
    for (int at = 2048; at <= 3808; at += 160) sector1.push_back(at);
    struct Case {
        const char* name;
        std::vector<int> offsets;  // in counter order
        int slot;
        int erased;  // sector, or -1
    };
    std::vector<int> both = sector0;
    both.insert(both.end(), sector1.begin(), sector1.end());
    std::vector<int> sector1First = sector1;
    sector1First.insert(sector1First.end(), sector0.begin(), sector0.end());
    const Case cases[] = {
        {"sector 0 full", sector0, 2048, -1},
        {"both full, newest at 3808", both, 0, 0},
        {"both full, newest at 1760", sector1First, 2048, 1},
        {"one record", {0}, 160, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dump.fill(0xFF);
        std::uint16_t counter = 1;
        for (int at : c.offsets) SimPutRecord(dump, at, counter++, Payload(static_cast<std::uint8_t>(at)));
        statuses.clear();
        Save(0x40);
        link.CloseDevice();

        const auto erases = Sent(EraseFlashCmd);
        if (c.erased < 0) {
            EXPECT_TRUE(erases.empty());
        } else {
            ASSERT_EQ(erases.size(), 1u);
            EXPECT_EQ(erases[0].payload, (std::vector<std::uint8_t>{2, static_cast<std::uint8_t>(c.erased)}));
        }
        EXPECT_EQ(Sent(ProgramFlashCmd).front().payload[2], c.slot / 32);
        EXPECT_EQ(Le16(dump, c.slot + 4), c.offsets.size() + 1);  // counter
        EXPECT_EQ(statuses, std::vector<std::int32_t>{2});

        // Only the new record is still marked valid; the erased sector holds nothing else.
        for (int at = 0; at + 160 <= 4096; at += 160) {
            if (at / 2048 != (at + 160) / 2048) at = (at + 160) / 2048 * 2048;
            if (at != c.slot) {
                EXPECT_NE(Le16(dump, at), kRecordTokenValid) << at;
            }
        }
        if (c.erased >= 0) {
            const auto* sector = dump.data() + c.erased * 2048;
            EXPECT_TRUE(std::all_of(sector + 160, sector + 2048, [](auto b) { return b == 0xFF; }));
        }
    }
}

TEST_F(RecordWriteTest, RefusedWritesChangeNothing) {
    Fill({0});
    const Dump before = dump;
    const auto payload = Payload(1);
    EXPECT_EQ(nvm.WriteRecord(dump.data(), payload.data(), 2048, kPayload), RecordWrite::NoDump);
    EXPECT_EQ(nvm.WriteRecord(nullptr, payload.data(), 4096, kPayload), RecordWrite::NoDump);
    EXPECT_EQ(nvm.WriteRecord(dump.data(), payload.data(), 4096, 153), RecordWrite::BadPayloadLength);
    EXPECT_EQ(nvm.WriteRecord(dump.data(), payload.data(), 4096, -1), RecordWrite::BadPayloadLength);
    EXPECT_EQ(dump, before);
    EXPECT_FALSE(flash.Running());
}

TEST_F(RecordWriteTest, InterruptedWriteLeavesPartialRecordAndReportsFailure) {
    Fill({0});
    dev.Locked([this](SimDevice& d) {
        d.core.dataFlash = dump;
        d.flash.unplugAfterDataBlocks = 2;
    });
    bool lost = false;
    link.OnDeviceLost = [&] {
        lost = true;
        flash.Abort();
    };
    Connect();
    const auto payload = Payload(9);
    ASSERT_EQ(nvm.WriteRecord(dump.data(), payload.data(), 4096, kPayload), RecordWrite::Started);
    ASSERT_TRUE(runtime.AdvanceUntil([&] { return lost; }, 100));
    EXPECT_EQ(statuses, std::vector<std::int32_t>{1});
    EXPECT_FALSE(flash.Running());

    // Two of five blocks reached the box: its current record is still the old one.
    Dump boxFlash = dev.Locked([](SimDevice& d) { return d.core.dataFlash; });
    EXPECT_EQ(boxFlash[160], 0xAA);
    EXPECT_EQ(boxFlash[160 + 64], 0xFF);
    EXPECT_EQ(nvm.FindRecord(boxFlash.data(), 4096), 0);
    EXPECT_EQ(nvm.NewestCounter(), 1);
}

TEST_F(RecordWriteTest, StoredDataCounts) {
    EXPECT_EQ(TFlashNvm::StoredDataLine(nvm.CountRecords(dump.data(), 4096)),
              "0 valid records, 0 deleted, 0 empty, 0 invalid");

    Fill({0, 160, 320});
    dump[320 + 20] ^= 1;  // spoils the third record's CRC
    Save(3);
    // The spoilt record is no record: the new one follows it at 480, and its token was
    // cleared with the others.
    EXPECT_EQ(TFlashNvm::StoredDataLine(nvm.CountRecords(dump.data(), 4096)),
              "1 valid record, 2 deleted, 22 empty, 1 invalid");

    // A short dump: the walk stops where a slot has no room for its token and never
    // checks a record whose header or CRC range lies past the end.
    EXPECT_EQ(nvm.RecordAt(dump.data(), 480, 3), NoMoreRecords);
    EXPECT_EQ(nvm.RecordAt(dump.data(), 500, 3), RecordInvalid);
    EXPECT_EQ(nvm.RecordAt(dump.data(), 4096, 3), RecordValid);
}

// For these payload lengths the last slot of sector 1 would hold a record ending past
// offset 4089, where FindRecord does not look: the save would read back as the one
// before it. The log erases and wraps instead, so every save reads back.
TEST_F(RecordWriteTest, EverySaveOfAFullLogReadsBack) {
    for (const int n : {6, 54, 58, 138}) {
        dump.fill(0xFF);
        const int span = (n + 9) & ~1;
        const int saves = 2 * (2047 / span);  // the slots of both sectors, one too many
        std::vector<std::uint8_t> read(4096);
        for (int k = 1; k <= saves; ++k) {
            const std::vector<std::uint8_t> payload(static_cast<std::size_t>(n), static_cast<std::uint8_t>(k));
            ASSERT_EQ(nvm.WriteRecord(dump.data(), payload.data(), 4096, n), RecordWrite::Started);
            ASSERT_TRUE(nvm.ReadRecord(dump.data(), read.data(), 4096, 4096));
            ASSERT_EQ(nvm.NewestCounter(), k) << "payload " << n << ", save " << k;
            ASSERT_TRUE(std::equal(payload.begin(), payload.end(), read.begin()));
        }
        EXPECT_EQ(Le16(dump, 0), kRecordTokenValid) << "payload " << n << ": the last save wrapped to 0";
    }
}

}  // namespace
}  // namespace swc::test
