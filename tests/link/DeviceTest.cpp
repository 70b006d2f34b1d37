// Finding, opening, losing and closing the device, and the I/O worker's failure paths.
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>

#include "tests/link/FakeTransport.h"
#include "tests/link/LinkFixture.h"

namespace swc::test {
namespace {

using namespace std::chrono_literals;

class DeviceTest : public LinkFixture {};

// A failed open must leave no I/O thread behind, so none may have been started.
TEST_P(DeviceTest, NoDevice) {
    dev->Unplug();
    EXPECT_FALSE(hid->OpenDevice(kVendorId, kProductId));
    EXPECT_EQ(log.Count("HID: OpenDevice() FAILED(1)"), 1);
    EXPECT_EQ(log.Count("I/O thread starting"), 0);
    EXPECT_FALSE(hid->IsOpen());
}

// The sim, listed behind a device that refuses to open and one with another product id.
class CrowdedBackend : public SimBackend {
public:
    using SimBackend::SimBackend;
    // Paths in the order they were tried, including the one that refuses.
    std::vector<std::string> opened;

protected:
    // Ignores the wanted product id for its second entry, so the link itself has to compare the
    // ids of what it is given.
    std::vector<HidDeviceInfo> Enumerate(std::uint16_t vid, std::uint16_t pid) override {
        std::vector<HidDeviceInfo> all{{"/busy", vid, pid}, {"/other-product", vid, 0x1234}};
        for (auto& d : SimBackend::Enumerate(vid, pid)) all.push_back(d);
        return all;
    }
    std::unique_ptr<HidTransport> OpenPath(const HidDeviceInfo& device, int& error) override {
        opened.push_back(device.path);
        if (device.path == "/busy") {
            // The number reaches the log as "GLE 13", which the test looks for.
            error = 13;
            return nullptr;
        }
        return SimBackend::OpenPath(device, error);
    }
};

// The refused device costs one log line and the search goes on. The device with the other product
// id is passed over without an attempt to open it, so it is missing from the opened list.
TEST_P(DeviceTest, DevicesThatCannotBeOpenedAreSkipped) {
    auto backend = std::make_unique<CrowdedBackend>(dev, GetParam());
    // Ownership moves to the link on the next line, so this pointer is good only while that link
    // exists.
    CrowdedBackend* crowded = backend.get();
    hid = std::make_unique<THID>(rt, std::move(backend));
    // The new link has none of the callbacks the fixture put on the old one, and the ready count
    // needs this one.
    hid->OnLinkReady = [this] { ++ready; };
    Connect();
    EXPECT_EQ(log.Count("CreateFile failed with GLE 13"), 1);
    EXPECT_EQ(log.Count("HID: OpenDevice() succeded"), 1);
    EXPECT_EQ(crowded->opened, (std::vector<std::string>{"/busy", "sim"}));
}

// The loss reaches the owner once, through the runtime, and by then the link already counts as
// closed. The same link object can be opened again after the device returns.
TEST_P(DeviceTest, UnplugIsReportedOnceAndTheLinkReopens) {
    Connect();
    dev->Unplug();
    ASSERT_TRUE(rt.RunUntil([&] { return lost == 1; }));
    ASSERT_TRUE(WaitForLog("I/O thread exiting IdleHandler, T=1"));
    EXPECT_TRUE(log.Contains("Read signalled but OR signalled false 1167"));
    EXPECT_FALSE(hid->IsOpen());
    // Both I/O threads have left (the line above is the last one's): nothing more can come.
    rt.Advance(3000);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(timeouts, 0);

    hid->CloseDevice();  // the owner's reaction; nothing left to do
    EXPECT_FALSE(hid->OpenDevice(kVendorId, kProductId));
    dev->Replug();
    Connect();
    EXPECT_EQ(ready, 2);
    // The failed open in between must not have started a thread.
    EXPECT_EQ(log.Count("I/O thread starting"), 2);
}

// Closing twice, or with nothing open, has no effect, and one link can be opened again after a
// close.
TEST_P(DeviceTest, CloseThenReopen) {
    hid->CloseDevice();  // nothing open: nothing happens
    EXPECT_TRUE(log.Lines().empty());
    Connect();
    hid->CloseDevice();
    EXPECT_FALSE(hid->IsOpen());
    // The exit line is already there when CloseDevice returns, because closing waits for the I/O
    // threads to stop.
    EXPECT_EQ(log.Count("I/O thread exiting IdleHandler, T=1"), 1);
    hid->CloseDevice();
    EXPECT_EQ(hid->GetHIDState(), Idle);  // survives closing
    Connect();
    EXPECT_EQ(log.Count("I/O thread starting"), 2);
    EXPECT_EQ(ready, 2);
}

// --- The socket transport ---

std::string TempSocketPath(const char* name) {
    // The process id keeps test runs going on at the same time from sharing a path.
    return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid())))
        .string();
}

// With nothing listening at the path, the open must fail as if no device were present, without an
// additional line for a device that could not be opened.
TEST(SocketTransportTest, RefusedConnectionIsNoDevice) {
    DebugLogCapture log;
    ManualRuntime rt;
    THID hid(rt, MakeUnixSocketBackend(TempSocketPath("swc-nobody")));
    EXPECT_FALSE(hid.OpenDevice(kVendorId, kProductId));
    EXPECT_EQ(log.Count("HID: OpenDevice() FAILED(1)"), 1);
    EXPECT_EQ(log.Count("CreateFile failed with GLE 111"), 0);
}

TEST(SocketTransportTest, PartialReportThenCloseIsUnplugged) {
    // A socket file left at this path would make bind fail, so it is removed first.
    const std::string path = TempSocketPath("swc-partial");
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds. The address was zeroed, so the path stays
    // terminated even if it is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening before the link opens lets its connect complete from the queue, so this one thread
    // can open first and accept afterwards.
    ASSERT_EQ(::listen(listener, 1), 0);

    DebugLogCapture log;
    ManualRuntime rt;
    int lost = 0;
    THID hid(rt, MakeUnixSocketBackend(path));
    hid.OnDeviceLost = [&] { ++lost; };
    ASSERT_TRUE(hid.OpenDevice(kVendorId, kProductId));
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    const std::uint8_t part[30] = {0, 0xAA, 0x0D, 0xF2};
    ASSERT_EQ(::send(peer, part, sizeof part, 0), 30);
    // The reader has taken the partial report before the peer goes.
    EXPECT_TRUE(Eventually([&] {
        // Counts the sent bytes the other side has not read yet. It starts at -1 so that only a
        // real zero from the call ends the wait.
        int unread = -1;
        return ::ioctl(peer, TIOCOUTQ, &unread) == 0 && unread == 0;
    }));
    ::close(peer);

    ASSERT_TRUE(rt.RunUntil([&] { return lost == 1; }));
    EXPECT_TRUE(log.Contains("Read signalled but OR signalled false 1167"));
    // The incomplete report must be discarded and not handed to the packet decoder.
    EXPECT_FALSE(log.Contains("Invalid packet header received"));
    EXPECT_FALSE(hid.IsOpen());
    ::close(listener);
    ::unlink(path.c_str());
}

// --- Failing and stuck transports ---

TEST(WorkerFailureTest, RepeatedReadFailuresEndInDeviceLostWithoutSpinning) {
    DebugLogCapture log;
    ManualRuntime rt;
    auto transport = std::make_shared<FakeTransport>();
    transport->read = [] { return HidReadResult{HidReadResult::Failed, 0, 5}; };
    int lost = 0;
    THID hid(rt, std::make_unique<FakeBackend>(transport));
    hid.OnDeviceLost = [&] { ++lost; };
    // Taken before the open, since the worker may start reading at once.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(hid.OpenDevice(kVendorId, kProductId));
    ASSERT_TRUE(rt.RunUntil([&] { return lost == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 350ms);  // paused between attempts
    // The fifth failure in a row ends the attempts and reports the device lost.
    EXPECT_EQ(transport->reads, 5);
    EXPECT_EQ(log.Count("Read signalled but OR signalled false 5"), 5);
    EXPECT_EQ(log.Count("HID PANIC: ReadFile failed with error 0/5"), 1);
    EXPECT_FALSE(hid.IsOpen());
}

// A write error is only logged and the write is not repeated. The owner hears of it when the
// countdown for the missing reply runs out.
TEST(WorkerFailureTest, RefusedWriteEndsInTimeout) {
    DebugLogCapture log;
    ManualRuntime rt;
    auto transport = std::make_shared<FakeTransport>();
    transport->writeError = 22;
    int timeouts = 0;
    THID hid(rt, std::make_unique<FakeBackend>(transport));
    hid.OnTimeout = [&] { ++timeouts; };
    ASSERT_TRUE(hid.OpenDevice(kVendorId, kProductId));
    hid.StartLink();
    // The runtime's clock moves only by Advance, so the timeout cannot come before the write has
    // failed.
    ASSERT_TRUE(Eventually([&] { return log.Contains("Write may have failed with error 22"); }));
    rt.Advance(2000);
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(transport->writes, 1);
}

TEST(WorkerFailureTest, CloseDoesNotWaitForAStuckDeviceCall) {
    DebugLogCapture log;
    ManualRuntime rt;
    auto transport = std::make_shared<FakeTransport>();
    // Both flags are shared with the worker thread, so they are atomic. They live outside the
    // inner block because the stuck read still uses them after the link is gone.
    std::atomic<bool> release{false};
    std::atomic<bool> inside{false};
    transport->read = [&] {
        inside = true;
        // The 60 second cap lets the read end even if the test fails before setting release.
        Eventually([&] { return release.load(); }, 60s);  // a device call that ignores Wake
        inside = false;
        return HidReadResult{HidReadResult::Timeout};
    };
    {
        THID hid(rt, std::make_unique<FakeBackend>(transport));
        ASSERT_TRUE(hid.OpenDevice(kVendorId, kProductId));
        ASSERT_TRUE(Eventually([&] { return transport->reads == 1; }));
        const auto start = std::chrono::steady_clock::now();
        hid.CloseDevice();
        // It gave the threads their second to stop, then left the call stuck behind it.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
        // The read is still blocked, so CloseDevice returned without it.
        EXPECT_TRUE(inside);
        EXPECT_FALSE(hid.IsOpen());
    }
    // The abandoned worker finishes on its own once the call returns, touching nothing freed.
    release = true;
    EXPECT_TRUE(Eventually([&] { return log.Contains("I/O thread exiting IdleHandler, T=1"); }));
    // Only the test's own reference may remain. Until then the worker's share keeps the transport
    // alive, and waiting here also keeps the captured flags valid until it has let go.
    EXPECT_TRUE(Eventually([&] { return transport.use_count() == 1; }));
}

LINK_TESTS_ON_EVERY_TRANSPORT_MODEL(DeviceTest);

}  // namespace
}  // namespace swc::test
