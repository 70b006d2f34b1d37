#pragma once
// Configuration files (*.swc.json): the box's button configuration with enough context
// (identification, vehicle, head unit, names) for a person to tell what it is, and the
// stored payload itself so that loading it back is exact.
//
//   std::string text = WriteConfigFile(data);
//   ConfigFileParse parsed = ParseConfigFile(text);
//   if (!parsed.data) show(parsed.error);
//
// Nothing here throws; every check of a file that is read happens in ParseConfigFile.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileBytes.h"

namespace swc::cfgfile {

inline constexpr const char* kFormatName = "swc-config";
inline constexpr int kFormatVersion = 1;
inline constexpr const char* kFileExtension = ".swc.json";
// A file is a few kilobytes; anything far larger is refused before it is parsed.
inline constexpr std::size_t kMaxFileSize = 256 * 1024;
inline std::string FileTooLargeMessage() {
    return "The file is larger than " + std::to_string(kMaxFileSize / 1024) + " KiB";
}
// Names are read from the box's database; longer ones in a file are refused.
inline constexpr std::size_t kMaxNameLength = 200;

// The box's identification as the link read it.
struct BoxIdentification {
    std::string mode;  // the USB communication name: says whether the bootloader or the application answered
    std::string product;                // the application information text; empty when there was none
    std::uint16_t softwareVersion = 0;  // major x 256 + minor

    bool operator==(const BoxIdentification&) const = default;
};

struct FeatureRef {
    int id = 0;  // 0 = none (for an assignment: the button's default applies)
    std::string name;

    bool operator==(const FeatureRef&) const = default;
};

// One pair of the stored image; index i is the button at position i of the database.
struct ButtonEntry {
    int index = 0;
    std::string name;
    bool longPress = false;
    FeatureRef defaultFeature;
    FeatureRef assignedFeature;

    bool operator==(const ButtonEntry&) const = default;
};

struct HeadunitRef {
    std::int32_t id = 0;  // the patch-lead value
    std::string name;

    bool operator==(const HeadunitRef&) const = default;
};

struct ConfigFileData {
    std::int64_t savedAt = 0;  // seconds since 1970-01-01 UTC
    BoxIdentification box;
    int vehicleId = 0;
    std::string vehicleName;
    std::optional<HeadunitRef> headunit;  // none when no head unit was selected
    std::vector<ButtonEntry> buttons;     // one per pair of the payload, in order
    std::vector<std::uint8_t> payload;    // the configuration record's payload as stored

    bool operator==(const ConfigFileData&) const = default;
};

struct ConfigFileParse {
    std::optional<ConfigFileData> data;
    std::string error;                        // says what is wrong when data is empty
    FileProblem problem = FileProblem::None;  // set when the file itself could not be read
};

// The file's text (JSON, pretty-printed, ending in a newline). Names that are not UTF-8
// are written with replacement characters.
std::string WriteConfigFile(const ConfigFileData& data);

// Checks everything: format and version, the shape of every field, ids in range, the
// payload's length and header, and that the button list matches the payload's pairs.
ConfigFileParse ParseConfigFile(std::string_view text);

// Checks a payload as a configuration record's payload; empty when it is sound, else
// what is wrong. Shared by the parser and by the builders.
std::string CheckPayload(const std::vector<std::uint8_t>& payload);

// "2026-12-15T14:22:33Z" for a time in seconds since 1970 (UTC); none when it does not parse.
std::string FormatUtc(std::int64_t seconds);
std::optional<std::int64_t> ParseUtc(std::string_view text);

}  // namespace swc::cfgfile
