// Files loaded into the page and saved to the virtual interface, and the configuration
// kept across a firmware update.
#include <gtest/gtest.h>

#include <fstream>

#include "cfgfile/ConfigTransfer.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "flash/ConfigRecord.h"
#include "flash/FlashFile.h"
#include "sim/SimConfig.h"
#include "sim/SimFlash.h"
#include "support/SimFiles.h"
#include "support/SwcRig.h"

namespace swc::cfgfile {
namespace {

namespace fs = std::filesystem;
using test::SwcRig;

class TransferTest : public ::testing::Test {
public:
    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
        rig.runtime.SetWallClock(1797344553);
        ASSERT_TRUE(rig.Connect());
        ASSERT_TRUE(rig.Read());
    }
    void TearDown() override { fs::remove_all(folder); }

    std::array<int, kSwcRowCount> Rows() const {
        std::array<int, kSwcRowCount> out{};
        for (int r = 0; r < kSwcRowCount; ++r) out[static_cast<std::size_t>(r)] = rig.view.RowSelection(r);
        return out;
    }
    // Another entry in each of the first rows.
    void ChangeRows(int count) {
        for (int r = 0; r < count; ++r) {
            auto& row = rig.view.rows.at(static_cast<std::size_t>(r));
            row.selection = (row.selection + 3) % static_cast<int>(row.items.size());
        }
    }
    // The file of the box as read, written to name.
    fs::path SaveFile(const std::string& name) {
        const fs::path path = folder / name;
        rig.dialogs.files.push_back(path.string());
        transfer.SaveToFile();
        return path;
    }
    // "Save to interface" as the page runs it: the backup, then TSwc's save.
    bool SaveAndReread() { return transfer.Save() == WriteStart::Started && rig.Read(); }

    SwcRig rig;
    fs::path folder =
        fs::path(::testing::TempDir()) /
        ("transfer-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    ConfigTransfer transfer{[this] { return rig.session->Swc(); },
                            *rig.link,
                            rig.dialogs,
                            rig.runtime,
                            GetConfig(),
                            folder / "backups"};
};

TEST_F(TransferTest, RoundTripThroughAFileRestoresTheRows) {
    const auto asRead = Rows();
    const fs::path path = SaveFile("mine");
    ASSERT_EQ(rig.dialogs.suggestedNames.back(), "vehicle-246.swc.json");
    // The extension is added when the name has none.
    ASSERT_TRUE(fs::exists(path.string() + ".swc.json"));

    ChangeRows(3);
    ASSERT_TRUE(SaveAndReread());
    const auto changed = Rows();
    ASSERT_NE(changed, asRead);

    rig.dialogs.shown.clear();
    ASSERT_TRUE(transfer.LoadFile(path.string() + ".swc.json"));
    // The change list shows each changed row once: button, press, from, to.
    ASSERT_EQ(rig.dialogs.tables.size(), 1u);
    const auto& table = rig.dialogs.tables.back();
    EXPECT_EQ(table.columns, (std::vector<std::string>{"Button", "Press", "From", "To"}));
    ASSERT_EQ(table.rows.size(), 3u);
    const auto& items = rig.view.rows[0].items;
    EXPECT_EQ(table.rows[0][2], items.at(static_cast<std::size_t>(changed[0])));
    EXPECT_EQ(table.rows[0][3], items.at(static_cast<std::size_t>(asRead[0])));
    ASSERT_EQ(rig.updateDialog.results, (std::vector<bool>{true, true}));

    ASSERT_TRUE(rig.Read());
    EXPECT_EQ(Rows(), asRead);
    // Each save backed up the box as it was: first the file's configuration, then the changed one.
    const auto backups = ListBackups(folder / "backups");
    ASSERT_EQ(backups.size(), 2u);
    const ConfigFileParse newest = LoadConfigFile(backups.front());
    ASSERT_TRUE(newest.data) << newest.error;
    const ConfigFileParse saved = LoadConfigFile(path.string() + ".swc.json");
    EXPECT_NE(newest.data->payload, saved.data->payload);
}

// The chooser asks about the name typed; the name with the extension added is asked about here.
TEST_F(TransferTest, SaveToFileAsksBeforeReplacingAFileWhenItAddsTheExtension) {
    const fs::path path = folder / "mine.swc.json";
    std::ofstream(path) << "keep me";
    for (const MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
        rig.dialogs.shown.clear();
        rig.dialogs.answers = {answer};
        rig.dialogs.files.push_back((folder / "mine").string());
        transfer.SaveToFile();
        ASSERT_FALSE(rig.dialogs.shown.empty());
        EXPECT_EQ(rig.dialogs.shown[0].buttons, MsgButtons::YesNo);
        EXPECT_NE(rig.dialogs.shown[0].text.find(path.string()), std::string::npos);
        const bool replaced = ReadSmallFile(path) != std::optional<std::string>("keep me");
        EXPECT_EQ(replaced, answer == MsgResult::Yes);
    }
}

TEST_F(TransferTest, AFileForAnotherVehicleOrHeadUnitAsksFirst) {
    const fs::path original = SaveFile("original.swc.json");
    ConfigFileData file = *LoadConfigFile(original).data;
    ChangeRows(2);
    ASSERT_TRUE(SaveAndReread());

    struct Case {
        const char* name;
        int vehicleId;
        std::optional<HeadunitRef> headunit;
    };
    const HeadunitRef other{0x999, "Other radio"};
    for (const Case& c : {Case{"vehicle", 8, file.headunit}, Case{"head unit", file.vehicleId, other}}) {
        SCOPED_TRACE(c.name);
        ConfigFileData foreign = file;
        foreign.vehicleId = c.vehicleId;
        foreign.headunit = c.headunit;
        const fs::path path = folder / "foreign.swc.json";
        ASSERT_EQ(SaveConfigFile(path, foreign), "");
        const auto before = Rows();

        // No: nothing else is asked, the rows stay and nothing is written.
        rig.dialogs.shown.clear();
        rig.dialogs.tables.clear();
        rig.dialogs.answers = {MsgResult::No};
        EXPECT_FALSE(transfer.LoadFile(path));
        ASSERT_EQ(rig.dialogs.shown.size(), 1u);
        EXPECT_EQ(rig.dialogs.shown[0].buttons, MsgButtons::YesNo);
        EXPECT_NE(rig.dialogs.shown[0].text.find("Load it anyway?"), std::string::npos);
        EXPECT_TRUE(rig.dialogs.tables.empty());
        EXPECT_EQ(Rows(), before);
        EXPECT_EQ(rig.updateDialog.results.size(), 1u);
    }
    // Yes, then Yes to the change list: saved.
    ConfigFileData foreign = file;
    foreign.vehicleId = 8;
    const fs::path path = folder / "foreign.swc.json";
    ASSERT_EQ(SaveConfigFile(path, foreign), "");
    rig.dialogs.answers = {MsgResult::Yes, MsgResult::Yes};
    EXPECT_TRUE(transfer.LoadFile(path));
    EXPECT_EQ(rig.updateDialog.results.size(), 2u);
}

TEST_F(TransferTest, RefusedAndUnstorableFilesSendNothing) {
    const fs::path good = SaveFile("good.swc.json");
    ConfigFileData file = *LoadConfigFile(good).data;
    const auto before = Rows();

    // A file the parser refuses: its message, nothing asked, nothing sent.
    const fs::path bad = folder / "bad.swc.json";
    std::ofstream(bad) << "{\"format\": \"something else\"}";
    rig.dialogs.shown.clear();
    EXPECT_FALSE(transfer.LoadFile(bad));
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].kind, MsgKind::Error);
    EXPECT_EQ(rig.dialogs.shown[0].text.rfind("The file cannot be loaded: ", 0), 0u);

    // A feature this head unit lacks is named; No leaves everything as it was.
    const int button = rig.swc->RowButton()[0];
    file.payload[static_cast<std::size_t>(config_record::AssignedOffset(button))] = 250;
    file.buttons[static_cast<std::size_t>(button)].assignedFeature = {250, "Warp"};
    const fs::path odd = folder / "odd.swc.json";
    ASSERT_EQ(SaveConfigFile(odd, file), "");
    rig.dialogs.shown.clear();
    rig.dialogs.answers = {MsgResult::No};
    EXPECT_FALSE(transfer.LoadFile(odd));
    ASSERT_EQ(rig.dialogs.shown.size(), 1u);
    EXPECT_EQ(rig.dialogs.shown[0].text.rfind(kCannotTakeHeading, 0), 0u);
    EXPECT_NE(rig.dialogs.shown[0].text.find("Warp"), std::string::npos);
    EXPECT_TRUE(rig.dialogs.tables.empty());
    EXPECT_EQ(Rows(), before);
    EXPECT_TRUE(rig.updateDialog.results.empty());
}

// The backup before a save is skipped only when the newest backup records the box as it is:
// the same payload under another head unit or software is another configuration to go back to.
TEST_F(TransferTest, ABoxThatChangedAroundTheSamePayloadIsBackedUpAgain) {
    struct Case {
        const char* name;
        std::function<void(SimDevice&)> change;
        std::function<bool(const ConfigFileData&)> recordsIt;
    };
    const std::vector<Case> cases = {
        {"the identified head unit",
         [](SimDevice& d) {
             d.swc.purpleCut = d.swc.greenCut = false;
             d.swc.orangeCut = true;  // Panasonic
         },
         [](const ConfigFileData& f) { return f.headunit && f.headunit->name == "Panasonic"; }},
        {"the interface's software", [](SimDevice& d) { d.core.versionMajor = 7; },
         [](const ConfigFileData& f) { return f.box.softwareVersion >> 8 == 7; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / "backups");
        ASSERT_TRUE(rig.Reconnect());
        ASSERT_TRUE(rig.Read());
        const std::vector<std::uint8_t> payload = BoxStateOf(*rig.swc, {}).payload;
        ASSERT_TRUE(transfer.BackupBeforeSave());
        ASSERT_EQ(ListBackups(folder / "backups").size(), 1u);

        rig.sim.Locked(c.change);
        ASSERT_TRUE(rig.Reconnect());
        ASSERT_TRUE(rig.Read());
        ASSERT_EQ(BoxStateOf(*rig.swc, {}).payload, payload);
        ASSERT_TRUE(transfer.BackupBeforeSave());
        const std::vector<fs::path> backups = ListBackups(folder / "backups");
        ASSERT_EQ(backups.size(), 2u);
        const ConfigFileParse newest = LoadConfigFile(backups.front());
        ASSERT_TRUE(newest.data) << newest.error;
        EXPECT_TRUE(c.recordsIt(*newest.data));
        // Now the newest backup holds it.
        ASSERT_TRUE(transfer.BackupBeforeSave());
        EXPECT_EQ(ListBackups(folder / "backups").size(), 2u);
    }
}

// Updates of the virtual interface: the configuration goes to a file before the code
// sequence, and whoever reads the box next with no record on it (this keeper or one of a
// later run) offers that file back.
class KeeperTest : public TransferTest {
public:
    // Runs an update to its end; a spoilt application fails the box's check of it.
    bool Update(bool spoil = false) {
        const SimApplication app{
            .versionMajor = 4, .versionMinor = 7, .infoBlock = SimAppInfoBlock("RVT339 kept", "")};
        const std::vector<std::uint8_t> code(1500, 0x5A);
        std::vector<std::uint8_t> image = SimBuildApplication(app, code);
        if (spoil) image.back() ^= 0xFF;
        rig.dialogs.files.push_back(WriteUpdateFile(folder / "kept.flsh", image, "kept"));
        rig.dialogs.shown.clear();
        rig.updateCommand->Run();
        EXPECT_TRUE(rig.runtime.AdvanceUntil([&] { return !rig.dialogs.shown.empty(); }, 1, 120000));
        const bool updated =
            !rig.dialogs.shown.empty() && rig.dialogs.shown[0].text == "Updated successfully";
        rig.dialogs.shown.clear();
        return updated;
    }
    // A keeper as a run of the window makes one.
    std::unique_ptr<UpdateConfigKeeper> NewKeeper() {
        auto keeper = std::make_unique<UpdateConfigKeeper>(transfer, rig.runtime);
        rig.updateCommand->OnCodeSequenceStart = [k = keeper.get()] { return k->BeforeUpdate(); };
        rig.swc->OnReadDone = [k = keeper.get()] { k->ReadDone(); };
        return keeper;
    }
    // The run ends: its keeper goes, and nothing reaches it any more.
    void DropKeeper(std::unique_ptr<UpdateConfigKeeper>& keeper) {
        rig.updateCommand->OnCodeSequenceStart = nullptr;
        rig.swc->OnReadDone = nullptr;
        keeper.reset();
    }
    std::vector<fs::path> KeptFiles() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(folder / "backups"))
            if (e.path().filename().string().starts_with(kKeptPrefix)) out.push_back(e.path());
        return out;
    }
    std::vector<std::uint8_t> BoxPayload() const { return BoxStateOf(*rig.swc, {}).payload; }
    // What a successful update does to the box's data flash (the virtual interface keeps it).
    void Erase() { rig.sim.core.dataFlash.fill(0xFF); }
};

// The update cases: each on a box of its own, from the first keeper's update to the box
// read again with no record on it.
class KeeperCaseTest : public KeeperTest, public ::testing::WithParamInterface<int> {};

TEST_P(KeeperCaseTest, EndsWithTheBoxHoldingItsConfigurationAgain) {
    struct Case {
        const char* name;
        bool noHeadunit;
        // From the first keeper's update to the box read again with no record on it.
        std::function<void(KeeperTest&, std::unique_ptr<UpdateConfigKeeper>&)> run;
    };
    const std::vector<Case> cases = {
        {"the run ends right after the update (Ctrl-C, the window closed)", false,
         [](KeeperTest& t, std::unique_ptr<UpdateConfigKeeper>& keeper) {
             ASSERT_TRUE(t.Update());
             t.DropKeeper(keeper);
             t.Erase();
             ASSERT_TRUE(t.rig.Reconnect());
             keeper = t.NewKeeper();
         }},
        {"the update fails half way and is retried by a new run", false,
         [](KeeperTest& t, std::unique_ptr<UpdateConfigKeeper>& keeper) {
             ASSERT_FALSE(t.Update(true));
             t.DropKeeper(keeper);
             t.Erase();  // the box may have lost its record on the way
             // Back in recovery mode, without a valid application: it cannot be read, and
             // the new run has nothing of its own to keep.
             t.rig.Reconnect();  // the session answers a recovery box itself, not the rig
             ASSERT_TRUE(t.rig.link->IsOpen());
             ASSERT_EQ(t.rig.link->GetApplicationInfoString(), std::nullopt);
             keeper = t.NewKeeper();
             ASSERT_TRUE(t.Update());
             t.Erase();
             t.rig.Reconnect();
             ASSERT_TRUE(t.rig.runtime.AdvanceUntil(
                 [&] { return t.rig.link->IsOpen() && t.rig.link->GetApplicationInfoString().has_value(); }));
         }},
        {"a box whose head unit is not recognised", true,
         [](KeeperTest& t, std::unique_ptr<UpdateConfigKeeper>&) {
             ASSERT_TRUE(t.Update());
             t.Erase();
             ASSERT_TRUE(t.rig.Reconnect());
         }},
    };
    {
        const Case& c = cases.at(static_cast<std::size_t>(GetParam()));
        SCOPED_TRACE(c.name);
        rig.sim.swc.orangeCut = c.noHeadunit;  // all three wires cut: no head unit has that id
        rig.sim.swc.purpleCut = rig.sim.swc.greenCut = true;
        ASSERT_TRUE(rig.Reconnect());
        ASSERT_TRUE(rig.Read());
        ASSERT_EQ(rig.swc->SelectedHeadunit() == nullptr, c.noHeadunit);
        const std::vector<std::uint8_t> before = BoxPayload();
        ASSERT_FALSE(before.empty());
        rig.dialogs.shown.clear();
        rig.updateDialog.results.clear();
        // Yes to the offer, whether the session's own read or the test's meets it first.
        rig.dialogs.answers = {MsgResult::Yes};
        auto keeper = NewKeeper();
        c.run(*this, keeper);
        if (HasFatalFailure()) return;
        if (rig.updateDialog.results.empty()) {
            ASSERT_TRUE(rig.Read());
        }
        ASSERT_TRUE(rig.runtime.AdvanceUntil([&] { return !rig.updateDialog.results.empty(); }));
        EXPECT_EQ(rig.updateDialog.results, std::vector<bool>{true});
        const auto offer = std::find_if(rig.dialogs.shown.begin(), rig.dialogs.shown.end(),
                                        [](const auto& m) { return m.text.rfind(kRestoreQuestion, 0) == 0; });
        ASSERT_NE(offer, rig.dialogs.shown.end());
        // The offer names the kept file.
        EXPECT_NE(offer->text.find(std::string(kKeptPrefix)), std::string::npos);

        // The whole payload, bytes 8 and 9 and pairs the page cannot show included.
        ASSERT_TRUE(rig.Read());
        EXPECT_TRUE(config_record::SamePayload(BoxPayload(), before));
        // Written back: the kept file is an ordinary backup now, and nothing is offered again.
        rig.dialogs.shown.clear();
        rig.runtime.Advance(100);
        EXPECT_TRUE(KeptFiles().empty());
        bool backedUp = false;
        for (const fs::path& b : ListBackups(folder / "backups"))
            backedUp = backedUp || LoadConfigFile(b).data->payload == before;
        EXPECT_TRUE(backedUp);
        ASSERT_TRUE(rig.Read());
        rig.runtime.Advance(100);
        for (const auto& m : rig.dialogs.shown) EXPECT_NE(m.text.rfind(kRestoreQuestion, 0), 0u);
        DropKeeper(keeper);
    }
}

INSTANTIATE_TEST_SUITE_P(Updates, KeeperCaseTest, ::testing::Values(0, 1, 2));

TEST_F(KeeperTest, DeclinedTheKeptFileBecomesABackupAndIsNotOfferedAgain) {
    auto keeper = NewKeeper();
    ASSERT_TRUE(Update());
    Erase();
    ASSERT_TRUE(rig.Reconnect());
    rig.dialogs.answers = {MsgResult::No};
    ASSERT_TRUE(rig.Read());
    ASSERT_TRUE(rig.runtime.AdvanceUntil([&] { return !rig.dialogs.shown.empty(); }));
    EXPECT_TRUE(KeptFiles().empty());
    EXPECT_EQ(ListBackups(folder / "backups").size(), 1u);
    EXPECT_TRUE(rig.updateDialog.results.empty());
    rig.dialogs.shown.clear();
    ASSERT_TRUE(rig.Read());
    rig.runtime.Advance(100);
    EXPECT_TRUE(rig.dialogs.shown.empty());
}

TEST_F(KeeperTest, ARecordOfAnotherVersionIsNotOverwrittenAndTheFileIsNamed) {
    auto keeper = NewKeeper();
    ASSERT_TRUE(Update());
    std::vector<std::uint8_t> image = SimConfigImage({}, {});
    image[config_record::kVersionOffset] = config_record::kVersion + 1;
    Erase();
    SimPutRecord(rig.sim.core.dataFlash, 0, 1, image);
    ASSERT_TRUE(rig.Reconnect());
    rig.dialogs.answers.clear();
    ASSERT_TRUE(rig.Read());
    const std::size_t writes = rig.updateDialog.results.size();
    ASSERT_TRUE(rig.runtime.AdvanceUntil([&] {
        return !rig.dialogs.shown.empty() &&
               rig.dialogs.shown.back().text.find(keeper->KeptPath().string()) != std::string::npos;
    }));
    for (const auto& m : rig.dialogs.shown) EXPECT_EQ(m.text.find(kRestoreQuestion), std::string::npos);
    EXPECT_EQ(rig.updateDialog.results.size(), writes);
}

// Yes to the offer and the write then fails: the kept file stays under its kept name (the
// one the offer named) and the next read offers it again.
TEST_F(KeeperTest, AYesWhoseWriteFailsKeepsTheFileAndTheNextReadOffersItAgain) {
    // Kept as before an update, and the box then on its defaults, as a successful update leaves it.
    const KeepResult keep = KeepForUpdate(transfer.BackupFolder(), *transfer.State(), GetConfig(),
                                          rig.runtime.WallClockSeconds());
    ASSERT_TRUE(keep.kept);
    const fs::path kept = keep.kept->path;
    const std::string offer = std::string(kRestoreQuestion) + "\n" + KeptFileText(kept);
    Erase();
    auto keeper = NewKeeper();
    // The box read again, Yes to its offer, and the fault once the write is under way.
    const auto readAndRestore = [&](std::function<void(SimDevice&)> fault) {
        const std::vector<bool>& results = rig.updateDialog.results;
        const auto before = static_cast<std::ptrdiff_t>(results.size());
        rig.dialogs.shown.clear();
        rig.dialogs.answers = {MsgResult::Yes};
        rig.updateDialog.onShown = [this, fault] { rig.sim.Locked(fault); };
        EXPECT_TRUE(rig.Read());
        EXPECT_TRUE(rig.runtime.AdvanceUntil([&] { return std::ssize(results) > before; }));
        EXPECT_EQ(rig.dialogs.Texts(), std::vector<std::string>{offer});
        return std::vector<bool>(results.begin() + before, results.end());
    };
    for (const WriteFailure& failure : WriteFailures()) {
        SCOPED_TRACE(failure.name);
        ASSERT_TRUE(rig.Reconnect());
        EXPECT_EQ(readAndRestore(failure.arm), std::vector<bool>{false});
        EXPECT_EQ(KeptFiles(), std::vector<fs::path>{kept});
        rig.sim.Locked(EndWriteFailure);
    }
    ASSERT_TRUE(rig.Reconnect());
    EXPECT_EQ(readAndRestore([](SimDevice&) {}), std::vector<bool>{true});
    DropKeeper(keeper);
}

}  // namespace
}  // namespace swc::cfgfile
