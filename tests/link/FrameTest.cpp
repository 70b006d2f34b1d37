// Command frames as they leave in reports, and the checks on received reports.
#include <numeric>

#include "link/HidTransport.h"
#include "tests/link/LinkFixture.h"

namespace swc::test {
namespace {

// Checks the bytes of outgoing command frames and how the link judges incoming reports. A frame is
// a start byte (0x55 sent, 0xAA received), the command, its bitwise complement, a big-endian
// 16-bit length, the payload and a one-byte checksum. Sending tests rebuild the frame from the
// output reports the simulated device recorded; receiving tests inject raw reports and look at the
// log, the callback counters and the link state.
class FrameTest : public LinkFixture {
protected:
    // The frame bytes carried by the recorded reports, with every report id checked.
    Bytes Carried(std::size_t frameLength) {
        // Frames reach the device asynchronously, so this waits for enough reports, each carrying
        // 64 frame bytes behind its id: 6 bytes need one report, 65 need two.
        EXPECT_TRUE(Eventually([&] { return dev->OutputReports().size() * 64 >= frameLength; }));
        Bytes frame;
        for (const auto& report : dev->OutputReports()) {
            EXPECT_EQ(report[0], 0);
            frame.insert(frame.end(), report.begin() + 1, report.end());
        }
        // Drops what follows the frame in its last report. The min keeps a frame that came up
        // short from being padded with zeros, which would hide the missing bytes.
        frame.resize(std::min(frame.size(), frameLength));
        return frame;
    }
};

TEST_P(FrameTest, SmallFramesAreByteExact) {
    Open();
    hid->SendCmd(ReadBootId, 0, nullptr, false);
    // The checksum covers the command, both length bytes and the payload, not the start or
    // inverted byte: 0x01 + 0 + 0 = 0x01.
    EXPECT_EQ(Carried(6), (Bytes{0x55, 0x01, 0xFE, 0x00, 0x00, 0x01}));
    EXPECT_EQ(dev->OutputReports().size(), 1u);
    EXPECT_TRUE(log.Contains("HID SendCmd: cmd = 1 length=0 []"));

    // The checksum wraps: 0x0E + 0x00 + 0x02 + 0xFF + 0xFF = 0x20E.
    dev->ClearTraffic();
    const std::uint8_t ff[] = {0xFF, 0xFF};
    hid->SendCmd(AssertSignalCmd, 2, ff, false);
    EXPECT_EQ(Carried(8), (Bytes{0x55, 0x0E, 0xF1, 0x00, 0x02, 0xFF, 0xFF, 0x0E}));
    EXPECT_TRUE(log.Contains("HID SendCmd: cmd = 14 length=2 [FF FF ]"));
}

TEST_P(FrameTest, FramesAreCutIntoWholeReports) {
    struct Case {
        std::int32_t payload;
        std::size_t reports;
    };
    // Six bytes of overhead put these on the report boundaries: 58 makes 64 and fills one report,
    // 59 makes 65 and spills into a second, 124 makes 130 and needs three, 1027 makes 1033 and
    // needs seventeen.
    for (const Case c : {Case{58, 1}, Case{59, 2}, Case{124, 3}, Case{1027, 17}}) {
        SCOPED_TRACE(c.payload);
        dev->ClearTraffic();
        if (!hid->IsOpen()) Open();
        Bytes payload(static_cast<std::size_t>(c.payload));
        // The values wrap after 255, and neighbouring bytes always differ, so a lost or shifted
        // byte shows up in the comparison.
        std::iota(payload.begin(), payload.end(), std::uint8_t{1});
        hid->SendCmd(0x30, c.payload, payload.data(), false);

        const std::size_t length = payload.size() + 6;
        const Bytes frame = Carried(length);
        ASSERT_EQ(frame.size(), length);
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 5),
                  (Bytes{0x55, 0x30, 0xCF, static_cast<std::uint8_t>(c.payload >> 8),
                         static_cast<std::uint8_t>(c.payload)}));
        EXPECT_EQ(Bytes(frame.begin() + 5, frame.end() - 1), payload);
        const auto sum =
            std::accumulate(payload.begin(), payload.end(), 0x30 + (c.payload >> 8) + (c.payload & 0xFF));
        EXPECT_EQ(frame.back(), static_cast<std::uint8_t>(sum));
        EXPECT_TRUE(Eventually([&] { return log.Count("3") >= static_cast<int>(c.reports); }));
        // Once the writer is done with the frame, nothing more may have followed.
        EXPECT_TRUE(Eventually([&] { return !hid->WritesPending(); }));
        // Carried only waits for a minimum, so an exact count means something only after the
        // writer has finished.
        EXPECT_EQ(dev->OutputReports().size(), c.reports);
        log.Clear();
    }
    // The 59-byte payload's second report starts with the checksum alone: covered by the
    // frame length check above; the next frame starts a fresh report at offset 0.
}

TEST_P(FrameTest, OversizedCommandIsRefusedAndNothingWritten) {
    Open();
    // One byte more than the 1027 accepted in the test above.
    Bytes payload(1028, 0xAB);
    hid->SendCmd(0x30, 1028, payload.data(), false);
    EXPECT_TRUE(log.Contains("HID SendCmd: Ignoring packet as too big: 1028 bytes"));
    // A small valid command follows as a marker: finding its frame first, in the only report,
    // shows that nothing of the refused one went out.
    hid->SendCmd(ReadBootId, 0, nullptr, false);
    EXPECT_EQ(Carried(6), (Bytes{0x55, 0x01, 0xFE, 0x00, 0x00, 0x01}));
    EXPECT_EQ(dev->OutputReports().size(), 1u);
}

// A report of 64 frame bytes: header, length field, payload, and a checksum that is
// correct unless the case overrides it.
std::array<std::uint8_t, 64> Report(std::uint8_t start, std::uint8_t command, std::uint8_t inverted,
                                    std::uint16_t length, const Bytes& payload, int checksumDelta = 0) {
    std::array<std::uint8_t, 64> r{};
    r[0] = start;
    r[1] = command;
    r[2] = inverted;
    r[3] = static_cast<std::uint8_t>(length >> 8);
    r[4] = static_cast<std::uint8_t>(length);
    std::uint8_t sum = static_cast<std::uint8_t>(command + r[3] + r[4]);
    // The payload's size is not tied to the length field, so a case can claim a false length. At
    // most 59 bytes fit behind the five header bytes.
    for (std::size_t i = 0; i < payload.size(); ++i) {
        r[5 + i] = payload[i];
        sum = static_cast<std::uint8_t>(sum + payload[i]);
    }
    // With length 58 the checksum lands on index 63, the last one; a longer claim leaves no room
    // for it, so none is written.
    if (length <= 58) r[5 + length] = static_cast<std::uint8_t>(sum + checksumDelta);
    return r;
}

TEST_P(FrameTest, MalformedReportsAreDroppedWithTheirLogLine) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 64> report;
        const char* line;
    };
    // Each report breaks one rule. 59 is the first length too long for a report, and 0x100 has a
    // zero low byte, so it would pass as empty if the high byte were ignored. The last one carries
    // 0x16 where 0x0D + 1 + 7 = 0x15 is right.
    const Case cases[] = {
        {"command start byte", Report(0x55, 0x0D, 0xF2, 1, {7}), "Invalid packet header received"},
        {"inverted byte wrong", Report(0xAA, 0x0D, 0xF3, 1, {7}), "Invalid packet header received"},
        {"length 59", Report(0xAA, 0x0D, 0xF2, 59, Bytes(58, 1)), "Invalid data length received"},
        {"length 0x100", Report(0xAA, 0x0D, 0xF2, 0x100, {}), "Invalid data length received"},
        {"checksum", Report(0xAA, 0x0D, 0xF2, 1, {7}, 1), "Invalid checksum received"},
    };
    Open();
    // Must be set before the request goes out: losing the real reply keeps the link waiting while
    // the bad reports arrive.
    dev->FaultNextReply(SimFault::Drop);
    ASSERT_TRUE(hid->ReadDiagnostics(nullptr, 0));  // the request these would answer
    ASSERT_TRUE(Eventually([&] { return !Sent(ReadDiagnosticsCmd).empty(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        dev->InjectRawReport(c.report);
        ASSERT_TRUE(WaitForLog(c.line));
        EXPECT_EQ(log.Count("HIDDecodePkt: Got cmd = 13, length = 1 [07 ]"), 0);
    }
    // Callbacks run only when posted calls are run, so without this the zero count below would
    // prove nothing.
    rt.RunPosted();
    EXPECT_EQ(data, 0);
    EXPECT_EQ(hid->GetHIDState(), WaitDiagnostics);
    EXPECT_EQ(hid->GetReceivedData().dataType, DataType::NoData);

    // The outstanding request still takes its valid reply, even an empty one.
    dev->InjectRawReport(Report(0xAA, 0x0D, 0xF2, 0, {}));
    WaitForData(1);
    EXPECT_TRUE(log.Contains("HIDDecodePkt: Got cmd = 13, length = 0 []"));
    EXPECT_EQ(hid->GetHIDState(), Idle);
    const ReceivedData got = hid->GetReceivedData();
    // The type is what tells an empty reply from no reply, as the length is 0 here.
    EXPECT_EQ(got.dataType, DataType::Diagnostics);
    EXPECT_EQ(got.length, 0);
}

TEST_P(FrameTest, UnusedCodeIsOnlyLogged) {
    Open();
    // A well-formed report, 0xF9 being the complement of 0x06, that no request asked for. The log
    // line shows the first eight payload bytes and then an ellipsis.
    dev->InjectRawReport(Report(0xAA, 0x06, 0xF9, 10, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_TRUE(WaitForLog("HIDDecodePkt: Got cmd = 6, length = 10 [01 02 03 04 05 06 07 08  ...]"));
    rt.RunPosted();
    // The counters only go up, so a zero sum means none of the three callbacks ran.
    EXPECT_EQ(data + ready + timeouts, 0);
    EXPECT_EQ(hid->GetReceivedData().dataType, DataType::NoData);
    EXPECT_EQ(hid->GetHIDState(), Idle);
}

LINK_TESTS_ON_EVERY_TRANSPORT_MODEL(FrameTest);

}  // namespace
}  // namespace swc::test
