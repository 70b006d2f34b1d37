// The configuration-file reader on arbitrary text. A file it accepts must hold a payload
// that makes a record and must write back to the same data; the differences with a page
// of every row must stay within the page and the file.
#include <string_view>

#include "FuzzSupport.h"
#include "cfgfile/ConfigFile.h"
#include "cfgfile/ConfigSnapshot.h"
#include "config/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swc;
    using namespace swc::cfgfile;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ConfigFileParse parsed = ParseConfigFile(text);
    if (!parsed.data) {
        if (parsed.error.empty()) fuzz::Fail("refused without a reason");
        return 0;
    }
    const ConfigFileData& file = *parsed.data;
    if (!CheckPayload(file.payload).empty()) fuzz::Fail("accepted payload does not make a record");
    if (file.buttons.size() != file.payload[5]) fuzz::Fail("button list and payload count differ");

    const ConfigFileParse again = ParseConfigFile(WriteConfigFile(file));
    if (!again.data) fuzz::Fail("written file refused");
    if (!(*again.data == file)) fuzz::Fail("written file reads back different");

    // A page with a row for every button of the database (and rows of no button), on
    // the first head unit, every row showing its first entry.
    const TConfig& config = GetConfig();
    PageState page;
    page.vehicleId = 246;
    page.headunit = config.Headunits.empty() ? nullptr : &config.Headunits.front();
    for (int r = 0; r < kSwcRowCount; ++r) {
        page.rowButton[static_cast<std::size_t>(r)] = r < static_cast<int>(config.Buttons.size()) ? r : -1;
        page.rowSelection[static_cast<std::size_t>(r)] = r % 3 - 1;
    }
    const ConfigDiff diff = DiffConfigFile(file, page, config);
    std::size_t n = 0;
    for (const RowChange& c : diff.changes) {
        if (c.row < 0 || c.row >= kSwcRowCount || c.fromPosition == c.toPosition) fuzz::Fail("change out of place");
        n += c.from.size() + c.to.size() + c.buttonName.size();
    }
    for (const UnstorableButton& u : diff.unstorable) {
        if (u.button < 0 || u.button >= static_cast<int>(file.buttons.size())) fuzz::Fail("unstorable not in file");
        n += u.buttonName.size() + u.featureName.size();
    }
    fuzz::Keep(n);
    return 0;
}
