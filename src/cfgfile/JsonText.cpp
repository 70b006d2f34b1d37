#include "cfgfile/JsonText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#endif

namespace swc::cfgfile::json {

namespace {

// How many characters at the start stand in a JSON string as they are: printable ASCII
// other than the quote and the backslash.
std::size_t PlainRun(std::string_view s) {
    std::size_t n = 0;
    for (; n < s.size(); ++n) {
        const auto c = static_cast<unsigned char>(s[n]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    }
    return n;
}

// Floating-point std::to_chars and std::from_chars are missing from the browser build's C++
// library, and its C library's strtod and printf("%e") bring a software long double with
// them: there the browser's own conversions stand in, both exact. Elsewhere the standard
// ones, which no locale changes.
#if defined(__EMSCRIPTEN__)
// The number a JSON number's text stands for; NaN where from_chars would say it is out of
// range: beyond the largest double, or digits that are not all zero read as zero.
// clang-format off
EM_JS(double, swc_json_read_double, (const char* text, int length), {
    const s = UTF8ToString(text, length);
    const v = Number(s);
    if (!Number.isFinite(v)) return NaN;
    if (v !== 0) return v;
    const e = s.search(/[eE]/);
    return /[1-9]/.test(e < 0 ? s : s.slice(0, e)) ? NaN : v;
});

// The fewest digits that read back as d, as "d.ddde-X"; its length.
EM_JS(int, swc_json_shortest, (double d, char* text, int size), {
    return stringToUTF8(d.toExponential(), text, size);
});
// clang-format on

bool ReadDouble(const char* first, const char* last, double& out) {
    out = swc_json_read_double(first, static_cast<int>(last - first));
    return !std::isnan(out);
}

std::size_t ShortestScientific(char* text, std::size_t size, double d) {
    return static_cast<std::size_t>(swc_json_shortest(d, text, static_cast<int>(size)));
}
#else
bool ReadDouble(const char* first, const char* last, double& out) {
    return std::from_chars(first, last, out).ec == std::errc();
}

std::size_t ShortestScientific(char* text, std::size_t size, double d) {
    const std::to_chars_result r = std::to_chars(text, text + size, d, std::chars_format::scientific);
    return static_cast<std::size_t>(r.ptr - text);
}
#endif

// What may follow the first byte of a UTF-8 sequence: how many bytes more, and the range
// of the first of them (later ones are 0x80..0xBF). Overlong forms, surrogates and code
// points above U+10FFFF have no entry: count 0.
struct Utf8Lead {
    int more = 0;
    // The defaults are the plain continuation range, so an entry such as {2} needs to name only
    // the count. Just four lead bytes narrow it.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

// The test for 0xED has to stand before the range 0xE1..0xEF that contains it: otherwise ED A0 80,
// the surrogate U+D800, would pass. ASCII and continuation bytes also get count 0, so callers
// handle ASCII before they ask.
Utf8Lead LeadOf(unsigned char c) {
    if (c >= 0xC2 && c <= 0xDF) return {1};
    if (c == 0xE0) return {2, 0xA0};
    if (c == 0xED) return {2, 0x80, 0x9F};
    if (c >= 0xE1 && c <= 0xEF) return {2};
    if (c == 0xF0) return {3, 0x90};
    if (c >= 0xF1 && c <= 0xF3) return {3};
    if (c == 0xF4) return {3, 0x80, 0x8F};
    return {};
}

// Expects a code point up to 0x10FFFF that is no surrogate, and checks neither; ParseString has
// ruled both out. Each byte after the first carries six bits: U+20AC becomes E2 (0xE0 | 2), 82
// (0x80 | 0x02), AC (0x80 | 0x2C).
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

class Parser {
public:
    Parser(std::string_view text, int maxDepth) : text_(text), maxDepth_(maxDepth) {}

    ParseResult Run() {
        ParseResult out;
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
        Value v;
        if (!ParseValue(v, 0)) {
            out.tooDeep = tooDeep_;
            return out;
        }
        SkipSpace();
        if (at_ != text_.size()) return out;
        out.value = std::move(v);
        out.duplicate = std::move(duplicate_);
        return out;
    }

private:
    bool More() const { return at_ < text_.size(); }
    // Needs More() to be true first. The cast matters where char is signed: bytes from 0x80 up
    // would be negative and pass for control characters.
    unsigned char Peek() const { return static_cast<unsigned char>(text_[at_]); }

    void SkipSpace() {
        while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++at_;
    }

    // Moves on only when the whole word matches. It doesn't look at what follows: in "truex" the
    // word is taken, and the x then fails in the caller, which expects a comma, a closing
    // character or the end.
    bool Literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // v must be freshly made, since "null" and "false" rely on the defaults of kind and boolean.
    // depth counts the lists around this value, so a list starting here is one deeper.
    bool ParseValue(Value& v, int depth) {
        SkipSpace();
        if (!More()) return false;
        switch (Peek()) {
            case '{':
                return ParseObject(v, depth + 1);
            case '[':
                return ParseArray(v, depth + 1);
            case '"':
                v.kind = Value::Kind::String;
                return ParseString(v.text);
            case 't':
                v.kind = Value::Kind::Bool;
                v.boolean = true;
                return Literal("true");
            case 'f':
                v.kind = Value::Kind::Bool;
                return Literal("false");
            case 'n':
                return Literal("null");
            default:
                // Every other character lands here, stray commas and closing brackets too;
                // ParseNumber refuses what doesn't start with a digit or a minus.
                return ParseNumber(v);
        }
    }

    // The entries of an object or an array up to its closing character, each read by
    // entry(), with commas between them.
    template <typename Entry>
    bool ParseList(char close, int depth, Entry entry) {
        if (depth > maxDepth_) {
            tooDeep_ = true;
            return false;
        }
        ++at_;
        SkipSpace();
        if (More() && Peek() == close) {
            ++at_;
            return true;
        }
        for (;;) {
            if (!entry()) return false;
            SkipSpace();
            if (!More()) return false;
            const char c = text_[at_++];
            if (c == close) return true;
            if (c != ',') return false;
        }
    }

    bool ParseObject(Value& v, int depth) {
        v.kind = Value::Kind::Object;
        return ParseList('}', depth, [&] {
            SkipSpace();
            // Added to v.members only once its value is read, so the duplicate search compares the
            // key with earlier members and not with itself. A repeated key isn't refused: both
            // members stay, and Find returns the first.
            Member m;
            if (!More() || Peek() != '"' || !ParseString(m.key)) return false;
            // Found in the order of the text, inner objects' keys after the key they stand under.
            if (!duplicate_ && std::any_of(v.members.begin(), v.members.end(),
                                           [&](const Member& o) { return o.key == m.key; }))
                duplicate_ = m.key;
            SkipSpace();
            if (!More() || Peek() != ':') return false;
            ++at_;
            if (!ParseValue(m.value, depth)) return false;
            v.members.push_back(std::move(m));
            return true;
        });
    }

    bool ParseArray(Value& v, int depth) {
        v.kind = Value::Kind::Array;
        return ParseList(']', depth, [&] {
            // The item is read in place. The reference stays good because nested values grow their
            // own vectors, not this one. A half-read item may remain on failure, but Run then
            // drops the whole tree.
            v.items.emplace_back();
            return ParseValue(v.items.back(), depth);
        });
    }

    // Four hex digits after "\u".
    bool Hex4(std::uint32_t& out) {
        if (at_ + 4 > text_.size()) return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text_[at_++];
            const int d = HexDigit(c);
            if (d < 0) return false;
            out = out << 4 | static_cast<std::uint32_t>(d);
        }
        return true;
    }

    bool ParseString(std::string& out) {
        ++at_;  // the opening quote
        while (More()) {
            // A run of plain characters goes in at once: long strings are mostly hex.
            const std::size_t plain = PlainRun(text_.substr(at_));
            out.append(text_.data() + at_, plain);
            at_ += plain;
            if (!More()) break;
            const unsigned char c = Peek();
            ++at_;
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!More()) return false;
                const char e = text_[at_++];
                switch (e) {
                    case '"':
                    case '\\':
                    case '/':
                        out += e;
                        break;
                    case 'b':
                        out += '\b';
                        break;
                    case 'f':
                        out += '\f';
                        break;
                    case 'n':
                        out += '\n';
                        break;
                    case 'r':
                        out += '\r';
                        break;
                    case 't':
                        out += '\t';
                        break;
                    case 'u': {
                        std::uint32_t cp = 0;
                        if (!Hex4(cp)) return false;
                        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            std::uint32_t low = 0;
                            if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        }
                        AppendUtf8(out, cp);
                        break;
                    }
                    default:
                        return false;
                }
                continue;
            }
            out += static_cast<char>(c);
            if (c < 0x80) continue;
            const Utf8Lead lead = LeadOf(c);
            if (lead.more == 0) return false;
            for (int k = 0; k < lead.more; ++k) {
                if (!More()) return false;
                const unsigned char next = Peek();
                if (next < (k == 0 ? lead.low : 0x80) || next > (k == 0 ? lead.high : 0xBF)) return false;
                out += static_cast<char>(next);
                ++at_;
            }
        }
        return false;
    }

    static bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }

    // Whether a number (its digits, as many of them before the point, and its exponent)
    // is too large for a double: at least 2^1024 - 2^970, the first value that rounds to
    // infinity. Such a number is not JSON a general reader accepts.
    static bool Overflows(std::string_view digits, std::int64_t intDigits, std::int64_t exponent) {
        static constexpr std::string_view kLimit =
            "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587"
            "2070"
            "963302864166928879109465555478519404026306574886715058206819089020007083836762738548458177115317"
            "6447"
            "573027006985557136695962284291481986083493647529271907416844436551070434271155969950809304288017"
            "7904"
            "174497792";
        const std::size_t first = digits.find_first_not_of('0');
        if (first == std::string_view::npos) return false;  // zero
        // The value is 0.d1d2... times 10^places.
        const std::int64_t places = intDigits - static_cast<std::int64_t>(first) + exponent;
        const auto limitPlaces = static_cast<std::int64_t>(kLimit.size());
        if (places != limitPlaces) return places > limitPlaces;
        const std::string_view d = digits.substr(first);
        for (std::size_t k = 0; k < kLimit.size(); ++k) {
            const char c = k < d.size() ? d[k] : '0';
            if (c != kLimit[k]) return c > kLimit[k];
        }
        return true;
    }

    bool ParseNumber(Value& v) {
        const std::size_t start = at_;
        const bool negative = Peek() == '-';
        if (negative) ++at_;
        const std::size_t intStart = at_;
        if (!More() || !Digit(Peek())) return false;
        if (Peek() == '0') {
            ++at_;
        } else {
            while (More() && Digit(Peek())) ++at_;
        }
        const std::size_t intEnd = at_;
        std::size_t fracStart = at_;
        std::size_t fracEnd = at_;
        std::int64_t exponent = 0;
        bool whole = true;
        if (More() && Peek() == '.') {
            whole = false;
            fracStart = ++at_;
            if (!More() || !Digit(Peek())) return false;
            while (More() && Digit(Peek())) ++at_;
            fracEnd = at_;
        }
        if (More() && (Peek() == 'e' || Peek() == 'E')) {
            whole = false;
            ++at_;
            bool minus = false;
            if (More() && (Peek() == '+' || Peek() == '-')) minus = text_[at_++] == '-';
            if (!More() || !Digit(Peek())) return false;
            // Far beyond any double either way: the size of the text bounds the digits.
            for (; More() && Digit(Peek()); ++at_)
                exponent = std::min<std::int64_t>(exponent * 10 + (Peek() - '0'), 1 << 30);
            if (minus) exponent = -exponent;
        }
        if (whole) {
            std::uint64_t magnitude = 0;
            bool fits = true;
            for (std::size_t k = intStart; k < intEnd && fits; ++k) {
                const auto d = static_cast<std::uint64_t>(text_[k] - '0');
                fits = magnitude <= (UINT64_MAX - d) / 10;
                magnitude = magnitude * 10 + d;
            }
            if (fits && !negative) {
                v.kind = Value::Kind::Unsigned;
                v.unsignedValue = magnitude;
                return true;
            }
            if (fits && magnitude <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
                v.kind = Value::Kind::Integer;
                v.integerValue = magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1
                                     ? INT64_MIN
                                     : -static_cast<std::int64_t>(magnitude);
                return true;
            }
        }
        // A fraction, an exponent, or a whole number beyond 64 bits: read as a double.
        v.kind = Value::Kind::Float;
        std::string digits(text_.substr(intStart, intEnd - intStart));
        digits.append(text_.substr(fracStart, fracEnd - fracStart));
        if (Overflows(digits, static_cast<std::int64_t>(intEnd - intStart), exponent)) return false;
        if (!ReadDouble(text_.data() + start, text_.data() + at_, v.floatValue))
            v.floatValue = negative ? -0.0 : 0.0;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    int maxDepth_;
    bool tooDeep_ = false;
    std::optional<std::string> duplicate_;
};

// A string as JSON: the escapes of control characters, and U+FFFD for each byte sequence
// that is not UTF-8 (a byte that cannot go on a sequence is read again as a start).
void WriteString(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    out += '"';
    std::size_t accepted = out.size();  // the output up to the last whole character
    int more = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (more == 0) {
            // A run of plain characters goes out at once.
            const std::size_t plain = PlainRun(s.substr(k));
            if (plain > 0) {
                out.append(s.data() + k, plain);
                accepted = out.size();
                k += plain - 1;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(s[k]);
        if (more > 0) {
            if (c < low || c > high) {
                out.resize(accepted);
                out += kReplacement;
                accepted = out.size();
                more = 0;
                --k;
                continue;
            }
            out += static_cast<char>(c);
            low = 0x80;
            high = 0xBF;
            if (--more == 0) accepted = out.size();
            continue;
        }
        if (c >= 0x80) {
            const Utf8Lead lead = LeadOf(c);
            if (lead.more == 0) {
                out.resize(accepted);
                out += kReplacement;
            } else {
                out += static_cast<char>(c);
                more = lead.more;
                low = lead.low;
                high = lead.high;
                continue;
            }
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\b') {
            out += "\\b";
        } else if (c == '\f') {
            out += "\\f";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
        accepted = out.size();
    }
    if (more > 0) {
        out.resize(accepted);
        out += kReplacement;
    }
    out += '"';
}

// A finite number other than zero in its shortest form that reads back the same: up to 15
// places before the point written out with a point ("12.0", "0.001"), else as "1.5e-05".
void WriteFloat(std::string& out, double d) {
    char text[32];
    // "-d.ddde-XX": the digits, and where the point goes.
    std::string_view shortest(text, ShortestScientific(text, sizeof text, d));
    if (shortest.front() == '-') {
        out += '-';
        shortest.remove_prefix(1);
    }
    const std::size_t e = shortest.find('e');
    std::string digits(1, shortest.front());
    if (e > 1) digits.append(shortest.substr(2, e - 2));
    const int exponent = std::atoi(std::string(shortest.substr(e + 1)).c_str());
    const int k = static_cast<int>(digits.size());
    const int point = exponent + 1;  // the point's place after the first digit
    if (k <= point && point <= 15) {
        out += digits;
        out.append(static_cast<std::size_t>(point - k), '0');
        out += ".0";
    } else if (0 < point && point <= 15) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (-4 < point && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.front();
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += exponent < 0 ? "e-" : "e+";
        if (std::abs(exponent) < 10) out += '0';
        out += std::to_string(std::abs(exponent));
    }
}

// With indent below zero: one line, no spaces.
void WriteValue(std::string& out, const Value& v, int indent);

// An array's or an object's entries, each on a line of its own one level in (or all on
// one line); "[]" or "{}" when there are none.
template <typename Entry>
void WriteList(std::string& out, const char* brackets, std::size_t count, int indent, Entry entry) {
    out += brackets[0];
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) out += ',';
        if (indent >= 0) {
            out += '\n';
            out.append(static_cast<std::size_t>(2 * (indent + 1)), ' ');
        }
        entry(k);
    }
    if (count > 0 && indent >= 0) {
        out += '\n';
        out.append(static_cast<std::size_t>(2 * indent), ' ');
    }
    out += brackets[1];
}

void WriteValue(std::string& out, const Value& v, int indent) {
    const int inner = indent < 0 ? indent : indent + 1;
    switch (v.kind) {
        case Value::Kind::Null:
            out += "null";
            break;
        case Value::Kind::Float:
            if (!std::isfinite(v.floatValue))
                out += "null";
            else if (v.floatValue == 0)
                out += std::signbit(v.floatValue) ? "-0.0" : "0.0";
            else
                WriteFloat(out, v.floatValue);
            break;
        case Value::Kind::Bool:
            out += v.boolean ? "true" : "false";
            break;
        case Value::Kind::Unsigned:
            out += std::to_string(v.unsignedValue);
            break;
        case Value::Kind::Integer:
            out += std::to_string(v.integerValue);
            break;
        case Value::Kind::String:
            WriteString(out, v.text);
            break;
        case Value::Kind::Array:
            WriteList(out, "[]", v.items.size(), indent,
                      [&](std::size_t k) { WriteValue(out, v.items[k], inner); });
            break;
        case Value::Kind::Object:
            WriteList(out, "{}", v.members.size(), indent, [&](std::size_t k) {
                WriteString(out, v.members[k].key);
                out += indent < 0 ? ":" : ": ";
                WriteValue(out, v.members[k].value, inner);
            });
            break;
    }
}

}  // namespace

// Takes the members as given: order and repeated keys are kept, and both are written out so.
Value Value::Object(std::vector<Member> members) {
    Value v;
    v.kind = Kind::Object;
    v.members = std::move(members);
    return v;
}

Value Value::Array(std::vector<Value> items) {
    Value v;
    v.kind = Kind::Array;
    v.items = std::move(items);
    return v;
}

// The pointer leads into this Value's own members, so it lasts only while they are neither changed
// nor destroyed.
const Value* Value::Find(std::string_view key) const {
    for (const Member& m : members)
        if (m.key == key) return &m.value;
    return nullptr;
}

ParseResult Parse(std::string_view text, int maxDepth) { return Parser(text, maxDepth).Run(); }

std::string Hex(std::span<const std::uint8_t> bytes, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return out;
}

std::string Write(const Value& value) {
    std::string out;
    WriteValue(out, value, 0);
    return out;
}

std::string WriteCompact(const Value& value) {
    std::string out;
    WriteValue(out, value, -1);
    return out;
}

}  // namespace swc::cfgfile::json
