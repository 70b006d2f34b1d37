// The service report: the time to write one after a read (box traffic included: the report
// asks the box for nothing, so the requests during the write are counted too), its size with
// an hour of readings, and the time to open a report as the box and read it beside the read
// of the virtual interface itself, neither with USB timing.
//
// usage: bench_report [RUNS] (default 5)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "RepeatSorted.h"
#include "core/LoopRuntime.h"
#include "report/Report.h"
#include "report/ReportBox.h"
#include "report/ReportCollect.h"
#include "session/BoxOps.h"
#include "sim/SimBackend.h"
#include "sim/SimDevice.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const fs::path& Folder() {
    static const fs::path folder = fs::temp_directory_path() / ("bench-report-" + std::to_string(::getpid()));
    return folder;
}

struct Box {
    explicit Box(std::shared_ptr<swc::SimDevice> d) : Box(std::make_unique<swc::SimBackend>(d)) {
        device = d;
    }
    explicit Box(std::unique_ptr<swc::HidBackend> backend)
        : ops(runtime, std::move(backend), Folder() / "backups", [](const std::string& text, swc::MsgKind) {
              std::fprintf(stderr, "message: %s\n", text.c_str());
          }) {}

    // The read, in ms; none when it did not end ready.
    std::optional<double> Read() {
        std::optional<swc::ConnectResult> result;
        const auto start = Clock::now();
        ops.Connect([&](swc::ConnectResult r) { result = r; });
        if (!runtime.RunUntil([&] { return result.has_value(); }, std::chrono::seconds(30)) ||
            result != swc::ConnectResult::Ready)
            return std::nullopt;
        return MsSince(start);
    }

    swc::LoopRuntime runtime;
    std::shared_ptr<swc::SimDevice> device;
    swc::BoxOps ops;
};

struct Write {
    double ms = 0;
    std::size_t requests = 0, bytes = 0;
};

std::optional<Write> WriteOnce() {
    Box box(std::make_shared<swc::SimDevice>());
    if (!box.Read()) return std::nullopt;
    const std::size_t before = box.device->Requests().size();
    const std::string path = (Folder() / "box.swc-report.json").string();
    const auto start = Clock::now();
    const swc::report::ServiceReport report =
        swc::report::CollectReport(box.ops, swc::report::NativeContext(box.ops.Link(), {}));
    if (const std::string error = swc::report::SaveReport(report, path); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return std::nullopt;
    }
    Write w;
    w.ms = MsSince(start);
    w.requests = box.device->Requests().size() - before;
    w.bytes = fs::file_size(path);
    return w;
}

struct Opened {
    double openMs = 0, readMs = 0;  // openMs: the device chosen (for a report: its file read and checked)
};

// A device opened as every front end opens the one it is given ("sim", "report:FILE"), then read.
std::optional<Opened> OpenAndRead(const std::string& choice) {
    Opened o;
    const auto start = Clock::now();
    swc::report::ReportSelection chosen = swc::report::SelectDevice(choice);
    o.openMs = MsSince(start);
    if (!chosen.device.backend) return std::nullopt;
    Box box(std::move(chosen.device.backend));
    const auto readMs = box.Read();
    if (!readMs) return std::nullopt;
    o.readMs = *readMs;
    return o;
}

struct Open {
    Opened sim, report;
    double Ratio() const { return (report.openMs + report.readMs) / (sim.openMs + sim.readMs); }
};

std::optional<Open> OpenOnce(const fs::path& file) {
    const auto sim = OpenAndRead("sim");
    const auto report = OpenAndRead("report:" + file.string());
    if (!sim || !report) return std::nullopt;
    return Open{*sim, *report};
}

}  // namespace

int main(int argc, char** argv) {
    fs::create_directories(Folder());
    std::printf("report: %d runs each, the virtual interface without USB timing\n",
                argc > 1 ? std::atoi(argv[1]) : 5);

    const auto writes = swc::bench::RepeatSorted(
        argc, argv, [](int) { return WriteOnce(); }, [](const Write& w) { return w.ms; });
    if (!writes) return 1;
    const Write& w = (*writes)[writes->size() / 2];
    std::printf("  write after a read   %.2f ms median (goal < 100 ms), %zu requests to the box, %zu bytes\n",
                w.ms, w.requests, w.bytes);

    // An hour of readings at 3 a second, each a full payload of changing values.
    Box box(std::make_shared<swc::SimDevice>());
    if (!box.Read()) return 1;
    swc::report::ServiceReport hour =
        swc::report::CollectReport(box.ops, swc::report::NativeContext(box.ops.Link(), {}));
    for (std::int64_t i = 0; i < 3 * 3600; ++i) {
        swc::report::ReportReading r;
        r.ms = i * 333;
        r.wallMs = 1797414695000 + r.ms;
        for (std::size_t b = 0; b < r.payload.size(); ++b)
            r.payload[b] = static_cast<std::uint8_t>(i * 7 + b * 13);
        hour.readings.push_back(r);
    }
    const std::string hourText = swc::report::WriteReport(hour);
    const fs::path hourFile = Folder() / "hour.swc-report.json";
    if (const std::string error = swc::report::SaveReport(hour, hourFile.string()); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("  an hour of readings  %zu readings, %.2f MiB (bound %zu MiB)\n", hour.readings.size(),
                static_cast<double>(hourText.size()) / (1 << 20), swc::report::kMaxReportBytes >> 20);

    // A report of a read alone, and one with the hour's readings.
    const fs::path readFile = Folder() / "read.swc-report.json";
    swc::report::ServiceReport read = hour;
    read.readings.clear();
    if (const std::string error = swc::report::SaveReport(read, readFile.string()); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (const auto& [what, file] :
         {std::pair{"a read's report", readFile}, std::pair{"the hour's report", hourFile}}) {
        const auto opens = swc::bench::RepeatSorted(
            argc, argv, [&](int) { return OpenOnce(file); }, [](const Open& o) { return o.Ratio(); });
        if (!opens) return 1;
        const Open& o = (*opens)[opens->size() / 2];
        // The read alone is the box's pace (its read timer's ticks); the opening is the text's check.
        std::printf(
            "  open and read        %s opened %.2f ms + read %.2f ms, the virtual interface opened %.2f ms + "
            "read %.2f ms: ratio %.3f median (goal <= 1), the read alone %.3f\n",
            what, o.report.openMs, o.report.readMs, o.sim.openMs, o.sim.readMs, o.Ratio(),
            o.report.readMs / o.sim.readMs);
    }
    fs::remove_all(Folder());
    return 0;
}
