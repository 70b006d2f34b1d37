// One table of scenarios (tests/support/scenarios.json) through three front ends, each on
// a fresh box model of its own: the window (the real Session with fake views, the shared
// operations over it and the window's message boxes, scripted), swcctl's commands in
// process, and the shared operations the page runs. Each row must end with the same
// outcome and the same data flash everywhere; tests/wasm/frontends.test.mjs holds the
// page's JavaScript API to the same rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "cfgfile/ConfigFile.h"
#include "cfgfile/ConfigTransfer.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "flash/ConfigRecord.h"
#include "session/BoxOps.h"
#include "session/DialogFront.h"
#include "session/Session.h"
#include "sim/SimBackend.h"
#include "sim/SimOption.h"
#include "support/BoxClock.h"
#include "support/FakeMainView.h"
#include "support/FakeSwcView.h"
#include "support/Fakes.h"
#include "support/SessionDriving.h"
#include "support/SimFiles.h"
#include "support/SwcRig.h"
#include "swcctl/ProductionLine.h"

namespace swc {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using cfgfile::ConsentKind;

struct Row {
    std::string name, action, fileBase, fileEdit, fault, dataFlash, headunit, expect, message;
    std::vector<std::string> options, consents;
    bool also = false, keptRetired = false;
    std::map<std::string, std::string> skip;  // front end -> why it cannot run the row
};

std::vector<Row> LoadRows() {
    std::ifstream in(SWC_SCENARIOS);
    const json all = json::parse(in);
    std::vector<Row> rows;
    for (const json& r : all.at("rows")) {
        Row row;
        row.name = r.at("name");
        row.action = r.at("action");
        row.expect = r.at("expect");
        row.options = r.value("options", std::vector<std::string>{});
        row.consents = r.value("consents", std::vector<std::string>{});
        row.fault = r.value("fault", "");
        row.dataFlash = r.value("dataFlash", "");
        row.headunit = r.value("headunit", "");
        row.message = r.value("message", "");
        row.also = r.value("also", false);
        row.keptRetired = r.value("keptRetired", false);
        row.skip = r.value("skip", std::map<std::string, std::string>{});
        if (r.contains("file")) {
            row.fileBase = r["file"].value("base", "");
            row.fileEdit = r["file"].value("edit", "");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

bool Given(const Row& row, ConsentKind kind) {
    const char* name = kind == ConsentKind::OtherBox ? "otherbox" : "cannotshow";
    return std::find(row.consents.begin(), row.consents.end(), name) != row.consents.end();
}

std::vector<ConsentKind> GivenKinds(const Row& row) {
    std::vector<ConsentKind> kinds;
    for (ConsentKind k : {ConsentKind::OtherBox, ConsentKind::CannotShow})
        if (Given(row, k)) kinds.push_back(k);
    return kinds;
}

int HeadunitIndex(const std::string& name) {
    const auto& all = GetConfig().Headunits;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (ShownName(all[i].Name) == name) return static_cast<int>(i);
    ADD_FAILURE() << "no head unit " << name;
    return -1;
}

// A fresh box model with the row's options; its data flash, when the row gives one, goes
// in through --data-flash as it would to swc-emulator.
std::shared_ptr<SimDevice> NewBox(const Row& row, const fs::path& dir) {
    auto device = std::make_shared<SimDevice>();
    std::vector<std::string> words = row.options;
    if (!row.dataFlash.empty()) {
        fs::create_directories(dir);
        const fs::path file = dir / "data-flash.bin";
        std::ofstream out(file, std::ios::binary);
        for (std::size_t i = 0; i + 1 < row.dataFlash.size(); i += 2)
            out.put(static_cast<char>(std::stoi(row.dataFlash.substr(i, 2), nullptr, 16)));
        words.insert(words.end(), {"--data-flash", file.string()});
    }
    EXPECT_EQ(ApplySimOptions(*device, words), "");
    return device;
}

// The row's faults that act on the box or the disk before the front end runs.
void Break(const Row& row, SimDevice& device, const fs::path& backups) {
    if (row.fault == "backupFolderIsFile") {
        fs::create_directories(backups.parent_path());
        std::ofstream(backups) << "not a folder";
    }
    if (row.fault == "dropWriteReply") {
        // The box leaves the first request of the write unanswered: a dropped reply.
        auto armed = std::make_shared<bool>(true);
        for (std::uint8_t command : {EnableFlashCmd, EraseFlashCmd, ProgramFlashCmd})
            device.AddHandler(
                command, [armed](SimDevice&, const SimRequest&) { return std::exchange(*armed, false); });
    }
}

std::vector<std::uint8_t> DataFlash(SimDevice& device) {
    return device.Locked([](SimDevice& d) {
        return std::vector<std::uint8_t>(d.core.dataFlash.begin(), d.core.dataFlash.end());
    });
}

bool KeptFileLeft(const fs::path& backups) {
    std::error_code ec;
    if (!fs::is_directory(backups, ec)) return false;
    for (const auto& e : fs::directory_iterator(backups))
        if (e.path().filename().string().starts_with(cfgfile::kKeptPrefix)) return true;
    return false;
}

// What a row needs from a box like the one it runs on, worked out on a reference box.
struct Prepared {
    std::string file;                 // the file the row applies
    std::vector<std::string> also;    // its "Also:" lines
    int pageRow = -1, position = -1;  // the first row's short press moved on (the page's row)
    std::string label, feature;       // the same for swcctl set
    std::string update;               // the update file
};

Prepared Prepare(const Row& row, const fs::path& dir) {
    Prepared p;
    fs::create_directories(dir);
    ManualRuntime runtime;
    auto device = NewBox(row, dir);
    BoxOps ops(runtime, std::make_unique<SimBackend>(device, runtime), dir / "backups", {});
    std::optional<ConnectResult> connected;
    ops.Connect([&](ConnectResult r) { connected = r; });
    EXPECT_TRUE(runtime.AdvanceUntil([&] { return connected.has_value(); }, 1, 60000));
    if (!row.headunit.empty()) {
        EXPECT_EQ(ops.SelectHeadunit(HeadunitIndex(row.headunit)), "");
    }
    const std::vector<BoxRow> rows = ops.Rows();
    if (!rows.empty() && ops.Headunit() != nullptr) {
        const BoxRow& first = rows.front();
        const auto& features = ops.Headunit()->Features;
        p.pageRow = first.shortRow;
        p.position = (first.shortPosition + 1) % static_cast<int>(features.size());
        p.label = first.label;
        p.feature = ShownName(features[static_cast<std::size_t>(p.position)].Text);
    }
    if (row.action == "applyFile") {
        if (row.fileBase == "oneRowChanged") {
            EXPECT_EQ(ops.SetRow(rows.front(), false, p.position), "");
            std::optional<BoxSaveResult> saved;
            ops.Save([&](BoxSaveResult r) { saved = r; });
            EXPECT_TRUE(runtime.AdvanceUntil([&] { return saved.has_value(); }, 1, 60000));
            EXPECT_EQ(saved, BoxSaveResult::Verified);
        }
        cfgfile::ConfigFileData data = *cfgfile::ParseConfigFile(ops.FileOfBox().text).data;
        if (row.fileEdit == "vehicle") data.vehicleId = (data.vehicleId + 1) % 256;
        if (row.fileEdit == "headunit") ++data.headunit.value().id;
        if (row.fileEdit == "setting") data.payload[config_record::kSettingOffset] ^= 1;
        p.file = cfgfile::WriteConfigFile(data);
        p.also = ops.CheckFile(p.file).also;
    }
    if (row.action == "update" || row.action == "updateThenRestore")
        p.update = WriteUpdateFile(dir / "update.flsh", {2, 0, SimAppInfoBlock("RVT339 updated", "Jan0226")},
                                   PatternCode(3000));
    return p;
}

struct Outcome {
    std::string result;
    std::vector<std::uint8_t> flash;    // the box's data flash afterwards
    bool also = false;                  // no button changes, but an "Also:" line
    bool keptLeft = false;              // a kept file of an update is still waiting
    std::vector<std::string> messages;  // what the front end said

    bool Said(const std::string& text) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }
};

// ---- the shared operations, as the page runs them ----

Outcome RunOps(const Row& row, const Prepared& p, const fs::path& dir,
               std::function<std::string(const std::string&)> reword = {}) {
    Outcome out;
    ManualRuntime runtime;
    const fs::path backups = dir / "backups";
    auto device = NewBox(row, dir);
    BoxOps ops(runtime, std::make_unique<SimBackend>(device, runtime), backups,
               [&](const std::string& text, MsgKind) { out.messages.push_back(text); });
    if (reword) ops.SetMessageMap(reword);
    const auto connect = [&] {
        std::optional<ConnectResult> connected;
        ops.Connect([&](ConnectResult r) { connected = r; });
        EXPECT_TRUE(runtime.AdvanceUntil([&] { return connected.has_value(); }, 1, 60000));
        return connected.value_or(ConnectResult::Failed);
    };
    const auto written = [&](auto start) {
        std::optional<BoxSaveResult> result;
        start([&](BoxSaveResult r) { result = r; });
        EXPECT_TRUE(runtime.AdvanceUntil([&] { return result.has_value(); }, 1, 200000));
        return std::string(ResultName(result.value_or(BoxSaveResult::Failed)));
    };
    const auto update = [&] {
        std::optional<BoxUpdateResult> result;
        ops.Update(p.update, true, {}, [&](BoxUpdateResult r) { result = r; });
        EXPECT_TRUE(runtime.AdvanceUntil([&] { return result.has_value(); }, 1, 600000));
        return std::string(ResultName(result.value_or(BoxUpdateResult::Failed)));
    };
    EXPECT_EQ(connect(), ConnectResult::Ready);
    Break(row, *device, backups);
    if (row.action == "applyFile") {
        const FileCheck check = ops.CheckFile(p.file);
        out.also = check.changes.empty() && !check.also.empty();
        out.result = written([&](auto done) { ops.ApplyFile(p.file, GivenKinds(row), done); });
    } else if (row.action == "save") {
        if (!row.headunit.empty()) {
            EXPECT_EQ(ops.SelectHeadunit(HeadunitIndex(row.headunit)), "");
        }
        if (p.position >= 0) {
            EXPECT_EQ(ops.SetRow(ops.Rows().front(), false, p.position), "");
        }
        out.result = written([&](auto done) { ops.Save(done); });
    } else if (row.action == "update") {
        out.result = update();
    } else if (row.action == "updateThenRestore") {
        EXPECT_EQ(update(), "done");
        // The box restarts after the update: found again, and its kept buttons offered back.
        EXPECT_TRUE(runtime.AdvanceUntil(
            [&] {
                if (ops.Busy()) return false;
                return connect() == ConnectResult::Ready;
            },
            250, 60000));
        EXPECT_TRUE(ops.RestoreOffered());
        out.result = written([&](auto done) { ops.RestoreKept(done); });
    }
    out.flash = DataFlash(*device);
    out.keptLeft = KeptFileLeft(backups);
    return out;
}

// ---- the window ----

// Yes to exactly the row's consents (and to the offer of the kept buttons when the row
// restores them); No to every other question; every change list confirmed.
class WindowDialogs : public test::ScriptedDialogs {
public:
    MsgResult ShowMessage(const std::string& text, MsgKind kind, MsgButtons buttons) override {
        if (buttons == MsgButtons::YesNo) {
            const bool yes = std::find(yesTo.begin(), yesTo.end(), text) != yesTo.end() ||
                             (restore && text.starts_with(cfgfile::kRestoreQuestion));
            answers.push_front(yes ? MsgResult::Yes : MsgResult::No);
        }
        return ScriptedDialogs::ShowMessage(text, kind, buttons);
    }
    bool ConfirmTable(const std::string& question, const std::vector<std::string>& columns,
                      const std::vector<std::vector<std::string>>& rows) override {
        tables.push_back({question, columns, rows});
        return true;
    }
    bool Shown(const std::string& text) const {
        return std::any_of(shown.begin(), shown.end(), [&](const auto& m) { return m.text == text; });
    }

    std::vector<std::string> yesTo;
    bool restore = false;
};

Outcome RunWindow(const Row& row, const Prepared& p, const fs::path& dir) {
    Outcome out;
    ManualRuntime runtime;
    const fs::path backups = dir / "backups";
    auto device = NewBox(row, dir);
    WindowDialogs dialogs;
    dialogs.restore = row.action == "updateThenRestore";
    test::FakeMainView window;
    test::FakeSwcView page;
    test::FakeUpdateDialog updateDialog{runtime};
    Session session(runtime, dialogs, std::make_unique<SimBackend>(device));
    // As the window wires its box operations (ConfigFiles).
    BoxOps ops(session, backups, [&](const std::string& text, MsgKind kind) {
        dialogs.ShowMessage(text, kind, MsgButtons::Ok);
    });
    DialogFront front(ops, dialogs);
    std::optional<BoxSaveResult> written;
    front.OnWritten = [&](BoxSaveResult result) { written = result; };
    std::optional<BoxUpdateResult> updated;
    front.OnUpdated = [&](BoxUpdateResult result) { updated = result; };
    int reads = 0;
    session.OnSwcCreated = [&](TSwc& swc) { swc.OnReadDone = [&] { ++reads; }; };
    session.Attach(window, page, &updateDialog);
    session.Start({}, "");
    test::HoldClockForBox(runtime, session.Link(), *device);
    const auto driveUntil = [&](const std::function<bool()>& done, int ms = 60000) {
        return test::DriveSessionUntil(runtime, session, done, ms);
    };
    session.FormShow();
    EXPECT_TRUE(driveUntil([&] { return reads > 0; }));
    Break(row, *device, backups);

    // How the window's write ended, always as a typed result: the window's own where it ended
    // before asking the operations for anything, else the operation's.
    const auto writeOutcome = [&](std::optional<BoxSaveResult> early, std::size_t results) -> std::string {
        if (early) return ResultName(*early);
        driveUntil([&] { return written.has_value(); });
        // The dialog shows what the result says.
        if (written == BoxSaveResult::Verified) {
            EXPECT_TRUE(updateDialog.results.size() > results && updateDialog.results.back());
        }
        return written ? ResultName(*written) : "none";
    };
    const auto runUpdate = [&]() -> std::string {
        dialogs.files.push_back(p.update);
        // The user's go-ahead, the window's one question before an update.
        dialogs.yesTo.push_back(DialogFront::UpdateQuestion(p.update));
        front.Update();
        driveUntil([&] { return updated.has_value(); }, 600000);
        if (!updated) return "none";
        // The window says what the result says.
        if (*updated == BoxUpdateResult::Done) {
            EXPECT_TRUE(dialogs.Shown("Updated successfully"));
        }
        return ResultName(*updated);
    };

    if (row.action == "applyFile") {
        const cfgfile::ConfigFileData data = *cfgfile::ParseConfigFile(p.file).data;
        for (const cfgfile::Consent& c : ops.CheckFile(data).consents)
            if (Given(row, c.kind)) dialogs.yesTo.push_back(c.question);
        // The file as the chooser names it.
        const fs::path file = dir / "chosen" / "file.swc.json";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << p.file;
        const std::size_t results = updateDialog.results.size();
        out.result = writeOutcome(front.LoadFile(file), results);
        out.also = !dialogs.tables.empty() && dialogs.tables.back().rows.empty() &&
                   dialogs.tables.back().question.find("\nAlso: ") != std::string::npos;
    } else if (row.action == "save") {
        // "Save to interface" is there only while the page is shown and offers it.
        if (!window.SheetVisible(Sheet::Swc) || !page.saveEnabled) {
            out.result = "refused";
        } else {
            if (!row.headunit.empty()) page.PickHeadunit(HeadunitIndex(row.headunit));
            if (p.pageRow >= 0) page.rows.at(static_cast<std::size_t>(p.pageRow)).selection = p.position;
            const std::size_t results = updateDialog.results.size();
            front.Save();
            out.result = writeOutcome(std::nullopt, results);
        }
    } else if (row.action == "update") {
        out.result = runUpdate();
    } else if (row.action == "updateThenRestore") {
        EXPECT_EQ(runUpdate(), "done");
        written.reset();
        // Found again and read: the window offers the buttons back and writes them on Yes.
        driveUntil([&] { return written.has_value(); }, 120000);
        out.result = written ? ResultName(*written) : "none";
    }
    for (const auto& m : dialogs.shown) out.messages.push_back(m.text);
    out.flash = DataFlash(*device);
    out.keptLeft = KeptFileLeft(backups);
    session.Detach();
    return out;
}

// ---- swcctl, its commands in process ----

Outcome RunCtl(const Row& row, const Prepared& p, const fs::path& dir) {
    Outcome out;
    fs::create_directories(dir);
    // swcctl keeps its backups in the user's data folder.
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const fs::path backups = cfgfile::DefaultBackupFolder();
    auto device = NewBox(row, dir);
    Break(row, *device, backups);
    ctl::Options o;
    o.force = !row.consents.empty();  // --force gives every consent, no --force none
    if (!row.headunit.empty()) o.headunit = HeadunitIndex(row.headunit);  // --headunit
    std::string said;
    int code = -1;
    if (row.action == "applyFile") {
        o.file = (dir / "row.swc.json").string();
        std::ofstream(o.file) << p.file;
        code = ctl::test::RunOn(device, o, ctl::RunRestore, &said);
    } else if (row.action == "save") {
        o.row = p.label.empty() ? "0" : p.label;
        o.press = "short";
        o.feature = p.feature.empty() ? "0" : p.feature;
        code = ctl::test::RunOn(device, o, ctl::RunSet, &said);
    } else {
        o.file = p.update;
        code = ctl::test::RunOn(device, o, ctl::RunUpdate, &said);
    }
    const auto has = [&](const std::string& text) { return said.find(text) != std::string::npos; };
    const bool update = row.action == "update";
    switch (code) {
        case ctl::kExitDone:
            out.result = update                                     ? "done"
                         : has("unchanged") && !has("and verified") ? "unchanged"
                                                                    : "verified";
            break;
        case ctl::kExitRefused:
            out.result = has("(use --force)")              ? "needsconsent"
                         : has("cannot be kept")           ? "notkept"
                         : has("could not be backed up")   ? "nobackup"
                         : has("No head unit is selected") ? "noheadunit"
                                                           : "refused";
            break;
        case ctl::kExitNotVerified:
            out.result = "notverified";
            break;
        default:
            out.result = has(GetLangText(GetConfig().Language, TextId::LostCommunication)) ? "lost"
                         : has(TSwc::kWriteTimedOutMessage)                                ? "timedout"
                                                                                           : "failed";
    }
    if (row.action == "applyFile") {
        // Besides its messages and its result, swcctl prints a line for each change and
        // then the other differences: only those may be there.
        std::istringstream lines(said);
        bool onlyAlso = !p.also.empty();
        for (std::string line; std::getline(lines, line);)
            onlyAlso = onlyAlso && (line.starts_with("swcctl: ") || line == "written and verified" ||
                                    std::find(p.also.begin(), p.also.end(), line) != p.also.end());
        out.also = onlyAlso &&
                   std::all_of(p.also.begin(), p.also.end(), [&](const std::string& a) { return has(a); });
    }
    out.messages = {said};
    out.flash = DataFlash(*device);
    out.keptLeft = KeptFileLeft(backups);
    ::unsetenv("XDG_DATA_HOME");
    return out;
}

class FrontendsTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() / ("swc-frontends-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::remove_all(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // What a front end must show for the row, besides its outcome.
    void ExpectRow(const char* frontEnd, const Outcome& got) const {
        const Row& row = GetParam();
        SCOPED_TRACE(frontEnd);
        EXPECT_EQ(got.result, row.expect) << ::testing::PrintToString(got.messages);
        if (row.action == "applyFile") {
            EXPECT_EQ(got.also, row.also) << ::testing::PrintToString(got.messages);
        }
        if (row.keptRetired) {
            EXPECT_FALSE(got.keptLeft);
        }
        if (!row.message.empty()) {
            EXPECT_TRUE(got.Said(row.message));
        }
    }
    fs::path dir_;
};

TEST_P(FrontendsTest, EveryFrontEndEndsTheRowAlike) {
    const Row& row = GetParam();
    const Prepared p = Prepare(row, dir_ / "reference");
    ASSERT_FALSE(HasFailure());
    const Outcome ops = RunOps(row, p, dir_ / "ops");
    ExpectRow("shared operations", ops);
    const Outcome window = RunWindow(row, p, dir_ / "window");
    ExpectRow("window", window);
    EXPECT_EQ(window.flash, ops.flash) << "the window leaves other bytes than the shared operations";
    if (const auto skip = row.skip.find("swcctl"); skip != row.skip.end()) {
        GTEST_LOG_(INFO) << "swcctl skipped: " << skip->second;
        return;
    }
    const Outcome ctl = RunCtl(row, p, dir_ / "swcctl");
    ExpectRow("swcctl", ctl);
    EXPECT_EQ(ctl.flash, ops.flash) << "swcctl leaves other bytes than the shared operations";
}

// No outcome may hang on a message's words: the shared operations' column again with every
// text their message boxes get turned round.
TEST_P(FrontendsTest, RewordedMessagesChangeNoOutcome) {
    const Row& row = GetParam();
    const Prepared p = Prepare(row, dir_ / "reference");
    ASSERT_FALSE(HasFailure());
    const Outcome plain = RunOps(row, p, dir_ / "plain");
    const Outcome reworded = RunOps(row, p, dir_ / "reworded", [](const std::string& text) {
        return std::string(text.rbegin(), text.rend());
    });
    EXPECT_EQ(reworded.result, row.expect);
    EXPECT_EQ(reworded.flash, plain.flash);
    EXPECT_EQ(reworded.keptLeft, plain.keptLeft);
    if (!row.message.empty()) {
        EXPECT_TRUE(reworded.Said(std::string(row.message.rbegin(), row.message.rend())));
    }
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FrontendsTest, ::testing::ValuesIn(LoadRows()), RowName);

}  // namespace
}  // namespace swc
