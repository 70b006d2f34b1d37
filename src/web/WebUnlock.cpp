// Unlocking: debug mode and the version field's code.
#include "config/IntConv.h"
#include "session/DebugOptions.h"
#include "session/VersionCode.h"
#include "web/WebCore.h"

using emscripten::val;

namespace swc {

bool WebCore::debugMode() { return ops_->DebugMode(); }

bool WebCore::unlock(std::string code, int mask, int options, std::string expected) {
    // Mask and options go on as decimal text, so a mask of 12 is passed as "12".
    return ops_->Unlock({code, std::to_string(mask), std::to_string(options)}, expected);
}

val WebCore::parseNumber(std::string text) {
    const auto v = StrToInt(text);
    // Null marks text that is no number, which keeps it apart from a parsed 0.
    return v ? val(*v) : val::null();
}

int WebCore::versionCodeOptions(std::string typed, int k1, int k2, int k3) {
    // Each key keeps only its low eight bits: 300 becomes 44, and -1 becomes 255.
    const VersionCodeKeys keys{static_cast<std::uint8_t>(k1), static_cast<std::uint8_t>(k2),
                               static_cast<std::uint8_t>(k3)};
    const auto options = VersionCodeOptions(typed, keys);
    // The page gets a plain int, so -1 stands for a code that yields no options, while 0 remains
    // an ordinary result.
    return options ? *options : -1;
}

void WebCore::applyDebugOptions(int options) { ops_->ApplyDebugOptions(options); }

val WebCore::debugOptions() {
    val o = val::object();
    o.set("diagsSheet", debug_option::kDiagsSheet);
    o.set("j1850", debug_option::kJ1850);
    o.set("debugMode", debug_option::kDebugMode);
    o.set("newSwc", debug_option::kNewSwc);
    o.set("miscDiags", debug_option::kMiscDiags);
    o.set("storedData", debug_option::kStoredData);
    return o;
}

}  // namespace swc
