/*
 * Pins down the text form of a saved configuration: what is written, what loads, and which message
 * refuses the rest. Sample builds a small valid file; tests change it, pass it through
 * WriteConfigFile and ParseConfigFile, and compare the structure or a piece of the error. The
 * payload is the record as stored and the button list repeats its pairs in readable form, so
 * several refusals come from the two disagreeing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>

#include "cfgfile/ConfigFile.h"
#include "flash/ConfigRecord.h"

namespace swc::cfgfile {
namespace {

using Json = nlohmann::ordered_json;

// Three buttons, the third a long press; button 1 assigned nothing (its default applies).
ConfigFileData Sample() {
    ConfigFileData d;
    d.savedAt = 1797344553;  // 2026-12-15T14:22:33Z
    d.box = {"ZQ USB Bootloader", "RVT339 SWC", 0x0102};
    d.vehicleId = 246;
    d.vehicleName = " Honda Sedan ";
    d.headunit = HeadunitRef{0x110, "JVC"};
    d.buttons = {
        {0, "Volume up", false, {1, "Volume Up"}, {5, "Disk Up"}},
        {1, "Volume down", false, {2, "Volume Down"}, {0, ""}},
        {2, "Volume up hold", true, {1, "Volume Up"}, {19, "Voice Recognition"}},
    };
    // Byte 4 is the data version, byte 5 the count, bytes 8 and 9 the setting 1000, low byte
    // first. From byte 10 come the pairs of default and assigned feature, matching the buttons
    // above: (1, 5), (2, 0), (1, 19). AA BB lie past the last pair and have to survive a round
    // trip as well.
    d.payload = {0x00, 0xAD, 0xBB, 0xDA, 3, 3, 0xFF, 0xFF, 0xE8, 0x03, 1, 5, 2, 0, 1, 19, 0xAA, 0xBB};
    return d;
}

TEST(ConfigFile, RoundTripKeepsEverything) {
    for (const bool withHeadunit : {true, false}) {
        ConfigFileData d = Sample();
        if (!withHeadunit) d.headunit.reset();
        d.vehicleName = "Caf\xC3\xA9 \"quoted\" \\ name";  // UTF-8 and characters JSON escapes
        const std::string text = WriteConfigFile(d);
        const ConfigFileParse parsed = ParseConfigFile(text);
        ASSERT_TRUE(parsed.data) << parsed.error;
        EXPECT_EQ(*parsed.data, d);
        // Written again, the text is the same: nothing is lost or reordered.
        EXPECT_EQ(WriteConfigFile(*parsed.data), text);
    }
}

// A file written by the first version of the format, kept as it was: every later version
// must load it and write it again byte for byte. When the format changes, this file stays
// and a file of the new version joins it.
TEST(ConfigFile, VersionOneFileStillLoads) {
    // Binary mode, because the text is compared byte for byte at the end and no line ending may be
    // translated.
    std::ifstream in(std::string(SWC_GOLDEN_DIR) + "/v1.swc.json", std::ios::binary);
    ASSERT_TRUE(in) << "golden file missing";
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ConfigFileParse parsed = ParseConfigFile(text);
    ASSERT_TRUE(parsed.data) << parsed.error;
    const ConfigFileData& d = *parsed.data;

    EXPECT_EQ(d.savedAt, 1797369703);  // 2026-12-15T21:21:43Z
    EXPECT_EQ(d.box, (BoxIdentification{"ZQ USB Bootloader", "RVT339 SWC interface", 0x0102}));
    EXPECT_EQ(d.vehicleId, 246);
    EXPECT_EQ(d.vehicleName, " Honda Sedan ");
    EXPECT_EQ(d.headunit, (HeadunitRef{272, "JVC"}));
    ASSERT_EQ(d.buttons.size(), 31u);
    EXPECT_EQ(d.buttons[1], (ButtonEntry{1, "Volume down", false, {2, "Volume Down"}, {5, "Disk Up"}}));
    EXPECT_EQ(d.buttons[18], (ButtonEntry{18, "Track up hold", true, {3, "Track Up"}, {8, "Mute"}}));
    EXPECT_EQ(d.buttons[30], (ButtonEntry{30, "Unused2 hold", true, {0, ""}, {0, ""}}));
    // 31 pairs fill bytes 10 to 71; the other 16 bytes belong to the payload too and are kept. The
    // count shows as 0x1F below.
    ASSERT_EQ(d.payload.size(), 88u);
    EXPECT_EQ(std::vector<std::uint8_t>(d.payload.begin(), d.payload.begin() + 8),
              (std::vector<std::uint8_t>{0x00, 0xAD, 0xBB, 0xDA, 0x03, 0x1F, 0xFF, 0xFF}));

    EXPECT_EQ(WriteConfigFile(d), text);
}

TEST(ConfigFile, WrittenTextIsReadable) {
    const std::string text = WriteConfigFile(Sample());
    EXPECT_NE(text.find("\"format\": \"swc-config\""), std::string::npos);
    EXPECT_NE(text.find("\"savedAt\": \"2026-12-15T14:22:33Z\""), std::string::npos);
    EXPECT_NE(text.find("\"payload\": \"00ADBBDA0303FFFFE803010502000113AABB\""), std::string::npos);
    EXPECT_NE(text.find("\"press\": \"long\""), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
}

TEST(ConfigFile, TextsThatAreNotUtf8AreReplacedNotThrown) {
    ConfigFileData d = Sample();
    // FF and FE cannot occur in UTF-8, and the JSON library by default throws on such text when it
    // writes. What stands in their place is left open: just the first seven characters are
    // compared.
    d.box.product = "RVT339 \xFF\xFE";
    const ConfigFileParse parsed = ParseConfigFile(WriteConfigFile(d));
    ASSERT_TRUE(parsed.data) << parsed.error;
    EXPECT_EQ(parsed.data->box.product.substr(0, 7), "RVT339 ");
}

TEST(ConfigFile, RefusedFiles) {
    const Json good = Json::parse(WriteConfigFile(Sample()));
    // edit spoils one thing in a copy of a good file, and message is the part of the error that
    // has to name it, often by the path of the field.
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        const char* message;  // part of the error
    };
    // Bounds are tried one step outside: 256 and -1 for an id, 201 characters for a name. The
    // longest payload is 152 bytes: 16 good ones plus 137 zeros make 153. Ten bytes come before
    // the pairs, so a record holds at most (152 - 10) / 2 = 71 buttons. The huge index is 2^64 -
    // 1, which would turn into -1 if forced into a signed 64-bit integer. In the swapped list the
    // first entry says index 1, so order is checked and not repaired.
    const std::vector<Case> cases = {
        {"other format", [](Json& j) { j["format"] = "something-else"; }, "format is not \"swc-config\""},
        {"format missing", [](Json& j) { j.erase("format"); }, "format is not"},
        {"newer version", [](Json& j) { j["version"] = 2; },
         "format version 2; this program reads version 1"},
        {"version as text", [](Json& j) { j["version"] = "1"; }, "version: must be a whole number"},
        {"bad time", [](Json& j) { j["savedAt"] = "2026-02-30T10:00:00Z"; }, "savedAt: must be a UTC time"},
        {"time without zone", [](Json& j) { j["savedAt"] = "2026-12-15T14:22:33"; }, "savedAt"},
        {"vehicle id too large", [](Json& j) { j["vehicle"]["id"] = 256; },
         "vehicle.id: must be from 0 to 255"},
        {"vehicle id negative", [](Json& j) { j["vehicle"]["id"] = -1; },
         "vehicle.id: must be from 0 to 255"},
        {"vehicle id fraction", [](Json& j) { j["vehicle"]["id"] = 2.5; },
         "vehicle.id: must be a whole number"},
        {"vehicle missing", [](Json& j) { j.erase("vehicle"); }, "\"vehicle\" is missing"},
        {"head unit id negative", [](Json& j) { j["headUnit"]["id"] = -5; }, "headUnit.id"},
        {"head unit a list", [](Json& j) { j["headUnit"] = Json::array(); },
         "headUnit: must be an object or null"},
        {"software minor too large", [](Json& j) { j["interface"]["softwareVersion"]["minor"] = 300; },
         "interface.softwareVersion.minor"},
        {"feature id too large", [](Json& j) { j["buttons"][1]["assigned"]["id"] = 256; },
         "buttons[1].assigned.id: must be from 0 to 255"},
        {"huge number", [](Json& j) { j["buttons"][0]["index"] = 18446744073709551615ull; },
         "buttons[0].index"},
        {"press unknown", [](Json& j) { j["buttons"][0]["press"] = "double"; }, "buttons[0].press"},
        {"name holding a NUL", [](Json& j) { j["vehicle"]["name"] = std::string("Honda\0 Sedan", 12); },
         "vehicle.name: holds a NUL character"},
        {"name of 201 two-byte characters",
         [](Json& j) {
             // 402 bytes but 201 characters. The limit goes by characters, so this fails by one,
             // and 200 of them (400 bytes) would pass.
             std::string name;
             for (int k = 0; k < 201; ++k) name += "\xC3\xA9";
             j["buttons"][0]["name"] = name;
         },
         "buttons[0].name: is longer than 200 characters"},
        {"name too long", [](Json& j) { j["buttons"][0]["name"] = std::string(201, 'x'); },
         "longer than 200"},
        {"button missing", [](Json& j) { j["buttons"].erase(2); }, "lists 2 buttons but its payload holds 3"},
        {"button out of order", [](Json& j) { std::swap(j["buttons"][0], j["buttons"][1]); },
         "buttons[0]: index 1"},
        {"assignment differs from payload", [](Json& j) { j["buttons"][2]["assigned"]["id"] = 7; },
         "buttons[2]: assigned feature 7 but the payload holds 19"},
        {"default differs from payload", [](Json& j) { j["buttons"][0]["default"]["id"] = 9; },
         "default feature 9"},
        {"payload odd length", [](Json& j) { j["payload"] = "00ADB"; }, "two hex digits per byte"},
        {"payload not hex", [](Json& j) { j["payload"] = "00ADBBDX03"; }, "only hex digits"},
        {"payload short", [](Json& j) { j["payload"] = "00ADBBDA0303"; }, "holds 6 bytes"},
        {"payload signature", [](Json& j) { j["payload"] = "00ADBBDB0303FFFFE803010502000113"; },
         "configuration signature"},
        {"payload version", [](Json& j) { j["payload"] = "00ADBBDA0203FFFFE803010502000113"; },
         "data version 2"},
        {"payload count beyond its bytes", [](Json& j) { j["payload"] = "00ADBBDA0304FFFFE803010502000113"; },
         "counts 4 buttons"},
        {"payload too long for a record",
         [](Json& j) { j["payload"] = "00ADBBDA0303FFFFE803010502000113" + std::string(2 * 137, '0'); },
         "holds 153 bytes, a record holds at most 152"},
        {"too many buttons",
         [](Json& j) {
             j["buttons"] = Json::array();
             // Assigning past the end of a JSON array fills the gap with null, so this gives 72
             // entries. They are no valid buttons, yet the error names the count: it is checked
             // before the entries are.
             j["buttons"][71] = nullptr;
         },
         "holds 72 buttons, a record holds at most 71"},
    };
    for (const Case& c : cases) {
        Json edited = good;
        c.edit(edited);
        const ConfigFileParse parsed = ParseConfigFile(edited.dump());
        EXPECT_FALSE(parsed.data) << c.name;
        EXPECT_NE(parsed.error.find(c.message), std::string::npos) << c.name << ": " << parsed.error;
    }
}

// Names count characters, and what the tool writes it can read back.
TEST(ConfigFile, LongNamesOfManyByteCharacters) {
    ConfigFileData d = Sample();
    std::string name;
    for (int k = 0; k < 200; ++k) name += "\xC3\xA9";
    d.vehicleName = name;
    ConfigFileParse parsed = ParseConfigFile(WriteConfigFile(d));
    ASSERT_TRUE(parsed.data) << parsed.error;
    EXPECT_EQ(parsed.data->vehicleName, name);

    // The writer shortens what the parser would refuse: 203 characters are cut to 200, between two
    // characters and not inside one, and the product ends at its NUL, leaving 6 of its 11 bytes.
    d.vehicleName = name + "xyz";
    d.box.product = std::string("RVT339\0tail", 11);
    parsed = ParseConfigFile(WriteConfigFile(d));
    ASSERT_TRUE(parsed.data) << parsed.error;
    EXPECT_EQ(parsed.data->vehicleName, name);
    EXPECT_EQ(parsed.data->box.product, "RVT339");
}

TEST(ConfigFile, RefusedTexts) {
    const std::string good = WriteConfigFile(Sample());
    // A key given twice has to be caught while the text is read, since the library would keep one
    // value without complaint. The 12 is the length of "vehicle": { in the written text, so the
    // extra id lands just inside that object. The blanks exceed the size limit by one byte and are
    // refused for their size, not as bad JSON.
    const std::vector<std::pair<std::string, const char*>> cases = {
        {good.substr(0, good.size() / 2), "not valid JSON"},
        {"", "not valid JSON"},
        {"[1, 2]", "not a configuration file"},
        {std::string(100, '[') + std::string(100, ']'), "nested too deeply"},
        {std::string(kMaxFileSize + 1, ' '), "larger than"},
        {good + std::string(1, '\0') + "{\"format\": 1}", "a NUL byte at offset"},
        {"{\"format\": \"swc-config\", \"format\": \"swc-config\"}", "the key \"format\" appears twice"},
        {std::string(good).insert(good.find("\"vehicle\": {") + 12, "\"id\": 8, "),
         "the key \"id\" appears twice"},
    };
    for (const auto& [text, message] : cases) {
        const ConfigFileParse parsed = ParseConfigFile(text);
        EXPECT_FALSE(parsed.data);
        EXPECT_NE(parsed.error.find(message), std::string::npos) << parsed.error;
    }
}

TEST(ConfigFile, UtcTimes) {
    // The first second of 1970 and the last of the four-digit years, a leap day in a year
    // divisible by 400, and the time used across these tests. Each pair is checked in both
    // directions.
    const std::vector<std::pair<std::int64_t, const char*>> cases = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1797344553, "2026-12-15T14:22:33Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(FormatUtc(seconds), text);
        EXPECT_EQ(ParseUtc(text), seconds) << text;
    }
    // Refused in turn: month 13, hour 24, a time before 1970, a blank in place of the T, and a
    // signed year, which a lenient number parser would accept as 26.
    for (const char* bad : {"2026-13-01T00:00:00Z", "2026-12-15T24:00:00Z", "1969-12-31T23:59:59Z",
                            "2026-12-15 14:22:33Z", "+026-12-15T14:22:33Z"})
        EXPECT_FALSE(ParseUtc(bad)) << bad;
}

}  // namespace
}  // namespace swc::cfgfile
