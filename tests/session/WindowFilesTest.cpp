// The window's configuration files and the buttons it keeps across an update, on the
// shared operations over its own session: files saved and loaded through its message
// boxes, and the kept buttons offered back by whichever run of the window reads the box
// next with no record on it.
#include <gtest/gtest.h>

#include <fstream>

#include "cfgfile/Backup.h"
#include "cfgfile/ConfigTransfer.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "flash/ConfigRecord.h"
#include "sim/SimConfig.h"
#include "sim/SimFlash.h"
#include "support/SimFiles.h"
#include "support/WindowRig.h"

namespace swc {
namespace {

namespace fs = std::filesystem;
using namespace cfgfile;
using test::WindowRig;

class WindowFilesTest : public ::testing::Test {
public:
    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
        rig = NewRun();
        ASSERT_TRUE(rig->Start());
    }
    void TearDown() override {
        rig.reset();
        fs::remove_all(folder);
    }

    // Another run of the window on the same box and backups.
    std::unique_ptr<WindowRig> NewRun() {
        auto run = std::make_unique<WindowRig>(device, folder / "backups");
        run->runtime.SetWallClock(1797344553);
        return run;
    }
    std::array<int, kSwcRowCount> Rows() const {
        std::array<int, kSwcRowCount> out{};
        for (int r = 0; r < kSwcRowCount; ++r) out[static_cast<std::size_t>(r)] = rig->view.RowSelection(r);
        return out;
    }
    // Another entry in each of the first rows.
    void ChangeRows(int count) {
        for (int r = 0; r < count; ++r) {
            auto& row = rig->view.rows.at(static_cast<std::size_t>(r));
            row.selection = (row.selection + 3) % static_cast<int>(row.items.size());
        }
    }
    // The file of the box as read, saved as name.
    fs::path SaveFile(const std::string& name) {
        const fs::path path = folder / name;
        rig->dialogs.files.push_back(path.string());
        rig->front.SaveToFile();
        return path;
    }
    std::optional<BoxSaveResult> Load(const fs::path& path) {
        return rig->Write([&] { rig->front.LoadFile(path); });
    }
    bool SaveAndReread() {
        return rig->Write([&] { rig->front.Save(); }) == BoxSaveResult::Verified && rig->Read();
    }

    std::shared_ptr<SimDevice> device = std::make_shared<SimDevice>();
    fs::path folder =
        fs::path(::testing::TempDir()) /
        ("window-files-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::unique_ptr<WindowRig> rig;
};

TEST_F(WindowFilesTest, RoundTripThroughAFileRestoresTheRows) {
    const auto asRead = Rows();
    const fs::path path = SaveFile("mine");
    ASSERT_EQ(rig->dialogs.suggestedNames.back(), "vehicle-246.swc.json");
    // The extension is added when the name has none.
    ASSERT_TRUE(fs::exists(path.string() + ".swc.json"));

    ChangeRows(3);
    ASSERT_TRUE(SaveAndReread());
    const auto changed = Rows();
    ASSERT_NE(changed, asRead);

    rig->dialogs.shown.clear();
    ASSERT_EQ(Load(path.string() + ".swc.json"), BoxSaveResult::Verified);
    // The change list shows each changed row once: button, press, from, to.
    ASSERT_EQ(rig->dialogs.tables.size(), 1u);
    const auto& table = rig->dialogs.tables.back();
    EXPECT_EQ(table.columns, (std::vector<std::string>{"Button", "Press", "From", "To"}));
    ASSERT_EQ(table.rows.size(), 3u);
    const auto& items = rig->view.rows[0].items;
    EXPECT_EQ(table.rows[0][2], items.at(static_cast<std::size_t>(changed[0])));
    EXPECT_EQ(table.rows[0][3], items.at(static_cast<std::size_t>(asRead[0])));
    ASSERT_EQ(rig->updateDialog.results, (std::vector<bool>{true, true}));

    ASSERT_TRUE(rig->Read());
    EXPECT_EQ(Rows(), asRead);
    // Each save backed up the box as it was: first the file's configuration, then the changed one.
    const auto backups = ListBackups(folder / "backups");
    ASSERT_EQ(backups.size(), 2u);
    const ConfigFileParse newest = LoadConfigFile(backups.front());
    ASSERT_TRUE(newest.data) << newest.error;
    const ConfigFileParse saved = LoadConfigFile(path.string() + ".swc.json");
    EXPECT_NE(newest.data->payload, saved.data->payload);

    // Loaded again: the box holds it already, and says so without writing.
    rig->dialogs.shown.clear();
    EXPECT_EQ(Load(path.string() + ".swc.json"), std::nullopt);
    EXPECT_EQ(rig->dialogs.Texts(), std::vector<std::string>{kNoChangesInFile});
    EXPECT_EQ(rig->updateDialog.results.size(), 2u);
}

// Unsaved: what is shown is not what the box holds. A row changed and changed back is
// nothing to lose; a verified save, or a read, makes what is shown the box's again; a
// write that is not verified leaves the change unsaved; another head unit is a change.
TEST_F(WindowFilesTest, UnsavedFollowsWhatTheBoxHolds) {
    EXPECT_FALSE(rig->ops.Unsaved());
    auto& row = rig->view.rows.at(0);
    const int asRead = row.selection;
    ChangeRows(1);
    EXPECT_TRUE(rig->ops.Unsaved());
    row.selection = asRead;
    EXPECT_FALSE(rig->ops.Unsaved());

    ChangeRows(1);
    rig->sim.Locked([](SimDevice& d) { d.flash.dataWritesLost = true; });
    EXPECT_EQ(rig->Write([&] { rig->front.Save(); }), BoxSaveResult::Failed);
    rig->sim.Locked([](SimDevice& d) { d.flash.dataWritesLost = false; });
    EXPECT_TRUE(rig->ops.Unsaved());
    ASSERT_TRUE(rig->Read());
    EXPECT_FALSE(rig->ops.Unsaved());
    ChangeRows(1);
    EXPECT_EQ(rig->Write([&] { rig->front.Save(); }), BoxSaveResult::Verified);
    EXPECT_FALSE(rig->ops.Unsaved());

    const int headunit = rig->view.headunitSelection;
    rig->view.PickHeadunit(headunit == 0 ? 1 : 0);
    EXPECT_TRUE(rig->ops.Unsaved());
    rig->view.PickHeadunit(headunit);
    EXPECT_FALSE(rig->ops.Unsaved());
}

// The chooser asks about the name typed; the name with the extension added is asked about here.
TEST_F(WindowFilesTest, SaveToFileAsksBeforeReplacingAFileWhenItAddsTheExtension) {
    const fs::path path = folder / "mine.swc.json";
    std::ofstream(path) << "keep me";
    for (const MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
        rig->dialogs.shown.clear();
        rig->dialogs.answers = {answer};
        rig->dialogs.files.push_back((folder / "mine").string());
        rig->front.SaveToFile();
        ASSERT_FALSE(rig->dialogs.shown.empty());
        EXPECT_EQ(rig->dialogs.shown[0].buttons, MsgButtons::YesNo);
        EXPECT_NE(rig->dialogs.shown[0].text.find(path.string()), std::string::npos);
        const bool replaced = ReadSmallFile(path) != std::optional<std::string>("keep me");
        EXPECT_EQ(replaced, answer == MsgResult::Yes);
    }
}

TEST_F(WindowFilesTest, AFileForAnotherVehicleOrHeadUnitAsksFirst) {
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
        rig->dialogs.shown.clear();
        rig->dialogs.tables.clear();
        rig->dialogs.answers = {MsgResult::No};
        EXPECT_EQ(Load(path), std::nullopt);
        ASSERT_EQ(rig->dialogs.shown.size(), 1u);
        EXPECT_EQ(rig->dialogs.shown[0].buttons, MsgButtons::YesNo);
        EXPECT_NE(rig->dialogs.shown[0].text.find("Load it anyway?"), std::string::npos);
        EXPECT_TRUE(rig->dialogs.tables.empty());
        EXPECT_EQ(Rows(), before);
        EXPECT_EQ(rig->updateDialog.results.size(), 1u);
    }
    // Yes, then Yes to the change list: saved.
    ConfigFileData foreign = file;
    foreign.vehicleId = 8;
    const fs::path path = folder / "foreign.swc.json";
    ASSERT_EQ(SaveConfigFile(path, foreign), "");
    rig->dialogs.answers = {MsgResult::Yes, MsgResult::Yes};
    EXPECT_EQ(Load(path), BoxSaveResult::Verified);
    EXPECT_EQ(rig->updateDialog.results.size(), 2u);
}

TEST_F(WindowFilesTest, RefusedAndUnstorableFilesSendNothing) {
    const fs::path good = SaveFile("good.swc.json");
    ConfigFileData file = *LoadConfigFile(good).data;
    const auto before = Rows();

    // A file the parser refuses: its message, nothing asked, nothing sent.
    const fs::path bad = folder / "bad.swc.json";
    std::ofstream(bad) << "{\"format\": \"something else\"}";
    rig->dialogs.shown.clear();
    EXPECT_EQ(Load(bad), std::nullopt);
    ASSERT_EQ(rig->dialogs.shown.size(), 1u);
    EXPECT_EQ(rig->dialogs.shown[0].kind, MsgKind::Error);
    EXPECT_EQ(rig->dialogs.shown[0].text.rfind("The file cannot be loaded: ", 0), 0u);

    // A feature this head unit lacks is named; No leaves everything as it was.
    const int button = rig->Swc().RowButton()[0];
    file.payload[static_cast<std::size_t>(config_record::AssignedOffset(button))] = 250;
    file.buttons[static_cast<std::size_t>(button)].assignedFeature = {250, "Warp"};
    const fs::path odd = folder / "odd.swc.json";
    ASSERT_EQ(SaveConfigFile(odd, file), "");
    rig->dialogs.shown.clear();
    rig->dialogs.answers = {MsgResult::No};
    EXPECT_EQ(Load(odd), std::nullopt);
    ASSERT_EQ(rig->dialogs.shown.size(), 1u);
    EXPECT_EQ(rig->dialogs.shown[0].text.rfind(kCannotTakeHeading, 0), 0u);
    EXPECT_NE(rig->dialogs.shown[0].text.find("Warp"), std::string::npos);
    EXPECT_TRUE(rig->dialogs.tables.empty());
    EXPECT_EQ(Rows(), before);
    EXPECT_TRUE(rig->updateDialog.results.empty());
}

// Updates of the virtual interface: the configuration goes to a file before the code
// sequence, and whichever run of the window reads the box next with no record on it
// offers that file back.
class WindowKeepsTest : public WindowFilesTest {
public:
    // Runs an update to its end; a spoilt application fails the box's check of it.
    std::optional<BoxUpdateResult> Update(WindowRig& run, bool spoil = false) {
        const SimApplication app{
            .versionMajor = 4, .versionMinor = 7, .infoBlock = SimAppInfoBlock("RVT339 kept", "")};
        const std::vector<std::uint8_t> code(1500, 0x5A);
        std::vector<std::uint8_t> image = SimBuildApplication(app, code);
        if (spoil) image.back() ^= 0xFF;
        return run.Update(WriteUpdateFile(folder / "kept.flsh", image, "kept"));
    }
    std::vector<fs::path> KeptFiles() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(folder / "backups"))
            if (e.path().filename().string().starts_with(kKeptPrefix)) out.push_back(e.path());
        return out;
    }
    std::vector<std::uint8_t> BoxPayload(WindowRig& run) const { return BoxStateOf(run.Swc(), {}).payload; }
    // What a successful update does to the box's data flash (the virtual interface keeps it).
    void Erase() { device->core.dataFlash.fill(0xFF); }
    // The offer of the kept buttons among the boxes shown.
    static bool Offered(const WindowRig& run) {
        return std::any_of(run.dialogs.shown.begin(), run.dialogs.shown.end(),
                           [](const auto& m) { return m.text.rfind(kRestoreQuestion, 0) == 0; });
    }
};

// Each case on a box of its own, from the first run's update to the box read again with
// no record on it.
class WindowKeepsCaseTest : public WindowKeepsTest, public ::testing::WithParamInterface<int> {};

TEST_P(WindowKeepsCaseTest, EndsWithTheBoxHoldingItsConfigurationAgain) {
    struct Case {
        const char* name;
        bool noHeadunit;
        // From the first run's update to the run that offers the buttons back.
        std::function<void(WindowKeepsTest&, std::unique_ptr<WindowRig>&)> run;
    };
    const std::vector<Case> cases = {
        {"the run ends right after the update (Ctrl-C, the window closed)", false,
         [](WindowKeepsTest& t, std::unique_ptr<WindowRig>& run) {
             ASSERT_EQ(t.Update(*run), BoxUpdateResult::Done);
             run.reset();
             t.Erase();
             run = t.NewRun();
             run->session.FormShow();
         }},
        {"the update fails half way and is retried by a new run", false,
         [](WindowKeepsTest& t, std::unique_ptr<WindowRig>& run) {
             ASSERT_EQ(t.Update(*run, true), BoxUpdateResult::Failed);
             run.reset();
             t.Erase();  // the box may have lost its record on the way
             // Back in recovery mode, without a valid application: it cannot be read, and
             // the new run has nothing of its own to keep.
             run = t.NewRun();
             run->session.FormShow();
             ASSERT_TRUE(run->Drive([&] { return run->session.UpdateArmed(); }));
             ASSERT_EQ(run->session.Link().GetApplicationInfoString(), std::nullopt);
             ASSERT_EQ(t.Update(*run), BoxUpdateResult::Done);
             t.Erase();
         }},
        {"a box whose head unit is not recognised", true,
         [](WindowKeepsTest& t, std::unique_ptr<WindowRig>& run) {
             ASSERT_EQ(t.Update(*run), BoxUpdateResult::Done);
             t.Erase();
         }},
    };
    const Case& c = cases.at(static_cast<std::size_t>(GetParam()));
    SCOPED_TRACE(c.name);
    rig.reset();
    device->swc.orangeCut = c.noHeadunit;  // all three wires cut: no head unit has that id
    device->swc.purpleCut = device->swc.greenCut = true;
    rig = NewRun();
    ASSERT_TRUE(rig->Start());
    ASSERT_EQ(rig->Swc().SelectedHeadunit() == nullptr, c.noHeadunit);
    const std::vector<std::uint8_t> before = BoxPayload(*rig);
    ASSERT_FALSE(before.empty());
    c.run(*this, rig);
    if (HasFatalFailure()) return;
    // Found and read again: Yes to the offer writes the kept buttons back.
    ASSERT_TRUE(rig->Drive([&] { return !rig->updateDialog.results.empty(); }, 120000));
    EXPECT_EQ(rig->updateDialog.results, std::vector<bool>{true});
    const auto offer = std::find_if(rig->dialogs.shown.begin(), rig->dialogs.shown.end(),
                                    [](const auto& m) { return m.text.rfind(kRestoreQuestion, 0) == 0; });
    ASSERT_NE(offer, rig->dialogs.shown.end());
    // The offer names the kept file.
    EXPECT_NE(offer->text.find(std::string(kKeptPrefix)), std::string::npos);

    // The whole payload, bytes 8 and 9 and pairs the page cannot show included.
    ASSERT_TRUE(rig->Read());
    EXPECT_TRUE(config_record::SamePayload(BoxPayload(*rig), before));
    // Written back: the kept file is an ordinary backup now, and nothing is offered again.
    EXPECT_TRUE(KeptFiles().empty());
    bool backedUp = false;
    for (const fs::path& b : ListBackups(folder / "backups"))
        backedUp = backedUp || LoadConfigFile(b).data->payload == before;
    EXPECT_TRUE(backedUp);
    rig->dialogs.shown.clear();
    ASSERT_TRUE(rig->Read());
    rig->Drive([] { return false; }, 100);
    EXPECT_FALSE(Offered(*rig));
}

INSTANTIATE_TEST_SUITE_P(Updates, WindowKeepsCaseTest, ::testing::Values(0, 1, 2));

TEST_F(WindowKeepsTest, DeclinedTheKeptFileBecomesABackupAndIsNotOfferedAgain) {
    rig->dialogs.answers = {};
    ASSERT_EQ(Update(*rig), BoxUpdateResult::Done);
    Erase();
    rig->dialogs.shown.clear();
    rig->dialogs.answers = {MsgResult::No};
    ASSERT_TRUE(rig->Drive([&] { return Offered(*rig); }));
    rig->Drive([] { return false; }, 100);
    EXPECT_TRUE(KeptFiles().empty());
    EXPECT_EQ(ListBackups(folder / "backups").size(), 1u);
    EXPECT_TRUE(rig->updateDialog.results.empty());
    rig->dialogs.shown.clear();
    ASSERT_TRUE(rig->Read());
    rig->Drive([] { return false; }, 100);
    EXPECT_TRUE(rig->dialogs.shown.empty());
}

TEST_F(WindowKeepsTest, ARecordOfAnotherVersionIsNotOverwrittenAndTheFileIsNamed) {
    ASSERT_EQ(Update(*rig), BoxUpdateResult::Done);
    const fs::path kept = rig->ops.KeptForUpdate();
    ASSERT_FALSE(kept.empty());
    std::vector<std::uint8_t> image = SimConfigImage({}, {});
    image[config_record::kVersionOffset] = config_record::kVersion + 1;
    Erase();
    SimPutRecord(device->core.dataFlash, 0, 1, image);
    rig->dialogs.shown.clear();
    ASSERT_TRUE(rig->Drive([&] {
        return !rig->dialogs.shown.empty() &&
               rig->dialogs.shown.back().text.find(kept.string()) != std::string::npos;
    }));
    EXPECT_EQ(rig->dialogs.shown.back().kind, MsgKind::Information);
    EXPECT_FALSE(Offered(*rig));
    EXPECT_TRUE(rig->updateDialog.results.empty());
}

// Yes to the offer and the write then fails (a dropped reply, a write acknowledged but not
// stored, an unplug): the kept file stays under its kept name (the one the offer named), and
// the next read, after the window has found the box again where it went, offers it again.
TEST_F(WindowKeepsTest, AYesWhoseWriteFailsKeepsTheFileAndTheNextReadOffersItAgain) {
    const BoxState asRead = BoxStateOf(rig->Swc(), IdentifyBox(rig->session.Link()));
    for (const WriteFailure& failure : WriteFailures()) {
        SCOPED_TRACE(failure.name);
        // Kept as before an update, and the box then on its defaults, as a successful update leaves it.
        const KeepResult keep =
            KeepForUpdate(folder / "backups", asRead, GetConfig(), rig->runtime.WallClockSeconds());
        ASSERT_TRUE(keep.kept);
        const fs::path kept = keep.kept->path;
        const std::string offer = std::string(kRestoreQuestion) + "\n" + KeptFileText(kept);
        Erase();
        // The fault once the first write is under way; the next one goes through.
        int writes = 0;
        rig->updateDialog.onShown = [&] { device->Locked(writes++ == 0 ? failure.arm : EndWriteFailure); };
        rig->dialogs.shown.clear();
        const std::optional<BoxSaveResult> first = rig->Write([&] { EXPECT_TRUE(rig->Read()); });
        ASSERT_TRUE(first.has_value());
        EXPECT_NE(*first, BoxSaveResult::Verified);
        EXPECT_EQ(NothingSent(*first), !failure.blocksSent);
        EXPECT_EQ(KeptFiles(), std::vector<fs::path>{kept});

        // Found again where the box went (plugged back in), or read again: the same file
        // offered, and written.
        if (!device->Plugged()) device->Replug();
        rig->written.reset();
        if (!rig->Drive([&] { return rig->written.has_value(); }, 30000)) {
            rig->Write([&] { EXPECT_TRUE(rig->Read()); });
        }
        EXPECT_EQ(rig->written, BoxSaveResult::Verified);
        const std::vector<std::string> texts = rig->dialogs.Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), offer), 2);
        EXPECT_TRUE(KeptFiles().empty());
        device->Locked(EndWriteFailure);
        rig->updateDialog.onShown = nullptr;
    }
}

}  // namespace
}  // namespace swc
