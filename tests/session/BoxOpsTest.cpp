// BoxOps on the manual clock over the event-driven link (no threads), as the page runs
// it: every operation completes through its callback, and a box that goes ends what waits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cfgfile/ConfigFile.h"
#include "core/ManualRuntime.h"
#include "diag/Diags.h"
#include "flash/ConfigRecord.h"
#include "session/BoxOps.h"
#include "session/DebugOptions.h"
#include "sim/SimBackend.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "support/SimFiles.h"
#include "swc/Swc.h"

namespace swc {
namespace {

class BoxOpsTest : public ::testing::Test {
protected:
    ~BoxOpsTest() override { std::filesystem::remove_all(backups); }

    BoxOpsTest()
        : device(std::make_shared<SimDevice>()),
          ops(runtime, std::make_unique<SimBackend>(device, runtime), backups,
              [this](const std::string& text, MsgKind) { messages.push_back(text); }) {}

    template <typename T>
    T Await(std::optional<T>& result, std::int64_t maxVirtualMs = 60000) {
        EXPECT_TRUE(runtime.AdvanceUntil([&] { return result.has_value(); }, 1, maxVirtualMs));
        return result.value_or(T{});
    }

    ConnectResult Connect(ConnectOptions options = {}) {
        std::optional<ConnectResult> result;
        ops.Connect([&](ConnectResult r) { result = r; }, options);
        return Await(result);
    }

    BoxSaveResult Save() {
        std::optional<BoxSaveResult> result;
        ops.Save([&](BoxSaveResult r) { result = r; });
        return Await(result);
    }

    BoxSaveResult WritePayload(const std::vector<std::uint8_t>& payload) {
        std::optional<BoxSaveResult> result;
        ops.WritePayload(payload, [&](BoxSaveResult r) { result = r; });
        return Await(result);
    }

    BoxUpdateResult Update(const std::string& path) {
        std::optional<BoxUpdateResult> result;
        ops.Update(path, true, {}, [&](BoxUpdateResult r) { result = r; });
        return Await(result, 600000);
    }

    // An update to software that keeps the record's data version.
    BoxUpdateResult UpdateToNewSoftware() {
        const std::string update =
            WriteUpdateFile(backups.string() + ".flsh", {2, 0, SimAppInfoBlock("RVT339 updated", "Jan0226")},
                            PatternCode(3000));
        const BoxUpdateResult result = Update(update);
        std::filesystem::remove(update);
        return result;
    }

    // Connects once the box is back (it restarts after an update, or was plugged in again).
    bool ConnectWhenBack() {
        std::optional<ConnectResult> connected;
        return runtime.AdvanceUntil(
            [&] {
                if (connected == ConnectResult::NoInterface) connected.reset();
                if (!connected && !ops.Busy()) ops.Connect([&](ConnectResult r) { connected = r; });
                return connected == ConnectResult::Ready;
            },
            10, 60000);
    }

    // The first row's short press moved on to the next feature; the row's page name.
    std::string ChangeFirstRow() {
        const BoxRow row = ops.Rows().front();
        const int position = (row.shortPosition + 1) % static_cast<int>(ops.Headunit()->Features.size());
        EXPECT_EQ(ops.SetRow(row, false, position), "");
        return row.label;
    }

    std::vector<std::uint8_t> Record() const {
        const auto payload = ops.Swc().RecordPayload();
        return {payload.begin(), payload.end()};
    }

    std::vector<std::uint8_t> DataFlash() {
        return device->Locked([](SimDevice& d) {
            return std::vector<std::uint8_t>(d.core.dataFlash.begin(), d.core.dataFlash.end());
        });
    }

    ManualRuntime runtime;
    // Backups before each save go here, one folder per test program.
    const std::filesystem::path backups =
        std::filesystem::temp_directory_path() / ("swc-boxops-" + std::to_string(::getpid()));
    std::shared_ptr<SimDevice> device;
    std::vector<std::string> messages;
    BoxOps ops;
};

TEST_F(BoxOpsTest, ConnectsReadsAndSavesVerifiedThroughCallbacks) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    EXPECT_EQ(ops.Info().mode, BoxMode::Bootloader);
    EXPECT_TRUE(ops.Info().configRead);
    const std::vector<BoxRow> rows = ops.Rows();
    ASSERT_FALSE(rows.empty());
    const BoxRow& row = rows.front();
    const int position = (row.shortPosition + 1) % static_cast<int>(ops.Headunit()->Features.size());
    ASSERT_EQ(ops.SetRow(row, false, position), "");

    EXPECT_EQ(Save(), BoxSaveResult::Verified);
    // What the box held before is kept in the folder given.
    EXPECT_FALSE(std::filesystem::is_empty(backups));
    EXPECT_EQ(Save(), BoxSaveResult::Unchanged);

    std::optional<bool> read;
    ops.ReadSwc([&](bool ok) { read = ok; });
    EXPECT_TRUE(Await(read));
    EXPECT_EQ(ops.Rows().front().shortPosition, position);
}

// A front end that knows a row by its place in Rows() sets it as by the row itself.
TEST_F(BoxOpsTest, ARowIsSetByItsIndexWithinTheRows) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    const int count = static_cast<int>(ops.Rows().size());
    for (int index : {-1, count})
        EXPECT_EQ(ops.SetRow(index, false, 0), "there is no row " + std::to_string(index));
    const BoxRow row = ops.Rows()[1];
    const int position = (row.shortPosition + 1) % static_cast<int>(ops.Headunit()->Features.size());
    ASSERT_EQ(ops.SetRow(1, false, position), "");
    EXPECT_EQ(ops.Rows()[1].shortPosition, position);
    EXPECT_EQ(ops.SetRow(1, true, -1), ops.SetRow(row, true, -1));
}

// The readings are recorded as they come, before the caller hears of them, and the
// recording goes on over a stop and a start until it is cleared.
TEST_F(BoxOpsTest, DiagnosticsAreRecordedWhileTheyRun) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    ops.SetRecordingClock([this] { return DiagStamp{runtime.NowMs(), 1797414695000 + runtime.NowMs()}; });
    const std::int64_t start = runtime.NowMs();
    std::vector<DiagReadings> heard;
    ASSERT_TRUE(ops.StartDiag([&](const DiagReadings& r) {
        EXPECT_EQ(ops.Recording().Size(), heard.size() + 1);
        heard.push_back(r);
    }));
    runtime.AdvanceUntil([&] { return heard.size() == 3; }, 1, 5000);
    device->Locked([](SimDevice& d) { d.diag.pullUps29 ^= 0x80; });  // AN1-PU1 switched
    runtime.AdvanceUntil([&] { return heard.size() == 5; }, 1, 5000);
    ops.StopDiag();
    runtime.AdvanceUntil([] { return false; }, 1, 2000);
    ASSERT_EQ(ops.Recording().Size(), 5u);

    ASSERT_TRUE(ops.StartDiag(nullptr));
    runtime.AdvanceUntil([&] { return ops.Recording().Size() == 6; }, 1, 5000);
    ops.StopDiag();
    const DiagRecording& recording = ops.Recording();
    ASSERT_EQ(recording.Size(), 6u);
    for (std::size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(recording.At(i).payload, heard[i].payload);
    EXPECT_EQ(recording.At(1).ms - recording.At(0).ms, TDiags::kPollIntervalMs);
    // Counted from the start, on after the pause.
    EXPECT_LE(recording.At(0).ms, runtime.NowMs() - start);
    EXPECT_GE(recording.At(5).ms - recording.At(4).ms, 2000);
    const auto markers = recording.Markers(0, recording.At(5).ms);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].Text(), "AN1-PU1 off");

    ops.ClearRecording();
    EXPECT_TRUE(ops.Recording().Empty());
}

TEST_F(BoxOpsTest, NoBoxAndABoxThatGoesEndWhatWaits) {
    device->Unplug();
    EXPECT_EQ(Connect(), ConnectResult::NoInterface);
    device->Replug();
    ASSERT_EQ(Connect(), ConnectResult::Ready);

    std::optional<bool> lostByTimeout;
    ops.OnLost = [&](bool timeout) { lostByTimeout = timeout; };
    const BoxRow row = ops.Rows().front();
    ops.SetRow(row, false, (row.shortPosition + 1) % static_cast<int>(ops.Headunit()->Features.size()));
    std::optional<BoxSaveResult> saved;
    ops.Save([&](BoxSaveResult r) { saved = r; });
    device->Unplug();
    EXPECT_EQ(Await(saved), BoxSaveResult::Lost);
    EXPECT_EQ(lostByTimeout, false);
    EXPECT_FALSE(ops.Connected());
    EXPECT_EQ(ops.Info().mode, BoxMode::None);
}

TEST_F(BoxOpsTest, ASilentBoxEndsInTheLinkTimeout) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    std::optional<bool> lostByTimeout;
    ops.OnLost = [&](bool timeout) { lostByTimeout = timeout; };
    device->Locked([](SimDevice& d) { d.FaultNextReply(SimFault::Drop); });
    std::optional<bool> read;
    ops.ReadSwc([&](bool ok) { read = ok; });
    EXPECT_FALSE(Await(read));
    EXPECT_EQ(lostByTimeout, true);
}

TEST_F(BoxOpsTest, IdentifyOnlyConnectAndAbandon) {
    device->Unplug();
    EXPECT_EQ(Connect(), ConnectResult::NoInterface);
    EXPECT_FALSE(ops.Found());
    device->Replug();

    ASSERT_EQ(Connect({.readConfig = false}), ConnectResult::Ready);
    EXPECT_TRUE(ops.Found());
    EXPECT_EQ(ops.Info().mode, BoxMode::Bootloader);
    EXPECT_FALSE(ops.Info().configRead);
    EXPECT_FALSE(ops.CanConfigure());
    EXPECT_TRUE(ops.UpdateAllowed());
    // Nothing read, nothing counted.
    ops.CountStoredData();
    EXPECT_EQ(ops.Info().storedData, "");
    // Closed, the mode as identified is kept, but an update needs the box connected.
    ops.Close();
    EXPECT_TRUE(ops.CanUpdate());
    EXPECT_FALSE(ops.UpdateAllowed());

    // Dropped half way: the callback never comes and the box is let go.
    bool called = false;
    ops.Connect([&](ConnectResult) { called = true; });
    EXPECT_TRUE(ops.Found());
    ops.Abandon();
    runtime.Advance(BoxLimits{}.connectMs + 1000);
    EXPECT_FALSE(called);
    EXPECT_FALSE(ops.Connected());
    EXPECT_FALSE(ops.Busy());
}

// A core that waits for nothing wakes for nothing: connected and read, no timer runs until
// something is asked; ended in the middle of a read or of polling, nothing of it runs again
// and nothing more is sent.
TEST_F(BoxOpsTest, AnIdleOrEndedCoreRunsNoTimer) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    runtime.Advance(1000);
    EXPECT_EQ(runtime.EnabledTimers(), 0u);

    for (const bool polling : {false, true}) {
        SCOPED_TRACE(polling);
        ASSERT_EQ(Connect(), ConnectResult::Ready);
        if (polling)
            ASSERT_TRUE(ops.StartDiag([](const DiagReadings&) {}));
        else
            ops.ReadSwc([](bool) {});
        runtime.Advance(50);
        ops.Abandon();
        runtime.RunPosted();
        EXPECT_EQ(runtime.EnabledTimers(), 0u);
        const std::size_t sent = device->Requests().size();
        runtime.Advance(10000);
        EXPECT_EQ(device->Requests().size(), sent);
    }
}

// Limits shorter than the link's timeout: a reply that never comes ends the read and the
// write at the limit, while the link still counts the box as there.
TEST_F(BoxOpsTest, AnOperationEndsAtItsOwnLimit) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    ops.SetLimits({.readMs = 500, .writeMs = 500});
    const std::vector<std::string> told = messages;

    device->Locked([](SimDevice& d) { d.FaultNextReply(SimFault::Drop); });
    std::optional<bool> read;
    ops.ReadSwc([&](bool ok) { read = ok; });
    EXPECT_FALSE(Await(read, 1000));
    EXPECT_FALSE(ops.Lost());
    ASSERT_EQ(messages.size(), told.size() + 1);

    ops.SetLimits({.writeMs = 500});
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    ChangeFirstRow();
    device->Locked([](SimDevice& d) { d.FaultNextReply(SimFault::Drop); });
    std::optional<BoxSaveResult> saved;
    ops.Save([&](BoxSaveResult r) { saved = r; });
    EXPECT_EQ(Await(saved, 1000), BoxSaveResult::TimedOut);
    EXPECT_FALSE(ops.Lost());
}

// A connect replaces what is under way: its caller hears it end, nothing waits forever.
TEST_F(BoxOpsTest, AConnectEndsTheOperationUnderWay) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    std::optional<bool> read;
    ops.ReadSwc([&](bool ok) { read = ok; });
    ASSERT_TRUE(ops.Busy());
    EXPECT_EQ(Connect(), ConnectResult::Ready);
    EXPECT_EQ(read, false);

    ChangeFirstRow();
    std::optional<BoxSaveResult> saved;
    ops.Save([&](BoxSaveResult r) { saved = r; });
    ASSERT_TRUE(ops.Busy());
    EXPECT_EQ(Connect(), ConnectResult::Ready);
    ASSERT_TRUE(saved.has_value());
    EXPECT_NE(*saved, BoxSaveResult::Verified);
    EXPECT_FALSE(ops.Busy());
}

// How a write ends follows from what reached the box: nothing (Lost: it holds its old
// record), blocks without a read-back (NotVerified: either record), a read-back (Failed or
// Verified).
TEST_F(BoxOpsTest, AWriteThatIsNotReadBackEndsNotVerified) {
    struct Case {
        const char* name;
        std::function<void(SimDevice&)> arm;
        BoxSaveResult result;
    };
    const Case cases[] = {
        {"the first request unanswered", [](SimDevice& d) { d.FaultNextReply(SimFault::Drop); },
         BoxSaveResult::Lost},
        {"unplugged after two blocks", [](SimDevice& d) { d.flash.unplugAfterDataBlocks = 2; },
         BoxSaveResult::NotVerified},
        {"silent before the read-back", [](SimDevice& d) { d.flash.silentAfterDataWrite = true; },
         BoxSaveResult::NotVerified},
        {"read back without the record", [](SimDevice& d) { d.flash.dataWritesLost = true; },
         BoxSaveResult::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!device->Plugged()) device->Replug();
        ASSERT_EQ(Connect(), ConnectResult::Ready);
        const std::vector<std::uint8_t> before = Record();
        ChangeFirstRow();
        device->Locked(c.arm);
        messages.clear();
        const BoxSaveResult result = Save();
        device->Locked(EndWriteFailure);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(NothingSent(result), c.result == BoxSaveResult::Lost);
        const bool told = std::find(messages.begin(), messages.end(), kNotVerifiedMessage) != messages.end();
        EXPECT_EQ(told, c.result == BoxSaveResult::NotVerified);
        if (c.result == BoxSaveResult::Lost) {
            // Nothing reached the flash: read again, the box holds its old record.
            if (!device->Plugged()) device->Replug();
            ASSERT_EQ(Connect(), ConnectResult::Ready);
            EXPECT_EQ(Record(), before);
        }
    }
}

TEST_F(BoxOpsTest, WritesARecordExactlyVerified) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    ChangeFirstRow();
    ASSERT_EQ(Save(), BoxSaveResult::Verified);
    const std::vector<std::uint8_t> first = Record();
    ChangeFirstRow();
    ASSERT_EQ(Save(), BoxSaveResult::Verified);
    ASSERT_NE(Record(), first);

    EXPECT_EQ(WritePayload(first), BoxSaveResult::Verified);
    EXPECT_EQ(Record(), first);
    device->ClearTraffic();
    EXPECT_EQ(WritePayload(first), BoxSaveResult::Unchanged);
    EXPECT_TRUE(device->Requests().empty());
}

TEST_F(BoxOpsTest, NothingIsSentWithoutItsBackup) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    // A record of its own: each write has something to back up first.
    ChangeFirstRow();
    ASSERT_EQ(Save(), BoxSaveResult::Verified);
    const std::vector<std::uint8_t> earlier = Record();
    const std::string earlierFile = ops.FileOfBox().text;
    ChangeFirstRow();
    ASSERT_EQ(Save(), BoxSaveResult::Verified);
    const std::string update = WriteUpdateFile(
        backups.string() + ".flsh", {2, 0, SimAppInfoBlock("RVT339 updated", "Jan0226")}, PatternCode(3000));

    // A file where the backup folder should be: nothing can be written there.
    std::filesystem::remove_all(backups);
    std::ofstream(backups) << "not a folder";
    ChangeFirstRow();
    const std::vector<std::uint8_t> flash = DataFlash();
    device->ClearTraffic();

    const auto result = [&](auto start) {
        std::optional<BoxSaveResult> r;
        start([&](BoxSaveResult x) { r = x; });
        return Await(r);
    };
    EXPECT_EQ(result([&](auto done) { ops.Save(done); }), BoxSaveResult::NoBackup);
    EXPECT_EQ(result([&](auto done) { ops.WritePayload(earlier, done); }), BoxSaveResult::NoBackup);
    const FileCheck check = ops.CheckFile(earlierFile);
    ASSERT_TRUE(check.ok);
    std::vector<cfgfile::ConsentKind> given;
    for (const cfgfile::Consent& c : check.consents) given.push_back(c.kind);
    EXPECT_EQ(result([&](auto done) { ops.ApplyFile(earlierFile, given, done); }), BoxSaveResult::NoBackup);
    EXPECT_FALSE(ops.BackupError().empty());
    EXPECT_EQ(Update(update), BoxUpdateResult::NotKept);
    EXPECT_FALSE(ops.BackupError().empty());

    EXPECT_TRUE(device->Requests().empty());
    EXPECT_EQ(DataFlash(), flash);
    std::filesystem::remove(update);
}

TEST_F(BoxOpsTest, AnUpdateKeepsTheButtonsAndOffersThemBack) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    const std::string label = ChangeFirstRow();
    ASSERT_EQ(Save(), BoxSaveResult::Verified);
    const std::vector<std::uint8_t> before = Record();
    ASSERT_EQ(UpdateToNewSoftware(), BoxUpdateResult::Done);
    const std::filesystem::path kept = ops.KeptForUpdate();
    ASSERT_TRUE(std::filesystem::exists(kept));

    // The box restarts on its defaults.
    std::optional<ConnectResult> connected;
    EXPECT_TRUE(runtime.AdvanceUntil(
        [&] {
            if (connected == ConnectResult::NoInterface) connected.reset();
            if (!connected && !ops.Busy()) ops.Connect([&](ConnectResult r) { connected = r; });
            return connected == ConnectResult::Ready;
        },
        10, 60000));
    ASSERT_TRUE(ops.RestoreOffered());
    EXPECT_EQ(ops.KeptAfterRead(), cfgfile::KeptVerdict::Restore);
    EXPECT_EQ(ops.OfferedFile(), kept);

    const std::vector<std::uint8_t> flash = DataFlash();
    device->ClearTraffic();
    const FileCheck offer = ops.RestoreCheck();
    EXPECT_TRUE(offer.ok && offer.kept && offer.consents.empty());
    const std::vector<cfgfile::PairChange>& changes = offer.changes;
    // The row changed before the update is among them; every entry is a change.
    EXPECT_TRUE(
        std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return c.buttonName == label; }));
    for (const cfgfile::PairChange& c : changes) EXPECT_NE(c.from, c.to) << c.buttonName;
    EXPECT_TRUE(device->Requests().empty());
    EXPECT_EQ(DataFlash(), flash);

    std::optional<BoxSaveResult> restored;
    ops.RestoreKept([&](BoxSaveResult r) { restored = r; });
    EXPECT_EQ(Await(restored), BoxSaveResult::Verified);
    EXPECT_EQ(Record(), before);
    EXPECT_FALSE(ops.RestoreOffered());
}

// The kept buttons are offered only to a box that holds no configuration; a box that holds
// them again, one of its own, or one in another data version is not asked about them.
TEST_F(BoxOpsTest, TheKeptButtonsAreOfferedOnlyToABoxWithoutAConfiguration) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    ChangeFirstRow();
    ASSERT_EQ(Save(), BoxSaveResult::Verified);
    const std::vector<std::uint8_t> kept = Record();
    ASSERT_EQ(UpdateToNewSoftware(), BoxUpdateResult::Done);
    ASSERT_TRUE(ConnectWhenBack());
    int offers = 0;
    ops.OnRestoreOffer = [&] { ++offers; };

    std::vector<std::uint8_t> otherVersion = SimDefaultConfigImage();
    otherVersion[config_record::kVersionOffset] = config_record::kVersion + 1;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;  // none: erased
        cfgfile::KeptVerdict verdict;
    };
    const Case cases[] = {
        {"no record", {}, cfgfile::KeptVerdict::Restore},
        {"another data version", otherVersion, cfgfile::KeptVerdict::OtherVersion},
        {"a configuration of its own", SimDefaultConfigImage(), cfgfile::KeptVerdict::OwnConfig},
        // Last: the kept file is retired once the box holds it.
        {"the kept buttons again", kept, cfgfile::KeptVerdict::Holds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->Locked([&](SimDevice& d) {
            d.core.dataFlash.fill(0xFF);
            if (!c.record.empty()) SimPutRecord(d.core.dataFlash, 0, 1, c.record);
        });
        offers = 0;
        std::optional<bool> read;
        ops.ReadSwc([&](bool ok) { read = ok; });
        ASSERT_TRUE(Await(read));
        EXPECT_EQ(ops.KeptAfterRead(), c.verdict);
        const bool offered = c.verdict == cfgfile::KeptVerdict::Restore;
        EXPECT_EQ(ops.RestoreOffered(), offered);
        EXPECT_EQ(offers, offered ? 1 : 0);
        EXPECT_EQ(ops.RestoreCheck().ok, offered);
    }
}

int HeadunitIndex(const std::string& name) {
    const auto& all = GetConfig().Headunits;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].Name == name) return static_cast<int>(i);
    ADD_FAILURE() << "no head unit " << name;
    return -1;
}

// Software that does not name this product goes only with a Yes, asked before anything is
// erased; a box left running it is still served by its bootloader, and the right file,
// again with a Yes, brings it back.
TEST_F(BoxOpsTest, AnotherProductsSoftwareGoesOnlyWithConsentAndCanBeReplaced) {
    const std::string foreign =
        WriteUpdateFile(backups.string() + "-other.flsh",
                        {5, 1, SimAppInfoBlock("XYZ123 other box", "Jan0226")}, PatternCode(3000));
    const std::string ours =
        WriteUpdateFile(backups.string() + "-ours.flsh",
                        {1, 3, SimAppInfoBlock("RVT339 SWC interface", "Jan0226")}, PatternCode(3000));
    const auto update = [&](const std::string& path, std::vector<UpdateConsent> given) {
        std::optional<BoxUpdateResult> result;
        ops.Update(
            path, true, {}, [&](BoxUpdateResult r) { result = r; }, given);
        return Await(result, 600000);
    };
    const auto erased = [&] {
        const auto requests = device->Requests();
        return std::any_of(requests.begin(), requests.end(), [](const SimFrame& f) {
            return f.command == EraseFlashCmd || f.command == ProgramFlashCmd;
        });
    };
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    EXPECT_TRUE(ops.CheckUpdate(ours).consents.empty());
    const BoxOps::UpdateCheck check = ops.CheckUpdate(foreign);
    EXPECT_EQ(check.error, "");
    ASSERT_EQ(check.consents, std::vector<UpdateConsent>{UpdateConsent::OtherProductFile});
    EXPECT_EQ(check.questions, std::vector<std::string>{kOtherProductFileQuestion});

    device->ClearTraffic();
    EXPECT_EQ(update(foreign, {}), BoxUpdateResult::NeedsConsent);
    EXPECT_FALSE(erased());
    EXPECT_EQ(device->Locked([](SimDevice& d) { return d.core.appInfo; }), "RVT339 SWC interface");
    ASSERT_EQ(update(foreign, {UpdateConsent::OtherProductFile}), BoxUpdateResult::Done);

    // Its bootloader answers for the other product: said so, and only an update offered.
    messages.clear();
    ASSERT_TRUE(ConnectWhenBack());
    EXPECT_EQ(ops.Info().mode, BoxMode::OtherProduct);
    EXPECT_FALSE(ops.CanConfigure());
    EXPECT_TRUE(ops.CanUpdate());
    EXPECT_EQ(messages, std::vector<std::string>{Format(kOtherProductBoxMessage, "XYZ123 other box")});
    EXPECT_EQ(ops.CheckUpdate(ours).consents, std::vector<UpdateConsent>{UpdateConsent::OtherProductBox});
    device->ClearTraffic();
    EXPECT_EQ(update(ours, {}), BoxUpdateResult::NeedsConsent);
    EXPECT_FALSE(erased());
    ASSERT_EQ(update(ours, {UpdateConsent::OtherProductBox}), BoxUpdateResult::Done);
    ASSERT_TRUE(ConnectWhenBack());
    EXPECT_EQ(ops.Info().mode, BoxMode::Bootloader);
    EXPECT_EQ(ops.Info().version, "V1.3");
    EXPECT_TRUE(ops.CanConfigure());
}

TEST_F(BoxOpsTest, HeadunitChoiceIsRefusedWithoutAConfigurableBoxOrAnIndex) {
    EXPECT_EQ(ops.SelectHeadunit(0),
              "The interface must run its bootloader with a valid application for this.");
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    const int count = static_cast<int>(GetConfig().Headunits.size());
    for (int index : {-1, count}) EXPECT_NE(ops.SelectHeadunit(index), "") << index;
    EXPECT_EQ(ops.Headunit()->Name, "JVC");
}

TEST_F(BoxOpsTest, AnotherHeadunitLaysTheRowsOutAgainAndASaveKeepsIt) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    int changes = 0;
    ops.OnRowsChanged = [&] { ++changes; };
    ASSERT_EQ(ops.SelectHeadunit(HeadunitIndex("Clarion")), "");
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(ops.Headunit()->Name, "Clarion");
    EXPECT_EQ(ops.Info().headunit, ops.Headunit());
    const auto& features = ops.Headunit()->Features;
    // Positions index the Clarion's list now; Band is on it and not on the JVC.
    int band = -1;
    for (std::size_t i = 0; i < features.size(); ++i)
        if (features[i].Text == "Band") band = static_cast<int>(i);
    ASSERT_GE(band, 0);
    const BoxRow row = ops.Rows().front();
    ASSERT_EQ(ops.SetRow(row, false, band), "");
    EXPECT_EQ(ops.Rows().front().shortFeature, "Band");

    EXPECT_EQ(Save(), BoxSaveResult::Verified);
    // The read-back keeps the choice: the rows stay on the Clarion's features.
    EXPECT_EQ(ops.Headunit()->Name, "Clarion");
    EXPECT_EQ(ops.Rows().front().shortFeature, "Band");

    // A fresh read goes by the patch lead again; the box holds Band for the Clarion.
    std::optional<bool> read;
    ops.ReadSwc([&](bool ok) { read = ok; });
    ASSERT_TRUE(Await(read));
    EXPECT_EQ(ops.Headunit()->Name, "JVC");
    ASSERT_EQ(ops.SelectHeadunit(HeadunitIndex("Clarion")), "");
    EXPECT_EQ(ops.Rows().front().shortFeature, "Band");
}

TEST_F(BoxOpsTest, ABoxWhosePatchLeadMatchesNoHeadunitCanHaveOneChosen) {
    device->Locked([](SimDevice& d) { d.swc.purpleCut = d.swc.greenCut = d.swc.orangeCut = true; });
    EXPECT_EQ(ops.SaveBlocked(), SaveBlock::NotConfigurable);  // no box yet
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    ASSERT_EQ(ops.Headunit(), nullptr);
    EXPECT_TRUE(ops.Rows().empty());
    EXPECT_EQ(ops.SaveBlocked(), SaveBlock::NoHeadunit);
    ASSERT_EQ(ops.SelectHeadunit(HeadunitIndex("Alpine")), "");
    EXPECT_EQ(ops.SaveBlocked(), SaveBlock::None);
    const std::vector<BoxRow> rows = ops.Rows();
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(ops.SetRow(rows.front(), false, (rows.front().shortPosition + 1) % 8), "");
    EXPECT_EQ(Save(), BoxSaveResult::Verified);
}

TEST_F(BoxOpsTest, AStoredFeatureTheHeadunitLacksCanBeChosenAgain) {
    // Band's stored feature is one the JVC lacks.
    device->Locked([](SimDevice& d) { ApplyOption(d, "--vehicle-mask", "246:0x003F103F"); });
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    auto band = [&] {
        for (const BoxRow& r : ops.Rows())
            if (r.label == "Band") return r;
        ADD_FAILURE() << "no Band row";
        return BoxRow{};
    };
    const int entry = static_cast<int>(ops.Headunit()->Features.size());
    const NotOffered stored = band().shortNotOffered;
    EXPECT_EQ(stored.id, 15);
    EXPECT_EQ(stored.entry, "Band (not on this head unit)");
    EXPECT_TRUE(stored.selected);
    EXPECT_EQ(band().shortPosition, entry);

    // Another feature, then the stored one again: the entry stays in the list.
    ASSERT_EQ(ops.SetRow(band(), false, 0), "");
    EXPECT_FALSE(band().shortNotOffered.selected);
    EXPECT_EQ(band().shortNotOffered.entry, stored.entry);
    EXPECT_NE(ops.SetRow(band(), false, entry + 1), "");
    ASSERT_EQ(ops.SetRow(band(), false, entry), "");
    EXPECT_TRUE(band().shortNotOffered.selected);
    EXPECT_NE(Save(), BoxSaveResult::Failed);
    std::optional<bool> read;
    ops.ReadSwc([&](bool ok) { read = ok; });
    ASSERT_TRUE(Await(read));
    EXPECT_TRUE(band().shortNotOffered.selected);
    EXPECT_EQ(band().shortNotOffered.id, 15);
}

std::vector<cfgfile::ConsentKind> Kinds(const FileCheck& check) {
    std::vector<cfgfile::ConsentKind> kinds;
    for (const cfgfile::Consent& c : check.consents) kinds.push_back(c.kind);
    return kinds;
}

// A file that needs consent is planned whole: its change list and "Also:" lines come with
// the consents, and only the consents given let it be written.
TEST_F(BoxOpsTest, AFilePlanCarriesItsChangesAndItsConsents) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    const std::string label = ChangeFirstRow();
    ASSERT_EQ(Save(), BoxSaveResult::Verified);
    const BoxOps::BoxFile changed = ops.FileOfBox();
    ops.ResetRows();
    ASSERT_EQ(Save(), BoxSaveResult::Verified);

    cfgfile::ConfigFileData other = *cfgfile::ParseConfigFile(changed.text).data;
    other.vehicleId = (other.vehicleId + 1) % 256;
    const std::string otherText = cfgfile::WriteConfigFile(other);
    const FileCheck check = ops.CheckFile(otherText);
    ASSERT_TRUE(check.ok) << check.error;
    EXPECT_FALSE(check.unchanged);
    EXPECT_EQ(Kinds(check), std::vector<cfgfile::ConsentKind>{cfgfile::ConsentKind::OtherBox});
    EXPECT_TRUE(std::any_of(check.changes.begin(), check.changes.end(),
                            [&](const cfgfile::PairChange& c) { return c.buttonName == label; }));

    const auto apply = [&](const std::string& text, const std::vector<cfgfile::ConsentKind>& given) {
        std::optional<BoxSaveResult> result;
        ops.ApplyFile(text, given, [&](BoxSaveResult r) { result = r; });
        return Await(result);
    };
    const std::vector<std::uint8_t> flash = DataFlash();
    device->ClearTraffic();
    EXPECT_EQ(apply(otherText, {}), BoxSaveResult::NeedsConsent);
    EXPECT_TRUE(device->Requests().empty());
    EXPECT_EQ(DataFlash(), flash);
    EXPECT_EQ(apply(otherText, Kinds(check)), BoxSaveResult::Verified);
    EXPECT_EQ(Record(), other.payload);

    // Only the setting bytes differ: no button changes, but it is no "unchanged" either.
    cfgfile::ConfigFileData setting = *cfgfile::ParseConfigFile(ops.FileOfBox().text).data;
    setting.payload[config_record::kSettingOffset] ^= 1;
    const std::string settingText = cfgfile::WriteConfigFile(setting);
    const FileCheck settingCheck = ops.CheckFile(settingText);
    ASSERT_TRUE(settingCheck.ok) << settingCheck.error;
    EXPECT_FALSE(settingCheck.unchanged);
    EXPECT_TRUE(settingCheck.changes.empty());
    ASSERT_FALSE(settingCheck.also.empty());
    EXPECT_NE(settingCheck.question.find("Also: " + settingCheck.also.front()), std::string::npos);
    EXPECT_EQ(apply(settingText, Kinds(settingCheck)), BoxSaveResult::Verified);
    EXPECT_EQ(Record(), setting.payload);
    EXPECT_TRUE(ops.CheckFile(settingText).unchanged);
}

// An image of another data version: the rows are hidden and every change is refused with
// the window's message, nothing sent.
TEST_F(BoxOpsTest, AnotherDataVersionIsRefusedWithTheWindowsMessage) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    ChangeFirstRow();
    ASSERT_EQ(Save(), BoxSaveResult::Verified);
    const std::string own = ops.FileOfBox().text;
    std::vector<std::uint8_t> newer = Record();
    ASSERT_GT(newer.size(), static_cast<std::size_t>(config_record::kVersionOffset));
    newer[config_record::kVersionOffset] = static_cast<std::uint8_t>(config_record::kVersion + 1);
    ASSERT_FALSE(NothingSent(WritePayload(newer)));
    messages.clear();
    ASSERT_EQ(Connect(), ConnectResult::Ready);

    EXPECT_EQ(ops.Info().notUsable, TSwc::kTooNewMessage);
    EXPECT_EQ(ops.SaveBlocked(), SaveBlock::NotUsable);
    EXPECT_NE(std::find(messages.begin(), messages.end(), TSwc::kTooNewMessage), messages.end());
    EXPECT_TRUE(ops.Rows().empty());
    EXPECT_FALSE(ops.CanConfigure());
    EXPECT_EQ(ops.CheckFile(own).error, TSwc::kTooNewMessage);
    const std::vector<std::uint8_t> flash = DataFlash();
    device->ClearTraffic();
    EXPECT_EQ(Save(), BoxSaveResult::Refused);
    EXPECT_EQ(messages.back(), TSwc::kTooNewMessage);
    EXPECT_TRUE(device->Requests().empty());
    EXPECT_EQ(DataFlash(), flash);
}

// The box acknowledges the write and reads back a whole, valid record with the counter and
// length written, but one payload byte stored otherwise: neither write is verified.
TEST_F(BoxOpsTest, AReadBackWithOnePayloadByteOtherwiseFails) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    const std::vector<std::uint8_t> asRead = Record();
    static constexpr std::size_t kChanged = 11;
    struct Case {
        const char* name;
        std::function<BoxSaveResult()> write;
    };
    const std::vector<Case> cases = {
        {"save",
         [&] {
             ChangeFirstRow();
             return Save();
         }},
        // The box holds the save's record (but for that byte): the one read is another payload.
        {"exact record write", [&] { return WritePayload(asRead); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->Locked([](SimDevice& d) { d.flash.storedPayloadByteChanged = kChanged; });
        EXPECT_EQ(c.write(), BoxSaveResult::Failed);
        EXPECT_FALSE(
            device->Locked([](SimDevice& d) { return d.flash.storedPayloadByteChanged.has_value(); }));
    }
    // The last read-back is what the box holds: the payload written but for that byte.
    std::vector<std::uint8_t> stored = Record();
    ASSERT_GT(stored.size(), kChanged);
    stored[kChanged] ^= 0x01;
    EXPECT_TRUE(config_record::SamePayload(stored, asRead));
}

// Yes to the offer and the write then fails: the kept file stays under its kept name (the
// file every message names) and the next read offers it again.
TEST_F(BoxOpsTest, AFailedRestoreKeepsTheKeptFileAndOffersItAgain) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    ChangeFirstRow();
    ASSERT_EQ(Save(), BoxSaveResult::Verified);
    // A second later: retired, the kept file takes a name the save's backup does not hold.
    runtime.Advance(1000);
    ASSERT_EQ(UpdateToNewSoftware(), BoxUpdateResult::Done);
    const std::filesystem::path kept = ops.KeptForUpdate();
    ASSERT_TRUE(kept.filename().string().starts_with(cfgfile::kKeptPrefix));

    for (const WriteFailure& failure : WriteFailures()) {
        SCOPED_TRACE(failure.name);
        ASSERT_TRUE(ConnectWhenBack());
        ASSERT_TRUE(ops.RestoreOffered());
        EXPECT_EQ(ops.OfferedFile(), kept);
        device->Locked(failure.arm);
        std::optional<BoxSaveResult> restored;
        ops.RestoreKept([&](BoxSaveResult r) { restored = r; });
        // Never verified; sent only where blocks went out.
        const BoxSaveResult result = Await(restored);
        EXPECT_NE(result, BoxSaveResult::Verified);
        EXPECT_EQ(NothingSent(result), !failure.blocksSent);
        EXPECT_TRUE(std::filesystem::exists(kept));
        EXPECT_TRUE(std::filesystem::exists(ops.OfferedFile()));
        device->Locked(EndWriteFailure);
        if (!device->Plugged()) device->Replug();
    }
    ASSERT_TRUE(ConnectWhenBack());
    ASSERT_TRUE(ops.RestoreOffered());
    EXPECT_EQ(ops.OfferedFile(), kept);
    std::optional<BoxSaveResult> restored;
    ops.RestoreKept([&](BoxSaveResult r) { restored = r; });
    EXPECT_EQ(Await(restored), BoxSaveResult::Verified);
    EXPECT_FALSE(std::filesystem::exists(kept));
}

// A service command ends with what became of it and the reply the window shows, never
// judged by the reply's words: a failed CRC check, a box that went, nothing sent.
TEST_F(BoxOpsTest, AServiceCommandEndsWithItsTypedOutcome) {
    auto service = [&](int tag) {
        std::optional<ServiceOutcome> outcome;
        ops.Service(tag, [&](const ServiceOutcome& o) { outcome = o; });
        return Await(outcome);
    };
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    ops.SetMessageMap([](const std::string& text) { return "reworded: " + text; });

    // Outside debug mode nothing goes out.
    EXPECT_EQ(service(4).result, ServiceResult::NotSent);

    ASSERT_TRUE(ops.Unlock({"CODE", "0", "0"}, "CODE"));
    const ServiceOutcome crc = service(4);
    EXPECT_EQ(crc.result, ServiceResult::Answered);
    EXPECT_EQ(crc.text, "OK!");
    const ServiceOutcome acc = service(8);
    EXPECT_EQ(acc.result, ServiceResult::Answered);
    EXPECT_EQ(acc.text, "");
    EXPECT_EQ(ops.ServiceCaption(8), "Release ACC");

    device->Locked([](SimDevice& d) { d.core.appCrcValid = false; });
    const ServiceOutcome bad = service(4);
    EXPECT_EQ(bad.result, ServiceResult::Failed);
    EXPECT_EQ(bad.text, "FAIL");

    // One command at a time: the second is not sent, and the first still ends.
    std::optional<ServiceOutcome> first, second;
    ops.Service(3, [&](const ServiceOutcome& o) { first = o; });
    ops.Service(4, [&](const ServiceOutcome& o) { second = o; });
    EXPECT_EQ(Await(second).result, ServiceResult::NotSent);
    EXPECT_EQ(second->text, "FAIL! Try again!");
    EXPECT_EQ(Await(first).result, ServiceResult::Answered);
    EXPECT_EQ(first->text, ops.Info().product.value_or("?"));

    device->Locked([](SimDevice& d) { d.FaultNextReply(SimFault::Drop); });
    EXPECT_EQ(service(4).result, ServiceResult::Gone);
    EXPECT_EQ(service(4).result, ServiceResult::NotSent);
}

// Every option bit but a new TSwc: the one the operations follow stays under them, read.
TEST_F(BoxOpsTest, DebugOptionsKeepTheTSwcTheOperationsFollow) {
    ASSERT_EQ(Connect(), ConnectResult::Ready);
    ASSERT_TRUE(
        ops.Unlock({"CODE", "0", std::to_string(debug_option::kDiagsSheet | debug_option::kNewSwc)}, "CODE"));
    EXPECT_TRUE(ops.SheetVisible(Sheet::Diags));
    EXPECT_TRUE(ops.ReadDone());
    ops.ApplyDebugOptions(debug_option::kNewSwc | debug_option::kStoredData);
    EXPECT_TRUE(ops.SheetVisible(Sheet::StoredData));
    EXPECT_TRUE(ops.ReadDone());
}

}  // namespace
}  // namespace swc
