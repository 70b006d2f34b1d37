// The service report's reader on arbitrary text. A report it accepts writes back to text
// that reads the same, and opens as a box without harm.
#include <string_view>

#include "FuzzSupport.h"
#include "report/Report.h"
#include "report/ReportBox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swc::report;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ReportRead read = ReadReport(text);
    if (!read.report) {
        if (read.error.empty()) swc::fuzz::Fail("refused without a reason");
        return 0;
    }
    const std::string written = WriteReport(*read.report);
    const ReportRead again = ReadReport(written);
    if (!again.report) swc::fuzz::Fail("written report refused");
    if (WriteReport(*again.report) != written) swc::fuzz::Fail("written report reads back different");
    swc::fuzz::Keep(ReportDevice(*read.report)->BootIdBlock().size());
    return 0;
}
