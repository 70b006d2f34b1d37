#pragma once
// A report opened as a box: the virtual interface's model seeded from the report, with the
// replies of the read served as the report holds them, the recorded readings and bus frames
// replayed at their times. Saves and updates change the model's copy in memory, never the
// file.
#include <memory>
#include <string>
#include <string_view>

#include "report/Report.h"
#include "sim/SimBackend.h"

namespace swc::report {

std::shared_ptr<SimDevice> ReportDevice(const ServiceReport& report);

// What a front end shows while a report stands in for the box: which box, saved when.
std::string ReportShownText(const ServiceReport& report);

// The text after "report:" names a report file.
inline constexpr std::string_view kReportDevicePrefix = "report:";

// Device selection with reports: "report:FILE" opens the file as a box (an unreadable or
// damaged report is an error and nothing is opened); anything else as SelectHidBackend.
struct ReportSelection {
    DeviceSelection device;
    std::optional<ServiceReport> report;  // the report shown, for "report:FILE"
};
ReportSelection SelectDevice(std::string_view deviceChoice);

}  // namespace swc::report
