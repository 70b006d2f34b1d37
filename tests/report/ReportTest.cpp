// A report written after a read answers as the box did: the same requests, the same
// replies byte for byte, the same identification, rows and file. A damaged report is an
// error and opens nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/FileBytes.h"
#include "core/ManualRuntime.h"
#include "diag/Diags.h"
#include "flash/ConfigRecord.h"
#include "report/Report.h"
#include "report/ReportBox.h"
#include "report/ReportCollect.h"
#include "session/BoxOps.h"
#include "sim/SimBackend.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"
#include "sim/SimOption.h"
#include "support/WindowRig.h"

namespace swc::report {
namespace {

constexpr const char* kCode = "7319";
constexpr std::int64_t kSavedMs = 1797414695000;  // 2026-12-16

// A set-up of the virtual interface: emulator options, or a change made by hand.
struct BoxSetUp {
    const char* name;
    std::vector<std::string> options;
    void (*change)(SimDevice&) = nullptr;
};

void OtherDataVersion(SimDevice& d) {
    std::vector<std::uint8_t> image = SimDefaultConfigImage();
    image[config_record::kVersionOffset] = config_record::kVersion + 1;
    d.core.dataFlash.fill(0xFF);
    SimPutRecord(d.core.dataFlash, 0, 1, image);
}

const std::vector<BoxSetUp>& BoxSetUps() {
    static const std::vector<BoxSetUp> all = {
        {"default", {}},
        {"vehicle-65", {"--vehicle", "65", "--patch", "101"}},
        {"no-headunit", {"--patch", "111"}},
        {"recovery", {"--invalid-crc"}},
        {"other-data-version", {}, OtherDataVersion},
        {"diagnostics-only", {"--application"}},
    };
    return all;
}

std::string WithoutSavedAt(std::string text) {
    const auto at = text.find("\"savedAt\"");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
    return text;
}

// The J1850 page as the window shows it: the monitor keeps its log for it.
struct QuietJ1850View : J1850View {
    void SetDataItemCount(int) override {}
    void MakeDataItemVisible(int) override {}
    void RedrawDataList() override {}
    void ShowFilterIcon(bool) override {}
    void SetStaticItemCount(int) override {}
    void RedrawStaticList() override {}
    void RedrawStaticRow(int) override {}
    void SetWindowCaption(const std::string&) override {}
};

// A box on the manual clock with the shared operations over it, as the page runs them.
struct Box {
    explicit Box(std::shared_ptr<SimDevice> d, std::vector<std::string> args = {})
        : device(std::move(d)),
          ops(
              runtime, std::make_unique<SimBackend>(device, runtime),
              std::filesystem::temp_directory_path() / ("swc-report-" + std::to_string(::getpid())),
              [this](const std::string& text, MsgKind) { lines.push_back(text); },
              [this](const std::string& line) { lines.push_back(line); }, args, args.empty() ? "" : kCode) {}

    bool Read() {
        std::optional<ConnectResult> result;
        ops.Connect([&](ConnectResult r) { result = r; });
        runtime.AdvanceUntil([&] { return result.has_value(); }, 1, 60000);
        return result == ConnectResult::Ready;
    }

    // A few readings and bus frames, as a session gathers them.
    void Gather() {
        ops.SetRecordingClock([this] { return DiagStamp{runtime.NowMs(), kSavedMs + runtime.NowMs()}; });
        ASSERT_TRUE(ops.StartDiag(nullptr));
        runtime.AdvanceUntil([&] { return ops.Recording().Size() == 4; }, 1, 10000);
        ops.StopDiag();
        std::vector<TJ1850Frame> frames;
        ASSERT_TRUE(ops.StartJ1850(view, [&](const TJ1850Frame& f) { frames.push_back(f); }));
        // The box's bus runs on its own clock: move it on instead of waiting.
        runtime.AdvanceUntil(
            [&] {
                device->Locked([](SimDevice& d) { d.diag.clockSkewMs += 50; });
                return frames.size() >= 5;
            },
            10, 20000);
        ops.StopJ1850();
        runtime.AdvanceUntil([&] { return !ops.Busy(); }, 1, 2000);
    }

    ServiceReport Report() {
        ReportContext context;
        context.system = "Linux";
        context.nowWallMs = kSavedMs;
        context.log = lines;
        context.log.push_back("Backed up to /home/someone/.local/share/swc/backup.swc.json");
        return CollectReport(ops, context);
    }

    ManualRuntime runtime;
    std::shared_ptr<SimDevice> device;
    std::vector<std::string> lines;
    QuietJ1850View view;
    BoxOps ops;
};

std::shared_ptr<SimDevice> DeviceOf(const BoxSetUp& setUp) {
    auto device = std::make_shared<SimDevice>();
    EXPECT_EQ(ApplySimOptions(*device, setUp.options), "") << setUp.name;
    if (setUp.change) setUp.change(*device);
    return device;
}

void ExpectSameBox(BoxOps& a, BoxOps& b) {
    const BoxInfo &x = a.Info(), &y = b.Info();
    EXPECT_EQ(x.mode, y.mode);
    EXPECT_EQ(x.commName, y.commName);
    EXPECT_EQ(x.product, y.product);
    EXPECT_EQ(x.version, y.version);
    EXPECT_EQ(x.date, y.date);
    EXPECT_EQ(x.productId, y.productId);
    EXPECT_EQ(x.configRead, y.configRead);
    EXPECT_EQ(x.vehicleId, y.vehicleId);
    EXPECT_EQ(x.vehicleName, y.vehicleName);
    EXPECT_EQ(x.headunit, y.headunit);
    EXPECT_EQ(x.storedData, y.storedData);
    EXPECT_EQ(x.notUsable, y.notUsable);
    const auto ra = a.Rows(), rb = b.Rows();
    ASSERT_EQ(ra.size(), rb.size());
    for (std::size_t i = 0; i < ra.size(); ++i) {
        EXPECT_EQ(ra[i].label, rb[i].label);
        EXPECT_EQ(ra[i].shortFeature, rb[i].shortFeature);
        EXPECT_EQ(ra[i].longFeature, rb[i].longFeature);
    }
    EXPECT_EQ(WithoutSavedAt(a.FileOfBox().text), WithoutSavedAt(b.FileOfBox().text));
}

// A report's name says when it was saved, in characters every file system takes.
TEST(Report, IsNamedByTheTimeItWasSaved) {
    EXPECT_EQ(ReportFileName(UtcText(1797415323000)), "swc-report-2026-12-16T10-02-03Z.swc-report.json");
}

// Each set-up read, written as a report, read back and opened as the box: the box asked
// the same and answered the same, and what the tool shows is the same.
TEST(Report, OpensAsTheBoxItCameFrom) {
    for (const BoxSetUp& setUp : BoxSetUps()) {
        SCOPED_TRACE(setUp.name);
        Box real(DeviceOf(setUp), {kCode, "0", "1"});
        ASSERT_TRUE(real.Read());
        real.Gather();
        const std::string text = WriteReport(real.Report());

        EXPECT_EQ(text.find(kCode), std::string::npos) << "the unlock code is in the report";
        EXPECT_EQ(text.find("/home/"), std::string::npos) << "a user's path is in the report";
        const ReportRead read = ReadReport(text);
        ASSERT_TRUE(read.report) << read.error;
        EXPECT_EQ(WriteReport(*read.report), text);

        // The read alone, from a box just plugged in, on each side.
        Box again(DeviceOf(setUp));
        Box opened(ReportDevice(*read.report));
        ASSERT_TRUE(again.Read());
        ASSERT_TRUE(opened.Read());
        const auto asked = again.device->Requests(), askedOpened = opened.device->Requests();
        ASSERT_EQ(asked.size(), askedOpened.size());
        for (std::size_t i = 0; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i].command, askedOpened[i].command) << "request " << i;
            EXPECT_EQ(asked[i].payload, askedOpened[i].payload) << "request " << i;
        }
        EXPECT_EQ(again.device->OutputReports(), opened.device->OutputReports());
        ExpectSameBox(again.ops, opened.ops);
    }
}

// On the window's session the rows are what the window's page shows, as the session of its
// own shows them: in the operations, in a report, and in the box that report opens as; the
// report's recording is what the window's "Diags" page showed.
TEST(Report, TheWindowsSessionReportsWhatItShows) {
    const auto rowsOf = [](const BoxOps& ops) {
        std::vector<ReportRow> out;
        for (const BoxRow& row : ops.Rows()) out.push_back({row.label, row.shortFeature, row.longFeature});
        return out;
    };
    const auto folder =
        std::filesystem::temp_directory_path() / ("swc-report-window-" + std::to_string(::getpid()));
    for (const BoxSetUp& setUp : BoxSetUps()) {
        SCOPED_TRACE(setUp.name);
        Box own(DeviceOf(setUp));
        ASSERT_TRUE(own.Read());
        if (!own.ops.Info().configRead) continue;  // the window reads nothing of it either
        test::WindowRig window(DeviceOf(setUp), folder);
        ASSERT_TRUE(window.Start());
        ExpectSameBox(window.ops, own.ops);
        EXPECT_EQ(window.ops.VehicleWarning(), own.ops.VehicleWarning());
        EXPECT_EQ(window.ops.HeadunitWarning(), own.ops.HeadunitWarning());

        ReportContext context;
        context.nowWallMs = kSavedMs;
        const ServiceReport report = CollectReport(window.ops, context);
        ServiceReport ownReport = CollectReport(own.ops, context);
        EXPECT_EQ(report.rows, ownReport.rows);
        // The rest of the box as read is the same too; the link's traffic is each session's own.
        ServiceReport windowReport = report;
        for (ServiceReport* r : {&windowReport, &ownReport}) {
            r->configFile = WithoutSavedAt(r->configFile);
            r->linkFrames.clear();
        }
        EXPECT_EQ(WriteReport(windowReport), WriteReport(ownReport));
        if (report.rows.empty()) continue;
        Box opened(ReportDevice(report));
        ASSERT_TRUE(opened.Read());
        EXPECT_EQ(rowsOf(opened.ops), report.rows);

        // The readings the window's "Diags" page showed are the report's recording.
        struct DiagsPage : DiagsView {
            void ShowReadings(const DiagReadings& r) override { shown.push_back(r.payload); }
            std::vector<std::array<std::uint8_t, kDiagnosticsPayloadSize>> shown;
        } diags;
        window.session.Diags().SetView(&diags);
        window.session.Diags().StartPolling();
        ASSERT_TRUE(window.Drive([&] { return diags.shown.size() >= 3; }));
        window.session.Diags().StopPolling();
        window.session.Diags().SetView(nullptr);
        const ServiceReport recorded = CollectReport(window.ops, context);
        ASSERT_EQ(recorded.readings.size(), diags.shown.size());
        for (std::size_t i = 0; i < diags.shown.size(); ++i)
            EXPECT_EQ(recorded.readings[i].payload, diags.shown[i]) << "reading " << i;

        // A choice made on the window's page, and one asked of the operations, both shown.
        auto& first = window.view.rows[0];
        first.selection = (first.selection + 1) % static_cast<int>(first.items.size());
        EXPECT_EQ(window.ops.Rows().front().shortFeature, ShownName(first.items[first.selection]));
        const BoxRow row = window.ops.Rows().front();
        const int next = (row.shortPosition + 1) % static_cast<int>(window.ops.Headunit()->Features.size());
        ASSERT_EQ(window.ops.SetRow(row, false, next), "");
        EXPECT_EQ(first.selection, next);
        EXPECT_EQ(window.ops.Rows().front().shortPosition, next);
    }
    std::filesystem::remove_all(folder);
}

// The recorded readings come back in their order and at their pace; the capture's frames
// with their bytes and time stamps.
TEST(Report, ReplaysTheRecordingAndTheCapture) {
    Box real(DeviceOf(BoxSetUps().front()));
    ASSERT_TRUE(real.Read());
    real.Gather();
    const ServiceReport report = real.Report();
    ASSERT_EQ(report.readings.size(), 4u);
    ASSERT_GE(report.j1850.size(), 5u);

    Box opened(ReportDevice(report));
    ASSERT_TRUE(opened.Read());
    ASSERT_TRUE(opened.ops.StartDiag(nullptr));
    opened.runtime.AdvanceUntil([&] { return opened.ops.Recording().Size() == 1; }, 1, 5000);
    // The box's clock moved on by each reading's interval: the next reading comes.
    for (std::size_t i = 1; i < report.readings.size(); ++i) {
        opened.device->Locked(
            [&](SimDevice& d) { d.diag.clockSkewMs += report.readings[i].ms - report.readings[i - 1].ms; });
        opened.runtime.AdvanceUntil([&] { return opened.ops.Recording().Size() == i + 1; }, 1, 5000);
    }
    opened.ops.StopDiag();
    opened.runtime.AdvanceUntil([&] { return !opened.ops.Busy(); }, 1, 2000);
    ASSERT_GE(opened.ops.Recording().Size(), report.readings.size());
    for (std::size_t i = 0; i < report.readings.size(); ++i)
        EXPECT_EQ(opened.ops.Recording().At(i).payload, report.readings[i].payload) << "reading " << i;

    std::vector<TJ1850Frame> frames;
    ASSERT_TRUE(opened.ops.StartJ1850([&](const TJ1850Frame& f) { frames.push_back(f); }));
    opened.runtime.AdvanceUntil(
        [&] {
            opened.device->Locked([](SimDevice& d) { d.diag.clockSkewMs += 50; });
            return frames.size() >= report.j1850.size();
        },
        10, 20000);
    opened.ops.StopJ1850();
    ASSERT_GE(frames.size(), report.j1850.size());
    for (std::size_t i = 0; i < report.j1850.size(); ++i) {
        EXPECT_EQ(frames[i].Length, report.j1850[i].Length) << "frame " << i;
        EXPECT_EQ(frames[i].Bytes, report.j1850[i].Bytes) << "frame " << i;
    }
}

// A save on a box opened from a report changes the report's copy in memory, not the file.
TEST(Report, ASaveGoesToTheCopyOnly) {
    Box real(DeviceOf(BoxSetUps().front()));
    ASSERT_TRUE(real.Read());
    const std::string text = WriteReport(real.Report());
    const auto path =
        std::filesystem::temp_directory_path() / ("swc-report-" + std::to_string(::getpid()) + ".json");
    ASSERT_TRUE(WriteFileBytes(path.string(),
                               std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));

    ReportSelection selection = SelectDevice("report:" + path.string());
    ASSERT_TRUE(selection.device.backend) << selection.device.error;
    ASSERT_TRUE(selection.report);
    ManualRuntime runtime;
    auto& backend = static_cast<SimBackend&>(*selection.device.backend);
    Box opened(std::shared_ptr<SimDevice>(&backend.Device(), [](SimDevice*) {}));
    ASSERT_TRUE(opened.Read());
    const BoxRow row = opened.ops.Rows().front();
    ASSERT_EQ(
        opened.ops.SetRow(row, false,
                          (row.shortPosition + 1) % static_cast<int>(opened.ops.Headunit()->Features.size())),
        "");
    std::optional<BoxSaveResult> saved;
    opened.ops.Save([&](BoxSaveResult r) { saved = r; });
    opened.runtime.AdvanceUntil([&] { return saved.has_value(); }, 1, 120000);
    EXPECT_EQ(saved, BoxSaveResult::Verified);
    EXPECT_EQ(ReadFileBytes(path.string()), text);
    std::filesystem::remove(path);
}

// Every damage a report can have ends as an error that says what is wrong.
TEST(Report, DamagedReportsAreRefusedWithAReason) {
    Box real(DeviceOf(BoxSetUps().front()));
    ASSERT_TRUE(real.Read());
    real.Gather();
    const std::string good = WriteReport(real.Report());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        const char* error;  // a part of the error
    };
    const std::vector<Case> cases = {
        {"empty", "", "not JSON"},
        {"cut short", good.substr(0, good.size() / 2), "not JSON"},
        {"not a report", "{\"format\": \"other\"}", "not a service report"},
        {"an array", "[1, 2]", "not a service report"},
        {"newer format", replaced("\"version\": 1,", "\"version\": 2,"), "newer version"},
        {"box missing", replaced("\"box\":", "\"xbox\":"), "box: missing"},
        {"key twice", replaced("\"savedUtc\":", "\"format\": \"swc-service-report\", \"savedUtc\":"),
         "given twice"},
        {"boot block short", replaced("\"bootId\": \"", "\"bootId\": \"00"), "bootId"},
        {"odd hex", replaced("\"appInfo\": \"", "\"appInfo\": \"0"), "appInfo"},
        {"not hex", replaced("\"image\": \"", "\"image\": \"zz"), "image"},
        {"unknown mode", replaced("\"mode\": \"configurable\"", "\"mode\": \"flying\""), "mode"},
        {"vehicle out of range", replaced("\"vehicleId\": 246", "\"vehicleId\": 4096"),
         "vehicleId: out of range"},
        {"negative count", replaced("\"valid\": ", "\"valid\": -"), "valid"},
        {"reading without payload", replaced("\"readings\": [\n    \"", "\"readings\": [\n    \"1 2\", \""),
         "readings[0]"},
        {"readings out of order",
         replaced("\"readings\": [\n    \"",
                  "\"readings\": [\n    \"999999 0 " + std::string(68, '0') + "\", \""),
         "earlier"},
        {"J1850 frame too long",
         replaced("\"j1850\": [\n    \"", "\"j1850\": [\n    \"1 1 0 " + std::string(26, '0') + "\", \""),
         "j1850[0]"},
        {"too large", std::string(kMaxReportBytes + 1, ' '), "larger than"},
        {"deep", std::string(1000, '[') + std::string(1000, ']'), "not JSON"},
    };
    for (const Case& c : cases) {
        const ReportRead read = ReadReport(c.text);
        EXPECT_FALSE(read.report) << c.what;
        EXPECT_NE(read.error.find(c.error), std::string::npos) << c.what << ": " << read.error;
    }
    // A device of a damaged file opens nothing.
    EXPECT_FALSE(SelectDevice("report:/nonexistent/report.json").device.backend);
    EXPECT_FALSE(SelectDevice("report:").device.backend);
}

// The reports saved from the set-ups, each opened as a box and read: what the tool shows is
// what the report says it showed.
TEST(Report, SavedReportsReadBack) {
    const std::filesystem::path folder = SWC_REPORT_FIXTURES;
    if (std::getenv("SWC_WRITE_REPORT_FIXTURES")) {
        for (const BoxSetUp& setUp : BoxSetUps()) {
            Box real(DeviceOf(setUp));
            ASSERT_TRUE(real.Read());
            real.Gather();
            ServiceReport report = real.Report();
            report.log.clear();  // no lines of this machine in a committed file
            const std::string text = WriteReport(report);
            WriteFileBytes((folder / (std::string(setUp.name) + ".swc-report.json")).string(),
                           std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        }
    }
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.path().string().ends_with(".swc-report.json")) continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++seen;
        const auto text = ReadFileBytes(entry.path().string(), kMaxReportBytes);
        ASSERT_TRUE(text);
        const ReportRead read = ReadReport(*text);
        ASSERT_TRUE(read.report) << read.error;
        const ServiceReport& r = *read.report;
        Box opened(ReportDevice(r));
        ASSERT_TRUE(opened.Read());
        const BoxInfo& info = opened.ops.Info();
        EXPECT_EQ(BoxModeName(info.mode), r.mode);
        EXPECT_EQ(info.commName, r.commName);
        EXPECT_EQ(info.version, r.version);
        EXPECT_EQ(info.configRead, r.configRead);
        EXPECT_EQ(info.vehicleId, r.vehicleId);
        EXPECT_EQ(info.vehicleName, r.vehicleName);
        EXPECT_EQ(info.headunit ? std::optional(info.headunit->Name) : std::nullopt, r.headunit);
        EXPECT_EQ(info.notUsable, r.notUsable);
        const auto rows = opened.ops.Rows();
        ASSERT_EQ(rows.size(), r.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ((ReportRow{rows[i].label, rows[i].shortFeature, rows[i].longFeature}), r.rows[i])
                << "row " << i;
        EXPECT_EQ(WithoutSavedAt(opened.ops.FileOfBox().text), WithoutSavedAt(r.configFile));
    }
    EXPECT_GE(seen, 1u) << "no saved reports in " << folder;
}

}  // namespace
}  // namespace swc::report
