#pragma once
// The JSON of the configuration files, read and written without a general JSON library:
// that library was a fifth of the core the browser loads before it can connect. Reading
// follows RFC 8259 strictly (UTF-8 checked, no comments, nothing after the value, a
// leading byte-order mark skipped); writing indents by two spaces (or writes one line),
// keeps the members in the order given and writes a byte that is not UTF-8 as U+FFFD.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace swc::cfgfile::json {

struct Member;

struct Value {
    // Numbers: Unsigned holds a whole number written without a sign, Integer one with a
    // minus; a fraction, an exponent or a whole number too large is Float (its value
    // in floatValue; one too small for a double reads as 0).
    enum class Kind : std::uint8_t { Null, Bool, Unsigned, Integer, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t unsignedValue = 0;
    std::int64_t integerValue = 0;
    double floatValue = 0;
    std::string text;
    std::vector<Value> items;
    std::vector<Member> members;  // in the order of the text

    // Defined below, where a Member is complete.
    Value();
    Value(std::nullptr_t);
    Value(std::int64_t n);
    Value(int n);
    Value(unsigned n);
    Value(std::uint64_t n);
    Value(bool b);
    Value(double d);
    Value(std::string s);
    Value(const char* s);
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();
    static Value Object(std::vector<Member> members);
    static Value Array(std::vector<Value> items);

    bool IsObject() const { return kind == Kind::Object; }
    bool IsString() const { return kind == Kind::String; }
    bool IsNull() const { return kind == Kind::Null; }
    // The first member named key; nullptr when there is none (or this is no object).
    const Value* Find(std::string_view key) const;
};

struct Member {
    std::string key;
    Value value;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(std::int64_t n) : kind(Kind::Integer), integerValue(n) {}
inline Value::Value(int n) : Value(static_cast<std::int64_t>(n)) {}
inline Value::Value(unsigned n) : Value(static_cast<std::uint64_t>(n)) {}
inline Value::Value(std::uint64_t n) : kind(Kind::Unsigned), unsignedValue(n) {}
inline Value::Value(bool b) : kind(Kind::Bool), boolean(b) {}
inline Value::Value(double d) : kind(Kind::Float), floatValue(d) {}
inline Value::Value(std::string s) : kind(Kind::String), text(std::move(s)) {}
inline Value::Value(const char* s) : Value(std::string(s)) {}
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

struct ParseResult {
    std::optional<Value> value;            // none when the text is not JSON
    std::optional<std::string> duplicate;  // the first key an object of it holds twice
    bool tooDeep = false;                  // refused for nesting deeper than maxDepth
};

// The text as JSON. Nesting deeper than maxDepth is refused as not JSON.
ParseResult Parse(std::string_view text, int maxDepth);

// The value as text, indented by two spaces a level, with no line end after it.
std::string Write(const Value& value);
// The value as one line without spaces. A Float is written as its shortest text that
// reads back the same ("0.5", "12.0", "1e-05"); one that is not finite as null.
std::string WriteCompact(const Value& value);

// Bytes as hex digits, the form our files give them in a string; and one digit's value (-1: none).
std::string Hex(std::span<const std::uint8_t> bytes, bool upperCase = false);
// Inline and by table: a report decodes a few MiB of digits with it.
inline constexpr std::array<signed char, 256> kHexDigits = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) t['A' + i] = t['a' + i] = static_cast<signed char>(10 + i);
    return t;
}();
inline int HexDigit(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

}  // namespace swc::cfgfile::json
