// The configuration files' JSON reader at its edges: nesting at the limit, whole numbers at
// the ends of 64 bits, and characters beyond the Basic Multilingual Plane as \u pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "cfgfile/JsonText.h"

namespace swc::cfgfile::json {
namespace {

// What the reader made of a text, in one line: the kind and value of a scalar, the kind
// of a list; "refused" when it is not JSON.
std::string Said(const ParseResult& parsed) {
    if (!parsed.value) return "refused";
    const Value& v = *parsed.value;
    switch (v.kind) {
        case Value::Kind::Unsigned:
            return "unsigned " + std::to_string(v.unsignedValue);
        case Value::Kind::Integer:
            return "integer " + std::to_string(v.integerValue);
        case Value::Kind::Float:
            return "float";
        case Value::Kind::String:
            return "string " + v.text;
        case Value::Kind::Array:
            return "array";
        case Value::Kind::Object:
            return "object";
        default:
            return "other";
    }
}

std::string Nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonText, EdgesOfTheReader) {
    constexpr int kDepth = 8;
    struct Case {
        std::string text;
        std::string said;
    };
    const Case cases[] = {
        // Nesting: the limit itself is read, one more level is not.
        {Nested(kDepth), "array"},
        {Nested(kDepth + 1), "refused"},
        {"{\"a\": " + Nested(kDepth - 1) + "}", "object"},
        {"{\"a\": " + Nested(kDepth) + "}", "refused"},
        // Whole numbers: the ends of 64 bits are kept, one past them is no whole number
        // (never a wrapped-round small one).
        {"18446744073709551615", "unsigned 18446744073709551615"},
        {"18446744073709551616", "float"},
        {"184467440737095516150", "float"},
        {"99999999999999999999", "float"},
        {"-9223372036854775808", "integer -9223372036854775808"},
        {"-9223372036854775809", "float"},
        {"-18446744073709551616", "float"},
        // Surrogate pairs: the character they code, as UTF-8; a half alone is refused.
        {R"("\ud83d\ude00")", "string \xF0\x9F\x98\x80"},
        {R"("\uD800\uDC00")", "string \xF0\x90\x80\x80"},
        {R"("\udbff\udfff")", "string \xF4\x8F\xBF\xBF"},
        {R"("a\ud834\udd1eb")",
         "string a\xF0\x9D\x84\x9E"
         "b"},
        {R"("\ud83d")", "refused"},
        {R"("\ude00\ud83d")", "refused"},
        {R"("\ud83d\u0041")", "refused"},
        {R"("\ud83dx")", "refused"},
    };
    for (const Case& c : cases) EXPECT_EQ(Said(Parse(c.text, kDepth)), c.said) << c.text;
}

// The one-line form is the general library's, byte for byte: the command line's --json
// output was written by it before.
TEST(JsonText, CompactAsTheGeneralLibraryWritesIt) {
    using Reference = nlohmann::ordered_json;
    struct Case {
        Value mine;
        Reference theirs;
    };
    const std::string controls = "tab\t nl\n esc\x1B c1\xC2\x9B quote\" bs\\ del\x7F";
    const std::string broken = "a\xFF b\xC3 c\xE2\x82 d\xC3(";
    const Case cases[] = {
        {Value::Object({{"a", 1}, {"b", Value::Array({true, false, nullptr})}, {"c", Value::Object({})}}),
         Reference{{"a", 1}, {"b", {true, false, nullptr}}, {"c", Reference::object()}}},
        {Value::Array({}), Reference::array()},
        {Value::Array({-5, std::uint64_t{18446744073709551615u}, 7u}),
         Reference{-5, std::uint64_t{18446744073709551615u}, 7u}},
        {Value::Object({{controls, controls}, {broken, broken}}),
         Reference{{controls, controls}, {broken, broken}}},
        {Value::Array({0.0, -0.0, 1.0, 12.5, -0.001, 1e-4, 1e-5, 123456789012345.0, 1e15, 1e16, 2.5e-300,
                       1.7976931348623157e308, 5e-324, std::nan(""), HUGE_VAL}),
         Reference{0.0, -0.0, 1.0, 12.5, -0.001, 1e-4, 1e-5, 123456789012345.0, 1e15, 1e16, 2.5e-300,
                   1.7976931348623157e308, 5e-324, std::nan(""), HUGE_VAL}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteCompact(c.mine), c.theirs.dump(-1, ' ', false, Reference::error_handler_t::replace));
    // Readings rounded to thousandths, as the diagnostics print them.
    for (long k = -200000; k <= 200000; k += 7) {
        const double reading = static_cast<double>(k) / 1000.0;
        ASSERT_EQ(WriteCompact(reading), Reference(reading).dump()) << k;
    }
}

// A text refused for its depth says so; one refused for another fault does not.
TEST(JsonText, RefusedForItsDepth) {
    EXPECT_TRUE(Parse(Nested(9), 8).tooDeep);
    EXPECT_FALSE(Parse(Nested(8), 8).tooDeep);
    EXPECT_FALSE(Parse("[[x" + Nested(9), 8).tooDeep);
}

}  // namespace
}  // namespace swc::cfgfile::json
