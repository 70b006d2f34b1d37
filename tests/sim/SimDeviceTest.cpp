// The virtual interface's core as the host sees it: frames in, replies out, timing,
// faults, plugging, extension hooks and options.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "link/Hid.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"

namespace swc {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Report = std::array<std::uint8_t, kSimReportSize>;

// The output reports of one command frame.
std::vector<Report> Frame(std::uint8_t command, const Bytes& payload) {
    // The frame is 0x55, the command, its complement, a big-endian payload length, the payload and
    // a checksum. Only the size's low 16 bits are carried.
    Bytes f{0x55, command, static_cast<std::uint8_t>(command ^ 0xFF),
            static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    // The checksum adds the command, both length bytes and the payload, and keeps the low eight
    // bits; the 0x55 and the complement stay out. Command 0x30 with payload {1, 2} gives 0x30 + 0
    // + 2 + 1 + 2 = 0x35.
    f.push_back(static_cast<std::uint8_t>(std::accumulate(f.begin() + 5, f.end(), f[1] + f[3] + f[4])));
    std::vector<Report> reports;
    for (std::size_t at = 0; at < f.size(); at += 64) {
        Report r{};
        // Frame bytes start at index 1, because byte 0 of a report stays 0 and carries no frame
        // data. The last report keeps zeros after the frame's end, so a 136-byte frame becomes 64
        // + 64 + 8 bytes in three reports.
        std::copy(f.begin() + at, f.begin() + std::min(f.size(), at + 64), r.begin() + 1);
        reports.push_back(r);
    }
    return reports;
}

// GoogleTest builds a new fixture for each test, so handlers, queued faults and core settings made
// in one test never reach the next. A failed open in SetUp keeps the test body from running.
class SimDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dev.HostOpen()); }

    void Send(std::uint8_t command, const Bytes& payload = {}) {
        // A failed ASSERT here leaves only Send, not the calling test, which then goes on to its
        // own checks.
        for (const Report& r : Frame(command, payload)) ASSERT_EQ(dev.HostWrite(r), SimIo::Ok);
    }
    // The next reply frame's 64 bytes, or nothing within the wait.
    std::optional<Bytes> Receive(std::chrono::milliseconds wait = 200ms) {
        Report r{};
        // Every result other than Ok becomes nullopt, so tests that must tell a timeout from an
        // unplug or a wake call HostRead themselves.
        if (dev.HostRead(r, wait) != SimIo::Ok) return std::nullopt;
        return Bytes(r.begin() + 1, r.end());
    }
    static Bytes Payload(const Bytes& reply) {
        // Only the low length byte is used, which is enough for a one-report reply: 5 header
        // bytes, at most 58 of payload and the checksum make 64.
        return Bytes(reply.begin() + 5, reply.begin() + 5 + reply[4]);
    }

    SimDevice dev;
};

TEST_F(SimDeviceTest, IdentificationBlocks) {
    dev.Locked([](SimDevice& d) {
        d.core.singleResource = true;
        d.core.maxProgramLength = 0x01020304;
        d.core.productId = -2;
        d.core.appInfo = "RVT339 x";
    });
    Send(ReadBootId);
    const auto boot = Receive();
    ASSERT_TRUE(boot);
    // A reply starts with 0xAA where a request has 0x55, then repeats the command with its
    // complement and gives the length, here 56.
    EXPECT_EQ(Bytes(boot->begin(), boot->begin() + 5), (Bytes{0xAA, 0x01, 0xFE, 0x00, 56}));
    const Bytes block = Payload(*boot);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data())), "ZQ USB Bootloader");
    EXPECT_EQ(block[24], 1);
    // Numbers inside the block are little-endian, unlike the frame's length field: 0x01020304
    // arrives as 4, 3, 2, 1, and -2 as its two's complement FE FF FF FF.
    EXPECT_EQ(Bytes(block.begin() + 32, block.begin() + 36), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(Bytes(block.begin() + 40, block.begin() + 44), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));

    Send(ReadApplicationIdCmd, {0});
    Bytes info = Payload(*Receive());
    ASSERT_EQ(info.size(), 58u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data())), "RVT339 x");
    // The explicit length 9 is needed because the text begins with a zero byte, which would
    // otherwise end the string at once. These nine bytes fill offsets 49 to 57 of the 58-byte
    // payload.
    EXPECT_EQ(std::string(info.begin() + 49, info.end()), std::string("\0\1Sep2118", 9));

    dev.Locked([](SimDevice& d) {
        // Without a build date the same nine bytes are still sent, all zero, so the payload keeps
        // its size.
        d.core.buildDate.reset();
        d.core.personality = SimPersonality::Application;
    });
    Send(ReadApplicationIdCmd, {0});
    info = Payload(*Receive());
    EXPECT_EQ(Bytes(info.begin() + 49, info.end()), Bytes(9, 0));
    Send(ReadApplicationIdCmd, {1});
    EXPECT_EQ(Payload(*Receive()), (Bytes{1, 2}));
    Send(ReadBootId);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Payload(*Receive()).data())), "ZQ AppConfig");
}

TEST_F(SimDeviceTest, FramesAreReassembledAndCheckedLikeTheBoxDoes) {
    // The handler answers with the payload size it was given, high byte first, so the reply shows
    // how much was reassembled. Returning true ends the search for a handler.
    dev.AddHandler(0x30, [](SimDevice& d, const SimRequest& r) {
        const std::uint8_t size[] = {static_cast<std::uint8_t>(r.payload.size() >> 8),
                                     static_cast<std::uint8_t>(r.payload.size())};
        d.Reply(0x30, size);
        return true;
    });
    Bytes big(130);
    // Counting bytes differ from one another, so a lost or swapped report would show in the
    // payload comparison below.
    std::iota(big.begin(), big.end(), 0);
    Send(0x30, big);  // three reports
    EXPECT_EQ(Payload(*Receive()), (Bytes{0, 130}));
    ASSERT_EQ(dev.Requests().size(), 1u);
    EXPECT_EQ(dev.Requests()[0].payload, big);

    // Noise before a frame and a frame with a bad checksum get no answer.
    Report noise{};
    noise[1] = 0x13;
    EXPECT_EQ(dev.HostWrite(noise), SimIo::Ok);
    auto bad = Frame(0x30, {1, 2});
    // Index 8 of the report is frame byte 7, the checksum of this two-byte payload. Flipping its
    // lowest bit turns 0x35 into 0x34.
    bad[0][8] ^= 1;
    EXPECT_EQ(dev.HostWrite(bad[0]), SimIo::Ok);
    EXPECT_FALSE(Receive(20ms));
    // A good frame right after the bad ones must be answered, which shows that the receiver finds
    // its way back to a frame start.
    Send(0x30, {1});
    EXPECT_EQ(Payload(*Receive()), (Bytes{0, 1}));
}

TEST_F(SimDeviceTest, NewerHandlersComeFirstAndMayPass) {
    std::vector<std::string> calls;
    dev.AddConfigHandler(5, [&](SimDevice& d, const SimRequest&) {
        calls.push_back("older");
        d.Reply(ReadConfig, Bytes{5});
        return true;
    });
    dev.AddConfigHandler(5, [&](SimDevice&, const SimRequest& r) {
        calls.push_back("newer");
        // Arg16(1) joins payload bytes 1 and 2, high byte first, so {5, 0x12, 0x34} matches. False
        // hands the request to the older handler; true without a Reply counts as served, so the
        // second request gets no answer and the older handler is not called.
        return r.Arg16(1) == 0x1234;  // serves one argument only
    });
    Send(ReadConfig, {5, 0, 0});
    EXPECT_EQ(Payload(*Receive()), Bytes{5});
    EXPECT_EQ(calls, (std::vector<std::string>{"newer", "older"}));
    calls.clear();
    Send(ReadConfig, {5, 0x12, 0x34});
    EXPECT_FALSE(Receive(20ms));
    EXPECT_EQ(calls, std::vector<std::string>{"newer"});
}

TEST_F(SimDeviceTest, ConfigImageInParts) {
    dev.Locked([](SimDevice& d) {
        d.core.personality = SimPersonality::Application;
        d.core.configImage = Bytes(120, 7);
    });
    Send(ReadConfig, {0, 0, 0});
    // The image size comes back little-endian in four bytes, while the offset in the requests
    // below is sent high byte first.
    EXPECT_EQ(Payload(*Receive()), (Bytes{120, 0, 0, 0}));
    // A part holds at most 58 bytes, so 120 splits into 58 + 58 + 4. An offset at or past the end
    // still gets a reply, with an empty payload.
    for (auto [offset, size] : {std::pair{0, 58}, {58, 58}, {116, 4}, {120, 0}, {300, 0}}) {
        Send(ReadConfig, {1, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)});
        EXPECT_EQ(Payload(*Receive()).size(), static_cast<std::size_t>(size)) << offset;
    }
}

TEST_F(SimDeviceTest, ReplyFaultsActOnSuccessiveReplies) {
    // CrcCheck's sound reply: AA 09 F6 00 02 00 01 0C.
    const Bytes sound{0xAA, 0x09, 0xF6, 0x00, 0x02, 0x00, 0x01, 0x0C};
    struct Case {
        SimFault fault;
        Bytes head;  // first 8 bytes of what arrives
    };
    // The sound checksum is 0x09 + 0x02 + 0x01 = 0x0C. BadLength claims 0x3B = 59 bytes, one more
    // than fits, and leaves the checksum alone. UnusedCode changes the command, its complement and
    // the checksum together (0x06 + 0x02 + 0x01 = 0x09), so that frame is consistent in itself.
    const Case cases[] = {
        {SimFault::BadHeader, {0x55, 0x09, 0xF6, 0x00, 0x02, 0x00, 0x01, 0x0C}},
        {SimFault::BadLength, {0xAA, 0x09, 0xF6, 0x00, 0x3B, 0x00, 0x01, 0x0C}},
        {SimFault::BadChecksum, {0xAA, 0x09, 0xF6, 0x00, 0x02, 0x00, 0x01, 0x0D}},
        {SimFault::UnusedCode, {0xAA, 0x06, 0xF9, 0x00, 0x02, 0x00, 0x01, 0x09}},
    };
    // All faults are queued before the first request; each reply then takes one, in the order they
    // were added.
    for (const Case& c : cases) dev.FaultNextReply(c.fault);
    for (const Case& c : cases) {
        Send(CrcCheckCmd, Bytes(13, 0));
        const auto got = Receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(Bytes(got->begin(), got->begin() + 8), c.head);
    }
    // The faults are used up: the next reply is sound.
    Send(CrcCheckCmd, Bytes(13, 0));
    const auto clean = Receive();
    ASSERT_TRUE(clean);
    EXPECT_EQ(Bytes(clean->begin(), clean->begin() + 8), sound);
}

TEST_F(SimDeviceTest, DroppedAndDelayedReplies) {
    dev.FaultNextReply(SimFault::Drop);
    dev.FaultNextReply(SimFault::Delay, 80);
    Send(CrcCheckCmd, Bytes(13, 0));
    EXPECT_FALSE(Receive(50ms));
    // The clock is read before the request goes out, so the measured time covers the whole delay
    // however slowly this thread runs.
    const auto start = std::chrono::steady_clock::now();
    Send(CrcCheckCmd, Bytes(13, 0));
    EXPECT_FALSE(Receive(20ms));
    EXPECT_TRUE(Receive(500ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
}

TEST_F(SimDeviceTest, UnsolicitedFramesIgnoreReplyFaults) {
    // The queued Drop would swallow a reply to a request, yet the unsolicited frame arrives whole.
    dev.FaultNextReply(SimFault::Drop);
    dev.SendUnsolicited(OperationResult, Bytes{1});
    const auto got = Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(Bytes(got->begin(), got->begin() + 7), (Bytes{0xAA, 0x0C, 0xF3, 0, 1, 1, 0x0E}));
}

TEST_F(SimDeviceTest, UsbTimingTakesOneFramePerReport) {
    dev.Locked([](SimDevice& d) { d.core.timing = SimTiming::FullSpeedUsb; });
    auto start = std::chrono::steady_clock::now();
    Send(ReadBootId);
    ASSERT_TRUE(Receive());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2ms);  // one report out, one back

    dev.AddHandler(0x30, [](SimDevice& d, const SimRequest&) {
        d.Reply(0x30, {});
        return true;
    });
    start = std::chrono::steady_clock::now();
    // 1027 payload bytes and 6 of framing make 1033, which is 16 full reports and one of 9 bytes.
    // With the single reply report that is 18 ms. Only lower bounds are checked, since a busy
    // machine can take longer.
    Send(0x30, Bytes(1027, 1));  // 17 reports out
    ASSERT_TRUE(Receive());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 18ms);
}

TEST_F(SimDeviceTest, UnplugAndReplug) {
    int powerOns = 0;
    dev.AddPowerOnHook([&](SimDevice&) { ++powerOns; });
    dev.Unplug();
    Report r{};
    EXPECT_EQ(dev.HostRead(r, 10ms), SimIo::Unplugged);
    EXPECT_EQ(dev.HostWrite(r), SimIo::Unplugged);
    EXPECT_FALSE(dev.HostOpen());
    dev.Replug();
    // The hook was added to a device already powered and did not run then; only Replug counts.
    EXPECT_EQ(powerOns, 1);
    EXPECT_EQ(dev.HostRead(r, 10ms), SimIo::Unplugged);  // the old session stays gone
    dev.SetOpenable(false);
    EXPECT_FALSE(dev.HostOpen());
    dev.SetOpenable(true);
    ASSERT_TRUE(dev.HostOpen());
    Send(ReadBootId);
    EXPECT_TRUE(Receive());
}

TEST_F(SimDeviceTest, WakeInterruptsAWaitingRead) {
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        dev.HostWake();
    });
    Report r{};
    // The five seconds are far longer than the waker's 20 ms, so Interrupted can only come from
    // the wake. EXPECT rather than ASSERT lets the test reach the join; destroying a joinable
    // thread would end the program.
    EXPECT_EQ(dev.HostRead(r, 5s), SimIo::Interrupted);
    waker.join();
}

TEST(SimOptionsTest, OptionsApplyOrExplain) {
    const SimOptionTable options = AllSimOptions();
    // An empty string means the option was applied, any other text explains the refusal. An
    // unknown name yields "missing", so a misspelt option fails the checks for success.
    auto apply = [&](const std::string& name, std::string_view value, SimDevice& d) {
        for (const auto& o : options)
            if (o.name == name) return o.apply(d, value);
        return std::string("missing");
    };
    SimDevice d;
    EXPECT_EQ(apply("--version", "3.14", d), "");
    EXPECT_EQ(apply("--product-id", "0x1234", d), "");
    EXPECT_EQ(apply("--build-date", "Jan0599", d), "");
    EXPECT_EQ(apply("--config-image-size", "70", d), "");
    EXPECT_EQ(apply("--application", "", d), "");
    EXPECT_EQ(d.core.versionMajor, 3);
    EXPECT_EQ(d.core.versionMinor, 14);
    EXPECT_EQ(d.core.productId, 0x1234);
    EXPECT_EQ(d.core.buildDate->month, "Jan");
    EXPECT_EQ(d.core.configImage.size(), 70u);
    EXPECT_EQ(d.core.personality, SimPersonality::Application);
    EXPECT_EQ(apply("--build-date", "none", d), "");
    EXPECT_FALSE(d.core.buildDate);

    // Each value breaks one form: no minor version, 256 and 65536 just past 8 and 16 bits, a stray
    // letter after digits, and a date that is too short. The same option names succeeded above, so
    // "missing" cannot be what passes here.
    for (auto [name, value] : {std::pair{"--version", "3"},
                               {"--version", "256.0"},
                               {"--product-id", "12x"},
                               {"--config-image-size", "65536"},
                               {"--build-date", "Jan5"}}) {
        EXPECT_NE(apply(name, value, d), "") << name << " " << value;
    }
    for (const auto& o : options) EXPECT_FALSE(o.help.empty()) << o.name;
}

TEST(DeviceSelectionTest, SpecTexts) {
    EXPECT_TRUE(SelectHidBackend("").backend);
    EXPECT_FALSE(SelectHidBackend("").sim);
    const DeviceSelection sim = SelectHidBackend("sim");
    EXPECT_TRUE(sim.backend);
    EXPECT_TRUE(sim.sim);
    EXPECT_TRUE(SelectHidBackend("unix:/tmp/x").backend);
    const DeviceSelection one = SelectHidBackend("hid:/dev/hidraw3");
    ASSERT_TRUE(one.backend);
    EXPECT_EQ(one.backend->SelectedPath(), "/dev/hidraw3");
    // A prefix needs a path after it, and "simulate" shows that "sim" must match as a whole word.
    // A refusal carries an error text in place of a backend.
    for (const char* bad : {"unix:", "hid:", "simulate", "usb"}) {
        const DeviceSelection s = SelectHidBackend(bad);
        EXPECT_FALSE(s.backend) << bad;
        EXPECT_FALSE(s.error.empty()) << bad;
    }
}

}  // namespace
}  // namespace swc
