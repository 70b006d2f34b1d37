// The configuration-file reader on arbitrary text. A file it accepts must hold a payload
// that makes a record and must write back to the same data; the differences with a page
// and a box holding the file is not changed by it.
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

    // A box with a row for every button of the database on the first head unit, once on
    // its defaults and once holding the file itself.
    const TConfig& config = GetConfig();
    BoxNow box;
    box.vehicleId = 246;
    box.headunit = config.Headunits.empty() ? nullptr : &config.Headunits.front();
    for (int r = 0; r < kSwcRowCount; ++r)
        box.rowButton[static_cast<std::size_t>(r)] = r < static_cast<int>(config.Buttons.size()) ? r : -1;
    BoxNow same = box;
    same.payload = file.payload;
    const RestorePlan unchanged = PlanRestore(file, same, config);
    if (!unchanged.unchanged || !unchanged.changes.empty() || unchanged.NeedsConsent())
        fuzz::Fail("a box holding the file is changed by it");
    std::size_t n = 0;
    const RestorePlan plan = PlanRestore(file, box, config);
    for (const PairChange& c : plan.changes) {
        if (c.button < 0 || c.fromId == c.toId) fuzz::Fail("change out of place");
        n += c.from.size() + c.to.size() + c.buttonName.size() + c.cannotTake.size();
    }
    n += ConsentReason(plan, file, box).size();
    fuzz::Keep(n);
    return 0;
}
