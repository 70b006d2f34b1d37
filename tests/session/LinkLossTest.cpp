// What the tool shows after the box goes away or stops answering: on every page the same
// end and a new search; "Update" armed only by an identification; an update whose link is
// lost says so and searches again.
#include <fstream>

#include "flash/FlashFile.h"
#include "session/SessionFixture.h"
#include "sim/SimFlash.h"
#include "support/SimFiles.h"

namespace swc::test {
namespace {

const std::string kNoInterface = "No interface detected";
const std::string kUpdateFailed = "The update failed !";
const std::string kLost = "Lost communication with interface!";
const std::string kDebugPages = "0x37";  // every page but SWC, and debug mode

// An update file whose application is `size` bytes (not a whole number of blocks).
std::string UpdateFile(std::size_t size) {
    return WriteUpdateFile(testing::TempDir() + "session_update_" + std::to_string(size) + ".flsh",
                           {1, 2, SimAppInfoBlock("RVT339 SWC interface", "Sep2118")},
                           PatternCode(size - kSimAppHeaderSize - 4, 3), "session");
}

class LinkLossTest : public SessionFixture {
protected:
    // Connected, identified and the SWC read finished.
    void ConnectAndRead(const std::vector<std::string>& args = {}) {
        Make(args);
        Connect();
        ASSERT_TRUE(DriveUntil(
            [&] { return session->Swc()->ReadState() == TSwc::Done && window.SheetVisible(Sheet::Swc); }));
        ASSERT_TRUE(window.updateEnabled);
    }

    // Nothing of the box that went is left on the window, and a new search runs.
    void ExpectForgottenAndSearching(int losses = 0) {
        EXPECT_FALSE(session->Link().IsOpen());
        EXPECT_EQ(window.interfaceVersion, "");
        EXPECT_EQ(window.identity.ucs, "");
        EXPECT_EQ(window.identity.pid, "");
        EXPECT_EQ(window.identity.ais, "");
        EXPECT_EQ(window.identity.sv, "");
        for (Sheet sheet : kWorkSheets) EXPECT_FALSE(window.SheetVisible(sheet)) << static_cast<int>(sheet);
        EXPECT_EQ(window.current, Sheet::About);
        EXPECT_FALSE(window.updateEnabled);
        EXPECT_TRUE(window.searchPicture);
        EXPECT_TRUE(session->Searching());
        EXPECT_EQ(session->connectAttempts(), 0);
        EXPECT_EQ(session->lostCount(), losses);
        EXPECT_EQ(session->InterfaceMode(), InterfaceModes::NotIdentified);
        EXPECT_FALSE(session->Terminated());
    }

    // The box is back: found and read again without a restart.
    void ExpectFoundAgain(int detections) {
        runtime.Advance(1000);
        ASSERT_TRUE(DriveUntil(
            [&] { return session->Swc()->ReadState() == TSwc::Done && window.SheetVisible(Sheet::Swc); }));
        EXPECT_EQ(LogCount("Interface detected, checking..."), detections);
        EXPECT_TRUE(window.updateEnabled);
        EXPECT_EQ(window.interfaceVersion, "V1.2 - Sep 2018");
        EXPECT_EQ(window.identity.ucs, "ZQ USB Bootloader");
        EXPECT_FALSE(session->Searching());
    }

    void ClickUpdate(const std::string& file) {
        dialogs.files.push_back(file);
        session->UpdateInterfaceSoftwareBtnClick();
    }
};

TEST_F(LinkLossTest, UnplugOnEveryPageEndsTheSameWay) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Sheet page;
        bool abortRetryFirst;
    };
    const Case cases[] = {
        {"About", {}, Sheet::About, false},
        {"SWC", {}, Sheet::Swc, true},
        {"SWC in debug mode", {kUnlockCode, "0", kDebugPages}, Sheet::Swc, true},
        {"Diags", {kUnlockCode, "0", kDebugPages}, Sheet::Diags, false},
        {"J1850", {kUnlockCode, "0", kDebugPages}, Sheet::J1850, false},
        {"Misc Diags", {kUnlockCode, "0", kDebugPages}, Sheet::MiscDiags, false},
        {"Int. Stored Data", {kUnlockCode, "0", kDebugPages}, Sheet::StoredData, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_shared<SimDevice>();
        dialogs.shown.clear();
        ConnectAndRead(c.args);
        window.SetCurrentSheet(c.page);
        dialogs.answers = {MsgResult::Retry};
        sim->Unplug();
        ASSERT_TRUE(runtime.RunUntil([&] { return !session->Link().IsOpen() && session->Searching(); }));
        if (c.abortRetryFirst) {
            ASSERT_EQ(dialogs.Texts(), std::vector<std::string>{kNoInterface});
            EXPECT_EQ(dialogs.shown[0].buttons, MsgButtons::AbortRetry);
            EXPECT_EQ(swcView.ShownRows(), std::vector<std::string>{}) << "the SWC page is cleared";
        } else {
            EXPECT_TRUE(dialogs.shown.empty());
        }
        ExpectForgottenAndSearching();
        sim->Replug();
        ExpectFoundAgain(2);
        // The pages the debug options show come back with the box.
        if (!c.args.empty()) {
            for (Sheet sheet : kWorkSheets)
                EXPECT_TRUE(window.SheetVisible(sheet)) << static_cast<int>(sheet);
        }
    }
}

// A box that stops answering is forgotten as one that was unplugged: its versions and
// pages do not stay on the window while the search looks for the next one.
TEST_F(LinkLossTest, SilentBoxIsForgottenBeforeTheSearch) {
    ConnectAndRead({kUnlockCode, "0", kDebugPages});
    window.SetCurrentSheet(Sheet::Diags);
    LoseAReply();
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{kLost});
    ExpectForgottenAndSearching(1);
    ExpectFoundAgain(2);
    for (Sheet sheet : kWorkSheets) EXPECT_TRUE(window.SheetVisible(sheet)) << static_cast<int>(sheet);
}

TEST_F(LinkLossTest, AbortAfterAnUnplugOnSwcEndsTheProgram) {
    ConnectAndRead();
    ASSERT_EQ(window.current, Sheet::Swc);
    dialogs.answers = {MsgResult::Abort};
    sim->Unplug();
    ASSERT_TRUE(runtime.RunUntil([&] { return session->Terminated(); }));
    EXPECT_EQ(window.ended, 1);
    EXPECT_FALSE(session->Searching());
}

TEST_F(LinkLossTest, UnplugsAreNotLossesThatEndTheProgram) {
    ConnectAndRead();
    window.SetCurrentSheet(Sheet::About);
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        sim->Unplug();
        ASSERT_TRUE(runtime.RunUntil([&] { return !session->Link().IsOpen() && session->Searching(); }));
        ExpectForgottenAndSearching();
        sim->Replug();
        ExpectFoundAgain(i + 1);
        window.SetCurrentSheet(Sheet::About);
    }
    EXPECT_TRUE(dialogs.shown.empty());
}

// "Update" is armed by the identification of a configurable box only, and a click on a
// disarmed button sends nothing now or later.
TEST_F(LinkLossTest, UpdateIsArmedOnlyForAnIdentifiedConfigurableBox) {
    struct Case {
        const char* name;
        std::function<void(SimDevice&)> setUp;
        std::function<void()> then;
    };
    const auto none = [](SimDevice&) {};
    const Case cases[] = {
        {"while searching", [](SimDevice& d) { d.Unplug(); },
         [this] {
             session->FormShow();
             runtime.Advance(2000);
         }},
        {"diagnostics only", [](SimDevice& d) { d.core.personality = SimPersonality::Application; },
         [this] { Connect(); }},
        // Another product's application running (its bootloader, which could take an update, is not).
        {"incompatible box",
         [](SimDevice& d) {
             d.core.personality = SimPersonality::Application;
             d.core.appInfo = "RVT340 other";
         },
         [this] { Connect(); }},
        {"after a link timeout", none,
         [this] {
             Connect();
             ASSERT_TRUE(DriveUntil([&] { return session->Swc()->ReadState() == TSwc::Done; }));
             ASSERT_TRUE(window.updateEnabled);
             LoseAReply();
             ASSERT_TRUE(session->Searching());
         }},
        {"after an unplug", none,
         [this] {
             Connect();
             ASSERT_TRUE(window.updateEnabled);
             sim->Unplug();
             ASSERT_TRUE(runtime.RunUntil([&] { return session->Searching(); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_shared<SimDevice>();
        c.setUp(*sim);
        dialogs.shown.clear();
        dialogs.fileTitles.clear();
        Make();
        c.then();
        EXPECT_FALSE(window.updateEnabled);
        EXPECT_FALSE(session->UpdateArmed());
        sim->ClearTraffic();
        ClickUpdate(UpdateFile(3000));
        EXPECT_TRUE(dialogs.fileTitles.empty()) << "no chooser for a disarmed button";
        dialogs.files.clear();
        EXPECT_FALSE(session->Flash().Running());
        if (session->Link().IsOpen()) {  // still connected (diagnostics only): nothing went out
            EXPECT_TRUE(sim->Requests().empty());
            continue;
        }
        // A box that connects afterwards gets no programming command. Driven in steps
        // that wait for each reply: one jump of virtual time would time the connect out
        // before the box could answer, and nothing would reach it at all.
        sim->Replug();
        ASSERT_TRUE(DriveUntil([&] {
            return !sim->Requests().empty() &&
                   (session->Terminated() || session->Link().GetHIDState() == Idle);
        }));
        for (const SimFrame& f : sim->Requests()) EXPECT_NE(f.command, EnableFlashCmd);
    }
}

// A programming sequence the link keeps refusing (here a link left waiting for a reply
// that never came) ends as failed instead of waiting for whatever box connects next.
TEST_F(LinkLossTest, ARefusedSequenceGivesUp) {
    ConnectAndRead();
    session->Link().OnTimeout = nullptr;  // nobody closes the silent link
    LoseAReply();

    std::vector<std::int32_t> statuses;
    session->Flash().ReportHandler = [&](std::uint32_t, std::uint32_t, std::int32_t s) {
        statuses.push_back(s);
    };
    const std::vector<std::uint8_t> bytes(32, 0x5A);
    ASSERT_TRUE(session->Flash().DataFlashBegin(0, bytes, false, 0));
    runtime.Advance(TFlash::kMaxBusyRetries * 100 - 100);
    EXPECT_TRUE(session->Flash().Running());
    runtime.Advance(200);
    EXPECT_FALSE(session->Flash().Running());
    EXPECT_EQ(statuses, std::vector<std::int32_t>{FlashStatusFailed});

    // The box found again gets no programming command.
    session->Link().CloseDevice();
    sim->ClearTraffic();
    session->StartSearching();
    runtime.Advance(1000);
    Settle();
    ASSERT_FALSE(sim->Requests().empty());
    for (const SimFrame& f : sim->Requests()) EXPECT_NE(f.command, EnableFlashCmd);
}

TEST_F(LinkLossTest, UpdateWhoseLinkIsLostEndsCleanly) {
    struct Case {
        const char* name;
        bool unplug;  // otherwise a reply goes missing
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"unplugged", true, {kUpdateFailed}},
        {"reply missing", false, {kUpdateFailed, kLost}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim = std::make_shared<SimDevice>();
        dialogs.shown.clear();
        ConnectAndRead();
        bool progressAtOutcome = true;
        bool pictureAtOutcome = true;
        dialogs.onShow = [&](const std::string& text) {
            if (text != kUpdateFailed) return;
            progressAtOutcome = window.progressShown;
            pictureAtOutcome = window.searchPicture;
        };
        // Two blocks programmed, the third on its way: the box goes or stops answering.
        window.onProgress = [&] {
            if (window.progress.size() != 3) return;
            if (c.unplug)
                sim->Unplug();
            else
                sim->FaultNextReply(SimFault::Drop);
        };
        ClickUpdate(UpdateFile(5000));
        // Virtual time runs on while the link waits for the reply that never comes.
        ASSERT_TRUE(runtime.AdvanceUntil([&] { return session->Searching(); }, 1, 10000));
        dialogs.onShow = nullptr;
        window.onProgress = nullptr;
        EXPECT_EQ(dialogs.Texts(), c.boxes);
        EXPECT_FALSE(progressAtOutcome);
        EXPECT_FALSE(pictureAtOutcome) << "the picture comes back after the outcome box";
        EXPECT_TRUE(window.searchPicture);
        EXPECT_FALSE(window.progressShown);
        EXPECT_FALSE(window.updateEnabled);
        EXPECT_FALSE(session->Flash().Running());
        EXPECT_FALSE(session->Update().Running());
        // The box comes back half programmed: the identification decides what returns.
        sim->Replug();
        runtime.Advance(1000);
        ASSERT_TRUE(DriveUntil([&] { return session->InterfaceMode() == InterfaceModes::Configurable; }));
        EXPECT_TRUE(window.updateEnabled);
    }
}

TEST_F(LinkLossTest, UpdateShowsItsWholeProgressAndSearchesAfterTheOutcome) {
    ConnectAndRead();
    bool pictureAtOutcome = true;
    dialogs.onShow = [&](const std::string&) { pictureAtOutcome = window.searchPicture; };
    ClickUpdate(UpdateFile(3000));
    ASSERT_TRUE(DriveUntil([&] { return session->Searching(); }, 60000));
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"Updated successfully"});
    ASSERT_FALSE(window.progress.empty());
    const auto [total, last] = window.progress.back();
    EXPECT_EQ(total, 3000u);
    EXPECT_EQ(last, total) << "the bar is full at the last block";
    for (const auto& [t, position] : window.progress) EXPECT_LE(position, t);
    EXPECT_FALSE(pictureAtOutcome);
    EXPECT_TRUE(window.searchPicture);
    EXPECT_FALSE(window.progressShown);
    EXPECT_FALSE(window.updateEnabled);
    EXPECT_FALSE(session->Link().IsOpen());
    EXPECT_EQ(session->connectAttempts(), 0);
}

}  // namespace
}  // namespace swc::test
