#pragma once
// A report of the box as the shared operations hold it after a read: nothing is asked of
// the box. What the front end alone knows (its system, the lines it showed) is passed in.
#include <string>
#include <vector>

#include "report/Report.h"

namespace swc {
class BoxOps;
class Dialogs;
class THID;
}  // namespace swc

namespace swc::report {

struct ReportContext {
    std::string system;            // "Linux 6.1", "Chrome 120"; no host or user names
    std::int64_t nowWallMs = 0;    // the time it is saved, ms since the epoch (UTC)
    std::vector<std::string> log;  // the lines shown to the user, oldest first
    std::vector<LinkFrame> linkFrames;
};

ServiceReport CollectReport(BoxOps& box, const ReportContext& context);

// The system as a program on this machine knows it ("Linux 6.1.0"): no host or user name.
std::string NativeSystem();
// The link's last frames both ways, as a report keeps them, oldest first.
std::vector<LinkFrame> LinkFramesOf(const THID& link);
// The report written to path and read back: empty when the file holds it as written, else
// why not, in the user's words.
std::string SaveReport(const ServiceReport& report, const std::string& path);

// What a program on this machine knows for a report: its system, the time now, the lines it
// showed and the link's last frames.
ReportContext NativeContext(const THID& link, std::vector<std::string> log);

// Nothing to report before a box has answered its identification.
inline constexpr const char* kNoBoxForReportMessage =
    "No interface has been identified yet: a service report needs one.";

enum class ReportSaved { Written, Cancelled, Failed, NoBox };
// "Save service report...": what the report holds told first, then the file chosen, the
// report written and read back; a failure is said.
ReportSaved SaveReportAsked(BoxOps& box, Dialogs& dialogs, const ReportContext& context);

// "2026-12-16T10:02:03Z"
std::string UtcText(std::int64_t wallMs);

// What a report holds, in a line a front end shows before it is written.
inline constexpr const char* kReportContents =
    "The report holds the interface's identification, its configuration and vehicle table as read, "
    "the buttons, the configuration file, the recorded diagnostics, the J1850 capture, the messages "
    "shown and the last link traffic; no unlock code, paths, user or computer names.";

}  // namespace swc::report
