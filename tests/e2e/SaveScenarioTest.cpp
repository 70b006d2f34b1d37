#include <gtest/gtest.h>

#include <functional>

#include "support/SwcRig.h"

namespace swc::test {

namespace {

using Strings = std::vector<std::string>;

std::vector<SimFrame> Sent(const SwcRig& rig, std::uint8_t command) {
    std::vector<SimFrame> out;
    for (const SimFrame& f : rig.sim.Requests())
        if (f.command == command) out.push_back(f);
    return out;
}

// The rows as read, with one row's text replaced.
Strings WithRow(Strings rows, const std::string& row) {
    for (std::string& r : rows)
        if (r.substr(0, r.find(':')) == row.substr(0, row.find(':'))) r = row;
    return rows;
}

TEST(SaveScenario, ChangeSaveReloadReadsTheNewChoiceBack) {
    for (const SimTiming timing : {SimTiming::Instant, SimTiming::FullSpeedUsb}) {
        SCOPED_TRACE(timing == SimTiming::Instant ? "instant box" : "USB timing");
        SwcRig rig;
        rig.sim.Locked([&](SimDevice& d) { d.core.timing = timing; });
        ASSERT_TRUE(rig.Connect());
        ASSERT_TRUE(rig.Read());
        const Strings before = rig.view.ShownRows();
        ASSERT_EQ(before.at(0), "0:Volume Up");
        rig.Pick(0, "Mute");

        rig.ClickSave();
        EXPECT_EQ(rig.updateDialog.results, std::vector<bool>{true});
        EXPECT_FALSE(rig.updateDialog.closedWithoutResult);
        // The box's record (footprint 80 at 0) is followed by the new one at 96: blocks 3 to 5.
        ASSERT_EQ(Sent(rig, EnableFlashCmd).size(), 1u);
        EXPECT_EQ(Sent(rig, SetBlockSizeCmd).at(0).payload, (std::vector<std::uint8_t>{0x00, 0x20}));
        EXPECT_TRUE(Sent(rig, EraseFlashCmd).empty());
        const auto blocks = Sent(rig, ProgramFlashCmd);
        ASSERT_EQ(blocks.size(), 3u);
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            EXPECT_EQ(blocks[b].payload.size(), 3u + 32u);
            EXPECT_EQ(blocks[b].payload[2], 3 + b);
        }

        ASSERT_TRUE(rig.Read());
        EXPECT_EQ(rig.view.ShownRows(), WithRow(before, "0:Mute"));
        // What was saved is now what the box holds: saving again changes nothing.
        rig.ClickSave();
        EXPECT_EQ(rig.BoxTexts(), Strings{TSwc::kNoChangesMessage});
        EXPECT_TRUE(Sent(rig, EnableFlashCmd).empty());
    }
}

TEST(SaveScenario, WriteTheBoxDropsIsAFailureAndTheNextSaveStartsFromWhatIsStored) {
    for (const SimTiming timing : {SimTiming::Instant, SimTiming::FullSpeedUsb}) {
        SCOPED_TRACE(timing == SimTiming::Instant ? "instant box" : "USB timing");
        SwcRig rig;
        rig.sim.Locked([&](SimDevice& d) {
            d.core.timing = timing;
            for (const SimOption& o : AllSimOptions())
                if (o.name == "--data-writes-lost") o.apply(d, "");
        });
        ASSERT_TRUE(rig.Connect());
        ASSERT_TRUE(rig.Read());
        const Strings before = rig.view.ShownRows();
        rig.Pick(0, "Mute");

        // Every block acknowledged, nothing stored: only the read-back can tell.
        rig.ClickSave();
        EXPECT_EQ(rig.updateDialog.results, std::vector<bool>{false});
        EXPECT_EQ(Sent(rig, ProgramFlashCmd).size(), 3u);
        EXPECT_EQ(Sent(rig, ReadConfig).size(), 72u);

        // Repaired, the box takes the same choice without a reload: the save compares
        // with the record the box still holds, not with the one that never landed.
        rig.sim.Locked([](SimDevice& d) { d.flash.dataWritesLost = false; });
        rig.ClickSave();
        EXPECT_EQ(rig.updateDialog.results, (std::vector<bool>{false, true}));
        EXPECT_TRUE(rig.BoxTexts().empty());
        ASSERT_TRUE(rig.Read());
        EXPECT_EQ(rig.view.ShownRows(), WithRow(before, "0:Mute"));
    }
}

TEST(SaveScenario, LostLinkEndsTheWriteAsFailedAndTheDialogCloses) {
    struct Case {
        const char* name;
        std::function<void(SwcRig&)> fault;
    };
    const std::vector<Case> cases = {
        // No reply to EnableFlash: the link times out after 2 s.
        {"link timeout", [](SwcRig& rig) { rig.sim.FaultNextReply(SimFault::Drop); }},
        // Power goes after the first 32-byte block: a partial record stays behind.
        {"box unplugged",
         [](SwcRig& rig) { rig.sim.Locked([](SimDevice& d) { d.flash.unplugAfterDataBlocks = 1; }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwcRig rig;
        ASSERT_TRUE(rig.Connect());
        ASSERT_TRUE(rig.Read());
        const Strings before = rig.view.ShownRows();
        rig.Pick(0, "Mute");
        c.fault(rig);

        rig.ClickSave();
        EXPECT_EQ(rig.updateDialog.results, std::vector<bool>{false});
        EXPECT_EQ(rig.updateDialog.resultWhileModal, std::vector<bool>{true});
        EXPECT_FALSE(rig.updateDialog.closedWithoutResult);
        EXPECT_FALSE(rig.flash->Running());

        // The dump now shows a record the box may not hold: no save until a reload.
        rig.ClickSave();
        EXPECT_EQ(rig.BoxTexts(), Strings{kSaveNeedsDumpMessage});
        EXPECT_EQ(rig.updateDialog.shows, 1);

        // The window reconnects; the box still has the old choice, and a new save works.
        ASSERT_TRUE(rig.Reconnect());
        ASSERT_TRUE(rig.Read());
        EXPECT_EQ(rig.view.ShownRows(), before);
        rig.Pick(0, "Mute");
        rig.ClickSave();
        EXPECT_EQ(rig.updateDialog.results, (std::vector<bool>{false, true}));
        ASSERT_TRUE(rig.Read());
        EXPECT_EQ(rig.view.ShownRows(), WithRow(before, "0:Mute"));
    }
}

}  // namespace

}  // namespace swc::test
