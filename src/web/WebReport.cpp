// The service report, saved from the page.
#include <emscripten/bind.h>

#include "report/Report.h"
#include "report/ReportCollect.h"
#include "web/WebCore.h"
#include "web/WebValues.h"

using emscripten::val;

namespace swc {

// The page supplies what it knows itself, namely the system text, its log and the present time;
// the rest is collected through ops_. Name and text are both made from the same collected report,
// so the two belong together.
val WebCore::serviceReport(std::string system, val log, double nowMs) const {
    report::ReportContext context;
    context.system = std::move(system);
    context.nowWallMs = Ms(nowMs);
    context.log = emscripten::vecFromJSArray<std::string>(log);
    const report::ServiceReport r = report::CollectReport(*ops_, context);
    val o = val::object();
    o.set("name", report::ReportFileName(r.savedUtc));
    o.set("text", report::WriteReport(r));
    return o;
}

std::string WebCore::reportContents() { return report::kReportContents; }

double WebCore::reportLimit() { return static_cast<double>(report::kMaxReportBytes); }

}  // namespace swc
