#pragma once
// The one string-to-integer conversion used for document attributes and command-line
// arguments, so both accept exactly the same texts.
#include <cstdint>
#include <optional>
#include <string_view>

namespace swc {

// Converts text to a signed 32-bit integer, or nothing when it does not convert.
//  - leading spaces (0x20 only) are skipped, then one optional '+' or '-';
//  - "$", "x", "X", "0x" or "0X" selects hexadecimal, otherwise decimal ("011" is eleven);
//  - decimal must lie in the signed 32-bit range ("2147483648" fails);
//  - hexadecimal takes at most eight significant digits and keeps the 32-bit pattern,
//    so "$80000000" is -2147483648; a minus sign negates;
//  - at least one digit is required; any other character, trailing spaces included, fails.
std::optional<std::int32_t> StrToInt(std::string_view text);

}  // namespace swc
