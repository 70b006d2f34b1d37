#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "session/DebugOptions.h"
#include "support/SwcRig.h"

namespace swc::test {

namespace {

using Payload = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;
constexpr int kShippedButtons = 31;

// Pairs of the shipped database's 31 buttons: pairs[i] = {default, assigned}, 0, 0 when absent.
Payload ImageWith(const std::vector<std::pair<int, std::pair<int, int>>>& pairs) {
    Payload defaults(kShippedButtons, 0);
    Payload assigned(kShippedButtons, 0);
    for (const auto& [i, pair] : pairs) {
        defaults[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pair.first);
        assigned[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pair.second);
    }
    return SimConfigImage(defaults, assigned);
}

// Vehicle 246's buttons on a JVC with nothing stored: every shown row holds its default.
Payload DefaultsImage() {
    return ImageWith({{0, {1, 1}},
                      {1, {2, 2}},
                      {2, {3, 3}},
                      {3, {4, 4}},
                      {4, {7, 7}},
                      {5, {8, 8}},
                      {8, {11, 11}},
                      {9, {12, 12}},
                      {10, {19, 19}},
                      {18, {3, 3}},
                      {19, {4, 4}},
                      {20, {7, 7}}});
}

// As written: padded with zeros to 88 bytes, so the record's footprint is three whole
// 32-byte blocks of the data sequence and the next record starts on a block too.
Payload Written(Payload image) {
    image.resize(88, 0);
    return image;
}

std::array<std::uint8_t, 4096> BlankFlash() {
    std::array<std::uint8_t, 4096> flash;
    flash.fill(0xFF);
    return flash;
}

std::array<std::uint8_t, 4096> FlashWith(const Payload& payload) {
    auto flash = BlankFlash();
    SimPutRecord(flash, 0, 1, payload);
    return flash;
}

struct BoxRecord {
    std::int32_t offset = -1;
    std::int32_t counter = 0;
    Payload payload;
};

// The record the box now holds as current.
BoxRecord CurrentRecordOnBox(SwcRig& rig) {
    const auto flash = rig.sim.Locked([](SimDevice& d) { return d.core.dataFlash; });
    TFlashNvm scanner(*rig.flash, rig.log);
    BoxRecord out;
    if (const auto at = scanner.FindRecord(flash.data(), 4096)) {
        out.offset = *at;
        out.counter = flash[*at + 4] | flash[*at + 5] << 8;
        const int length = flash[*at + 6] | flash[*at + 7] << 8;
        out.payload.assign(flash.begin() + *at + 8, flash.begin() + *at + 6 + length);
    }
    return out;
}

int FlashCommandsSent(const SwcRig& rig) {
    int count = 0;
    for (const SimFrame& f : rig.sim.Requests())
        if (f.command == EnableFlashCmd || f.command == ProgramFlashCmd || f.command == EraseFlashCmd)
            ++count;
    return count;
}

TEST(SwcSave, RightAfterAReadNothingDiffersAndNothingIsSent) {
    // Volume up, Volume down and Volume up hold on a JVC; each shown pair holds its
    // default and the feature its row shows, the rest 0, 0; a setting and trailing
    // record bytes that saving carries over.
    Payload stored = ImageWith({{0, {1, 3}}, {1, {2, 2}}, {16, {1, 8}}});
    stored[8] = 0x34;
    stored[9] = 0x12;
    stored.insert(stored.end(), {0xC1, 0xC2, 0xC3, 0xC4});
    for (const bool asDump : {true, false}) {
        SCOPED_TRACE(asDump ? "record in a dump" : "plain image");
        SwcRig rig;
        rig.sim.swc.vehicleMasks[246] = 0x00010003;
        if (asDump) {
            rig.sim.core.dataFlash = FlashWith(stored);
        } else {
            rig.sim.swc.nvmSource = SimNvmSource::PlainImage;
            rig.sim.swc.plainImage = stored;
        }
        ASSERT_TRUE(rig.Connect());
        ASSERT_TRUE(rig.Read());
        ASSERT_EQ(rig.view.ShownRows(), (Strings{"0:Track Up", "1:Volume Down", "16:Mute"}));

        rig.ClickSave();
        EXPECT_EQ(rig.BoxTexts(), Strings{TSwc::kNoChangesMessage});
        EXPECT_EQ(rig.dialogs.shown.at(0).kind, MsgKind::Information);
        EXPECT_EQ(rig.updateDialog.shows, 0);
        rig.runtime.Advance(500);
        EXPECT_EQ(FlashCommandsSent(rig), 0);
        for (const char* line : {"UpdateConfiguration", "NVM valid, using as base, num buttons = 31",
                                 "Worked out same as before - no need for update"})
            EXPECT_TRUE(rig.log.Contains(line)) << line;
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), rig.swc->WorkImage().begin()));
    }
}

TEST(SwcSave, BlankDataFlashWritesTheDefaultsImageAsTheFirstRecord) {
    SwcRig rig;
    rig.sim.core.dataFlash = BlankFlash();
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.Read());
    ASSERT_FALSE(rig.swc->NvmValid());
    ASSERT_EQ(GetConfig().Buttons.size(), static_cast<std::size_t>(kShippedButtons));

    rig.ClickSave();
    EXPECT_TRUE(rig.BoxTexts().empty());
    EXPECT_EQ(rig.updateDialog.results, std::vector<bool>{true});
    EXPECT_EQ(rig.updateDialog.resultWhileModal, std::vector<bool>{true});
    EXPECT_FALSE(rig.updateDialog.closedWithoutResult);
    EXPECT_TRUE(rig.log.Contains("Worked out different"));

    // Signature, version 3, 31 buttons, FF FF, E8 03, one pair per button: 2n + 10 bytes.
    ASSERT_EQ(DefaultsImage().size(), 72u);
    const BoxRecord record = CurrentRecordOnBox(rig);
    EXPECT_EQ(record.offset, 0);
    EXPECT_EQ(record.counter, 1);
    EXPECT_EQ(record.payload, Written(DefaultsImage()));
    // The read-back makes the image and its verdict those of the box as it now is.
    EXPECT_TRUE(rig.swc->NvmValid());
    EXPECT_EQ(rig.swc->RecordLength(), 88);
    EXPECT_TRUE(std::equal(record.payload.begin(), record.payload.end(), rig.swc->NvmImage().begin()));
}

TEST(SwcSave, WithoutAWholeDumpNothingIsWritten) {
    struct Case {
        const char* name;
        SimNvmSource source;
        Payload image;
    };
    const std::vector<Case> cases = {
        {"no image at all", SimNvmSource::Nothing, {}},
        {"a plain image", SimNvmSource::PlainImage, ImageWith({{0, {1, 5}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwcRig rig;
        rig.sim.swc.nvmSource = c.source;
        rig.sim.swc.plainImage = c.image;
        ASSERT_TRUE(rig.Connect());
        ASSERT_TRUE(rig.Read());
        rig.ClickSave();
        ASSERT_EQ(rig.BoxTexts(), Strings{kSaveNeedsDumpMessage});
        EXPECT_EQ(rig.dialogs.shown[0].kind, MsgKind::Warning);
        EXPECT_EQ(rig.updateDialog.shows, 0);
        rig.runtime.Advance(500);
        EXPECT_EQ(FlashCommandsSent(rig), 0);
    }
}

// The row shows the feature the head unit lacks; saving it keeps the pair as it was.
TEST(SwcSave, RowOfAFeatureTheHeadUnitLacksSavesItsDefaultAndZero) {
    SwcRig rig;
    rig.sim.core.dataFlash = BlankFlash();
    rig.sim.swc.vehicleMasks[246] = 0x00000101;  // Volume up, Pickup
    rig.sim.swc.purpleCut = rig.sim.swc.greenCut = false;
    rig.sim.swc.orangeCut = true;  // Panasonic: no Pickup feature
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.Read());
    ASSERT_EQ(rig.view.ShownRows(), (Strings{"0:Volume Up", "1:Pickup (not on this head unit)"}));
    rig.ClickSave();
    EXPECT_EQ(CurrentRecordOnBox(rig).payload, Written(ImageWith({{0, {1, 1}}, {8, {11, 0}}})));
}

TEST(SwcSave, SavingAgainComparesWithWhatTheBoxNowHolds) {
    SwcRig rig;  // the box's own log: one record at 0 that remaps the track keys
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.Read());
    ASSERT_TRUE(rig.swc->NvmValid());
    rig.Pick(0, "Mute");

    rig.ClickSave();
    rig.ClickSave();
    EXPECT_EQ(rig.updateDialog.results, (std::vector<bool>{true}));
    EXPECT_EQ(rig.BoxTexts(), Strings{TSwc::kNoChangesMessage});
    const BoxRecord record = CurrentRecordOnBox(rig);
    EXPECT_EQ(record.counter, 2);
    EXPECT_EQ(record.offset, 96);  // footprint 80 at 0: the next block boundary
    EXPECT_EQ(record.payload[11], 8);

    // A third save behind the second, not over it.
    rig.Pick(0, "Volume Up");
    rig.ClickSave();
    EXPECT_EQ(rig.updateDialog.results, (std::vector<bool>{true, true}));
    EXPECT_EQ(CurrentRecordOnBox(rig).offset, 192);
    EXPECT_EQ(CurrentRecordOnBox(rig).counter, 3);
}

TEST(SwcSave, RecordKeepsItsLengthAndGrowsToHoldEveryPair) {
    struct Case {
        const char* name;
        Payload stored;
        std::size_t written;
    };
    // 20 bytes hold the pairs of buttons 0 to 4 only, though the image says 31 buttons.
    Payload shortRecord = ImageWith({{0, {1, 3}}});
    shortRecord.resize(20);
    // Bytes behind the pairs are not ours to drop.
    Payload longRecord = DefaultsImage();
    for (int i = 0; i < 30; ++i) longRecord.push_back(static_cast<std::uint8_t>(0xA0 + i));
    const std::vector<Case> cases = {{"short record", shortRecord, 88}, {"long record", longRecord, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwcRig rig;
        rig.sim.core.dataFlash = FlashWith(c.stored);
        ASSERT_TRUE(rig.Connect());
        ASSERT_TRUE(rig.Read());
        ASSERT_EQ(rig.swc->RecordLength(), static_cast<int>(c.stored.size()));
        rig.Pick(18, "Mute");  // Track up hold, button 18: beyond the short record

        rig.ClickSave();
        const BoxRecord record = CurrentRecordOnBox(rig);
        ASSERT_EQ(record.payload.size(), c.written);
        EXPECT_EQ(record.payload[10 + 2 * 18], 3);
        EXPECT_EQ(record.payload[11 + 2 * 18], 8);
        if (c.stored.size() > 72) {
            EXPECT_TRUE(std::equal(c.stored.begin() + 72, c.stored.end(), record.payload.begin() + 72));
        }

        ASSERT_TRUE(rig.Read());
        EXPECT_EQ(rig.view.ShownRows().at(9), "18:Mute");
    }
}

TEST(SwcSave, ResetToDefaultsSelectsDefaultsOnlyAndSendsNothing) {
    SwcRig rig;
    rig.sim.swc.vehicleMasks[246] = 0x00000101;  // Volume up, Pickup
    rig.sim.core.dataFlash = FlashWith(ImageWith({{0, {1, 8}}, {8, {11, 1}}}));
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.Read());
    ASSERT_EQ(rig.view.ShownRows(), (Strings{"0:Mute", "1:Volume Up"}));

    const auto& names = rig.view.headunitItems;
    rig.view.PickHeadunit(
        static_cast<int>(std::find(names.begin(), names.end(), "Panasonic") - names.begin()));
    ASSERT_EQ(rig.view.ShownRows(), (Strings{"0:Mute", "1:Volume Up"}));
    rig.sim.ClearTraffic();
    rig.view.handlers.resetToDefaults();
    // Panasonic lacks Pickup (11): that row is left without an entry.
    EXPECT_EQ(rig.view.ShownRows(), (Strings{"0:Volume Up", "1:-"}));
    EXPECT_TRUE(rig.BoxTexts().empty());
    rig.runtime.Advance(500);
    EXPECT_TRUE(rig.sim.Requests().empty());
}

// Each way a save can lose or misstate a choice, against the virtual interface.
TEST(SwcSave, CasesThatMustNotLoseAChoice) {
    struct Case {
        const char* name;
        std::function<void(SwcRig&)> box;     // before the read
        std::function<void(SwcRig&)> before;  // after the read, before "Save to interface"
        Strings texts;                        // boxes the save shows
        std::vector<bool> results;            // outcomes the update dialog shows
        bool storesTheChoice;                 // the box then holds "Mute" for Volume up
    };
    const auto pickMute = [](SwcRig& rig) { rig.Pick(0, "Mute"); };
    const auto noHeadunit = [](SwcRig& rig) {
        rig.sim.Locked([](SimDevice& d) { d.swc.purpleCut = d.swc.greenCut = d.swc.orangeCut = true; });
    };
    const std::vector<Case> cases = {
        {"no head unit", noHeadunit, [](SwcRig&) {}, {TSwc::kSelectHeadunitMessage}, {}, false},
        {"rows cleared from the page",
         nullptr,
         [&](SwcRig& rig) {
             pickMute(rig);
             rig.swc->ClearPage();
         },
         {TSwc::kSelectHeadunitMessage},
         {},
         false},
        {"vehicle without buttons",
         [](SwcRig& rig) { rig.sim.Locked([](SimDevice& d) { d.swc.vehicleMasks[246] = 0; }); },
         [](SwcRig&) {},
         {TSwc::kNoRowsMessage},
         {},
         false},
        {"re-read without a head-unit match",
         nullptr,
         [&](SwcRig& rig) {
             pickMute(rig);
             noHeadunit(rig);
             ASSERT_TRUE(rig.Read());
             rig.dialogs.shown.clear();
         },
         {TSwc::kSelectHeadunitMessage},
         {},
         false},
        {"lost link",
         nullptr,
         [&](SwcRig& rig) {
             pickMute(rig);
             rig.sim.Unplug();
             ASSERT_TRUE(rig.runtime.AdvanceUntil([&] { return !rig.view.saveEnabled; }));
         },
         {kSaveNeedsDumpMessage},
         {},
         false},
        {"write acknowledged but not stored",
         [](SwcRig& rig) { rig.sim.Locked([](SimDevice& d) { d.flash.dataWritesLost = true; }); },
         pickMute,
         {},
         {false},
         false},
        {"good save", nullptr, pickMute, {}, {true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwcRig rig;
        if (c.box) c.box(rig);
        ASSERT_TRUE(rig.Connect());
        ASSERT_TRUE(rig.Read());
        const BoxRecord old = CurrentRecordOnBox(rig);
        rig.dialogs.shown.clear();
        c.before(rig);
        const auto rowsBefore = rig.view.ShownRows();

        rig.ClickSave();
        EXPECT_EQ(rig.BoxTexts(), c.texts);
        EXPECT_EQ(rig.updateDialog.results, c.results);
        EXPECT_FALSE(rig.updateDialog.closedWithoutResult);
        const BoxRecord now = CurrentRecordOnBox(rig);
        if (c.results.empty()) {
            EXPECT_EQ(FlashCommandsSent(rig), 0);
        }
        if (c.storesTheChoice) {
            EXPECT_EQ(now.counter, old.counter + 1);
            EXPECT_EQ(now.payload[11], 8);
        } else {
            EXPECT_EQ(now.payload, old.payload);
        }
        // Whatever happened, the image describes the box as it is: what it holds now is
        // what the next save compares with.
        if (!c.results.empty()) {
            EXPECT_TRUE(std::equal(now.payload.begin(), now.payload.end(), rig.swc->NvmImage().begin()));
            EXPECT_EQ(rig.swc->RecordLength(), static_cast<int>(now.payload.size()));
            EXPECT_TRUE(rig.swc->NvmValid());
        }
        // "Reset to defaults" acts only where "Save to interface" may.
        rig.view.handlers.resetToDefaults();
        if (c.results.empty()) {
            EXPECT_EQ(rig.view.ShownRows(), rowsBefore);
        }
    }
}

TEST(SwcSave, ReadBackFollowsTheWriteAndDecidesTheOutcome) {
    SwcRig rig;
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.Read());
    rig.Pick(0, "Mute");
    // The box's answer to the read-back may still be from before the write: the
    // dialog must wait for it ("Updating interface..." stays up meanwhile).
    rig.ClickSave();
    ASSERT_EQ(rig.updateDialog.results, std::vector<bool>{true});
    const auto sent = rig.sim.Requests();
    const auto lastBlock = std::find_if(sent.rbegin(), sent.rend(),
                                        [](const SimFrame& f) { return f.command == ProgramFlashCmd; });
    ASSERT_NE(lastBlock, sent.rend());
    // Behind the last block: the whole dump in 58-byte parts and the empty end, as a read.
    std::vector<int> offsets;
    for (auto it = sent.begin() + (sent.rend() - lastBlock); it != sent.end(); ++it) {
        ASSERT_EQ(it->command, ReadConfig);
        ASSERT_EQ(it->payload.at(0), TSwc::SubNvm);
        offsets.push_back(it->payload[1] << 8 | it->payload[2]);
    }
    ASSERT_EQ(offsets.size(), 72u);
    EXPECT_EQ(offsets[1], 58);
    EXPECT_EQ(offsets.back(), 4096);
    EXPECT_TRUE(rig.log.Contains("Read back: record 2 is current"));

    // A read-back that ends with the link: the save is not confirmed, and saving waits
    // for the next complete read.
    rig.Pick(0, "Volume Up");
    rig.updateDialog.onShown = [&] {
        ASSERT_TRUE(rig.runtime.AdvanceUntil([&] { return rig.swc->Verifying(); }));
        rig.sim.FaultNextReply(SimFault::Drop);
    };
    rig.ClickSave();
    EXPECT_EQ(rig.updateDialog.results, (std::vector<bool>{true, false}));
    EXPECT_FALSE(rig.swc->Verifying());
    EXPECT_FALSE(rig.view.saveEnabled);
    EXPECT_TRUE(rig.log.Contains("Read back interrupted: the save is not confirmed"));

    // A box that answers the read-back without its dump confirms nothing either.
    ASSERT_TRUE(rig.Reconnect());
    ASSERT_TRUE(rig.Read());
    ASSERT_TRUE(rig.view.saveEnabled);
    rig.Pick(0, "Mute");
    rig.updateDialog.onShown = [&] {
        rig.sim.Locked([](SimDevice& d) { d.swc.nvmSource = SimNvmSource::Nothing; });
    };
    rig.ClickSave();
    EXPECT_EQ(rig.updateDialog.results, (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(rig.view.saveEnabled);
}

// A box that answers but never finishes: the write ends at its own limit with a message,
// the dialog closes on the failure, and nothing comes after it.
TEST(SwcSave, AWriteThatNeverFinishesEndsAtItsLimit) {
    SwcRig rig;
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.Read());
    EXPECT_FALSE(rig.swc->WriteTimedOut());
    rig.swc->SetWriteLimit(500);
    rig.Pick(0, "Mute");
    rig.updateDialog.onShown = [&] { rig.sim.FaultNextReply(SimFault::Drop); };
    rig.ClickSave();
    EXPECT_EQ(rig.updateDialog.results, std::vector<bool>{false});
    EXPECT_TRUE(rig.swc->WriteTimedOut());
    EXPECT_FALSE(rig.view.saveEnabled);
    const auto texts = rig.BoxTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), TSwc::kWriteTimedOutMessage), texts.end());
    rig.runtime.Advance(10000);
    EXPECT_EQ(rig.updateDialog.results, std::vector<bool>{false});
}

TEST(SwcSave, ShortStoredCountDisablesTheRowsItCannotStore) {
    SwcRig rig;
    rig.sim.Locked([](SimDevice& d) {
        for (const SimOption& o : SwcSimOptions())
            if (o.name == "--stored-buttons") {
                EXPECT_EQ(o.apply(d, "4"), "");
            }
    });
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.Read());
    ASSERT_TRUE(rig.swc->NvmValid());
    ASSERT_EQ(rig.swc->NvmImage()[5], 4);
    // Buttons 0 to 3 take changes; later ones keep their default and say why.
    const std::string tip =
        "The interface stores settings for its first 4 buttons only; this one keeps its default.";
    for (int r = 0; r < kSwcRowCount; ++r) {
        const auto& row = rig.view.rows[static_cast<std::size_t>(r)];
        if (!row.visible) continue;
        const int button = rig.swc->RowButton()[static_cast<std::size_t>(r)];
        SCOPED_TRACE("button " + std::to_string(button));
        EXPECT_EQ(row.enabled, button < 4);
        EXPECT_EQ(row.tooltip, button < 4 ? "" : tip);
    }
    // A change within the count is stored; the record keeps its count.
    rig.Pick(1, "Mute");
    rig.ClickSave();
    EXPECT_EQ(rig.updateDialog.results, std::vector<bool>{true});
    const BoxRecord record = CurrentRecordOnBox(rig);
    EXPECT_EQ(record.payload[5], 4);
    EXPECT_EQ(record.payload[13], 8);

    // A full image enables every row again.
    rig.sim.Locked([](SimDevice& d) {
        d.core.dataFlash.fill(0xFF);
        SimPutRecord(d.core.dataFlash, 0, 1, SimDefaultConfigImage());
    });
    ASSERT_TRUE(rig.Read());
    EXPECT_TRUE(std::all_of(rig.view.rows.begin(), rig.view.rows.end(),
                            [](const FakeSwcView::Row& r) { return r.enabled && r.tooltip.empty(); }));
}

TEST(SwcSave, WriteOutlivingTheObjectReportsToNobody) {
    SwcRig rig;
    ASSERT_TRUE(rig.Connect());
    ASSERT_TRUE(rig.Read());
    rig.Pick(0, "Mute");
    rig.updateDialog.closeWithinMs = 0;  // the dialog closes before the write ends
    rig.ClickSave();
    rig.session->ApplyDebugOptions(debug_option::kNewSwc);  // a new TSwc replaces the one writing
    ASSERT_TRUE(rig.runtime.AdvanceUntil([&] { return !rig.flash->Running(); }));
    EXPECT_TRUE(rig.updateDialog.results.empty());
    EXPECT_EQ(CurrentRecordOnBox(rig).counter, 2);
}

// A read-back with the counter, the length and a valid CRC of the record written, but one
// payload byte stored otherwise, holds another configuration: the write is not verified.
TEST(SwcSave, AReadBackWithOnePayloadByteOtherwiseIsNotVerified) {
    constexpr std::size_t kChanged = 11;  // Volume up's assigned feature
    struct Case {
        const char* name;
        std::function<void(SwcRig&)> write;
    };
    const std::vector<Case> cases = {
        {"save",
         [](SwcRig& rig) {
             rig.Pick(0, "Mute");
             rig.ClickSave();
         }},
        {"exact record write",
         [](SwcRig& rig) {
             Payload payload(rig.swc->RecordPayload().begin(), rig.swc->RecordPayload().end());
             payload[kChanged] = 8;
             EXPECT_EQ(rig.swc->WritePayload(payload), TSwc::SaveStart::Started);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwcRig rig;
        ASSERT_TRUE(rig.Connect());
        ASSERT_TRUE(rig.Read());
        const BoxRecord old = CurrentRecordOnBox(rig);
        rig.sim.flash.storedPayloadByteChanged = kChanged;

        c.write(rig);
        EXPECT_EQ(rig.updateDialog.results, std::vector<bool>{false});
        EXPECT_TRUE(rig.log.Contains("Read back: the interface does not hold the record just written"));
        // The box holds the record written but for that byte, whole and current.
        ASSERT_FALSE(rig.sim.flash.storedPayloadByteChanged.has_value());
        const BoxRecord now = CurrentRecordOnBox(rig);
        EXPECT_EQ(now.counter, old.counter + 1);
        ASSERT_EQ(now.payload.size(), Written(DefaultsImage()).size());
        EXPECT_EQ(now.payload[kChanged], 8 ^ 0x01);
    }
}

}  // namespace

}  // namespace swc::test
