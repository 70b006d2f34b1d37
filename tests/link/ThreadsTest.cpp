// The reader and writer threads: stopping them mid-call, losing the device mid-write,
// short reports, how soon a queued frame leaves, and access errors at open.
#include <cerrno>
#include <cstdlib>
#include <numeric>

#include "link/Frame.h"
#include "tests/link/FakeTransport.h"
#include "tests/link/LinkFixture.h"

namespace swc::test {
namespace {

using namespace std::chrono_literals;

// Lets a stuck fake read go when the test body ends, however it ends.
template <typename T>
struct LetGo {
    std::atomic<T>& value;
    T to;
    ~LetGo() { value = to; }
};

Bytes BigPayload() {
    Bytes payload(1027);
    std::iota(payload.begin(), payload.end(), std::uint8_t{1});
    return payload;
}

// --- On a scripted transport, wakeable or not ---

class FakeThreadsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        transport->wakeable = GetParam();
        transport->readWaitMs = GetParam() ? 1000 : kUnwakeableReadWaitMs;
        hid = std::make_unique<THID>(rt, std::make_unique<FakeBackend>(transport));
        hid->OnDeviceLost = [this] { ++lost; };
        hid->OnDataReceived = [this] { ++data; };
    }

    DebugLogCapture log;
    ManualRuntime rt;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::unique_ptr<THID> hid;
    int lost = 0;
    int data = 0;
};

TEST_P(FakeThreadsTest, StopWhileAReadAndAWriteAreInProgress) {
    transport->write = [](int&) {
        std::this_thread::sleep_for(20ms);
        return static_cast<int>(kHidReportSize);
    };
    ASSERT_TRUE(hid->OpenDevice(kVendorId, kProductId));
    const Bytes payload = BigPayload();
    hid->SendCmd(0x30, 1027, payload.data(), false);
    ASSERT_TRUE(Eventually([&] { return transport->busy == 2; })) << "not both inside a call";

    hid->CloseDevice();
    // Neither thread was abandoned: both are out of their calls and the last one out
    // closed the device before CloseDevice returned.
    EXPECT_EQ(transport->busy, 0);
    EXPECT_TRUE(transport->closed);
    EXPECT_FALSE(transport->closedWhileBusy);
    EXPECT_LT(transport->writes, 17);  // the frame was cut short by the stop
    EXPECT_EQ(log.Count("I/O thread exiting IdleHandler, T=1"), 1);
    for (const auto id : transport->WriterThreads()) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(lost, 0);
}

TEST_P(FakeThreadsTest, UnplugDuringAWriteIsReportedOnce) {
    std::atomic<bool> unplugged{false};
    transport->write = [&](int& error) {
        Eventually([&] { return unplugged.load(); });
        error = kErrorDeviceNotConnected;
        return -1;
    };
    transport->read = [&] {
        if (unplugged) return HidReadResult{HidReadResult::Failed, 0, kErrorDeviceNotConnected};
        std::this_thread::sleep_for(1ms);
        return HidReadResult{HidReadResult::Timeout};
    };
    ASSERT_TRUE(hid->OpenDevice(kVendorId, kProductId));
    const Bytes payload = BigPayload();
    hid->SendCmd(0x30, 1027, payload.data(), false);
    ASSERT_TRUE(Eventually([&] { return transport->writes == 1; }));
    unplugged = true;

    ASSERT_TRUE(rt.RunUntil([&] { return lost == 1; }));
    ASSERT_TRUE(Eventually([&] { return transport->closed.load(); }));
    rt.RunPosted();
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(transport->closedWhileBusy);
    EXPECT_FALSE(hid->IsOpen());
    EXPECT_TRUE(log.Contains("Write may have failed with error 1167"));
    EXPECT_EQ(transport->writes, 1);
}

TEST_P(FakeThreadsTest, ShortReportsArePaddedAndJudgedByTheFrameChecks) {
    // Diagnostics reply AA 0D F2 00 02 11 22 and its checksum.
    const Bytes whole = {0x00, 0xAA, 0x0D, 0xF2, 0x00, 0x02, 0x11, 0x22, 0x0D + 0x02 + 0x11 + 0x22};
    struct Case {
        std::size_t bytes;
        int delivered;
        const char* line;
    };
    const Case cases[] = {
        {whole.size(), 1, "HIDDecodePkt: Got cmd = 13, length = 2 [11 22 ]"},
        {whole.size() - 1, 0, "Invalid checksum received"},  // the checksum reads as padding
        {3, 0, "Invalid packet header received"},
    };
    ASSERT_TRUE(hid->OpenDevice(kVendorId, kProductId));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        log.Clear();
        const int before = data;
        transport->Queue(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.bytes)));
        ASSERT_TRUE(Eventually([&] { return log.Contains(c.line); }));
        rt.RunPosted();
        EXPECT_EQ(data - before, c.delivered);
        EXPECT_EQ(log.Count("Short input report of " + std::to_string(c.bytes) + " bytes padded to 65"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, FakeThreadsTest, ::testing::Values(true, false), [](const auto& info) {
    return std::string(info.param ? "wakeable" : "unwakeable");
});

// --- On the virtual interface, both transport models ---

class SimThreadsTest : public LinkFixture {};

TEST_P(SimThreadsTest, StopWhileAFrameIsGoingOut) {
    Connect();
    const Bytes payload = BigPayload();
    hid->SendCmd(0x30, 1027, payload.data(), false);
    hid->CloseDevice();
    // Logged by the last thread out, so neither was left behind when CloseDevice returned.
    EXPECT_EQ(log.Count("I/O thread exiting IdleHandler, T=1"), 1);
    EXPECT_FALSE(hid->IsOpen());
    Connect();  // and the box can be opened again at once
}

TEST_P(SimThreadsTest, UnplugDuringAWrite) {
    Connect();
    const Bytes payload = BigPayload();
    hid->SendCmd(0x30, 1027, payload.data(), false);
    // Once the frame's first report is in (the hidapi model takes 17 ms for all of them).
    ASSERT_TRUE(Eventually([&] { return !dev->OutputReports().empty(); }));
    dev->Unplug();
    ASSERT_TRUE(rt.RunUntil([&] { return lost == 1; }));
    // The last thread out logs this; nothing can be posted after it.
    ASSERT_TRUE(WaitForLog("I/O thread exiting IdleHandler, T=1"));
    rt.RunPosted();
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(hid->IsOpen());
}

TEST_P(SimThreadsTest, QueuedFramesLeaveAtOnceAndAnIdleLinkSleeps) {
    AnswerEveryCommand();
    Connect();
    for (int i = 1; i <= 20; ++i) {
        ASSERT_TRUE(hid->ReadDiagnostics(nullptr, 0));
        WaitForData(i);
    }
}

// Frames leave while the reader is stuck in one read that nothing wakes: writing never
// waits for a read to end.
TEST_P(FakeThreadsTest, FramesLeaveWhileAReadIsStuck) {
    std::atomic<bool> release{false};
    const LetGo<bool> letGo{release, true};
    transport->read = [&] {
        Eventually([&] { return release.load(); }, 60s);
        return HidReadResult{HidReadResult::Timeout};
    };
    ASSERT_TRUE(hid->OpenDevice(kVendorId, kProductId));
    ASSERT_TRUE(Eventually([&] { return transport->reads == 1; }));
    for (int i = 1; i <= 3; ++i) {
        hid->SendCmd(ReadDiagnosticsCmd, 0, nullptr, false);
        EXPECT_TRUE(Eventually([&] { return transport->writes == i; }, 30s));
    }
    EXPECT_EQ(transport->reads, 1);
    // Let go and stop here: the reader reads again at once, and must not outlive the test.
    release = true;
    hid->CloseDevice();
    EXPECT_TRUE(transport->closed);
}

// An idle link wakes only when a read ends: the writer sleeps and the reader does not spin.
TEST_P(FakeThreadsTest, AnIdleLinkWakesOncePerRead) {
    std::atomic<int> allowed{0};
    const LetGo<int> letGo{allowed, 1 << 30};
    transport->read = [&] {
        const int mine = transport->reads;
        Eventually([&] { return allowed >= mine; }, 60s);
        return HidReadResult{HidReadResult::Timeout};
    };
    ASSERT_TRUE(hid->OpenDevice(kVendorId, kProductId));
    for (int n = 1; n <= 5; ++n) {
        allowed = n;  // read n times out; the reader is back in read n + 1
        ASSERT_TRUE(Eventually([&] { return transport->reads == n + 1; }));
        EXPECT_EQ(hid->WorkerWakeups(), static_cast<std::uint64_t>(n));
    }
    // Let go and stop here: the reader reads again at once, and must not outlive the test.
    allowed = 1 << 30;
    hid->CloseDevice();
    EXPECT_TRUE(transport->closed);
}

LINK_TESTS_ON_EVERY_TRANSPORT_MODEL(SimThreadsTest);

// --- Access errors at open ---

TEST(OpenFailureTest, FoundButNotOpenableIsToldOncePerReason) {
    DebugLogCapture log;
    ManualRuntime rt;
    auto transport = std::make_shared<FakeTransport>();
    auto backend = std::make_unique<FakeBackend>(transport);
    FakeBackend& fake = *backend;
    THID hid(rt, std::move(backend));
    struct Step {
        int error;  // -1: no device at all
        OpenFailure failure;
        bool told;
    };
    const Step steps[] = {
        {EACCES, OpenFailure::NotPermitted, true}, {EACCES, OpenFailure::NotPermitted, false},
        {EPERM, OpenFailure::NotPermitted, false}, {EBUSY, OpenFailure::Busy, true},
        {EBUSY, OpenFailure::Busy, false},         {-1, OpenFailure::NotFound, false},
        {EBUSY, OpenFailure::Busy, false},         {EIO, OpenFailure::Other, false},
        {EACCES, OpenFailure::NotPermitted, true}, {0, OpenFailure::None, false},
        {EACCES, OpenFailure::NotPermitted, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.error);
        fake.present = s.error != -1;
        fake.openError = std::max(s.error, 0);
        EXPECT_EQ(hid.OpenDevice(kVendorId, kProductId), s.error == 0);
        EXPECT_EQ(hid.LastOpenFailure(), s.failure);
        const auto notice = hid.TakeOpenFailureNotice();
        EXPECT_EQ(notice.has_value(), s.told);
        if (notice) {
            EXPECT_EQ(*notice, OpenFailureText(s.failure));
        }
        EXPECT_FALSE(hid.TakeOpenFailureNotice());  // said once
        hid.CloseDevice();
    }
    EXPECT_NE(OpenFailureText(OpenFailure::NotPermitted).find("udevadm control --reload"), std::string::npos);
    EXPECT_NE(OpenFailureText(OpenFailure::Busy).find("another program"), std::string::npos);
}

// --- An abandoned thread at the end of the program ---

// The child abandons a thread stuck in a read, ends the program, and lets the read return
// while the exit handlers run: the thread must not reach the log any more (exit code 3).
void AbandonThenExit() {
    static std::atomic<bool> release{false};
    static std::atomic<bool> late{false};
    // Registered before the link's own handler, so it runs after it.
    static auto transport = std::make_shared<FakeTransport>();
    std::atexit([] {
        release = true;
        // The thread closes the device right after its last log line would have gone.
        if (!Eventually([] { return transport->closed.load(); }, 10s)) std::_Exit(4);
        if (late) std::_Exit(3);
    });
    SetDebugLogSink([](std::string_view line) {
        if (line.starts_with("I/O thread exiting")) late = true;
    });
    static ManualRuntime rt;
    transport->read = [] {
        Eventually([] { return release.load(); }, 10s);
        return HidReadResult{HidReadResult::Timeout};
    };
    static THID hid(rt, std::make_unique<FakeBackend>(transport));
    if (!hid.OpenDevice(kVendorId, kProductId)) std::_Exit(2);
    Eventually([&] { return transport->reads == 1; });
    hid.CloseDevice();  // waits its second, then abandons the reader
    std::fputs("closed\n", stderr);
    std::exit(0);
}

TEST(AbandonedThreadTest, NeverLogsOnceTheProgramEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AbandonThenExit(), ::testing::ExitedWithCode(0), "closed");
}

}  // namespace
}  // namespace swc::test
