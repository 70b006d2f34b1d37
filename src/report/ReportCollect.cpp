/*
 * Gathers a service report from the box in session and writes it to a file. SaveReportAsked leads
 * the user through it: it checks for a box, tells what a report contains, asks for a path, then
 * calls CollectReport and SaveReport. What the box object does not supply, such as the time, the
 * system, the log and the link frames, comes in through a ReportContext, which NativeContext fills
 * from the operating system and the link.
 */
#include "report/ReportCollect.h"

#include <sys/utsname.h>

#include <chrono>

#include "cfgfile/ConfigFile.h"
#include "core/Dialogs.h"
#include "core/FileBytes.h"
#include "link/Hid.h"
#include "session/BoxOps.h"
#include "swc/Swc.h"
#include "version/Version.h"

namespace swc::report {

// Milliseconds are dropped, so times within the same second give the same text.
std::string UtcText(std::int64_t wallMs) {
    // The configuration file's writer, not strftime: in the browser that is a JavaScript
    // library of its own the page would wait for.
    return cfgfile::FormatUtc(wallMs / 1000);
}

// Gives an empty text when uname fails. The host name, which uname also returns, is left out.
std::string NativeSystem() {
    utsname name{};
    if (uname(&name) != 0) return {};
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::vector<LinkFrame> LinkFramesOf(const THID& link) {
    std::vector<LinkFrame> out;
    for (const LinkTrafficFrame& f : link.LastFrames())
        out.push_back({f.ms, f.toBox, std::vector<std::uint8_t>(f.bytes.begin(), f.bytes.end())});
    return out;
}

// Returns an empty text on success, otherwise the message to show.
std::string SaveReport(const ServiceReport& report, const std::string& path) {
    const std::string text = WriteReport(report);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // A disk that takes the bytes but keeps others is a failure too.
    if (WriteFileBytes(path, bytes) && ReadFileBytes(path, text.size() + 1) == text) return {};
    return WithFileProblem("The service report could not be written.", WriteProblem(path), true);
}

ReportContext NativeContext(const THID& link, std::vector<std::string> log) {
    ReportContext context;
    context.system = NativeSystem();
    // The system clock, as this is a time of day counted from the epoch and not a duration.
    context.nowWallMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    context.log = std::move(log);
    context.linkFrames = LinkFramesOf(link);
    return context;
}

ReportSaved SaveReportAsked(BoxOps& box, Dialogs& dialogs, const ReportContext& context) {
    if (!box.Found()) {
        dialogs.ShowMessage(kNoBoxForReportMessage, MsgKind::Warning);
        return ReportSaved::NoBox;
    }
    dialogs.ShowMessage(kReportContents, MsgKind::Information);
    // The suggested name and the report's savedUtc both come from nowWallMs, so they agree however
    // long the dialogs stay open.
    const std::optional<std::string> path =
        dialogs.SaveFileAs("Save service report", "Service reports (*.swc-report.json)",
                           ReportFileName(UtcText(context.nowWallMs)));
    if (!path) return ReportSaved::Cancelled;
    // The box is collected only once a path is chosen: cancelling costs nothing, and recordings
    // made while the dialog was open are included. The log and link frames are still those of the
    // context.
    if (const std::string error = SaveReport(CollectReport(box, context), *path); !error.empty()) {
        dialogs.ShowMessage(error, MsgKind::Error);
        return ReportSaved::Failed;
    }
    return ReportSaved::Written;
}

// Copies everything without applying the report's bounds; WriteReport cuts what exceeds them.
ServiceReport CollectReport(BoxOps& box, const ReportContext& context) {
    ServiceReport r;
    r.toolVersion = kVersion;
    r.system = context.system;
    r.savedUtc = UtcText(context.nowWallMs);

    const BoxInfo& info = box.Info();
    r.mode = BoxModeName(info.mode);
    r.commName = info.commName;
    r.product = info.product;
    r.softwareVersion = info.softwareVersion;
    r.version = info.version;
    r.date = info.date;
    r.productId = info.productId;
    const THID& link = box.Link();
    const auto boot = link.BootIdBlock();
    const auto app = link.AppInfoBlock();
    r.bootId.assign(boot.begin(), boot.end());
    r.appInfo.assign(app.begin(), app.end());
    r.crcValid = link.CrcFlag();

    // Without a read, the fields below keep their empty or zero defaults, and this flag tells that
    // apart from a box whose counts really are zero.
    r.configRead = info.configRead;
    if (info.configRead) {
        const TSwc& swc = box.Swc();
        const auto image = swc.GetRawDump();
        r.image.assign(image.begin(), image.end());
        r.vehicleHeader.assign(swc.VehHeader().begin(), swc.VehHeader().end());
        r.vehicleTable.assign(swc.VehTable().begin(), swc.VehTable().end());
        // The order matters: a replayed report hands these out one after another as they are asked
        // for.
        r.analogue = swc.AdcReplies();
        r.storedData = info.storedData;
        r.valid = info.valid;
        r.deleted = info.deleted;
        r.empty = info.empty;
        r.invalid = info.invalid;
        r.vehicleId = info.vehicleId;
        r.vehicleName = info.vehicleName;
        // Only the name is kept; headunit stays unset when none was identified.
        if (info.headunit) r.headunit = info.headunit->Name;
        r.notUsable = info.notUsable;
        for (const BoxRow& row : box.Rows()) r.rows.push_back({row.label, row.shortFeature, row.longFeature});
        r.configFile = box.FileOfBox().text;
    }

    const DiagRecording& recording = box.Recording();
    // Index order is kept, since the replay finds a reading by a binary search on ms.
    for (std::size_t i = 0; i < recording.Size(); ++i) {
        const DiagRecord& rec = recording.At(i);
        r.readings.push_back({rec.ms, rec.wallMs, rec.payload});
    }
    const J1850FrameRing& frames = box.J1850().FrameLog();
    // Kept in ring order as well: the replay stops at the first frame stamped later than its
    // clock.
    for (std::int32_t i = 0; i < frames.Count(); ++i) r.j1850.push_back(frames.At(i));
    r.log = context.log;
    r.linkFrames = context.linkFrames;
    return r;
}

}  // namespace swc::report
