#pragma once
// The version field's hidden code: a number whose low byte is debug option bits and whose
// next byte checks them against three keys, so a mistyped number turns nothing on. The
// window's field and the page's read it through here.
#include <cstdint>
#include <optional>
#include <string_view>

namespace swc {

struct VersionCodeKeys {
    std::uint8_t k1 = 0, k2 = 0, k3 = 0;
};

// The check byte that goes with these option bits.
std::uint8_t VersionCodeCheckByte(std::uint8_t options, const VersionCodeKeys& keys);
// The option bits a typed code turns on; none when it is not a number or its check byte is wrong.
std::optional<std::uint8_t> VersionCodeOptions(std::string_view typed, const VersionCodeKeys& keys);

}  // namespace swc
