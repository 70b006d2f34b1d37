// The configuration loader on arbitrary documents, with the lookups the pages make
// afterwards.
#include "config/Config.h"

#include <span>

#include "FuzzSupport.h"
#include "config/IntConv.h"

// Builds a configuration from the raw input with quiet dialogs and log, then walks the result and
// aborts on an empty text or name, or on a vehicle index past the name list. Sizes and the
// converted number are summed into one value for Keep, so the reads are not optimised away.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swc;
    fuzz::QuietDialogs dialogs;
    fuzz::QuietLog log;
    const TConfig config(std::span<const std::uint8_t>(data, size), &dialogs, &log);

    std::size_t n = 0;
    // Runs one id past the number of texts: with three texts it asks for 0 to 3, so the lookup
    // must give a non-empty text there too.
    for (std::uint32_t id = 0; id <= config.Language.Texts.size(); ++id) {
        const std::string& text = GetLangText(config.Language, id);
        if (text.empty()) fuzz::Fail("empty text kept");
        n += text.size();
    }
    for (const auto& [id, index] : config.VehicleIndex) {
        if (index >= config.VehicleNames.size()) fuzz::Fail("vehicle index past the names");
        if (GetVehicleName(config, id).empty()) fuzz::Fail("indexed vehicle without a name");
    }
    for (const THeadunit& unit : config.Headunits) {
        if (unit.Name.empty()) fuzz::Fail("head unit without a name");
        for (const TFeature& feature : unit.Features)
            if (feature.Text.empty()) fuzz::Fail("feature without a text");
    }
    for (const TVehicleButton& button : config.Buttons)
        if (button.Text.empty()) fuzz::Fail("button without a text");

    // The same conversion reads the command line: any text, no crash.
    const std::string_view text(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64));
    if (const auto value = StrToInt(text)) n += static_cast<std::size_t>(*value);
    fuzz::Keep(n);
    return 0;
}
