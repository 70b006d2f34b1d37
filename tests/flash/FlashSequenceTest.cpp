#include <algorithm>

#include "flash/FlashSimFixture.h"

namespace swc::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Cat(std::initializer_list<std::uint8_t> head, const std::uint8_t* data, std::size_t n) {
    Bytes out(head);
    out.insert(out.end(), data, data + n);
    return out;
}

Bytes Guard() { return Bytes(kEnableFlashGuard.begin(), kEnableFlashGuard.end()); }

TEST_F(FlashSimTest, CodeFrameIsProgrammedByteExactAndVerified) {
    Connect();
    const Bytes code = ValidApplication(2048);
    LoadCode(code);
    ASSERT_TRUE(flash.FlashBegin());
    ASSERT_TRUE(RunToEnd());

    const Bytes zeros(1024, 0);
    const std::vector<SimFrame> expected = {
        {EnableFlashCmd, Guard()},
        {SetBlockSizeCmd, {0x04, 0x00}},
        {EraseFlashCmd, {0x00}},
        {ProgramFlashCmd, Cat({0, 0, 0}, code.data(), 1024)},
        {ProgramFlashCmd, Cat({0, 0, 1}, code.data() + 1024, 1024)},
        {ProgramFlashCmd, Cat({0, 0, 2}, zeros.data(), 1024)},
        {CrcCheckCmd, Bytes(13, 0)},
        {EraseFlashCmd, {0x02}},
    };
    const auto sent = dev.Requests();
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].command, expected[i].command);
        EXPECT_EQ(sent[i].payload, expected[i].payload);
    }
    EXPECT_EQ(reports,
              (std::vector<FlashReport>{{2048, 0, 0}, {2048, 1024, 0}, {2048, 2048, 0}, {2048, 2048, 2}}));
    EXPECT_EQ(flash.Sequence(), TFlash::NoSequence);
    EXPECT_TRUE(log.Contains("CRC OK!"));
    EXPECT_TRUE(log.Contains("Ticks = 0"));

    // The box took the new application and erased its data flash.
    dev.Locked([](SimDevice& d) {
        EXPECT_TRUE(d.core.appCrcValid);
        EXPECT_EQ(d.core.versionMajor, 2);
        EXPECT_EQ(d.core.versionMinor, 7);
        EXPECT_EQ(d.core.appInfo, "RVT339 updated");
        EXPECT_TRUE(
            std::all_of(d.core.dataFlash.begin(), d.core.dataFlash.end(), [](auto b) { return b == 0xFF; }));
    });

    // A service command's reply afterwards does not start anything.
    dev.ClearTraffic();
    ASSERT_TRUE(link.EnableFlash());
    ASSERT_TRUE(runtime.RunUntil([this] { return link.GetHIDState() == Idle; }));
    runtime.Advance(500);
    EXPECT_EQ(dev.Requests().size(), 1u);
    EXPECT_EQ(reports.size(), 4u);
}

// Block counts, the bytes behind the code, and the box's announced maximum length.
TEST_F(FlashSimTest, CodeBlocksCoverTheFrameAndOneBlockMore) {
    struct Case {
        std::size_t size;
        std::uint32_t maxProgram;
        std::size_t blocks;
        std::size_t dataPerBlock;
    };
    const Case cases[] = {{2048, 1024, 3, 1024}, {2000, 1024, 3, 1024}, {1, 2048, 2, 1024}};
    Bytes behind(3 * 1024, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, max " << c.maxProgram);
        dev.Locked([&](SimDevice& d) { d.core.maxProgramLength = c.maxProgram; });
        Connect();
        reports.clear();
        Bytes code(c.size);
        for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i + c.size);
        LoadCode(code);
        ASSERT_TRUE(flash.FlashBegin());
        ASSERT_TRUE(RunToEnd());
        link.CloseDevice();

        const auto blocks = Sent(ProgramFlashCmd);
        ASSERT_EQ(blocks.size(), c.blocks);
        // Bytes behind the code are what earlier frames left there.
        std::copy(code.begin(), code.end(), behind.begin());
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            EXPECT_EQ(blocks[k].payload,
                      Cat({0, 0, static_cast<std::uint8_t>(k)}, behind.data() + k * 1024, c.dataPerBlock));
        }
        // Not a valid application: the CRC check fails once and the data flash is kept.
        EXPECT_EQ(reports.back(), (FlashReport{static_cast<std::uint32_t>(c.size),
                                               static_cast<std::uint32_t>((c.blocks - 1) * 1024), 1}));
        EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](auto& r) { return r.status != 0; }), 1);
        EXPECT_EQ(Sent(CrcCheckCmd).size(), 1u);
        EXPECT_EQ(Sent(EraseFlashCmd).size(), 1u);  // the application only
        EXPECT_TRUE(log.Contains("CRC FAIL!"));
    }
}

TEST_F(FlashSimTest, RefusedFirstCommandIsRetriedOnce) {
    Connect();
    LoadCode(ValidApplication(1024));
    // Another user's request holds the link.
    dev.FaultNextReply(SimFault::Delay, 50);
    ASSERT_TRUE(link.ReadDiagnostics(nullptr, 0));
    ASSERT_TRUE(flash.FlashBegin());
    EXPECT_TRUE(Sent(EnableFlashCmd).empty());
    ASSERT_TRUE(runtime.RunUntil([this] { return link.GetHIDState() == Idle; }));
    EXPECT_TRUE(Sent(EnableFlashCmd).empty());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Sent(EnableFlashCmd).size(), 1u);
    EXPECT_EQ(log.Count("newState 0"), 1);
    EXPECT_EQ(reports.back().status, 2);
}

TEST_F(FlashSimTest, DataRunIsWrittenInBlocksWithOptionalSectorErase) {
    Bytes record(160);
    for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(0xA0 ^ i);
    for (const bool erase : {false, true}) {
        SCOPED_TRACE(erase);
        dev.Locked([](SimDevice& d) { d.core.dataFlash.fill(0x0F); });  // programmed before
        Connect();
        reports.clear();
        log.lines.clear();
        ASSERT_TRUE(flash.DataFlashBegin(2048, record, erase, erase ? 1 : -1));
        ASSERT_TRUE(RunToEnd());
        link.CloseDevice();

        std::vector<SimFrame> expected = {{EnableFlashCmd, Guard()}, {SetBlockSizeCmd, {0x00, 0x20}}};
        if (erase) expected.push_back({EraseFlashCmd, {0x02, 0x01}});
        for (std::uint8_t k = 0; k < 5; ++k)
            expected.push_back(
                {ProgramFlashCmd, Cat({2, 0, static_cast<std::uint8_t>(64 + k)}, &record[k * 32], 32)});
        const auto sent = dev.Requests();
        ASSERT_EQ(sent.size(), expected.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].command, expected[i].command);
            EXPECT_EQ(sent[i].payload, expected[i].payload);
        }
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].status, 2);
        EXPECT_TRUE(
            log.Contains("[0800/08A0] Data: A0.A1.A2.A3.A4.A5.A6.A7.A8.A9.AA.AB.AC.AD.AE.AF."
                         "B0.B1.B2.B3.B4.B5.B6.B7.B8.B9.BA.BB.BC.BD.BE.BF."));

        // Flash only clears bits: without the erase the old content shows through.
        dev.Locked([&](SimDevice& d) {
            for (std::size_t i = 0; i < record.size(); ++i)
                ASSERT_EQ(d.core.dataFlash[2048 + i], erase ? record[i] : (record[i] & 0x0F));
            EXPECT_EQ(d.core.dataFlash[2048 + 160], erase ? 0xFF : 0x0F);
        });
    }
}

TEST_F(FlashSimTest, RefusedStartsSendNothing) {
    Connect();
    EXPECT_FALSE(flash.FlashBegin());
    EXPECT_TRUE(log.Contains("No software loaded!"));

    // An image without code for MCU 0 never erases the box's application.
    const Bytes data = {1, 2, 3};
    const FlashFileFrame frame{.mcu = 1, .bytes = data};
    const auto file = BuildFlashFile("", {&frame, 1});
    const std::string path = testing::TempDir() + "no_code.flsh";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    ASSERT_TRUE(flash.LoadFlashFile(path, dialogs));
    EXPECT_FALSE(flash.FlashBegin());
    EXPECT_TRUE(log.Contains("No code???"));

    EXPECT_FALSE(flash.DataFlashBegin(0, Bytes(kMaxFrameSize), false, -1));
    EXPECT_TRUE(log.Contains("Data flash FAIL: Size too big"));
    runtime.Advance(1000);
    EXPECT_TRUE(dev.Requests().empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(flash.AllocatedBytes(), 3u);  // nothing reserved up front

    // Empty code, or a box that takes less than a block per command: the blocks would
    // not cover the application.
    LoadCode({});
    EXPECT_EQ(flash.CheckCodeSequence(), TFlash::CodeRefusal::EmptyCode);
    EXPECT_FALSE(flash.FlashBegin());
    LoadCode(ValidApplication(2048));
    EXPECT_EQ(flash.CheckCodeSequence(), TFlash::CodeRefusal::None);
    link.CloseDevice();
    dev.Locked([](SimDevice& d) { d.core.maxProgramLength = 1023; });
    Connect();
    EXPECT_EQ(flash.CheckCodeSequence(), TFlash::CodeRefusal::ShortProgramLength);
    EXPECT_FALSE(flash.FlashBegin());
    EXPECT_TRUE(log.Contains("Max program length 1023 below 1024, Aborting"));
    runtime.Advance(1000);
    EXPECT_TRUE(dev.Requests().empty());
    EXPECT_TRUE(reports.empty());
}

// Whatever the box answers, a sequence ends with one report after a bounded number of
// commands: a reply out of step, or a link that stays busy, fails instead of looping.
TEST_F(FlashSimTest, SequenceEndsWhateverTheBoxDoes) {
    Connect();
    LoadCode(ValidApplication(2048));
    // Every SetBlockSize answered as if it were EnableFlash.
    dev.AddHandler(SetBlockSizeCmd, [](SimDevice& d, const SimRequest&) {
        d.Reply(EnableFlashCmd, std::array<std::uint8_t, 1>{0});
        return true;
    });
    ASSERT_TRUE(flash.FlashBegin());
    ASSERT_TRUE(RunToEnd());
    runtime.Advance(5000);
    EXPECT_EQ(reports.back().status, 1);
    EXPECT_EQ(Sent(SetBlockSizeCmd).size(), 1u);
    EXPECT_EQ(dev.Requests().size(), 2u);
    EXPECT_TRUE(log.Contains("Unexpected reply (Cmd=2) in state 1, Aborting"));

    // A request that was never answered keeps the link busy until someone closes it.
    reports.clear();
    dev.ClearTraffic();
    dev.FaultNextReply(SimFault::Drop);
    ASSERT_TRUE(link.ReadDiagnostics(nullptr, 0));
    ASSERT_TRUE(flash.DataFlashBegin(0, Bytes(32, 0x11), false, -1));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(reports, (std::vector<FlashReport>{{2048, 0, 1}}));
    EXPECT_GE(runtime.NowMs(), TFlash::kMaxBusyRetries * 100);
    EXPECT_TRUE(log.Contains("Link busy for too long, Aborting"));
    runtime.Advance(5000);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(Sent(EnableFlashCmd).size(), 0u);
}

TEST_F(FlashSimTest, UnframeableBlockNumberFailsInsteadOfRetrying) {
    Connect();
    const Bytes run(64, 0x11);
    ASSERT_TRUE(flash.DataFlashBegin(65534u * 32, run, false, -1));  // second block is 65,535
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Sent(ProgramFlashCmd).size(), 1u);
    EXPECT_EQ(reports.back().status, 1);
    runtime.Advance(1000);
    EXPECT_EQ(Sent(ProgramFlashCmd).size(), 1u);
    EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
}  // namespace swc::test

namespace swc::test {
namespace {

// The extra block behind a full 16 MiB frame lies wholly past the frame buffer: it is
// sent as zeros instead of reading past the buffer's end.
TEST_F(FlashSimTest, LastBlockOfAFullFrameCarriesZeros) {
    Connect();
    LoadCode(Bytes(kMaxFrameSize, 0x5A));
    ASSERT_TRUE(flash.FlashBegin());
    ASSERT_TRUE(RunToEnd());
    const auto blocks = Sent(ProgramFlashCmd);
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back().payload, Cat({0, 0x40, 0x00}, Bytes(1024, 0).data(), 1024));  // block 16,384
    EXPECT_EQ(blocks[blocks.size() - 2].payload[3], 0x5A);
    EXPECT_EQ(reports.back(), (FlashReport{kMaxFrameSize, kMaxFrameSize, 1}));
}

}  // namespace
}  // namespace swc::test

namespace swc::test {
namespace {

// A run that starts and ends inside 32-byte blocks goes out as whole blocks padded with
// 0xFF: every byte lands at its own address and its neighbours keep their content.
TEST_F(FlashSimTest, UnalignedDataRunLandsAtItsAddress) {
    Connect();
    dev.Locked([](SimDevice& d) {
        d.core.dataFlash.fill(0xFF);
        for (int i = 64; i < 80; ++i) d.core.dataFlash[static_cast<std::size_t>(i)] = 0x42;
    });
    Bytes run(72);
    for (std::size_t i = 0; i < run.size(); ++i) run[i] = static_cast<std::uint8_t>(i + 1);
    ASSERT_TRUE(flash.DataFlashBegin(80, run, false, -1));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(reports.back().status, 2);
    const auto blocks = Sent(ProgramFlashCmd);
    ASSERT_EQ(blocks.size(), 3u);  // 64..159: blocks 2, 3, 4
    EXPECT_EQ(blocks.front().payload[2], 2);
    EXPECT_EQ(blocks.back().payload[2], 4);
    dev.Locked([&](SimDevice& d) {
        for (int i = 64; i < 80; ++i) EXPECT_EQ(d.core.dataFlash[static_cast<std::size_t>(i)], 0x42);
        for (std::size_t i = 0; i < run.size(); ++i) EXPECT_EQ(d.core.dataFlash[80 + i], run[i]);
        for (int i = 152; i < 160; ++i) EXPECT_EQ(d.core.dataFlash[static_cast<std::size_t>(i)], 0xFF);
    });
}

}  // namespace
}  // namespace swc::test
