// The command operations: their frames, their replies and a busy link.
#include "tests/link/LinkFixture.h"

namespace swc::test {
namespace {

// The guard the bootloader wants, written out here once rather than taken from the
// constant the virtual box also compares with, so a slip in the constant shows.
constexpr char kGuardOnTheWire[] = "ZQ-BOOT:UNLOCK-FLASH-WRITE/ERASE#1";  // with its zero byte
// The text has 34 characters, so with its terminator the array is 35 bytes. The EnableFlash case
// copies it from std::begin to std::end and so expects the zero byte on the wire as well.
static_assert(sizeof kGuardOnTheWire == 35);

// Starts its tests on a link that has finished connecting and is idle. The program length limit is
// set before Connect because the link learns it from the boot identification read there.
class CommandTest : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        dev->Locked([](SimDevice& d) { d.core.maxProgramLength = 128; });
        AnswerEveryCommand();
        Connect();
        // Connecting sends requests of its own. They are dropped here so that tests can count
        // requests from zero.
        dev->ClearTraffic();
    }
};

// Runs one operation at a time against a delayed reply: the wait state is checked while the
// request is out, then the return to Idle, then the one frame the device saw.
TEST_P(CommandTest, OperationsFrameTheirPayloads) {
    static const Bytes kData(300, 0x5A);
    static const std::uint8_t kOne[] = {1};
    // The payload is what the device must receive after the command code, and waitState is what
    // GetHIDState must give until the reply arrives.
    struct Case {
        const char* name;
        std::function<bool(THID&)> op;
        std::uint8_t command;
        Bytes payload;
        std::int32_t waitState;
    };
    // ProgramFlash(2, 0x0102, ...) sends the area, then the block number high byte first, then the
    // data. Of the 300 bytes offered only 128 may go out, so the payload is 131 bytes.
    Bytes program{2, 0x01, 0x02};
    program.insert(program.end(), 128, 0x5A);  // capped by the boot identification maximum
    // Numbers wider than a byte travel high byte first, so SetBlockSize(256) expects {1, 0}. A
    // sector of -1 leaves the sector byte out: EraseFlash(0, -1) expects {0}, while EraseFlash(2,
    // 5) expects {2, 5}.
    const Case cases[] = {
        {"ReadConfigBlock",
         [](THID& h) { return h.ReadConfigBlock(2, 0xFFFF); },
         ReadConfig,
         {2, 0xFF, 0xFF},
         WaitConfigBlock},
        {"EraseFlash whole area", [](THID& h) { return h.EraseFlash(0, -1); }, EraseFlashCmd, {0}, WaitReply},
        {"EraseFlash sector", [](THID& h) { return h.EraseFlash(2, 5); }, EraseFlashCmd, {2, 5}, WaitReply},
        {"SetBlockSize", [](THID& h) { return h.SetBlockSize(256); }, SetBlockSizeCmd, {1, 0}, WaitReply},
        {"ProgramFlash", [](THID& h) { return h.ProgramFlash(2, 0x0102, kData.data(), 300); },
         ProgramFlashCmd, program, WaitReply},
        {"EnableFlash", [](THID& h) { return h.EnableFlash(); }, EnableFlashCmd,
         Bytes(std::begin(kGuardOnTheWire), std::end(kGuardOnTheWire)), WaitReply},
        {"StartApp", [](THID& h) { return h.StartApp(); }, StartAppCmd, {}, WaitReply},
        {"AssertSignal", [](THID& h) { return h.AssertSignal(kOne, 1); }, AssertSignalCmd, {1}, WaitReply},
        {"ReadDiagnostics",
         [](THID& h) { return h.ReadDiagnostics(nullptr, 0); },
         ReadDiagnosticsCmd,
         {},
         WaitDiagnostics},
        {"ReadJ1850", [](THID& h) { return h.ReadJ1850(kOne, 1); }, ReadJ1850Cmd, {1}, WaitJ1850},
        {"CrcCheck", [](THID& h) { return h.CrcCheck(); }, CrcCheckCmd, Bytes(13, 0), WaitReply},
        {"ReadApplicationId",
         [](THID& h) { return h.ReadApplicationId(1); },
         ReadApplicationIdCmd,
         {1},
         WaitReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->ClearTraffic();
        // The counter runs on through all cases, so each case waits for one more than it found.
        const int before = data;
        dev->FaultNextReply(SimFault::Delay, 100);  // time to look at the waiting state
        ASSERT_TRUE(c.op(*hid));
        EXPECT_EQ(hid->GetHIDState(), c.waitState);
        WaitForData(before + 1);
        EXPECT_EQ(hid->GetHIDState(), Idle);
        // Must be an ASSERT, because the next checks index the first request.
        ASSERT_EQ(dev->Requests().size(), 1u);
        EXPECT_EQ(dev->Requests()[0].command, c.command);
        EXPECT_EQ(dev->Requests()[0].payload, c.payload);
        EXPECT_EQ(hid->GetReceivedData().command, c.command);
    }
    EXPECT_EQ(timeouts, 0);
}

TEST_P(CommandTest, GuardTextIsPrintable) {
    EXPECT_EQ(kEnableFlashGuard.back(), 0);
    // Stops one short of the end, since the last byte is the terminator and would fail the
    // printable test.
    for (std::size_t i = 0; i + 1 < kEnableFlashGuard.size(); ++i)
        EXPECT_TRUE(kEnableFlashGuard[i] >= 0x20 && kEnableFlashGuard[i] < 0x7F) << i;
}

// A guard set by the caller replaces the default one. The text here has 34 characters, ten digits
// and the letters a to x, and the parsed guard ends in the zero byte that is sent with it.
TEST_P(CommandTest, EnableFlashSendsTheGuardItWasGiven) {
    const auto guard = ParseFlashGuard("0123456789abcdefghijklmnopqrstuvwx");
    ASSERT_TRUE(guard);
    hid->SetFlashGuard(*guard);
    ASSERT_TRUE(hid->EnableFlash());
    WaitForData(data + 1);
    ASSERT_EQ(Sent(EnableFlashCmd).size(), 1u);
    EXPECT_EQ(Sent(EnableFlashCmd)[0], Bytes(guard->begin(), guard->end()));
    EXPECT_EQ(guard->back(), 0);
}

// Checks how a reply is presented to the owner: its kind, the command it answers, its length and
// its first bytes.
TEST_P(CommandTest, RepliesAreDescribedByKind) {
    struct Case {
        const char* name;
        std::function<bool(THID&)> op;
        DataType type;
        std::uint8_t command;
        // Only a prefix is compared, for example 6 of the 60 bytes of application information,
        // while length covers the whole reply.
        Bytes start;
        std::int32_t length;
    };
    const Case cases[] = {
        {"flash reply",
         [](THID& h) { return h.SetBlockSize(32); },
         DataType::Reply,
         SetBlockSizeCmd,
         {0x48},
         1},
        {"CRC outside connect", [](THID& h) { return h.CrcCheck(); }, DataType::Reply, CrcCheckCmd, {1}, 1},
        {"application information",
         [](THID& h) { return h.ReadApplicationId(0); },
         DataType::Reply,
         ReadApplicationIdCmd,
         {'R', 'V', 'T', '3', '3', '9'},
         60},
        {"configuration block",
         [](THID& h) { return h.ReadConfigBlock(2, 0); },
         DataType::ConfigBlock,
         ReadConfig,
         {0x12, 0x34, 0x56},
         3},
        {"diagnostics",
         [](THID& h) { return h.ReadDiagnostics(nullptr, 0); },
         DataType::Diagnostics,
         ReadDiagnosticsCmd,
         {0x4D},
         1},
        {"J1850",
         [](THID& h) { return h.ReadJ1850(nullptr, 0); },
         DataType::J1850Frames,
         ReadJ1850Cmd,
         {0x4F},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = data;
        ASSERT_TRUE(c.op(*hid));
        WaitForData(before + 1);
        const ReceivedData got = hid->GetReceivedData();
        EXPECT_EQ(got.dataType, c.type);
        EXPECT_EQ(got.command, c.command);
        // Stops the test on a wrong length before the next line reads from the data pointer.
        ASSERT_EQ(got.length, c.length);
        EXPECT_EQ(Bytes(got.data, got.data + c.start.size()), c.start);
    }
    // The version read alone lands behind the application information.
    ASSERT_TRUE(hid->ReadApplicationId(1));
    // The target is computed after the request went out, which works only as long as the reply's
    // callback has not run yet.
    WaitForData(data + 1);
    const ReceivedData version = hid->GetReceivedData();
    // The length is that of the whole block, not of the two version bytes just read, which fill
    // its last two places, 58 and 59.
    EXPECT_EQ(version.length, 60);
    EXPECT_EQ(version.data[58], 1);
    EXPECT_EQ(version.data[59], 2);
}

// The dropped reply keeps the link in WaitConfigBlock, and each further operation must return
// false without sending a frame or changing that state.
TEST_P(CommandTest, BusyLinkRefusesEverythingAndKeepsTheRequest) {
    dev->FaultNextReply(SimFault::Drop);
    ASSERT_TRUE(hid->ReadConfigBlock(3, 7));
    // Waits until the device has seen the first request, so that the later count of one cannot be
    // met by a refused operation's frame.
    ASSERT_TRUE(Eventually([&] { return dev->Requests().size() == 1; }));
    const std::uint8_t one[] = {1};
    const Bytes block(32, 0);
    EXPECT_FALSE(hid->ReadDiagnostics(nullptr, 0));
    EXPECT_FALSE(hid->ReadJ1850(one, 1));
    EXPECT_FALSE(hid->ReadConfigBlock(1, 0));
    EXPECT_FALSE(hid->EnableFlash());
    EXPECT_FALSE(hid->SetBlockSize(32));
    EXPECT_FALSE(hid->AssertSignal(one, 1));
    EXPECT_FALSE(hid->EraseFlash(1, 0));
    EXPECT_FALSE(hid->ProgramFlash(1, 0, block.data(), 32));
    EXPECT_FALSE(hid->StartApp());
    EXPECT_FALSE(hid->ReadApplicationId(0));
    EXPECT_FALSE(hid->CrcCheck());
    // Whatever had been handed to the writer has been written by now.
    EXPECT_TRUE(Eventually([&] { return !hid->WritesPending(); }));
    EXPECT_EQ(dev->Requests().size(), 1u);
    EXPECT_EQ(hid->GetHIDState(), WaitConfigBlock);
    // The outstanding request keeps its countdown and still times out on time.
    rt.Advance(2000);
    // 2000 is twenty ticks of 100, the limit that MissingReplyTimesOutAfterTwentyTicks pins down.
    EXPECT_EQ(timeouts, 1);
}

TEST_P(CommandTest, ProgramFlashRefusesBlocksTheFrameCannotCarry) {
    const Bytes block(32, 0x11);
    // 65535 would fit in the two-byte field but is refused too, and -1 cut to 16 bits would become
    // that same value. The highest number accepted is 65534, sent as FF FE.
    for (std::int32_t number : {65535, 70000, -1}) {
        SCOPED_TRACE(number);
        EXPECT_FALSE(hid->ProgramFlash(0, number, block.data(), 32));
        // The refusal comes before the wait state is set, unlike the oversized request below, so
        // no timeout follows.
        EXPECT_EQ(hid->GetHIDState(), Idle);
    }
    ASSERT_TRUE(hid->ProgramFlash(0, 65534, block.data(), 32));
    WaitForData(data + 1);
    const auto sent = Sent(ProgramFlashCmd);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 3), (Bytes{0, 0xFF, 0xFE}));
    // The reply must have stopped the countdown.
    EXPECT_EQ(rt.EnabledTimers(), 0u);
}

// The operation returns true although nothing is sent, so the owner learns of the failure only
// through the timeout.
TEST_P(CommandTest, OversizedRequestEndsInTimeout) {
    const Bytes big(1028, 0);
    ASSERT_TRUE(hid->AssertSignal(big.data(), 1028));  // the state is set before framing refuses
    EXPECT_TRUE(log.Contains("HID SendCmd: Ignoring packet as too big: 1028 bytes"));
    rt.Advance(2000);
    EXPECT_EQ(timeouts, 1);
    EXPECT_TRUE(dev->Requests().empty());
}

LINK_TESTS_ON_EVERY_TRANSPORT_MODEL(CommandTest);

}  // namespace
}  // namespace swc::test
