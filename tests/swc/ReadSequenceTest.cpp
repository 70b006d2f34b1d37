/*
 * Follows a read from its first request to the verdict on what came back: the stored image in
 * parts, the vehicle table's header, the table in parts, then the ADC readings. The simulated box
 * serves an image, a full flash dump or nothing, and the tests compare the exact requests, the
 * bytes kept, the log and the message boxes. Bad lengths, versions, signatures and oversized data
 * each have their own outcome, from falling back to defaults up to ending the program. The last
 * two tests cover the page itself: result boxes, clearing and detaching.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/SwcRig.h"

namespace swc::test {
namespace {

// Builds a config request as it goes over the link: the sub-command, then the argument as two
// bytes, high first. Request(1, 58) is 01 00 3A.
std::vector<std::uint8_t> Request(int sub, int argument) {
    return Bytes({sub, (argument >> 8) & 0xFF, argument & 0xFF});
}

// A zero-filled image with the four signature bytes first and the version at byte 4. A size below
// ten cuts the head short instead of writing past the end.
std::vector<std::uint8_t> SignedImage(int version, std::size_t size) {
    std::vector<std::uint8_t> image(size, 0);
    const auto head = Bytes({0x00, 0xAD, 0xBB, 0xDA, version, 0, 0xFF, 0xFF, 0xE8, 0x03});
    std::copy(head.begin(), head.begin() + static_cast<long>(std::min(size, head.size())), image.begin());
    return image;
}

void ServePlainImage(SwcRig& rig, std::vector<std::uint8_t> image) {
    rig.sim.swc.nvmSource = SimNvmSource::PlainImage;
    rig.sim.swc.plainImage = std::move(image);
}

// Parts are asked for by offset, 58 bytes at a time, until an empty one arrives. The 116-byte
// image fills exactly two parts, so only the empty answer at 116 ends it. The table follows the
// same rule, after one request with 0xFFFF in place of an offset for its header.
TEST(SwcReadSequence, RequestsEveryPartByOffsetByteExact) {
    SwcRig rig;
    ServePlainImage(rig, SignedImage(3, 116));
    ASSERT_TRUE(rig.Read());

    std::vector<std::vector<std::uint8_t>> expected = {Request(1, 0), Request(1, 58), Request(1, 116),
                                                       Request(2, 0xFFFF)};
    // 2048 bytes of table: 35 parts of 58, one of 18, then the empty part at 2048.
    for (int k = 0; k <= 35; ++k) expected.push_back(Request(2, k * 58));
    expected.push_back(Request(2, 2048));
    // 25 sets of three channels, the first of which is not averaged.
    for (int i = 0; i < 75; ++i) expected.push_back(Request(3, 0));
    EXPECT_EQ(rig.ConfigRequests(), expected);
    EXPECT_EQ(rig.swc->NvmCount(), 116);
    EXPECT_EQ(rig.swc->VehCount(), 2048);
    EXPECT_TRUE(rig.swc->NvmValid());
    EXPECT_EQ(rig.window.swcShows, 1);
    EXPECT_EQ(rig.swc->GetRawDump().size(), 116u);  // the bytes received, nothing more
}

// The length alone decides how the bytes are taken: exactly 4096 is a flash dump, searched for its
// current record, and anything shorter is taken as the image itself.
TEST(SwcReadSequence, WholeDumpIsScannedForTheCurrentRecordButOneByteLessIsTheImage) {
    SwcRig rig;
    std::array<std::uint8_t, 4096> flash;
    flash.fill(0xFF);
    const auto payload = SimConfigImage({1, 2, 3}, {8, 0, 7});
    SimPutRecord(flash, 0, 1, SignedImage(3, 40), /*valid=*/true);
    // Both records are valid and signed, so finding a valid one is not enough: the page has to
    // pick this second one, and the payload comparison below tells them apart.
    SimPutRecord(flash, 48, 2, payload, /*valid=*/true);
    rig.sim.core.dataFlash = flash;
    ASSERT_TRUE(rig.Read());
    EXPECT_EQ(rig.swc->NvmCount(), 4096);
    EXPECT_TRUE(
        std::equal(flash.begin(), flash.end(), rig.swc->GetRawDump().begin(), rig.swc->GetRawDump().end()));
    // Compares only as many bytes as the payload has; the record length is checked on its own in
    // the next step.
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), rig.swc->NvmImage().begin()));
    EXPECT_EQ(rig.swc->RecordLength(), static_cast<int>(payload.size()));
    EXPECT_TRUE(rig.swc->NvmValid());
    EXPECT_TRUE(rig.log.Contains("Smells like a data dump to me"));

    SwcRig rig2;
    // The same bytes without the last one, so any difference in the outcome comes from the length.
    ServePlainImage(rig2, std::vector<std::uint8_t>(flash.begin(), flash.end() - 1));
    ASSERT_TRUE(rig2.Read());
    EXPECT_EQ(rig2.swc->NvmCount(), 4095);
    EXPECT_FALSE(rig2.log.Contains("Smells like a data dump to me"));
    EXPECT_EQ(rig2.swc->NvmImage()[0], 0xAA);  // the record token: not an image, so no signature
    EXPECT_FALSE(rig2.swc->NvmValid());
    // No record was looked for, so there is no record length, yet the page is still shown and the
    // raw dump keeps all 4095 bytes.
    EXPECT_EQ(rig2.swc->RecordLength(), 0);
    EXPECT_EQ(rig2.swc->GetRawDump().size(), 4095u);
    EXPECT_EQ(rig2.window.swcShows, 1);
}

// An empty first part is a finished read, not an error: the page still opens, with each button on
// its default feature.
TEST(SwcReadSequence, EmptyImageMeansDefaults) {
    SwcRig rig;
    rig.sim.swc.nvmSource = SimNvmSource::Nothing;
    ASSERT_TRUE(rig.Read());
    EXPECT_EQ(rig.swc->NvmCount(), 0);
    EXPECT_TRUE(rig.log.Contains("Failed to read NVM, going for defaults"));
    EXPECT_TRUE(rig.log.Contains("Final decision: NVM invalid"));
    EXPECT_EQ(rig.window.swcShows, 1);
    EXPECT_TRUE(rig.swc->GetRawDump().empty());
    // Vehicle 246 with "JVC": defaults, so "Track up" shows "Track Up".
    EXPECT_EQ(rig.view.rows[2].items.at(static_cast<std::size_t>(rig.view.rows[2].selection)), "Track Up");
}

// The header has to be exactly 8 bytes: a signed version and a size, each 32 bits with the low
// byte first. The version must be below 2 and the size at most 4096; 01 10 00 00 is 4097 and is
// refused. A wrong length only warns, while a wrong version or size shows an error and ends the
// program. Read() has to return true in each case, refused headers included.
TEST(SwcReadSequence, VehicleTableHeaderChecks) {
    struct Case {
        std::vector<std::uint8_t> header;
        bool continues;
        std::string box;
        bool terminates;
    };
    const std::string tooOld =
        "Interface is too hold for this version of the software, please try to update the interface. ";
    const std::string unsupported = "This interface is not supported by this software.";
    const std::vector<Case> cases = {
        {Bytes({1, 0, 0, 0, 0, 0x10, 0, 0}), true, "", false},           // version 1, size 4096
        {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), true, "", false},  // version -1 is below 2
        {Bytes({2, 0, 0, 0, 0, 8, 0, 0}), false, unsupported, true},     // version 2
        {Bytes({1, 0, 0, 0, 1, 0x10, 0, 0}), false, unsupported, true},  // size 4097
        {Bytes({1, 0, 0, 0, 0, 8, 0}), false, tooOld, false},            // 7 bytes
        {Bytes({1, 0, 0, 0, 0, 8, 0, 0, 0}), false, tooOld, false},      // 9 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.header));
        SwcRig rig;
        rig.sim.swc.vehHeader = c.header;
        ASSERT_TRUE(rig.Read());
        const auto requests = rig.ConfigRequests();
        // Offset 0 is the first part of the table, so this request appears only if the header was
        // accepted.
        const bool askedTable = std::count(requests.begin(), requests.end(), Request(2, 0)) > 0;
        EXPECT_EQ(askedTable, c.continues);
        EXPECT_EQ(rig.window.ended, c.terminates ? 1 : 0);
        if (c.box.empty()) {
            EXPECT_TRUE(rig.dialogs.shown.empty());
        } else {
            ASSERT_EQ(rig.dialogs.shown.size(), 1u);
            EXPECT_EQ(rig.dialogs.shown[0].text, c.box);
            EXPECT_EQ(rig.dialogs.shown[0].kind, c.terminates ? MsgKind::Error : MsgKind::Warning);
        }
        // The page stays hidden although the program goes on, and the search picture must not be
        // left standing.
        if (c.box == tooOld) {
            EXPECT_EQ(rig.window.swcShows, 0);
            EXPECT_FALSE(rig.window.searchPicture);
        }
    }
}

// 70 parts bring 4060 bytes; the remaining 37 would make 4097, one more than the 4096 that fit.
// That part is dropped whole and nothing further is requested, so the read stays in WaitNvm until
// a reload starts it again from offset 0.
TEST(SwcReadSequence, PartPastTheBufferIsDroppedAndReloadStartsAgain) {
    SwcRig rig;
    ServePlainImage(rig, std::vector<std::uint8_t>(4097, 0x5A));
    rig.swc->StartRead();
    // The wait is meant to run out: Done is never reached here.
    EXPECT_FALSE(rig.runtime.AdvanceUntil([&] { return rig.swc->ReadState() == TSwc::Done; }, 1, 3000));
    EXPECT_EQ(rig.swc->ReadState(), TSwc::WaitNvm);
    EXPECT_EQ(rig.swc->NvmCount(), 70 * 58);
    EXPECT_EQ(rig.ConfigRequests().back(), Request(1, 70 * 58));  // nothing asked after the dropped part

    // With the traffic cleared, the first request listed is the first one of the reload.
    rig.sim.ClearTraffic();
    ServePlainImage(rig, SignedImage(3, 20));
    rig.view.handlers.reloadConfig();
    ASSERT_TRUE(rig.runtime.AdvanceUntil([&] { return rig.swc->ReadState() == TSwc::Done; }, 1, 60000));
    EXPECT_EQ(rig.ConfigRequests().front(), Request(1, 0));
    EXPECT_EQ(rig.swc->NvmCount(), 20);
}

// The limit is checked before anything is sent: 32 buttons start the read, while 33 show an error,
// end the program and leave the box unasked.
TEST(SwcReadSequence, ButtonTableOfMoreThan32EndsTheProgram) {
    for (int count : {32, 33}) {
        SCOPED_TRACE(count);
        std::vector<TVehicleButton> buttons;
        // The modulo keeps the shift off the sign bit of int; button 31 simply reuses bit 0.
        for (int i = 0; i < count; ++i) buttons.push_back({std::string("B").append(std::to_string(i)), 1 << (i % 31), 1});
        const std::string doc = ConfigDocument(buttons, {{{{"Volume Up", 1}}, "JVC", 0x110}});
        const TConfig config({reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()}, nullptr,
                             nullptr);
        // Loading accepts 33 buttons as well, so the refusal below comes from the page and not
        // from the configuration.
        ASSERT_EQ(config.Buttons.size(), static_cast<std::size_t>(count));
        SwcRig rig(&config);
        rig.swc->StartRead();
        rig.runtime.Advance(150);
        // For 33 buttons this wait runs its full time, giving a request the chance to show up.
        rig.runtime.RunUntil([&] { return !rig.ConfigRequests().empty(); }, std::chrono::milliseconds(500));
        if (count == 32) {
            EXPECT_FALSE(rig.ConfigRequests().empty());
            EXPECT_TRUE(rig.dialogs.shown.empty());
        } else {
            EXPECT_TRUE(rig.ConfigRequests().empty());
            EXPECT_EQ(rig.BoxTexts(), std::vector<std::string>{
                                          "Configuration file appears to be corrupt (Error code: buffalo)"});
            EXPECT_EQ(rig.dialogs.shown[0].kind, MsgKind::Error);
            EXPECT_EQ(rig.window.ended, 1);
        }
    }
}

// Only the right signature with version 3 is valid. The version byte is unsigned, so 0xFF counts
// as newer and not as -1. Another version shows a box and keeps the page hidden; a wrong signature
// shows no box and opens the page with the image marked invalid.
TEST(SwcReadSequence, DecideNvmBySignatureAndVersion) {
    const std::string tooOld = "The interface software is too old. Please update the interface software. ";
    const std::string newer =
        "The interface software is newer than this software. Please update this software. ";
    struct Case {
        std::vector<std::uint8_t> start;
        bool valid;
        bool shown;
        std::string box;
    };
    const std::vector<Case> cases = {
        {Bytes({0x00, 0xAD, 0xBB, 0xDA, 0x03}), true, true, ""},
        {Bytes({0x00, 0xAD, 0xBB, 0xDA, 0x02}), false, false, tooOld},
        {Bytes({0x00, 0xAD, 0xBB, 0xDA, 0x00}), false, false, tooOld},
        {Bytes({0x00, 0xAD, 0xBB, 0xDA, 0x04}), false, false, newer},
        {Bytes({0x00, 0xAD, 0xBB, 0xDA, 0xFF}), false, false, newer},
        {Bytes({0x00, 0xAD, 0xBB, 0xDB, 0x03}), false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.start));
        SwcRig rig;
        auto image = SignedImage(3, 40);
        // Replaces just the signature and the version; the rest of the image is the same for each
        // case.
        std::copy(c.start.begin(), c.start.end(), image.begin());
        ServePlainImage(rig, image);
        ASSERT_TRUE(rig.Read());
        EXPECT_EQ(rig.swc->NvmValid(), c.valid);
        EXPECT_EQ(rig.window.swcShows, c.shown ? 1 : 0);
        const auto texts = rig.BoxTexts();
        EXPECT_EQ(texts, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        EXPECT_FALSE(rig.view.ShownRows().empty());  // rows are laid out whatever the verdict
    }
}

// The dump prints 32 bytes a line behind a hex offset, so 40 bytes take a full line and a second
// one, at 020, with 8 bytes.
TEST(SwcReadSequence, NvmHexDumpLogLines) {
    SwcRig rig;
    auto image = SignedImage(3, 40);
    // A last byte other than zero shows that the short line runs to the very end of the image.
    image[39] = 0xC4;
    ServePlainImage(rig, image);
    ASSERT_TRUE(rig.Read());
    const auto& lines = rig.log.lines;
    auto at = std::find(lines.begin(), lines.end(), "NVM data:");
    ASSERT_NE(at, lines.end());
    // Indexing from the found line also checks that the dump and the verdict follow it directly,
    // in this order.
    EXPECT_EQ(
        at[1],
        "000: 00.AD.BB.DA.03.00.FF.FF.E8.03.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00.00."
        "00.");
    EXPECT_EQ(at[2], "020: 00.00.00.00.00.00.00.C4.");
    EXPECT_EQ(at[3], "NVM has valid signature");
    EXPECT_EQ(at[4], "NVM data version: 3");
    EXPECT_EQ(at[5], "Final decision: NVM valid");
}

TEST(SwcReadSequence, ShortImageNeverPassesForAnEarlierOne) {
    SwcRig rig;
    ServePlainImage(rig, SignedImage(3, 40));
    ASSERT_TRUE(rig.Read());
    ASSERT_TRUE(rig.swc->NvmValid());
    // These bytes match the start of the signature, so 0xDA and 3 left in the buffer by the first
    // read would complete a valid head.
    ServePlainImage(rig, Bytes({0x00, 0xAD, 0xBB}));  // cut short: the old version byte must not count
    ASSERT_TRUE(rig.Read());
    EXPECT_FALSE(rig.swc->NvmValid());
    EXPECT_TRUE(rig.log.Contains("No valid signature on NVM"));
    EXPECT_EQ(rig.swc->GetRawDump().size(), 3u);
}

// Only a first byte of 1 means success; other values and an empty answer are failures.
TEST(SwcPage, OperationResultBoxes) {
    struct Case {
        std::vector<std::uint8_t> data;
        std::string text;
        MsgKind kind;
    };
    const std::vector<Case> cases = {
        {Bytes({1}), "OK!", MsgKind::Information},
        {Bytes({2}), "FAIL!", MsgKind::Error},
        {Bytes({0}), "FAIL!", MsgKind::Error},
        {{}, "FAIL!", MsgKind::Error},
    };
    // One rig serves all the cases, so its boxes pile up and the newest is the one to check.
    SwcRig rig;
    for (const Case& c : cases) {
        rig.swc->DataIn(DataType::ResultFlag, c.data.data(), OperationResult,
                        static_cast<int>(c.data.size()));
        ASSERT_FALSE(rig.dialogs.shown.empty());
        EXPECT_EQ(rig.dialogs.shown.back().text, c.text);
        EXPECT_EQ(rig.dialogs.shown.back().kind, c.kind);
        EXPECT_EQ(rig.dialogs.shown.back().buttons, MsgButtons::Ok);
    }
    // The box's own unsolicited frame reaches the page through the link as well.
    rig.sim.SendUnsolicited(OperationResult, Bytes({1}));
    // Four boxes are there already, so the fifth is the one raised by the frame from the box.
    ASSERT_TRUE(rig.runtime.RunUntil([&] { return rig.dialogs.shown.size() == cases.size() + 1; }));
    EXPECT_EQ(rig.dialogs.shown.back().text, "OK!");
}

TEST(SwcPage, ClearPageAndDetach) {
    SwcRig rig;
    ASSERT_TRUE(rig.Read());
    ASSERT_FALSE(rig.view.ShownRows().empty());
    const auto dip = rig.view.dip;
    // Clearing empties the rows, labels, headings and texts, but leaves the page attached.
    rig.swc->ClearPage();
    EXPECT_TRUE(rig.view.ShownRows().empty());
    EXPECT_TRUE(rig.view.ShownLabels().empty());
    EXPECT_FALSE(rig.view.headingsVisible);
    EXPECT_EQ(rig.view.headunitSelection, -1);
    EXPECT_EQ(rig.view.vehicleText, "");
    EXPECT_EQ(rig.view.dip.size(), dip.size());  // the picture keeps its drawing

    rig.swc->Detach();
    // The view outlives the page's interest in it, so handlers left behind would still call into
    // the detached page.
    EXPECT_FALSE(rig.view.handlers.headunitSelect);
    EXPECT_FALSE(rig.view.handlers.reloadConfig);
    rig.swc->StartRead();  // no timer any more: nothing is sent
    rig.sim.ClearTraffic();
    // Time has to pass before the check, because a read sends its first request from a timer and
    // not from StartRead itself.
    rig.runtime.Advance(500);
    EXPECT_TRUE(rig.ConfigRequests().empty());
}

}  // namespace
}  // namespace swc::test
