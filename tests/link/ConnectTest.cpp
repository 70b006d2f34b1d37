// The connect sequence, timeouts, late and unsolicited replies.
#include "tests/link/LinkFixture.h"

namespace swc::test {
namespace {

// The values wrap at 256, so a long image repeats. Chunks of 58 bytes still differ from their
// neighbours, because 58 is no multiple of 256, and a misplaced or repeated chunk shows up in the
// comparison.
Bytes Counting(std::size_t n, std::uint8_t start = 0) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

// The "to" values of the HIDState change lines, in order.
std::vector<int> StatesLogged(const DebugLogCapture& log) {
    std::vector<int> states;
    for (const auto& line : log.Lines()) {
        int from = 0, to = 0;
        // Only lines that yield both numbers count, so other log lines are skipped.
        if (std::sscanf(line.c_str(), "HIDState: Changed from %d to %d", &from, &to) == 2)
            states.push_back(to);
    }
    return states;
}

// Does not connect in SetUp, since its tests first configure the simulated device and some of them
// never get a complete connection. RequestTest below starts out connected.
class ConnectTest : public LinkFixture {};

// The configuration image is read only from a single-resource device whose application CRC is
// valid. The other kinds become ready straight after the CRC step.
TEST_P(ConnectTest, SequencesByInterfaceKind) {
    struct Case {
        const char* name;
        bool singleResource;
        bool crcValid;
        std::size_t imageSize;
        std::vector<Bytes> configRequests;
        const char* line;  // "" when neither resource line may appear
    };
    // The first configuration request, {0, 0, 0}, obtains the image length, and requests starting
    // with 1 read data at a 16-bit offset, high byte first. The 120-byte image takes offsets 0,
    // 0x3A (58) and 0x74 (116), the last read giving 4 bytes. An empty image ends after the
    // length.
    const Case cases[] = {
        {"multi-resource", false, true, 0, {}, "MultiResource USB app, I'm done."},
        {"invalid CRC", true, false, 120, {}, ""},
        {"empty image", true, true, 0, {{0, 0, 0}}, "SingleResource USB app, request config..."},
        {"120-byte image",
         true,
         true,
         120,
         {{0, 0, 0}, {1, 0, 0}, {1, 0, 0x3A}, {1, 0, 0x74}},
         "SingleResource USB app, request config..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the previous case's connection, and does nothing on the first pass. The log is
        // cleared afterwards so that the closing lines are not counted for the new case.
        hid->CloseDevice();
        log.Clear();
        dev->ClearTraffic();
        dev->Locked([&](SimDevice& d) {
            d.core.personality = SimPersonality::Application;
            d.core.singleResource = c.singleResource;
            d.core.appCrcValid = c.crcValid;
            d.core.configImage = Counting(c.imageSize, 0x40);
        });
        const int before = ready;
        Connect();
        // Runs whatever is still queued, so that a second ready callback would be caught by the
        // next check.
        rt.RunPosted();
        EXPECT_EQ(ready, before + 1);
        EXPECT_EQ(hid->GetHIDState(), Idle);
        EXPECT_EQ(hid->GetConnectPhase(), Identified);
        // Neither counter is reset between cases, so no case may time out or report a connect
        // reply through the data callback.
        EXPECT_EQ(timeouts + data, 0);

        EXPECT_EQ(Sent(ReadBootId), std::vector<Bytes>{Bytes{}});
        EXPECT_EQ(Sent(ReadApplicationIdCmd), (std::vector<Bytes>{{0}, {1}}));
        EXPECT_EQ(Sent(CrcCheckCmd), std::vector<Bytes>{Bytes(13, 0)});
        EXPECT_EQ(Sent(ReadConfig), c.configRequests);
        // The two application information requests share one WaitAppInfo entry, and all the
        // configuration reads share one WaitConfig. The return to Idle is not expected in the log,
        // only through GetHIDState.
        std::vector<int> states{WaitBootId, WaitAppInfo, WaitCrc};
        if (!c.configRequests.empty()) states.push_back(WaitConfig);
        EXPECT_EQ(StatesLogged(log), states);
        EXPECT_TRUE(log.Contains("HIDDecodePkt: Got cmd = 1, length = 56 [5A 51 20 41 70 70 43 6F  ...]"));
        // The line named by the case must appear exactly once and the other not at all. An empty
        // string matches neither, so both counts must then be zero.
        for (const char* line :
             {"MultiResource USB app, I'm done.", "SingleResource USB app, request config..."})
            EXPECT_EQ(log.Count(line), std::string(c.line) == line ? 1 : 0) << line;

        // Also covers the empty image, which must still be described as a ConfigImage, with length
        // 0.
        if (!c.configRequests.empty()) {
            const ReceivedData image = hid->GetReceivedData();
            EXPECT_EQ(image.dataType, DataType::ConfigImage);
            EXPECT_EQ(image.command, ReadConfig);
            ASSERT_EQ(image.length, static_cast<std::int32_t>(c.imageSize));
            EXPECT_EQ(Bytes(image.data, image.data + image.length), Counting(c.imageSize, 0x40));
        }
    }
}

// With a valid CRC the getters report what the device sent. Without one the application text and
// version are withheld, while the raw block and the bootloader's own string stay readable.
TEST_P(ConnectTest, GettersFollowTheCrcFlag) {
    dev->Locked([](SimDevice& d) {
        d.core.versionMajor = 1;
        d.core.versionMinor = 2;
        d.core.productId = -7;
        d.core.appInfo = "RVT339 test build";
    });
    Connect();
    EXPECT_EQ(hid->GetUSBCommString(), "ZQ USB Bootloader");
    EXPECT_EQ(hid->GetUSBCommProductId(), -7);
    EXPECT_EQ(hid->GetApplicationInfoString(), std::optional<std::string>("RVT339 test build"));
    // The major number is the high byte and the minor the low one, so 1 and 2 give 0x0102.
    EXPECT_EQ(hid->GetSoftwareVersion(), 0x0102);
    const auto block = hid->AppInfoBlock();
    // The explicit length of 9 is needed because the expected text starts with a zero byte, which
    // would otherwise end the string at once.
    EXPECT_EQ(std::string(block.begin() + 49, block.begin() + 58), std::string("\0\1Sep2118", 9));
    EXPECT_TRUE(log.Contains("GetUSBCommString returning: ZQ USB Bootloader"));
    EXPECT_TRUE(log.Contains("GetSoftwareVersion returning 0102"));
    EXPECT_TRUE(log.Contains("GetUSBCommProductId returning: -7"));

    hid->CloseDevice();
    dev->Locked([](SimDevice& d) { d.core.appCrcValid = false; });
    Connect();
    EXPECT_EQ(hid->GetApplicationInfoString(), std::nullopt);
    EXPECT_EQ(hid->GetSoftwareVersion(), 0);
    EXPECT_EQ(hid->AppInfoBlock()[58], 1);  // received all the same
    EXPECT_EQ(hid->AppInfoBlock()[59], 2);
    EXPECT_TRUE(log.Contains("GetApplicationInfoString returning NULL as no valid CRC"));
    EXPECT_TRUE(log.Contains("GetSoftwareVersion returning 0 as no valid CRC"));
    EXPECT_EQ(hid->GetUSBCommString(), "ZQ USB Bootloader");
}

// Anything left from the first connection would show: the second image is shorter and holds other
// values. Its 60 bytes need two reads, at 0 and 0x3A, the last for 2 bytes.
TEST_P(ConnectTest, SecondConnectionReadsTheImageFromTheStart) {
    dev->Locked([](SimDevice& d) {
        d.core.personality = SimPersonality::Application;
        d.core.singleResource = true;
        d.core.configImage = Counting(120);
    });
    Connect();
    hid->CloseDevice();
    dev->ClearTraffic();
    dev->Locked([](SimDevice& d) { d.core.configImage = Counting(60, 0x80); });
    Connect();
    EXPECT_EQ(Sent(ReadConfig), (std::vector<Bytes>{{0, 0, 0}, {1, 0, 0}, {1, 0, 0x3A}}));
    const ReceivedData image = hid->GetReceivedData();
    ASSERT_EQ(image.length, 60);
    EXPECT_EQ(Bytes(image.data, image.data + 60), Counting(60, 0x80));
}

// At 58 bytes a read, the largest image takes 1130 reads, the last one at offset 65482 for 54
// bytes, so the offset stays within 16 bits.
TEST_P(ConnectTest, ImageLengthBeyondTheBuffer) {
    // 65,536 bytes is the most the buffer holds and the 16-bit offset can reach.
    dev->Locked([](SimDevice& d) {
        d.core.personality = SimPersonality::Application;
        d.core.singleResource = true;
        d.core.configImage = Counting(65536, 3);
    });
    Connect();
    const ReceivedData image = hid->GetReceivedData();
    ASSERT_EQ(image.length, 65536);
    EXPECT_EQ(Bytes(image.data, image.data + image.length), Counting(65536, 3));

    // One byte more is ignored like any bad first reply: nothing is read and the step times out.
    hid->CloseDevice();
    dev->ClearTraffic();
    dev->Locked([](SimDevice& d) { d.core.configImage.push_back(0); });
    // This connection never becomes ready, so the link is started by hand and the log is watched
    // instead.
    Open();
    hid->StartLink();
    ASSERT_TRUE(WaitForLog("Image length 65537 out of range, ignored"));
    rt.Advance(2000);
    EXPECT_EQ(timeouts, 1);
    // Still the one from the first connection.
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(hid->GetHIDState(), WaitConfig);
    EXPECT_EQ(Sent(ReadConfig), std::vector<Bytes>{Bytes({0, 0, 0})});
}

// Nineteen ticks of 100 must not be enough and the twentieth must be. The wait state outlasts the
// timeout.
TEST_P(ConnectTest, MissingReplyTimesOutAfterTwentyTicks) {
    dev->FaultNextReply(SimFault::Drop);
    Open();
    hid->StartLink();
    rt.Advance(1900);
    EXPECT_EQ(timeouts, 0);
    rt.Advance(100);
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(hid->GetHIDState(), WaitBootId);
    rt.Advance(5000);
    EXPECT_EQ(timeouts, 1);  // the timer stopped with the callback
    EXPECT_EQ(rt.EnabledTimers(), 0u);
}

// A boot identification of the wrong size is dropped whole. Had any of the 55 bytes been copied,
// the first byte of the block would be 0x41 instead of 0.
TEST_P(ConnectTest, BadBootIdSizeIsIgnored) {
    dev->AddHandler(ReadBootId, [](SimDevice& d, const SimRequest&) {
        d.Reply(ReadBootId, Bytes(55, 0x41));
        return true;
    });
    Open();
    hid->StartLink();
    ASSERT_TRUE(WaitForLog("Incorrect size for boot id: them=55 us=56"));
    rt.Advance(2000);
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(hid->GetHIDState(), WaitBootId);
    EXPECT_EQ(hid->BootIdBlock()[0], 0);
}

// The connect requests stay in the device's record, so these tests look requests up by command
// instead of counting them all.
class RequestTest : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        AnswerEveryCommand();
        Connect();
    }
};

// A timeout only notifies. The link stays in its wait state and refuses new requests until the
// late reply comes and sets it back to Idle.
TEST_P(RequestTest, LateReplyIsStillDelivered) {
    dev->FaultNextReply(SimFault::Delay, 300);
    ASSERT_TRUE(hid->ReadDiagnostics(nullptr, 0));
    rt.Advance(2000);
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(hid->GetHIDState(), WaitDiagnostics);
    EXPECT_FALSE(hid->ReadJ1850(nullptr, 0));

    WaitForData(1);
    EXPECT_EQ(hid->GetHIDState(), Idle);
    const ReceivedData got = hid->GetReceivedData();
    EXPECT_EQ(got.dataType, DataType::Diagnostics);
    ASSERT_EQ(got.length, 1);
    EXPECT_EQ(got.data[0], ReadDiagnosticsCmd + 0x40);
}

// An unsolicited result stops the countdown but does not answer the request, so the link goes on
// waiting, now without a time limit.
TEST_P(RequestTest, OperationResultWhileWaitingStopsTheTimeout) {
    dev->FaultNextReply(SimFault::Drop);
    ASSERT_TRUE(hid->ReadDiagnostics(nullptr, 0));
    ASSERT_TRUE(Eventually([&] { return !Sent(ReadDiagnosticsCmd).empty(); }));
    const std::uint8_t success[] = {1, 9};
    dev->SendUnsolicited(OperationResult, success);
    WaitForData(1);
    EXPECT_EQ(hid->GetHIDState(), WaitDiagnostics);
    const ReceivedData got = hid->GetReceivedData();
    EXPECT_EQ(got.dataType, DataType::ResultFlag);
    EXPECT_EQ(got.command, OperationResult);
    // Two bytes were sent, but the owner gets a single flag, set because the first byte is 1.
    ASSERT_EQ(got.length, 1);
    EXPECT_EQ(got.data[0], 1);
    rt.Advance(5000);
    EXPECT_EQ(timeouts, 0);

    // An empty or non-1 result reads as failure.
    dev->SendUnsolicited(OperationResult, {});
    WaitForData(2);
    EXPECT_EQ(hid->GetReceivedData().data[0], 0);
}

// A packet with an unused code is logged but not delivered, and uses up one of the twenty ticks.
// The timeout therefore comes at 1900 instead of 2000.
TEST_P(RequestTest, UnusedCodeReplyCostsOneTick) {
    dev->FaultNextReply(SimFault::UnusedCode);
    ASSERT_TRUE(hid->ReadDiagnostics(nullptr, 0));
    ASSERT_TRUE(WaitForLog("HIDDecodePkt: Got cmd = 6, length = 1 [4D ]"));
    rt.Advance(1800);
    EXPECT_EQ(timeouts, 0);
    rt.Advance(100);
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(data, 0);
    EXPECT_EQ(hid->GetHIDState(), WaitDiagnostics);
}

// A damaged reply is logged and dropped. It neither ends the wait nor stops the countdown, so the
// timeout follows as if nothing had arrived.
TEST_P(RequestTest, CorruptRepliesLeaveTheRequestOutstanding) {
    const std::pair<SimFault, const char*> cases[] = {{SimFault::BadHeader, "Invalid packet header received"},
                                                      {SimFault::BadLength, "Invalid data length received"},
                                                      {SimFault::BadChecksum, "Invalid checksum received"}};
    for (const auto& [fault, line] : cases) {
        SCOPED_TRACE(line);
        const int timeoutsBefore = timeouts;
        const int dataBefore = data;
        dev->FaultNextReply(fault);
        ASSERT_TRUE(hid->ReadDiagnostics(nullptr, 0));
        ASSERT_TRUE(WaitForLog(line));
        rt.Advance(2000);
        EXPECT_EQ(timeouts, timeoutsBefore + 1);
        EXPECT_EQ(data, dataBefore);
        EXPECT_EQ(hid->GetHIDState(), WaitDiagnostics);
        // A late, sound reply unsticks the link for the next case.
        dev->Reply(ReadDiagnosticsCmd, {});
        // Once this reply is handled the link is idle again. Without it the next case's
        // ReadDiagnostics would be refused.
        WaitForData(dataBefore + 1);
    }
}

LINK_TESTS_ON_EVERY_TRANSPORT_MODEL(ConnectTest);
LINK_TESTS_ON_EVERY_TRANSPORT_MODEL(RequestTest);

}  // namespace
}  // namespace swc::test
