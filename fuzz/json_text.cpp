// The configuration files' own JSON reader and writer against the general JSON library
// the project used before: the same texts accepted, the same values read, the same
// duplicate key found first, and the same text written for any string.
#include <nlohmann/json.hpp>
#include <string_view>

#include "FuzzSupport.h"
#include "cfgfile/JsonText.h"

namespace {

using Reference = nlohmann::ordered_json;
using swc::cfgfile::json::Value;

// Deep enough for any input the size cap lets in; the reader recurses once a level.
constexpr int kDepth = 1 << 11;
constexpr std::size_t kMaxInput = 1 << 11;

Reference ParseReference(std::string_view text, std::optional<std::string>& duplicate) {
    std::vector<std::vector<std::string>> open;
    const Reference::parser_callback_t watch = [&](int, Reference::parse_event_t event, Reference& parsed) {
        if (event == Reference::parse_event_t::object_start) {
            open.emplace_back();
        } else if (event == Reference::parse_event_t::object_end) {
            if (!open.empty()) open.pop_back();
        } else if (event == Reference::parse_event_t::key && !open.empty()) {
            std::string key = parsed.get<std::string>();
            auto& keys = open.back();
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
                if (!duplicate) duplicate = std::move(key);
            } else {
                keys.push_back(std::move(key));
            }
        }
        return true;
    };
    return Reference::parse(text.begin(), text.end(), watch, false);
}

// Same kinds and values; objects member by member in order (only without duplicate keys,
// where the library keeps one of them).
bool Same(const Value& v, const Reference& r) {
    switch (v.kind) {
        case Value::Kind::Null:
            return r.is_null();
        case Value::Kind::Bool:
            return r.is_boolean() && r.get<bool>() == v.boolean;
        case Value::Kind::Unsigned:
            return r.is_number_unsigned() && r.get<std::uint64_t>() == v.unsignedValue;
        case Value::Kind::Integer:
            return r.is_number_integer() && !r.is_number_unsigned() &&
                   r.get<std::int64_t>() == v.integerValue;
        case Value::Kind::Float:
            return r.is_number_float();
        case Value::Kind::String:
            return r.is_string() && r.get<std::string>() == v.text;
        case Value::Kind::Array:
            if (!r.is_array() || r.size() != v.items.size()) return false;
            for (std::size_t k = 0; k < v.items.size(); ++k)
                if (!Same(v.items[k], r[k])) return false;
            return true;
        case Value::Kind::Object: {
            if (!r.is_object() || r.size() != v.members.size()) return false;
            std::size_t k = 0;
            for (auto it = r.begin(); it != r.end(); ++it, ++k)
                if (it.key() != v.members[k].key || !Same(v.members[k].value, it.value())) return false;
            return true;
        }
    }
    return false;
}

bool HasFloat(const Value& v) {
    if (v.kind == Value::Kind::Float) return true;
    for (const Value& item : v.items)
        if (HasFloat(item)) return true;
    for (const auto& m : v.members)
        if (HasFloat(m.value)) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swc;
    if (size > kMaxInput) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Any bytes as a string, and as a key: written as the library writes them.
    const std::string bytes(text);
    const std::string mine = cfgfile::json::Write(Value::Object({{bytes, bytes}}));
    const std::string theirs =
        Reference{{bytes, bytes}}.dump(2, ' ', false, Reference::error_handler_t::replace);
    if (mine != theirs) fuzz::Fail("a string written differently");
    if (cfgfile::json::WriteCompact(Value::Object({{bytes, bytes}})) !=
        Reference{{bytes, bytes}}.dump(-1, ' ', false, Reference::error_handler_t::replace))
        fuzz::Fail("a string written differently on one line");

    // The library takes a NUL byte for the end of the text; the configuration reader
    // refuses a NUL before either reader sees it.
    if (text.find('\0') != std::string_view::npos) return 0;
    const cfgfile::json::ParseResult parsed = cfgfile::json::Parse(text, kDepth);
    std::optional<std::string> duplicate;
    const Reference reference = ParseReference(text, duplicate);
    if (parsed.value.has_value() == reference.is_discarded()) fuzz::Fail("accepted by one reader only");
    if (!parsed.value) return 0;
    if (parsed.duplicate != duplicate) fuzz::Fail("another duplicate key found");
    if (!duplicate && !Same(*parsed.value, reference)) fuzz::Fail("read differently");
    if (!duplicate && !HasFloat(*parsed.value) &&
        cfgfile::json::WriteCompact(*parsed.value) !=
            reference.dump(-1, ' ', false, Reference::error_handler_t::replace))
        fuzz::Fail("written differently on one line");

    // What is written reads back the same (numbers with fractions are never written).
    if (!HasFloat(*parsed.value)) {
        const std::string written = cfgfile::json::Write(*parsed.value);
        const cfgfile::json::ParseResult again = cfgfile::json::Parse(written, kDepth);
        if (!again.value || again.duplicate != parsed.duplicate)
            fuzz::Fail("written text reads back differently");
        if (cfgfile::json::Write(*again.value) != written) fuzz::Fail("written text is not stable");
    }
    fuzz::Keep(mine.size());
    return 0;
}
