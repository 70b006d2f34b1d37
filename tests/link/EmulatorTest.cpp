// End to end: the link against a swc-emulator process over a Unix socket.
#include <filesystem>

#include "support/EmulatorProcess.h"
#include "tests/link/LinkFixture.h"

namespace swc::test {
namespace {

// Starts an emulator as a separate process and drives a THID against it through connect, one
// command, an unplug and a second connect. The callbacks only count, so each step waits in
// rt.RunUntil for a counter to change before checking what arrived.
TEST(EmulatorTest, LinkTalksToTheEmulatorOverASocket) {
    // The process id in the name keeps test runs going on at the same time off each other's
    // socket.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("swc-emu-" + std::to_string(::getpid()))).string();
    Emulator emulator({"--listen", path, "--application", "--single-resource", "--config-image-size", "120",
                       "--version", "2.7", "--usb-timing"});
    ASSERT_TRUE(emulator.Running());

    DebugLogCapture log;
    ManualRuntime rt;
    int ready = 0, data = 0, lost = 0;
    THID hid(rt, MakeUnixSocketBackend(path));
    hid.OnLinkReady = [&] { ++ready; };
    hid.OnDataReceived = [&] { ++data; };
    hid.OnDeviceLost = [&] { ++lost; };
    // An open fails until the emulator is listening, so it is retried for up to ten seconds.
    auto openWhenListening = [&] {
        return Eventually([&] { return hid.OpenDevice(kVendorId, kProductId); }, std::chrono::seconds(10));
    };
    ASSERT_TRUE(openWhenListening());
    hid.StartLink();
    ASSERT_TRUE(rt.RunUntil([&] { return ready == 1; }));
    EXPECT_EQ(hid.GetUSBCommString(), "ZQ AppConfig");
    // Version 2.7 packs as major in the high byte and minor in the low one.
    EXPECT_EQ(hid.GetSoftwareVersion(), 0x0207);
    const ReceivedData image = hid.GetReceivedData();
    ASSERT_EQ(image.dataType, DataType::ConfigImage);
    ASSERT_EQ(image.length, 120);
    EXPECT_EQ(image.data[119], 119);

    ASSERT_TRUE(hid.ReadApplicationId(0));
    ASSERT_TRUE(rt.RunUntil([&] { return data == 1; }));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hid.GetReceivedData().data), 6), "RVT339");

    // Unplugged and back: one loss, then a fresh connection.
    emulator.Signal(SIGUSR1);
    ASSERT_TRUE(rt.RunUntil([&] { return lost == 1; }));
    hid.CloseDevice();
    // Without this wait the open below could still find the old socket and succeed.
    ASSERT_TRUE(Eventually([&] { return !std::filesystem::exists(path); }));  // nobody to connect to
    EXPECT_FALSE(hid.OpenDevice(kVendorId, kProductId));
    emulator.Signal(SIGUSR2);
    ASSERT_TRUE(openWhenListening());
    hid.StartLink();
    ASSERT_TRUE(rt.RunUntil([&] { return ready == 2; }));
    // Neither the explicit close nor the reopening counted as a loss.
    EXPECT_EQ(lost, 1);

    hid.CloseDevice();
    const int status = emulator.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace swc::test
