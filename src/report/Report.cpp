/*
 * Turns a ServiceReport into a JSON document and back. WriteReport trims lists, byte fields and
 * most texts to fixed limits, packs readings and frames into one-line texts and hides file paths
 * in the log. ReadReport checks size, JSON, format name and version in that order, then walks the
 * members through a Reader that remembers the first failure and its path. Both sides share the
 * limits, member names and field order, so a change to one of these has to be made in both.
 */
#include "report/Report.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <span>

#include "cfgfile/JsonText.h"

namespace swc::report {

namespace json = cfgfile::json;

namespace {

// Nesting limit handed to the parser. The writer needs four levels at the deepest: the document,
// read, rows and a single row.
constexpr int kMaxDepth = 8;
using json::Hex;
using json::HexDigit;

// Exactly out.size() bytes as hex digits, decoded into out.
bool HexInto(std::string_view text, std::span<std::uint8_t> out) {
    // The exact length check also keeps both indexes below inside the text. "1F" gives hi 1 and lo
    // 15, so 1 << 4 | 15 = 31. When a later digit is bad, out already holds the bytes before it,
    // so callers must drop it on false.
    if (text.size() != 2 * out.size()) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

// For byte fields whose length varies up to maxBytes. Empty text is valid and gives an empty
// vector; an odd number of digits is refused. The size is checked before the vector is allocated,
// so the limit also bounds the memory used.
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view text, std::size_t maxBytes) {
    if (text.size() % 2 != 0 || text.size() / 2 > maxBytes) return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 2);
    if (!HexInto(text, out)) return std::nullopt;
    return out;
}

json::Value Bool(bool b) {
    json::Value v;
    v.kind = json::Value::Kind::Bool;
    v.boolean = b;
    return v;
}

// A missing value is written as null instead of leaving the member out, because OptString takes
// null for "none" but fails on a missing member.
json::Value Text(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

// Cuts from the front: of 5 items with keep 3, from is 2 and items 2, 3 and 4 are written. The
// callers pass the same limits that ReadReport gives to Items, so a list written here is never too
// long to be read back.
template <typename T, typename F>
json::Value List(const std::vector<T>& items, std::size_t keep, F each) {
    std::vector<json::Value> out;
    const std::size_t from = items.size() > keep ? items.size() - keep : 0;  // the newest kept
    for (std::size_t i = from; i < items.size(); ++i) out.push_back(each(items[i]));
    return json::Value::Array(std::move(out));
}

// One reading, one J1850 frame, one link frame: a line of text each, so two hours of
// readings stay a few MiB and a line reads as it stands.
std::string ReadingLine(const ReportReading& r) {
    return std::to_string(r.ms) + " " + std::to_string(r.wallMs) + " " + Hex(r.payload);
}
// A frame without bytes ends in a space, as in "5 1 0 ". Fields turns that into an empty fourth
// field and FromHex into zero bytes, so the trailing space must stay.
std::string J1850Line(const TJ1850Frame& f) {
    return std::to_string(f.Time) + " " + std::to_string(f.CrcFlag) + " " + std::to_string(f.IfrFlag) + " " +
           Hex(f.Held());
}
// The spaces around the direction word are the field separators that Fields splits at, giving for
// example "1500 out 01".
std::string LinkLine(const LinkFrame& f) {
    return std::to_string(f.ms) + (f.toBox ? " out " : " in ") + Hex(f.bytes);
}

// The limit counts bytes, as the reader's size checks do; a shorter text comes back whole.
std::string Cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

// ---- Reading: each getter says what is wrong, by the member's path ----

// An entry of a list, by its list's path and its place: made into text only when it fails.
struct Entry {
    // A reference, so the path string has to outlive the entry. Items keeps it in a local for the
    // whole loop; an Entry must not be stored beyond the callback.
    const std::string& list;
    std::size_t index;
    std::string Path() const { return list + "[" + std::to_string(index) + "]"; }
};

// Getters return false on failure, so calls can be joined with && and stop at the first bad
// member. Paths start with a dot because the document itself has the empty path: "version" at the
// top becomes ".version". ReadReport strips that dot before showing the message.
struct Reader {
    std::string error;

    // Always returns false, so it can stand in a return statement or as the last arm of a
    // condition. Only the first message is kept, which is the one nearest the cause.
    bool Fail(const std::string& where, const char* what) {
        if (error.empty()) error = where + ": " + what;
        return false;
    }
    bool Fail(const Entry& where, const char* what) { return Fail(where.Path(), what); }
    // The pointer returned leads into the parsed document and is valid only as long as that lives.
    const json::Value* Member(const json::Value& object, const char* key, const std::string& where) {
        const json::Value* v = object.Find(key);
        if (!v) Fail(where + "." + key, "missing");
        return v;
    }
    // out is set even when the member is not an object, so it may be used only after a true
    // result.
    bool Object(const json::Value& object, const char* key, const std::string& where,
                const json::Value*& out) {
        out = Member(object, key, where);
        if (!out) return false;
        if (!out->IsObject()) return Fail(where + "." + key, "not an object");
        return true;
    }
    // max counts bytes of the decoded text. out is changed only once every check has passed.
    bool String(const json::Value& object, const char* key, const std::string& where, std::size_t max,
                std::string& out) {
        const json::Value* v = Member(object, key, where);
        if (!v) return false;
        if (!v->IsString()) return Fail(where + "." + key, "not a string");
        if (v->text.size() > max) return Fail(where + "." + key, "too long");
        if (v->text.find('\0') != std::string::npos) return Fail(where + "." + key, "holds a NUL");
        out = v->text;
        return true;
    }
    bool OptString(const json::Value& object, const char* key, const std::string& where, std::size_t max,
                   std::optional<std::string>& out) {
        const json::Value* v = Member(object, key, where);
        if (!v) return false;
        // null means "no value", and an earlier value in out is cleared. A member that is missing
        // altogether has already failed above.
        if (v->IsNull()) {
            out.reset();
            return true;
        }
        std::string s;
        if (!String(object, key, where, max, s)) return false;
        out = std::move(s);
        return true;
    }
    bool Flag(const json::Value& object, const char* key, const std::string& where, bool& out) {
        const json::Value* v = Member(object, key, where);
        if (!v) return false;
        if (v->kind != json::Value::Kind::Bool) return Fail(where + "." + key, "not true or false");
        out = v->boolean;
        return true;
    }
    // The parser delivers whole numbers as two kinds, unsigned and signed; both are brought to
    // int64 before the range check. An unsigned value above INT64_MAX matches neither branch and
    // is refused as not whole. The cast to T comes after the check, so lo and hi must themselves
    // fit T.
    template <typename T>
    bool Number(const json::Value& object, const char* key, const std::string& where, std::int64_t lo,
                std::int64_t hi, T& out) {
        const json::Value* v = Member(object, key, where);
        if (!v) return false;
        std::int64_t n = 0;
        if (v->kind == json::Value::Kind::Unsigned &&
            v->unsignedValue <= static_cast<std::uint64_t>(INT64_MAX))
            n = static_cast<std::int64_t>(v->unsignedValue);
        else if (v->kind == json::Value::Kind::Integer)
            n = v->integerValue;
        else
            return Fail(where + "." + key, "not a whole number");
        if (n < lo || n > hi) return Fail(where + "." + key, "out of range");
        out = static_cast<T>(n);
        return true;
    }
    bool Bytes(const json::Value& object, const char* key, const std::string& where, std::size_t max,
               std::vector<std::uint8_t>& out) {
        std::string s;
        // One digit more than max bytes need is let through here. For 56 bytes the text may have
        // 113 characters: 113 then fails in FromHex as bad hex, while 114 fails here as too long.
        if (!String(object, key, where, max * 2 + 1, s)) return false;
        auto bytes = FromHex(s, max);
        if (!bytes) return Fail(where + "." + key, "not hex bytes within bounds");
        out = std::move(*bytes);
        return true;
    }
    // An array of at most max items, each checked by each(item, its entry).
    template <typename F>
    bool Items(const json::Value& object, const char* key, const std::string& where, std::size_t max,
               F each) {
        const json::Value* v = Member(object, key, where);
        if (!v) return false;
        const std::string path = where + "." + key;
        if (v->kind != json::Value::Kind::Array) return Fail(path, "not a list");
        // Checked before the first entry is handled, so an oversized list adds nothing to the
        // result. Otherwise entries go to the callback in order, and those before a bad one have
        // already been stored by then.
        if (v->items.size() > max) return Fail(path, "too many entries");
        for (std::size_t i = 0; i < v->items.size(); ++i)
            if (!each(v->items[i], Entry{path, i})) return false;
        return true;
    }
    // The entry's text, where it stands in the parsed report.
    bool Line(const json::Value& item, const Entry& where, std::size_t max, std::string_view& out) {
        if (!item.IsString()) return Fail(where, "not a string");
        if (item.text.size() > max) return Fail(where, "too long");
        out = item.text;
        return true;
    }
};

// "a b c" split at single spaces into exactly N fields.
template <std::size_t N>
bool Fields(std::string_view line, std::array<std::string_view, N>& out) {
    // Takes the first N - 1 fields off the front and leaves the rest as the last one. "5 in 01"
    // with N 3 gives "5", "in" and "01". A doubled space yields an empty field and pushes a space
    // into the last one, so "5  in 01" is refused.
    for (std::size_t k = 0; k + 1 < N; ++k) {
        const auto space = line.find(' ');
        if (space == std::string_view::npos) return false;
        out[k] = line.substr(0, space);
        line.remove_prefix(space + 1);
    }
    out[N - 1] = line;
    return line.find(' ') == std::string_view::npos;
}

// The whole text must be the number: from_chars stops at the first character that does not fit, so
// "12x" fails on the end test, and leading blanks or a plus sign fail too. With an 8-bit T it
// still parses digits, not a character. out may be overwritten even when the result is false.
template <typename T>
bool WholeNumber(std::string_view s, T lo, T hi, T& out) {
    if (s.empty() || s.size() > 20) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out >= lo && out <= hi;
}

// LL makes the product 64 bits wide from the first factor on; at 3,153,600,000,000 it would
// overflow a 32-bit int.
constexpr std::int64_t kMaxMs = 100LL * 365 * 24 * 3600 * 1000;  // a century
constexpr std::int64_t kMaxWallMs = 32503680000000LL;            // year 3000

}  // namespace

// Replaces each path that starts a word with a placeholder and copies the rest. A word starts at
// the beginning of the line or after a space, quote, opening bracket, colon or equals sign, so the
// slash in "and/or" stays. "open /data/a.cfg failed" becomes "open <path> failed".
std::string WithoutPaths(std::string_view line) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        const bool start = i == 0 || line[i - 1] == ' ' || line[i - 1] == '"' || line[i - 1] == '\'' ||
                           line[i - 1] == '(' || line[i - 1] == ':' || line[i - 1] == '=';
        const bool unixPath = line[i] == '/' || (line[i] == '~' && i + 1 < line.size() && line[i + 1] == '/');
        // The length test comes first because two characters ahead are read. The cast is needed
        // since isalpha is undefined for negative char values.
        const bool drivePath = i + 2 < line.size() && std::isalpha(static_cast<unsigned char>(line[i])) &&
                               line[i + 1] == ':' && (line[i + 2] == '\\' || line[i + 2] == '/');
        if (start && (unixPath || drivePath)) {
            out += "<path>";
            while (i < line.size() && line[i] != ' ' && line[i] != '"' && line[i] != '\'' && line[i] != ')')
                ++i;
            // The character that ended the path is still unread and is copied by the next round,
            // so a closing quote or bracket survives. The skip has moved i by at least one,
            // because no path begins with an ending character.
            continue;
        }
        out += line[i++];
    }
    return out;
}

std::string ReportFileName(std::string savedUtc) {
    // Windows does not allow colons in file names; a time such as 10:20:30 becomes 10-20-30.
    // savedUtc is a copy, so the caller's text keeps its colons.
    std::replace(savedUtc.begin(), savedUtc.end(), ':', '-');
    return "swc-report-" + savedUtc + ".swc-report.json";
}

// Some fields go out as they are, and the reader is strict about them: bootId must hold 56 bytes,
// appInfo 60, mode must be one of the names in kModes, and readings must not go back in time. The
// caller has to supply them that way or the file will not open again.
std::string WriteReport(const ServiceReport& r) {
    using json::Member;
    using json::Value;
    std::vector<Member> box = {
        {"mode", r.mode},
        {"commName", Cut(r.commName, kMaxText)},
        {"product", Text(r.product ? std::optional(Cut(*r.product, kMaxText)) : std::nullopt)},
        {"softwareVersion", Value(static_cast<std::int64_t>(r.softwareVersion))},
        {"version", Cut(r.version, kMaxText)},
        {"date", Cut(r.date, kMaxText)},
        {"productId", Value(static_cast<std::int64_t>(r.productId))},
        {"bootId", Hex(r.bootId)},
        {"appInfo", Hex(r.appInfo)},
        {"crcValid", Bool(r.crcValid)},
    };
    // Byte fields over their limit keep their first bytes. configFile is handled differently: when
    // too long it is replaced by an empty text, so that no partial file is ever stored.
    std::vector<Member> read = {
        {"configRead", Bool(r.configRead)},
        {"image", Hex(std::span(r.image).first(std::min(r.image.size(), kMaxImageBytes)))},
        {"vehicleHeader",
         Hex(std::span(r.vehicleHeader).first(std::min(r.vehicleHeader.size(), kMaxReplyBytes)))},
        {"vehicleTable",
         Hex(std::span(r.vehicleTable).first(std::min(r.vehicleTable.size(), kMaxVehicleTableBytes)))},
        {"analogue", List(r.analogue, kMaxAnalogueReplies,
                          [](const std::vector<std::uint8_t>& a) {
                              return Value(Hex(std::span(a).first(std::min(a.size(), kMaxReplyBytes))));
                          })},
        {"storedData", Value::Object({{"text", Cut(r.storedData, kMaxText)},
                                      {"valid", r.valid},
                                      {"deleted", r.deleted},
                                      {"empty", r.empty},
                                      {"invalid", r.invalid}})},
        {"vehicleId", r.vehicleId},
        {"vehicleName", Cut(r.vehicleName, kMaxText)},
        {"headunit", Text(r.headunit ? std::optional(Cut(*r.headunit, kMaxText)) : std::nullopt)},
        {"notUsable", Cut(r.notUsable, kMaxLogLineBytes)},
        {"rows", List(r.rows, kMaxRows,
                      [](const ReportRow& row) {
                          return Value::Object({{"label", Cut(row.label, kMaxText)},
                                                {"short", Cut(row.shortFeature, kMaxText)},
                                                {"long", Cut(row.longFeature, kMaxText)}});
                      })},
        {"configFile", r.configFile.size() <= kMaxConfigFileBytes ? r.configFile : std::string()},
    };
    // In the log, paths are replaced before the line is cut. The placeholder can be longer than
    // the path it stands for, "/a" growing from 2 to 6 characters, so cutting last is what holds
    // each line to the reader's limit.
    const Value doc = Value::Object({
        {"format", kFormatName},
        {"version", kFormatVersion},
        {"tool",
         Value::Object({{"version", Cut(r.toolVersion, kMaxText)}, {"system", Cut(r.system, kMaxText)}})},
        {"savedUtc", Cut(r.savedUtc, kMaxText)},
        {"box", Value::Object(std::move(box))},
        {"read", Value::Object(std::move(read))},
        {"readings",
         List(r.readings, kMaxReadings, [](const ReportReading& x) { return Value(ReadingLine(x)); })},
        {"j1850", List(r.j1850, kMaxJ1850Frames, [](const TJ1850Frame& f) { return Value(J1850Line(f)); })},
        {"log", List(r.log, kMaxLogLines,
                     [](const std::string& l) { return Value(Cut(WithoutPaths(l), kMaxLogLineBytes)); })},
        {"linkFrames",
         List(r.linkFrames, kMaxLinkFrames, [](const LinkFrame& f) { return Value(LinkLine(f)); })},
    });
    return json::Write(doc) + "\n";
}

// The result carries either a report or an error text. Everything is gathered in a local
// ServiceReport, so a failure halfway never hands out a partly filled one.
ReportRead ReadReport(std::string_view text) {
    ReportRead out;
    // Tested before parsing, so an oversized text costs no parsing work. The shift by 20 divides
    // by 1,048,576 to show the limit in MiB.
    if (text.size() > kMaxReportBytes) {
        out.error = "The report is larger than " + std::to_string(kMaxReportBytes >> 20) + " MiB.";
        return out;
    }
    const json::ParseResult parsed = json::Parse(text, kMaxDepth);
    if (!parsed.value) {
        out.error = "The report is damaged or cut short: it is not JSON.";
        return out;
    }
    // A lookup by name returns a single value, so with a repeated key one of the two would be
    // ignored silently. The key is cut to 40 bytes to keep the message short.
    if (parsed.duplicate) {
        out.error = "The report is damaged: \"" + Cut(*parsed.duplicate, 40) + "\" is given twice.";
        return out;
    }
    const json::Value& doc = *parsed.value;
    if (!doc.IsObject()) {
        out.error = "This is not a service report.";
        return out;
    }
    // Settled before any other member, so that an unrelated JSON file is called "not a service
    // report" and not a damaged one.
    const json::Value* format = doc.Find("format");
    if (!format || !format->IsString() || format->text != kFormatName) {
        out.error = "This is not a service report.";
        return out;
    }
    Reader in;
    ServiceReport r;
    int version = 0;
    // Read ahead of the remaining members: a newer format may have changed them, and the user
    // should then be told to update, not that the report is damaged. Versions from 1 up to
    // kFormatVersion all pass through the same checks below.
    if (!in.Number(doc, "version", "", 1, INT32_MAX, version)) {
        out.error = "The report is damaged: " + in.error + ".";
        return out;
    }
    if (version > kFormatVersion) {
        out.error = "The report was written by a newer version of this tool (format " +
                    std::to_string(version) + "); update the tool to open it.";
        return out;
    }

    const json::Value *tool = nullptr, *box = nullptr, *read = nullptr, *stored = nullptr;
    // The order matters: each Object call fills a pointer that later terms dereference, and &&
    // stops before them when it fails. Bytes only sets an upper bound, so for bootId and appInfo a
    // second term demands the exact size, with Fail supplying both the message and the false.
    const bool ok =
        in.Object(doc, "tool", "", tool) && in.String(*tool, "version", ".tool", kMaxText, r.toolVersion) &&
        in.String(*tool, "system", ".tool", kMaxText, r.system) &&
        in.String(doc, "savedUtc", "", kMaxText, r.savedUtc) && in.Object(doc, "box", "", box) &&
        in.String(*box, "mode", ".box", kMaxText, r.mode) &&
        in.String(*box, "commName", ".box", kMaxText, r.commName) &&
        in.OptString(*box, "product", ".box", kMaxText, r.product) &&
        in.Number(*box, "softwareVersion", ".box", 0, 0xFFFF, r.softwareVersion) &&
        in.String(*box, "version", ".box", kMaxText, r.version) &&
        in.String(*box, "date", ".box", kMaxText, r.date) &&
        in.Number(*box, "productId", ".box", INT32_MIN, INT32_MAX, r.productId) &&
        in.Bytes(*box, "bootId", ".box", kBootIdBytes, r.bootId) &&
        (r.bootId.size() == kBootIdBytes || in.Fail(".box.bootId", "not 56 bytes")) &&
        in.Bytes(*box, "appInfo", ".box", kAppInfoBytes, r.appInfo) &&
        (r.appInfo.size() == kAppInfoBytes || in.Fail(".box.appInfo", "not 60 bytes")) &&
        in.Flag(*box, "crcValid", ".box", r.crcValid) && in.Object(doc, "read", "", read) &&
        in.Flag(*read, "configRead", ".read", r.configRead) &&
        in.Bytes(*read, "image", ".read", kMaxImageBytes, r.image) &&
        in.Bytes(*read, "vehicleHeader", ".read", kMaxReplyBytes, r.vehicleHeader) &&
        in.Bytes(*read, "vehicleTable", ".read", kMaxVehicleTableBytes, r.vehicleTable) &&
        in.Items(*read, "analogue", ".read", kMaxAnalogueReplies,
                 [&](const json::Value& item, const Entry& where) {
                     std::string_view s;
                     // Two hex digits for each byte, hence twice the byte limit.
                     if (!in.Line(item, where, kMaxReplyBytes * 2, s)) return false;
                     auto bytes = FromHex(s, kMaxReplyBytes);
                     if (!bytes) return in.Fail(where, "not hex bytes within bounds");
                     r.analogue.push_back(std::move(*bytes));
                     return true;
                 }) &&
        in.Object(*read, "storedData", ".read", stored) &&
        in.String(*stored, "text", ".read.storedData", kMaxText, r.storedData) &&
        in.Number(*stored, "valid", ".read.storedData", 0, 4096, r.valid) &&
        in.Number(*stored, "deleted", ".read.storedData", 0, 4096, r.deleted) &&
        in.Number(*stored, "empty", ".read.storedData", 0, 4096, r.empty) &&
        in.Number(*stored, "invalid", ".read.storedData", 0, 4096, r.invalid) &&
        in.Number(*read, "vehicleId", ".read", 0, 255, r.vehicleId) &&
        in.String(*read, "vehicleName", ".read", kMaxText, r.vehicleName) &&
        in.OptString(*read, "headunit", ".read", kMaxText, r.headunit) &&
        in.String(*read, "notUsable", ".read", kMaxLogLineBytes, r.notUsable) &&
        in.Items(*read, "rows", ".read", kMaxRows,
                 [&](const json::Value& item, const Entry& entry) {
                     ReportRow row;
                     if (!item.IsObject()) return in.Fail(entry, "not an object");
                     // The member getters take the path as text, so unlike in the other lists it
                     // is built for every row, even a good one.
                     const std::string where = entry.Path();
                     if (!in.String(item, "label", where, kMaxText, row.label) ||
                         !in.String(item, "short", where, kMaxText, row.shortFeature) ||
                         !in.String(item, "long", where, kMaxText, row.longFeature))
                         return false;
                     r.rows.push_back(std::move(row));
                     return true;
                 }) &&
        in.String(*read, "configFile", ".read", kMaxConfigFileBytes, r.configFile) &&
        in.Items(doc, "readings", "", kMaxReadings,
                 [&](const json::Value& item, const Entry& where) {
                     std::string_view s;
                     std::array<std::string_view, 3> f;
                     ReportReading x;
                     // Room for the longest valid line: 13 digits of ms, 14 of wall time, two
                     // spaces and 68 digits for a payload of 34 bytes make 97.
                     if (!in.Line(item, where, 100, s)) return false;
                     if (!Fields(s, f) || !WholeNumber<std::int64_t>(f[0], 0, kMaxMs, x.ms) ||
                         !WholeNumber<std::int64_t>(f[1], 0, kMaxWallMs, x.wallMs))
                         return in.Fail(where, "not \"ms wall-ms payload\"");
                     if (!HexInto(f[2], x.payload)) return in.Fail(where, "payload is not 34 hex bytes");
                     // Equal times are accepted, only a step back is refused. The test for an
                     // empty list must come first, since back() needs an element.
                     if (!r.readings.empty() && x.ms < r.readings.back().ms)
                         return in.Fail(where, "earlier than the reading before");
                     r.readings.push_back(x);
                     return true;
                 }) &&
        in.Items(doc, "j1850", "", kMaxJ1850Frames,
                 [&](const json::Value& item, const Entry& where) {
                     std::string_view s;
                     std::array<std::string_view, 4> f;
                     TJ1850Frame x;
                     if (!in.Line(item, where, 64, s)) return false;
                     if (!Fields(s, f) || !WholeNumber<std::uint32_t>(f[0], 0, UINT32_MAX, x.Time) ||
                         !WholeNumber<std::uint8_t>(f[1], 0, 1, x.CrcFlag) ||
                         !WholeNumber<std::uint8_t>(f[2], 0, 1, x.IfrFlag))
                         return in.Fail(where, "not \"time crc ifr bytes\"");
                     // Bounded by the size of the frame's own array, so the copy below cannot run
                     // past it. Fewer bytes, or none, are valid and are recorded in Length.
                     auto bytes = FromHex(f[3], x.Bytes.size());
                     if (!bytes) return in.Fail(where, "not at most 12 hex bytes");
                     x.Length = static_cast<std::uint8_t>(bytes->size());
                     std::copy(bytes->begin(), bytes->end(), x.Bytes.begin());
                     r.j1850.push_back(x);
                     return true;
                 }) &&
        in.Items(doc, "log", "", kMaxLogLines,
                 [&](const json::Value& item, const Entry& where) {
                     std::string_view s;
                     if (!in.Line(item, where, kMaxLogLineBytes, s)) return false;
                     // Makes an owned copy; s only points into the parsed document, which is gone
                     // once this function returns.
                     r.log.emplace_back(s);
                     return true;
                 }) &&
        in.Items(doc, "linkFrames", "", kMaxLinkFrames, [&](const json::Value& item, const Entry& where) {
            std::string_view s;
            std::array<std::string_view, 3> f;
            LinkFrame x;
            if (!in.Line(item, where, 200, s)) return false;
            // The direction must be exactly "out" or "in", which lets the single comparison below
            // decide toBox. Times are held to their range but, unlike those of the readings, not
            // to rising order.
            if (!Fields(s, f) || !WholeNumber<std::int64_t>(f[0], 0, kMaxMs, x.ms) ||
                (f[1] != "out" && f[1] != "in"))
                return in.Fail(where, "not \"ms out|in bytes\"");
            auto bytes = FromHex(f[2], 64);
            if (!bytes) return in.Fail(where, "not at most 64 hex bytes");
            x.toBox = f[1] == "out";
            x.bytes = std::move(*bytes);
            r.linkFrames.push_back(std::move(x));
            return true;
        });
    constexpr std::string_view kModes[] = {"configurable", "diagnostics", "recovery", "otherproduct", "none"};
    // Runs only when the chain succeeded; otherwise an error is already set. A wrong mode is
    // reported through the same Reader, so the test below covers both cases.
    if (ok && std::find(std::begin(kModes), std::end(kModes), r.mode) == std::end(kModes))
        in.Fail(".box.mode", "not a mode of a box");
    if (!in.error.empty()) {
        // Drops the leading dot of the path: ".box.mode: not a mode of a box" is shown as
        // "box.mode: not a mode of a box". front() is valid because the error is not empty here.
        out.error = "The report is damaged: " + in.error.substr(in.error.front() == '.' ? 1 : 0) + ".";
        return out;
    }
    out.report = std::move(r);
    return out;
}

}  // namespace swc::report
