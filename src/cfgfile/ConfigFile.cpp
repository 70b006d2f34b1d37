/*
 * Turns a configuration into JSON text and JSON text back into a configuration, refusing text
 * whose parts disagree. Reading goes through ParseConfigFile to ParseChecked, which parses the
 * text, pulls the fields out through a Reader, decodes the hex payload, and then checks the
 * payload and the button list against it. The Reader shares one error string with ParseChecked:
 * the first failure fills it, later reads become no-ops, and data is handed out only if it is
 * still empty. Writing checks nothing and only clips names and clamps the time. The UTC helpers at
 * the end are used by both directions.
 */
#include "cfgfile/ConfigFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

#include "cfgfile/JsonText.h"
#include "core/ByteOrder.h"
#include "flash/ConfigRecord.h"
#include "flash/Flashnvm.h"

namespace swc::cfgfile {

namespace {

using Json = json::Value;
namespace rec = config_record;

// Deeper than any field of ours; parsing and freeing a deeper value would recurse that far.
constexpr int kMaxNesting = 8;
// Upper bound of the clamp in FormatUtc: one second more would need a five-digit year, which the
// fixed 20-character shape in ParseUtc refuses.
constexpr std::int64_t kLastSecond = 253402300799;  // 9999-12-31T23:59:59Z

// Characters, not bytes: a name of many-byte characters that fits is not refused.
std::size_t Utf8Length(std::string_view s) {
    // UTF-8 continuation bytes look like 10xxxxxx, so counting the other bytes counts characters:
    // C3 A9 is two bytes, of which only C3 counts, giving 1.
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// At most kMaxNameLength characters and no NUL, so that every file written can be read back.
std::string Clipped(std::string name) {
    // Without a NUL, find gives npos, so min picks the full size and the name stays as it is.
    name.resize(std::min(name.size(), name.find('\0')));
    std::size_t characters = 0;
    for (std::size_t k = 0; k < name.size(); ++k) {
        // The cut falls on the first byte of character 201, so the continuation bytes of character
        // 200 are kept and no multi-byte character is split.
        if ((static_cast<unsigned char>(name[k]) & 0xC0) != 0x80 && ++characters > kMaxNameLength)
            return name.substr(0, k);
    }
    return name;
}

// Gives the same id and name pair that Reader::Feature expects back.
Json FeatureJson(const FeatureRef& f) { return Json::Object({{"id", f.id}, {"name", Clipped(f.name)}}); }

// Reads the fields of one JSON object; the first problem found is kept with the
// path of the field, and later reads do nothing.
class Reader {
public:
    // Keeps a reference to the caller's string, which must outlive the Reader; an empty string
    // means that nothing has failed yet.
    explicit Reader(std::string& error) : error_(error) {}

    bool Failed() const { return !error_.empty(); }
    // Only the first message is kept, because later ones are often mere consequences of it. An
    // empty path leaves out the "path: " prefix, for problems of the root or messages that already
    // name their place.
    void Fail(const std::string& path, const std::string& what) {
        if (error_.empty()) error_ = path.empty() ? what : path + ": " + what;
    }

    // A null result means that the key is missing or that an earlier read failed; either way the
    // error is already set, so callers just skip the field. The path names the enclosing object,
    // so a message reads: vehicle: "id" is missing.
    const Json* Field(const Json& object, const std::string& path, const char* key) {
        if (Failed()) return nullptr;
        const Json* v = object.Find(key);
        if (v == nullptr) Fail(path, std::string("\"") + key + "\" is missing");
        return v;
    }

    const Json* Object(const Json& object, const std::string& path, const char* key) {
        const Json* v = Field(object, path, key);
        if (v != nullptr && !v->IsObject()) {
            Fail(Join(path, key), "must be an object");
            return nullptr;
        }
        return v;
    }

    // Returns 0 on any failure, which can also be a valid value, so a caller that acts on the
    // result has to ask Failed() first. The bounds are inclusive, and high must not be negative
    // because it is cast to unsigned below.
    std::int64_t Integer(const Json& object, const std::string& path, const char* key, std::int64_t low,
                         std::int64_t high) {
        const Json* v = Field(object, path, key);
        if (v == nullptr) return 0;
        std::int64_t value = 0;
        if (v->kind == Json::Kind::Unsigned) {
            const std::uint64_t u = v->unsignedValue;
            // Compared while still unsigned: a number of 2^63 or more would turn negative in the
            // cast to int64_t.
            if (u > static_cast<std::uint64_t>(high)) return OutOfRange(Join(path, key), low, high);
            value = static_cast<std::int64_t>(u);
        } else if (v->kind == Json::Kind::Integer) {
            value = v->integerValue;
        } else {
            Fail(Join(path, key), "must be a whole number");
            return 0;
        }
        // Catches what the unsigned check cannot, such as -1 where low is 0.
        if (value < low || value > high) return OutOfRange(Join(path, key), low, high);
        return value;
    }

    // maxLength counts characters, so 200 characters of four bytes each pass a limit of 200
    // although they take 800 bytes. Failure gives an empty text, which is also a valid value.
    std::string String(const Json& object, const std::string& path, const char* key, std::size_t maxLength) {
        const Json* v = Field(object, path, key);
        if (v == nullptr) return {};
        if (!v->IsString()) {
            Fail(Join(path, key), "must be a text");
            return {};
        }
        std::string s = v->text;
        // A NUL would end the text early wherever it is shown or passed on.
        if (s.find('\0') != std::string::npos) {
            Fail(Join(path, key), "holds a NUL character (\\u0000)");
            return {};
        }
        if (Utf8Length(s) > maxLength) {
            Fail(Join(path, key), "is longer than " + std::to_string(maxLength) + " characters");
            return {};
        }
        return s;
    }

    // The id is limited to 0 to 255 because it is later compared with a single payload byte. After
    // a failure the result may be half filled; the error string is what tells.
    FeatureRef Feature(const Json& object, const std::string& path, const char* key) {
        FeatureRef f;
        const Json* o = Object(object, path, key);
        if (o == nullptr) return f;
        const std::string at = Join(path, key);
        f.id = static_cast<int>(Integer(*o, at, "id", 0, 255));
        f.name = String(*o, at, "name", kMaxNameLength);
        return f;
    }

    // Builds the dotted place shown in messages: "interface" and "mode" give "interface.mode",
    // while an empty path gives just the key.
    static std::string Join(const std::string& path, const char* key) {
        return path.empty() ? std::string(key) : path + "." + key;
    }

private:
    std::int64_t OutOfRange(const std::string& path, std::int64_t low, std::int64_t high) {
        Fail(path, "must be from " + std::to_string(low) + " to " + std::to_string(high));
        return 0;
    }

    std::string& error_;
};

// Checks only the shape of the list. Whether it agrees with the payload is settled later by
// CheckButtonsAgainstPayload, since the payload has not been decoded at this point.
void ReadButtons(Reader& in, const Json& root, ConfigFileData& data) {
    const Json* list = in.Field(root, "", "buttons");
    if (list == nullptr) return;
    if (list->kind != Json::Kind::Array) return in.Fail("buttons", "must be a list");
    const std::vector<Json>& items = list->items;
    // More entries than a record can hold pairs cannot match any payload.
    const std::size_t most = (kMaxRecordPayload - rec::kPairsOffset) / rec::kPairSize;
    if (items.size() > most)
        return in.Fail("buttons", "holds " + std::to_string(items.size()) +
                                      " buttons, a record holds at most " + std::to_string(most));
    // The loop ends at the first error. The entry being read at that moment may still be appended
    // with default values, which does no harm because ParseChecked drops the data after a failure.
    for (std::size_t k = 0; k < items.size() && !in.Failed(); ++k) {
        const std::string at = "buttons[" + std::to_string(k) + "]";
        const Json& item = items[k];
        if (!item.IsObject()) return in.Fail(at, "must be an object");
        ButtonEntry b;
        b.index = static_cast<int>(in.Integer(item, at, "index", 0, 255));
        b.name = in.String(item, at, "name", kMaxNameLength);
        const std::string press = in.String(item, at, "press", 8);
        if (!in.Failed() && press != "short" && press != "long")
            return in.Fail(at + ".press", "must be \"short\" or \"long\"");
        b.longPress = press == "long";
        b.defaultFeature = in.Feature(item, at, "default");
        b.assignedFeature = in.Feature(item, at, "assigned");
        data.buttons.push_back(std::move(b));
    }
}

// The button list must describe the payload's pairs, one by one.
std::string CheckButtonsAgainstPayload(const ConfigFileData& data) {
    // The payload must have passed CheckPayload first: the reads here have no bounds checks and
    // rely on its promise that the header and the counted pairs fit. Compared are the count, the
    // positions and the feature ids; names and press kinds are taken as the file gives them.
    const std::size_t count = data.payload[rec::kCountOffset];
    if (data.buttons.size() != count)
        return "the file lists " + std::to_string(data.buttons.size()) + " buttons but its payload holds " +
               std::to_string(count);
    for (std::size_t k = 0; k < count; ++k) {
        const ButtonEntry& b = data.buttons[k];
        const int i = static_cast<int>(k);
        const std::string at = "buttons[" + std::to_string(k) + "]: ";
        if (b.index != i)
            return at + "index " + std::to_string(b.index) + " where " + std::to_string(i) + " belongs";
        const int stored = data.payload[static_cast<std::size_t>(rec::DefaultOffset(i))];
        const int assigned = data.payload[static_cast<std::size_t>(rec::AssignedOffset(i))];
        if (b.defaultFeature.id != stored)
            return at + "default feature " + std::to_string(b.defaultFeature.id) + " but the payload holds " +
                   std::to_string(stored);
        if (b.assignedFeature.id != assigned)
            return at + "assigned feature " + std::to_string(b.assignedFeature.id) +
                   " but the payload holds " + std::to_string(assigned);
    }
    return {};
}

// The stages run from coarse to fine, so that the message names the most basic problem: size,
// nesting, JSON syntax, repeated keys, format, version, then single fields and finally how they
// agree.
ConfigFileParse ParseChecked(std::string_view text) {
    ConfigFileParse out;
    if (text.size() > kMaxFileSize) {
        out.error = FileTooLargeMessage();
        return out;
    }
    json::ParseResult parsed = json::Parse(text, kMaxNesting);
    if (parsed.tooDeep) {
        out.error = "The file is not a configuration file (nested too deeply)";
        return out;
    }
    // A NUL byte is named with its offset: the file was cut or is not text at all.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        // Tested before the missing value below, otherwise such a file would get only the general
        // "truncated or damaged" message.
        out.error = "The file is not valid JSON (a NUL byte at offset " + std::to_string(nul) + ")";
        return out;
    }
    if (!parsed.value) {
        out.error = "The file is not valid JSON (truncated or damaged)";
        return out;
    }
    // A key given twice: which one counts would be a guess, so the file is refused.
    if (parsed.duplicate) {
        out.error =
            "The file is not a valid configuration file: the key \"" + *parsed.duplicate + "\" appears twice";
        return out;
    }
    // A reference into parsed, which therefore has to stay alive and unmoved until the last field
    // is read.
    const Json& root = *parsed.value;
    if (!root.IsObject()) {
        out.error = "The file is not a configuration file";
        return out;
    }

    std::string error;
    Reader in(error);
    // Format and version first: a file of another kind gets one plain message.
    const Json* format = root.Find("format");
    // Looked up directly instead of through the Reader, so that a missing key, a wrong type and a
    // different text share one message.
    if (format == nullptr || !format->IsString() || format->text != kFormatName) {
        out.error =
            std::string("The file is not a configuration file (format is not \"") + kFormatName + "\")";
        return out;
    }
    // The range is far wider than the one supported version so that a file of version 2, say, is
    // told which version it has instead of getting a range error.
    const std::int64_t version = in.Integer(root, "", "version", 0, std::numeric_limits<std::int32_t>::max());
    if (!in.Failed() && version != kFormatVersion) {
        out.error = "The file has format version " + std::to_string(version) +
                    "; this program reads version " + std::to_string(kFormatVersion);
        return out;
    }

    // Filled locally and moved into the result only at the very end, so a refused file never hands
    // out partial data.
    ConfigFileData data;
    const std::string savedAt = in.String(root, "", "savedAt", 32);
    if (!in.Failed()) {
        if (const auto seconds = ParseUtc(savedAt))
            data.savedAt = *seconds;
        else
            in.Fail("savedAt", "must be a UTC time such as 2026-12-15T14:22:33Z");
    }

    if (const Json* box = in.Object(root, "", "interface")) {
        data.box.mode = in.String(*box, "interface", "mode", kMaxNameLength);
        data.box.product = in.String(*box, "interface", "product", kMaxNameLength);
        if (const Json* v = in.Object(*box, "interface", "softwareVersion")) {
            const auto major = in.Integer(*v, "interface.softwareVersion", "major", 0, 255);
            const auto minor = in.Integer(*v, "interface.softwareVersion", "minor", 0, 255);
            // Major goes into the high byte: 2 and 5 give 2 x 256 + 5 = 517. Both are within 0 to
            // 255 here, also after a failed read, so the result fits 16 bits.
            data.box.softwareVersion = static_cast<std::uint16_t>(major << 8 | minor);
        }
    }

    if (const Json* vehicle = in.Object(root, "", "vehicle")) {
        data.vehicleId = static_cast<int>(in.Integer(*vehicle, "vehicle", "id", 0, 255));
        data.vehicleName = in.String(*vehicle, "vehicle", "name", kMaxNameLength);
    }

    // Read with Field because Object would refuse null. The key itself must be present; null says
    // that no head unit was selected.
    if (const Json* headunit = in.Field(root, "", "headUnit"); headunit != nullptr && !headunit->IsNull()) {
        if (!headunit->IsObject()) {
            in.Fail("headUnit", "must be an object or null");
        } else {
            HeadunitRef h;
            h.id = static_cast<std::int32_t>(
                in.Integer(*headunit, "headUnit", "id", 0, std::numeric_limits<std::int32_t>::max()));
            h.name = in.String(*headunit, "headUnit", "name", kMaxNameLength);
            data.headunit = std::move(h);
        }
    }

    ReadButtons(in, root, data);

    // The limit leaves room for one byte more than a record holds, so a payload that is just too
    // long reaches CheckPayload and gets its message in bytes instead of one about characters.
    const std::string hex = in.String(root, "", "payload", 2 * kMaxRecordPayload + 2);
    if (!in.Failed()) {
        // An odd length sets the error, which also keeps the loop below from running.
        if (hex.size() % 2 != 0) in.Fail("payload", "must hold two hex digits per byte");
        for (std::size_t k = 0; k + 1 < hex.size() && !in.Failed(); k += 2) {
            const int high = json::HexDigit(hex[k]);
            const int low = json::HexDigit(hex[k + 1]);
            if (high < 0 || low < 0)
                in.Fail("payload", "must hold only hex digits");
            else
                data.payload.push_back(static_cast<std::uint8_t>(high << 4 | low));
        }
    }
    if (!in.Failed()) {
        // Must come before the button comparison, which indexes the payload by the header's count.
        if (std::string problem = CheckPayload(data.payload); !problem.empty()) in.Fail("payload", problem);
    }
    if (!in.Failed()) {
        if (std::string problem = CheckButtonsAgainstPayload(data); !problem.empty()) in.Fail("", problem);
    }
    if (in.Failed()) {
        out.error = "The file is not a valid configuration file: " + error;
        return out;
    }
    out.data = std::move(data);
    return out;
}

}  // namespace

// Reports the first problem found. The minimum length is tested first because the signature,
// version and count are then read at fixed offsets without further checks. A payload longer than
// its count needs is accepted, up to the record's limit.
std::string CheckPayload(const std::vector<std::uint8_t>& payload) {
    const int length = static_cast<int>(payload.size());
    if (length < rec::kPairsOffset)
        return "the payload holds " + std::to_string(length) + " bytes, a configuration needs at least " +
               std::to_string(rec::kPairsOffset);
    if (length > kMaxRecordPayload)
        return "the payload holds " + std::to_string(length) + " bytes, a record holds at most " +
               std::to_string(kMaxRecordPayload);
    if (ReadLe32(payload.data() + rec::kSignatureOffset) != rec::kSignature)
        return "the payload does not start with the configuration signature";
    if (const int version = payload[rec::kVersionOffset]; version != rec::kVersion)
        return "the payload has data version " + std::to_string(version) + ", this program writes version " +
               std::to_string(rec::kVersion);
    if (const int count = payload[rec::kCountOffset]; rec::ImageLength(count) > length)
        return "the payload's header counts " + std::to_string(count) + " buttons, but " +
               std::to_string(length) + " bytes hold at most " +
               std::to_string((length - rec::kPairsOffset) / rec::kPairSize);
    return {};
}

// Ids, payload and button list are written as given, without comparing them, so the caller must
// supply data that agrees; otherwise ParseConfigFile refuses the file later.
std::string WriteConfigFile(const ConfigFileData& data) {
    std::vector<Json> buttons;
    for (const ButtonEntry& b : data.buttons) {
        buttons.push_back(Json::Object({{"index", b.index},
                                        {"name", Clipped(b.name)},
                                        {"press", b.longPress ? "long" : "short"},
                                        {"default", FeatureJson(b.defaultFeature)},
                                        {"assigned", FeatureJson(b.assignedFeature)}}));
    }
    // Stays null without a head unit, and the key is written all the same, because the parser
    // treats a missing "headUnit" as an error.
    Json headunit = nullptr;
    if (data.headunit)
        headunit = Json::Object({{"id", data.headunit->id}, {"name", Clipped(data.headunit->name)}});
    const Json root = Json::Object({
        {"format", kFormatName},
        {"version", kFormatVersion},
        {"savedAt", FormatUtc(data.savedAt)},
        {"interface",
         Json::Object({{"mode", Clipped(data.box.mode)},
                       {"product", Clipped(data.box.product)},
                       {"softwareVersion", Json::Object({{"major", data.box.softwareVersion >> 8},
                                                         {"minor", data.box.softwareVersion & 0xFF}})}})},
        {"vehicle", Json::Object({{"id", data.vehicleId}, {"name", Clipped(data.vehicleName)}})},
        {"headUnit", std::move(headunit)},
        {"buttons", Json::Array(std::move(buttons))},
        {"payload", json::Hex(data.payload, true)},
    });
    // Texts from the box are not always UTF-8: what is not is written as U+FFFD.
    return json::Write(root) + "\n";
}

ConfigFileParse ParseConfigFile(std::string_view text) {
#if defined(__cpp_exceptions)
    try {
        return ParseChecked(text);
    } catch (const std::exception& e) {
        // Every access above is checked first; this only keeps a surprise from escaping.
        ConfigFileParse out;
        out.error = std::string("The file could not be read: ") + e.what();
        return out;
    }
#else
    // Built without exceptions (the browser build), where a throw aborts.
    return ParseChecked(text);
#endif
}

// Times outside 1970 to 9999 are clamped, not refused: -5 gives 1970-01-01T00:00:00Z. Otherwise
// the seconds are split into whole days and a rest: 90061 is day 1 plus 3661 seconds, so
// 1970-01-02T01:01:01Z.
std::string FormatUtc(std::int64_t seconds) {
    using namespace std::chrono;
    seconds = std::clamp<std::int64_t>(seconds, 0, kLastSecond);
    const sys_seconds t{std::chrono::seconds{seconds}};
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<std::chrono::seconds> time{t - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::optional<std::int64_t> ParseUtc(std::string_view text) {
    using namespace std::chrono;
    // Exactly YYYY-MM-DDTHH:MM:SSZ.
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
    // The equal length makes the indexing of kShape and the fixed offsets further down valid.
    if (text.size() != kShape.size()) return std::nullopt;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const bool digit = text[k] >= '0' && text[k] <= '9';
        // At a 'd' any digit will do; elsewhere the character must match exactly, so a lower-case
        // "z" or a space instead of "T" is refused.
        if (kShape[k] == 'd' ? !digit : text[k] != kShape[k]) return std::nullopt;
    }
    // Does not check for digits itself and relies on the shape loop having run. "2026" builds up
    // as 2, 20, 202, 2026.
    auto number = [&](std::size_t at, std::size_t width) {
        int v = 0;
        for (std::size_t k = at; k < at + width; ++k) v = v * 10 + (text[k] - '0');
        return v;
    };
    const year_month_day ymd{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                             day{static_cast<unsigned>(number(8, 2))}};
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // ok() refuses days that do not exist, such as February 30. A leap second written as :60 is
    // refused too, and the 1970 limit keeps the result from being negative.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59 || ymd.year() < year{1970}) return std::nullopt;
    // Adding seconds makes the sum count in seconds, so count() needs no conversion:
    // 1970-01-02T01:01:01Z gives 86400 + 3600 + 60 + 1 = 90061.
    const auto t = sys_days{ymd} + hours{hour} + minutes{minute} + std::chrono::seconds{second};
    return t.time_since_epoch().count();
}

}  // namespace swc::cfgfile
