// End to end: the "Update" command against a swc-emulator process over a Unix socket.
#include <filesystem>

#include "flash/FlashSimFixture.h"
#include "link/HidTransport.h"
#include "link/LinkFixture.h"
#include "support/EmulatorProcess.h"

namespace swc::test {
namespace {

// The box answers the check after programming with one byte. Its flag from connect time
// says valid, but only a well-formed answer counts: the update fails, and the box is
// asked once.
TEST(UpdateEmulatorTest, OneByteCheckReplyFailsTheUpdate) {
    const std::string socket =
        (std::filesystem::temp_directory_path() / ("swc-emu-update-" + std::to_string(::getpid()))).string();
    EmulatorProcess emulator(SWC_EMULATOR_PATH,
                             {"--listen", socket, "--crc-reply-after-update", "00", "--usb-timing"});
    ASSERT_TRUE(emulator.Running());

    ManualRuntime rt;
    THID link(rt, MakeUnixSocketBackend(socket));
    MemoryAppLog log;
    ScriptedDialogs dialogs;
    TFlash flash(link, rt, log);
    FakeUpdateView view;
    UpdateCommand command(flash, link, dialogs, view);
    int ready = 0, replies = 0;
    link.OnLinkReady = [&] { ++ready; };
    link.OnDataReceived = [&] {
        const ReceivedData reply = link.GetReceivedData();
        if (reply.dataType != DataType::Reply) return;
        ++replies;
        flash.ReplyIn(reply);
    };
    link.OnTimeout = [&] { command.LinkLost(); };

    ASSERT_TRUE(Eventually([&] { return link.OpenDevice(kVendorId, kProductId); }, std::chrono::seconds(10)));
    link.StartLink();
    ASSERT_TRUE(rt.RunUntil([&] { return ready == 1; }));
    ASSERT_TRUE(link.CrcFlag());

    const std::string file = WriteCodeFile("update_emulator.flsh", ValidApplication(4096));
    dialogs.files.push_back(file);
    command.Run();
    ASSERT_TRUE(command.Running());
    ASSERT_TRUE(rt.RunUntil([&] { return !command.Running(); }, std::chrono::seconds(20)));
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"The update failed !"});
    // EnableFlash, SetBlockSize, EraseFlash, five blocks and one check: the short answer
    // is a failed check, not a cue to ask again, and the flag from connect does not count.
    EXPECT_EQ(replies, 9);
    EXPECT_TRUE(log.Contains("CRC FAIL!"));
    EXPECT_FALSE(link.CrcFlag());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(view.searches, 1);
    EXPECT_FALSE(flash.Running());
    std::filesystem::remove(file);

    link.CloseDevice();
    const int status = emulator.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace swc::test
