// The service report, saved from the page.
#include <emscripten/bind.h>

#include <algorithm>

#include "report/Report.h"
#include "report/ReportCollect.h"
#include "web/WebCore.h"
#include "web/WebValues.h"

using emscripten::val;

namespace swc {

namespace {

// swc-report-2026-12-16T10-02-03Z.swc-report.json: the time it was saved, as file names
// on every system take it.
std::string ReportFileName(std::string utc) {
    std::replace(utc.begin(), utc.end(), ':', '-');
    return "swc-report-" + utc + ".swc-report.json";
}

}  // namespace

val WebCore::serviceReport(std::string system, val log, double nowMs) const {
    report::ReportContext context;
    context.system = std::move(system);
    context.nowWallMs = Ms(nowMs);
    context.log = emscripten::vecFromJSArray<std::string>(log);
    const report::ServiceReport r = report::CollectReport(*ops_, context);
    val o = val::object();
    o.set("name", ReportFileName(r.savedUtc));
    o.set("text", report::WriteReport(r));
    return o;
}

std::string WebCore::reportContents() { return report::kReportContents; }

double WebCore::reportLimit() { return static_cast<double>(report::kMaxReportBytes); }

}  // namespace swc
