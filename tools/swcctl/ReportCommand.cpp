// swcctl report FILE: the service report after a read, for support.
#include <vector>

#include "CommandParts.h"
#include "Commands.h"
#include "CtlBox.h"
#include "Output.h"
#include "report/ReportCollect.h"

namespace swc::ctl {

int RunReport(const Options& o, LoopRuntime& loop, const Io& io) {
    // What the user is told goes into the report too, as the window's log list does.
    std::vector<std::string> shown;
    CtlBox box(
        o.backend(), loop,
        [&shown, io](const std::string& text) {
            shown.push_back(text);
            Error(io, text);
        },
        [&shown, &o, io](const std::string& text) {
            shown.push_back(text);
            if (o.verbose) Note(io, text);
        });
    if (const int code = ConnectCode(box.Connect(o.wait), io); code != kExitDone) return code;
    Note(io, report::kReportContents);
    const report::ReportContext context = report::NativeContext(box.Link(), std::move(shown));
    if (const std::string error = report::SaveReport(report::CollectReport(box.Ops(), context), o.file);
        !error.empty()) {
        Error(io, error);
        return kExitFailed;
    }
    PrintWritten(o, io, o.file);
    return kExitDone;
}

}  // namespace swc::ctl
