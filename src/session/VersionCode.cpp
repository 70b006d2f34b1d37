/*
 * Computes the check byte for a set of option bits and accepts a typed number only when its second
 * byte matches.
 */
#include "session/VersionCode.h"

#include "config/IntConv.h"

namespace swc {

std::uint8_t VersionCodeCheckByte(std::uint8_t options, const VersionCodeKeys& keys) {
    // With keys 1, 2, 3 and options 5: (5 ^ 1) + 2 = 6, less 3 for the odd value, gives 3, so 773
    // (0x0305) is accepted.
    int check = (options ^ keys.k1) + keys.k2;
    if (options & 1) check -= keys.k3;
    return static_cast<std::uint8_t>(check & 0xFF);
}

std::optional<std::uint8_t> VersionCodeOptions(std::string_view typed, const VersionCodeKeys& keys) {
    const auto v = StrToInt(typed);
    if (!v) return std::nullopt;
    const auto options = static_cast<std::uint8_t>(*v & 0xFF);
    const auto check = static_cast<std::uint8_t>((*v >> 8) & 0xFF);
    if (check != VersionCodeCheckByte(options, keys)) return std::nullopt;
    return options;
}

}  // namespace swc
