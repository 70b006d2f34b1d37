// "Save service report...": what the report holds is told first, the file chosen, the
// report written; a report saved by one front end opens as the box in every other, which
// shows what it showed with the box itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <memory>

#include "Commands.h"
#include "app/DiagsPlots.h"
#include "app/Main.h"
#include "app/SwcComboDelegate.h"
#include "app/SwcPage.h"
#include "core/FileBytes.h"
#include "core/ManualRuntime.h"
#include "report/Report.h"
#include "report/ReportBox.h"
#include "report/ReportCollect.h"
#include "session/BoxOps.h"
#include "sim/SimBackend.h"
#include "sim/SimOption.h"
#include "support/Fakes.h"
#include "support/SessionDriving.h"
#include "swc/Swc.h"
#include "swcctl/ProductionLine.h"

namespace swc::test {
namespace {

namespace fs = std::filesystem;

// The window over a session on the manual clock, on any device.
struct Window {
    explicit Window(std::unique_ptr<HidBackend> backend, const QStringList& args = {})
        : session(runtime, dialogs, std::move(backend)), frm(session, args) {}

    // Until the box is identified and, when it can be configured, read.
    bool Connect() {
        frm.show();
        return DriveSessionUntil(runtime, session, [&] {
            return !frm.UCSEdit->text().isEmpty() &&
                   (session.InterfaceMode() != InterfaceModes::Configurable ||
                    session.Swc()->ReadState() == TSwc::Done);
        });
    }

    // What the window shows of the box: identification, versions, vehicle, head unit, rows.
    std::vector<std::string> Shown() {
        std::vector<std::string> out;
        for (QLineEdit* edit : {frm.AISEdit, frm.UCSEdit, frm.PIDEdit, frm.SVEdit, frm.InterfaceVersionEdit})
            out.push_back(edit->text().toStdString());
        for (QWidget* sheet : {frm.SheetSWC, frm.SheetDiags, frm.SheetStoredData})
            out.push_back(frm.IsSheetVisible(sheet) ? "shown" : "hidden");
        const SwcPage* page = frm.SheetSWC->findChild<SwcPage*>();
        out.push_back(page->vehicleTypeEdit->text().toStdString());
        out.push_back(page->headunitCombo->currentText().toStdString());
        for (const auto* row : page->Rows)
            if (row->isVisible()) out.push_back(row->currentText().toStdString());
        return out;
    }

    ManualRuntime runtime;
    ScriptedDialogs dialogs;
    Session session;
    TMainFrm frm;
};

// The rows the shared operations show of a box, once it is read.
std::vector<report::ReportRow> RowsOf(const std::shared_ptr<SimDevice>& device) {
    ManualRuntime runtime;
    BoxOps ops(runtime, std::make_unique<SimBackend>(device, runtime), fs::temp_directory_path(), {}, {}, {},
               "");
    std::optional<ConnectResult> result;
    ops.Connect([&](ConnectResult r) { result = r; });
    runtime.AdvanceUntil([&] { return result.has_value(); }, 1, 60000);
    EXPECT_EQ(result, ConnectResult::Ready);
    std::vector<report::ReportRow> rows;
    for (const BoxRow& row : ops.Rows()) rows.push_back({row.label, row.shortFeature, row.longFeature});
    return rows;
}

class ServiceReportTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::string File(const std::string& name) const { return (dir / name).string(); }

    static std::shared_ptr<SimDevice> Box(const std::vector<std::string>& options) {
        auto device = std::make_shared<SimDevice>();
        EXPECT_EQ(ApplySimOptions(*device, options), "");
        return device;
    }

    const fs::path dir = fs::temp_directory_path() / ("swc-app-report-" + std::to_string(::getpid()));
};

TEST_F(ServiceReportTest, SavedFromTheWindowAfterWhatItHoldsIsTold) {
    Window w(std::make_unique<SimBackend>(Box({})));
    // Nothing to report before a box has answered.
    w.frm.SaveReportBtn->click();
    ASSERT_EQ(w.dialogs.Texts(), std::vector<std::string>{report::kNoBoxForReportMessage});
    EXPECT_TRUE(w.dialogs.fileTitles.empty());

    ASSERT_TRUE(w.Connect());
    struct Case {
        const char* what;
        std::optional<std::string> chosen;
        const char* error;  // the message after the contents, none when written
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, nullptr},
        {"folder missing", File("missing/box.swc-report.json"), "The service report could not be written."},
        {"written", File("box.swc-report.json"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w.dialogs.shown.clear();
        w.dialogs.fileTitles.clear();
        w.dialogs.files.push_back(c.chosen);
        w.frm.SaveReportBtn->click();
        ASSERT_GE(w.dialogs.shown.size(), 1u);
        EXPECT_EQ(w.dialogs.shown[0].text, report::kReportContents);
        EXPECT_EQ(w.dialogs.fileTitles,
                  std::vector<std::string>{"Save service report|Service reports (*.swc-report.json)"});
        ASSERT_EQ(w.dialogs.shown.size(), c.error ? 2u : 1u);
        if (c.error) {
            EXPECT_NE(w.dialogs.shown[1].text.find(c.error), std::string::npos) << w.dialogs.shown[1].text;
            EXPECT_EQ(w.dialogs.shown[1].kind, MsgKind::Error);
        }
        if (c.chosen) {
            EXPECT_EQ(fs::exists(*c.chosen), c.error == nullptr);
        }
    }
    const auto text = ReadFileBytes(File("box.swc-report.json"));
    ASSERT_TRUE(text);
    const report::ReportRead read = report::ReadReport(*text);
    ASSERT_TRUE(read.report) << read.error;
    // Offered under the name the page saves it with.
    EXPECT_EQ(w.dialogs.suggestedNames.back(), report::ReportFileName(read.report->savedUtc));
    EXPECT_EQ(read.report->log, w.frm.LogLines());
    EXPECT_FALSE(read.report->linkFrames.empty());
    EXPECT_TRUE(read.report->configRead);
    EXPECT_FALSE(read.report->configFile.empty());
    // The rows the window showed, and the box the report opens as shows them.
    const auto rows = RowsOf(Box({}));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(read.report->rows, rows);
    EXPECT_EQ(RowsOf(report::ReportDevice(*read.report)), rows);
}

// The readings the window's "Save recording" writes are the ones its service report holds,
// times and all, before a reconnect and after it.
TEST_F(ServiceReportTest, TheWindowsRecordingIsTheReportsReadings) {
    const DebugKeys keys;
    const auto box = Box({});
    // Debug option bit 0: the "Diags" page.
    Window w(std::make_unique<SimBackend>(box), {QString::fromStdString(keys.unlockCode), "0", "1"});
    // Times on the test's clock, told apart from the wall's.
    w.frm.Ops().SetRecordingClock([&w] {
        return DiagStamp{w.runtime.NowMs(), 1'765'000'000'000 + w.runtime.NowMs()};
    });
    const DiagRecording& shown = w.frm.Plots()->Recording();
    // The "Diags" page shown until n readings more are recorded.
    auto record = [&](std::size_t n) {
        const std::size_t until = shown.Size() + n;
        w.frm.SetCurrentSheet(Sheet::Diags);
        return DriveSessionUntil(w.runtime, w.session, [&] { return shown.Size() >= until; });
    };
    auto saved = [&](const char* what) {
        SCOPED_TRACE(what);
        const std::string csvPath = File("readings.csv"), reportPath = File("box.swc-report.json");
        w.dialogs.files.push_back(csvPath);
        EXPECT_TRUE(w.frm.Plots()->SaveRecording());
        w.dialogs.files.push_back(reportPath);
        w.frm.SaveReportBtn->click();
        const auto csv = ReadFileBytes(csvPath);
        const auto text = ReadFileBytes(reportPath);
        ASSERT_TRUE(csv && text);
        const report::ReportRead read = report::ReadReport(*text);
        ASSERT_TRUE(read.report) << read.error;
        DiagRecording held;
        held.Start({0, 0});
        for (const report::ReportReading& r : read.report->readings) held.Add(r.payload, {r.ms, r.wallMs});
        EXPECT_EQ(*csv, DiagCsv(held));
        // The count beside the plots is of the same readings, the last one included.
        EXPECT_TRUE(w.frm.Plots()->RecordedLabel->text().startsWith(
            QStringLiteral("Recorded: %1 readings,").arg(held.Size())))
            << w.frm.Plots()->RecordedLabel->text().toStdString();
    };

    ASSERT_TRUE(w.Connect());
    ASSERT_TRUE(record(4));
    saved("after some readings");

    box->Unplug();
    ASSERT_TRUE(DriveSessionUntil(w.runtime, w.session, [&] { return !w.session.Link().IsOpen(); }));
    ASSERT_TRUE(w.frm.UCSEdit->text().isEmpty());  // the box as gone
    box->Replug();
    ASSERT_TRUE(w.Connect());
    ASSERT_TRUE(record(4));
    saved("after a reconnect");
}

// Each front end that saves a report, and each that opens one: the box opened from the
// report shows in each what the box itself showed there.
TEST_F(ServiceReportTest, ASavedReportOpensInEveryFrontEnd) {
    using Save = void (*)(const std::shared_ptr<SimDevice>&, const std::string& path);
    struct Saver {
        const char* name;
        Save save;  // none: the page's, saved by the page's core as a fixture of one set-up
    };
    const Saver savers[] = {
        {"window",
         [](const std::shared_ptr<SimDevice>& box, const std::string& path) {
             Window w(std::make_unique<SimBackend>(box));
             ASSERT_TRUE(w.Connect());
             w.dialogs.files.push_back(path);
             w.frm.SaveReportBtn->click();
         }},
        {"swcctl",
         [](const std::shared_ptr<SimDevice>& box, const std::string& path) {
             ctl::Options o;
             o.file = path;
             std::string said;
             ASSERT_EQ(ctl::test::RunOn(box, o, ctl::RunReport, &said), ctl::kExitDone) << said;
         }},
        {"page", nullptr},
    };
    const std::vector<std::string> setUps[] = {{}, {"--vehicle", "65", "--patch", "111"}, {"--invalid-crc"}};

    // What swcctl prints of a box.
    auto ctlShows = [](std::function<std::unique_ptr<HidBackend>()> backend) {
        std::string all;
        for (auto command : {ctl::RunInfo, ctl::RunShow}) {
            ctl::Options o;
            o.json = true;
            o.backend = backend;
            std::string said;
            ctl::test::RunOn(nullptr, o, command, &said);
            all += said;
        }
        return all;
    };

    for (const auto& options : setUps) {
        SCOPED_TRACE(options.empty() ? "default" : options.front());
        std::vector<std::string> windowSaw;
        {
            Window w(std::make_unique<SimBackend>(Box(options)));
            ASSERT_TRUE(w.Connect());
            windowSaw = w.Shown();
        }
        const std::string ctlSaw = ctlShows([&] { return std::make_unique<SimBackend>(Box(options)); });

        for (const Saver& saver : savers) {
            SCOPED_TRACE(std::string("saved by ") + saver.name);
            const std::string path = File(std::string(saver.name) + ".swc-report.json");
            if (saver.save) {
                saver.save(Box(options), path);
            } else {
                if (options != setUps[1]) continue;
                fs::copy_file(fs::path(SWC_REPORT_FIXTURES) / "page-vehicle-65.swc-report.json", path,
                              fs::copy_options::overwrite_existing);
            }
            ASSERT_TRUE(fs::exists(path));
            const std::string device = "report:" + path;

            report::ReportSelection opened = report::SelectDevice(device);
            ASSERT_TRUE(opened.device.backend) << opened.device.error;
            Window w(std::move(opened.device.backend));
            w.frm.ShowReport(report::ReportShownText(*opened.report));
            ASSERT_TRUE(w.Connect());
            EXPECT_EQ(w.Shown(), windowSaw) << "opened in the window";
            EXPECT_NE(w.frm.windowTitle().toStdString().find("Service report of"), std::string::npos);
            EXPECT_FALSE(w.frm.ReportLabel->isHidden());

            EXPECT_EQ(ctlShows([&] { return std::move(report::SelectDevice(device).device.backend); }),
                      ctlSaw)
                << "opened in swcctl";
        }
    }
}

}  // namespace
}  // namespace swc::test
