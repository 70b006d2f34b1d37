#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "config/IntConv.h"

namespace swc {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

struct Case {
    std::string_view text;
    std::optional<std::int32_t> expected;
};

TEST(StrToInt, ConvertsOrRejectsEveryForm) {
    const Case cases[] = {
        // decimal and signs; a leading zero is an ordinary digit
        {"0", 0},
        {"123", 123},
        {"+5", 5},
        {"-5", -5},
        {"011", 11},
        {"0009", 9},
        // the 32-bit limits
        {"2147483647", kMax},
        {"-2147483648", kMin},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"21474836470", std::nullopt},
        {"99999999999", std::nullopt},
        // hexadecimal prefixes, either case of digits
        {"$1F", 31},
        {"x1f", 31},
        {"X10", 16},
        {"0x7FFFFFFF", kMax},
        {"0X10", 16},
        {"-$10", -16},
        // the 32-bit pattern is kept: 80000000 is the smallest value
        {"$80000000", kMin},
        {"0xFFFFFFFF", -1},
        {"-0x80000000", kMin},
        {"$100000000", std::nullopt},
        {"$000000001", 1},  // leading zeros are not significant digits
        // spaces: leading ones (0x20 only) are skipped, nothing else is
        {"  42", 42},
        {" -7", -7},
        {"  $A", 10},
        {"42 ", std::nullopt},
        {"4 2", std::nullopt},
        {"- 5", std::nullopt},
        {"\t5", std::nullopt},
        // nothing to convert
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"$", std::nullopt},
        {"x", std::nullopt},
        {"0x", std::nullopt},
        // any other character
        {"+-1", std::nullopt},
        {"1.5", std::nullopt},
        {"12a", std::nullopt},
        {"$G", std::nullopt},
        {"$-5", std::nullopt},
        {"00x10", std::nullopt},
        {"0x0x110", std::nullopt},
        {std::string_view("1\0", 2), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrToInt(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

}  // namespace
}  // namespace swc
