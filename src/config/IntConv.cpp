/*
 * Turns text into a signed 32-bit integer in one pass from left to right: spaces, sign, prefix,
 * then digits to the end. Digits gather in an unsigned value, where wrapping is defined, and the
 * sign is applied last.
 */
#include "config/IntConv.h"

namespace swc {

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<std::int32_t> StrToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    // A sign or prefix with nothing behind it is not a number.
    if (i == text.size()) return std::nullopt;

    std::uint32_t value = 0;
    if (hex) {
        for (; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            // Tested before the shift: a value above 0x0FFFFFFF already uses the top four bits, so
            // a ninth significant digit fails, while leading zeros do not count.
            if (d < 0 || value > 0x0FFFFFFFu) return std::nullopt;
            value = (value << 4) | static_cast<std::uint32_t>(d);
        }
        // Unsigned wrap keeps the 32-bit pattern: -$80000000 stays -2147483648.
        if (negative) value = 0u - value;
        return static_cast<std::int32_t>(value);
    }

    for (; i < text.size(); ++i) {
        const char c = text[i];
        // 214748364 * 10 + 9 is 2147483649, which still fits in 32 unsigned bits, so the exact
        // limits can wait until after the loop.
        if (c < '0' || c > '9' || value > 214748364u) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (negative) {
        // The negative side reaches one further: 2147483648 passes here and becomes -2147483648.
        if (value > 2147483648u) return std::nullopt;
        return static_cast<std::int32_t>(0u - value);
    }
    if (value > 2147483647u) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace swc
