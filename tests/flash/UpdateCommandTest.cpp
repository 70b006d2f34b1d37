/*
 * Runs the update command against a simulated box, with scripted dialogs and a fake view that
 * records progress and searches. Offer writes a flash file to disk and queues its path as the
 * chooser's next answer, command.Run() picks it up, and RunUpdate moves the runtime on until the
 * command has ended. The tests then compare the messages shown, the requests the box received and
 * the state of the link. Connect comes before the first Run in each test, and looping tests reset
 * dialogs and box because their cases share one fixture.
 */
#include <algorithm>
#include <fstream>

#include "flash/FlashSimFixture.h"
#include "flash/Flashnvm.h"
#include "flash/UpdateCommand.h"

namespace swc::test {
namespace {

class UpdateCommandTest : public FlashSimTest {
protected:
    // Writes bytes to a file the chooser will answer with.
    std::string Offer(const Bytes& file) {
        // The counter keeps files apart within one test. A new fixture starts again at 0 and
        // simply overwrites the earlier file, since the stream truncates on opening.
        const std::string path = testing::TempDir() + "update_command_" + std::to_string(files_++) + ".flsh";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before its path can be read back.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        dialogs.files.push_back(path);
        return path;
    }
    std::string OfferCode(const Bytes& code) {
        const FlashFileFrame frame{.bytes = code};
        return Offer(BuildFlashFile("update", {&frame, 1}));
    }
    bool RunUpdate() {
        command.Run();
        // True says only that the command ended, not that the update worked: failed updates return
        // true as well. False means it was still running when the wait gave up.
        return runtime.AdvanceUntil([this] { return !command.Running(); }, 100);
    }

    FakeUpdateView view;
    // Declared after view, because members are built in declaration order and the command is given
    // a reference to the view.
    UpdateCommand command{flash, link, dialogs, view};

private:
    int files_ = 0;
};

TEST_F(UpdateCommandTest, CancelAndLoadFailuresSendNothing) {
    Connect();
    command.Run();  // chooser cancelled
    EXPECT_EQ(dialogs.fileTitles, std::vector<std::string>{"Choose update file|Update Files (*.flsh)"});
    EXPECT_TRUE(dialogs.shown.empty());

    // Each failure to load says why, and what to do, after the system's own text.
    Bytes wrongMagic = BuildFlashFile("", {});
    wrongMagic[0] = 'X';
    Bytes badCrc = BuildFlashFile("", {});
    // XOR with 1 changes the last byte whatever its value, so the file is sure to differ from the
    // one built.
    badCrc.back() ^= 1;
    const struct {
        const char* name;
        std::string path;
        std::vector<std::string> texts;
    } failures[] = {
        {"wrong magic",
         Offer(wrongMagic),
         {"Unable to load file. It is not an update file for this interface: choose a .flsh file made for "
          "it."}},
        {"bad CRC",
         Offer(badCrc),
         {"ERROR File fails CRC check, Aborting",
          "Unable to load file. The file is damaged: copy it again from where it came from."}},
        {"missing",
         testing::TempDir() + "no_such_update.flsh",
         {"Unable to load file. The file does not exist: check its name and folder."}},
        {"a folder", testing::TempDir(), {"Unable to load file. That is a folder: choose a file in it."}},
    };
    // Building the table called Offer, which already queued two paths. They are dropped so that
    // each case answers the chooser with exactly its own path.
    dialogs.files.clear();
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        dialogs.shown.clear();
        dialogs.files.push_back(f.path);
        command.Run();
        EXPECT_EQ(dialogs.Texts(), f.texts);
        EXPECT_EQ(dialogs.shown.back().kind, MsgKind::Error);
    }

    // Loaded, but no code for MCU 0: refused before the box is touched.
    dialogs.shown.clear();
    const Bytes data = {1, 2};
    const FlashFileFrame frame{.mcu = 3, .bytes = data};
    Offer(BuildFlashFile("", {&frame, 1}));
    command.Run();
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{UpdateCommand::kNoCodeMessage});

    // Gives any delayed request time to go out, so the empty request list below also covers work
    // started late.
    runtime.Advance(1000);
    EXPECT_TRUE(dev.Requests().empty());
    EXPECT_TRUE(view.progress.empty());
    EXPECT_FALSE(command.Running());
    EXPECT_TRUE(link.IsOpen());
}

TEST_F(UpdateCommandTest, SuccessfulUpdateReconnectsToTheNewVersion) {
    Connect();
    OfferCode(ValidApplication(2048, 3, 1));
    ASSERT_TRUE(RunUpdate());
    // 2048 bytes go out in blocks of 1024: one report before the first block, then one after each,
    // at 1024 and 2048.
    EXPECT_EQ(view.progress, (std::vector<FlashReport>{{2048, 0, 0}, {2048, 1024, 0}, {2048, 2048, 0}}));
    EXPECT_FALSE(view.shown);
    EXPECT_FALSE(link.IsOpen());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Updated successfully");
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Information);
    EXPECT_EQ(view.searches, 1);

    // The box comes back as a bootloader with the new, valid application.
    Connect();
    // The 3 and 1 given to ValidApplication come back as the high and low byte of the version.
    EXPECT_EQ(link.GetSoftwareVersion(), 0x0301);
    EXPECT_EQ(link.GetApplicationInfoString(), std::optional<std::string>("RVT339 updated"));
}

TEST_F(UpdateCommandTest, FailedCrcCheckTellsTheUserAndSearchesAgain) {
    Connect();
    Bytes image = ValidApplication(4096);
    // The image is spoiled before OfferCode wraps it, so the file's own CRC still matches and
    // loading succeeds. Only the box's check after programming can find the damage.
    image[100] ^= 0xFF;
    OfferCode(image);
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"The update failed !"});
    EXPECT_EQ(dialogs.shown[0].kind, MsgKind::Error);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(view.searches, 1);
    // The box is left without a valid application, as a real one would be.
    Connect();
    EXPECT_EQ(link.GetApplicationInfoString(), std::nullopt);
}

// The box programmed a valid application and its flag from connect time says valid, but
// its answer to the check is not a well-formed "valid": the update failed, it is asked
// once, and its data flash is kept.
TEST_F(UpdateCommandTest, OnlyAWellFormedValidCheckIsSuccess) {
    link.OnTimeout = [this] { command.LinkLost(); };
    struct Case {
        const char* what;
        Bytes reply;
    };
    const Case cases[] = {
        {"one byte 0 (the flag from connect would say valid)", {0x00}},
        {"one byte 1", {0x01}},
        {"bad first byte", {0x02, 0x01}},
        {"three bytes", {0x00, 0x01, 0x00}},
        {"valid flag behind first byte 1", {0x01, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case reprogrammed this same box, so its state is set again. The 0x3C fill
        // is a marker: erasing the data flash would show as changed bytes.
        dev.Locked([&](SimDevice& d) {
            d.core.appCrcValid = true;
            d.core.dataFlash.fill(0x3C);
            d.flash.checkReplyAfterProgramming = c.reply;
        });
        Connect();
        ASSERT_TRUE(link.CrcFlag());
        dialogs.shown.clear();
        OfferCode(ValidApplication(2048));
        ASSERT_TRUE(RunUpdate());
        // Runs on after the command has ended, so that a repeated check or a late erase would show
        // up in the counts below.
        runtime.Advance(10000);
        EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"The update failed !"});
        EXPECT_EQ(Sent(CrcCheckCmd).size(), 1u);
        EXPECT_EQ(Sent(EraseFlashCmd).size(), 1u);  // the application only
        dev.Locked([](SimDevice& d) {
            EXPECT_TRUE(std::all_of(d.core.dataFlash.begin(), d.core.dataFlash.end(),
                                    [](auto b) { return b == 0x3C; }));
        });
        EXPECT_FALSE(view.shown);
        link.CloseDevice();
    }
}

// Refused with the reason before the box is touched: its application stays.
TEST_F(UpdateCommandTest, RefusesAnUpdateThatCannotSucceed) {
    struct Case {
        const char* what;
        std::uint32_t maxProgram;
        Bytes code;
        std::string message;
    };
    // The first case allows 1024 bytes per step, which is enough, so only the empty code can be
    // the reason for its refusal.
    const Case cases[] = {
        {"empty code", 1024, {}, UpdateCommand::kEmptyCodeMessage},
        {"512-byte box", 512, ValidApplication(2048),
         "The interface takes at most 512 bytes per programming step; the update needs 1024. "
         "Nothing was changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev.Locked([&](SimDevice& d) { d.core.maxProgramLength = c.maxProgram; });
        Connect();
        dialogs.shown.clear();
        OfferCode(c.code);
        command.Run();
        runtime.Advance(1000);
        EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(dialogs.shown.back().kind, MsgKind::Error);
        EXPECT_TRUE(dev.Requests().empty());
        EXPECT_TRUE(view.progress.empty());
        EXPECT_FALSE(command.Running());
        EXPECT_TRUE(link.IsOpen());
        dev.Locked([](SimDevice& d) { EXPECT_TRUE(d.core.appCrcValid); });
        // A refusal leaves the link open, so it is closed here before the next case connects.
        link.CloseDevice();
    }
}

TEST_F(UpdateCommandTest, LostLinkEndsBothSequencesWithTheFailure) {
    link.OnTimeout = [this] { command.LinkLost(); };
    link.OnDeviceLost = [this] { command.LinkLost(); };
    Connect();

    // An update whose box stops answering: told, progress hidden; reconnecting is the
    // supervisor's business.
    OfferCode(ValidApplication(8192));
    dev.Locked([](SimDevice& d) {
        // Faults are used up one per reply. The five zero delays let enable, block size, erase and
        // two blocks through, so the dropped reply is that of the third of eight blocks (8192 /
        // 1024).
        for (int i = 0; i < 5; ++i) d.FaultNextReply(SimFault::Delay, 0);  // enable .. two blocks
        d.FaultNextReply(SimFault::Drop);
    });
    ASSERT_TRUE(RunUpdate());
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"The update failed !"});
    EXPECT_FALSE(view.shown);
    EXPECT_EQ(view.searches, 0);
    EXPECT_FALSE(flash.Running());

    // A configuration write whose box is unplugged: the writer hears of the failure.
    link.CloseDevice();
    Connect();
    // Shares the flash object with the command, whose LinkLost stays wired to the link although no
    // update is running now.
    TFlashNvm nvm{flash, log};
    std::vector<std::int32_t> statuses;
    nvm.WriteHandler = [&](std::int32_t s) { statuses.push_back(s); };
    std::array<std::uint8_t, 4096> dump{};
    dump.fill(0xFF);
    const Bytes payload(20, 0x42);
    dev.Locked([](SimDevice& d) { d.flash.unplugAfterDataBlocks = 1; });
    // Started means only that the write has begun; how it ends arrives later through WriteHandler.
    ASSERT_EQ(nvm.WriteRecord(dump.data(), payload.data(), 4096, 20), RecordWrite::Started);
    ASSERT_TRUE(runtime.AdvanceUntil([&] { return !statuses.empty(); }, 100));
    EXPECT_EQ(statuses, std::vector<std::int32_t>{1});
}

}  // namespace
}  // namespace swc::test
