#pragma once
// The service report: one text file (JSON, bytes as hex) with what support needs of a box as
// read and of the session around it, made so that it can be opened again as that box.
// One writer and one reader; the reader checks every field and bound before anything is
// used, so a damaged or hostile file ends as an error and nothing else.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/DiagsDecode.h"
#include "diag/J1850.h"

namespace swc::report {

inline constexpr const char* kFormatName = "swc-service-report";
inline constexpr int kFormatVersion = 1;

// Bounds of each part, and of the whole text: two hours of readings at 3 a second come
// to about 2.2 MiB, a full J1850 capture to 0.5 MiB, the rest to well under 1 MiB.
inline constexpr std::size_t kMaxReportBytes = 8u << 20;
inline constexpr std::size_t kMaxImageBytes = 4096;
inline constexpr std::size_t kMaxVehicleTableBytes = 4096;
inline constexpr std::size_t kMaxReplyBytes = 58;  // one reply's payload
inline constexpr std::size_t kMaxAnalogueReplies = 256;
inline constexpr std::size_t kMaxRows = 64;
inline constexpr std::size_t kMaxText = 200;  // a name, a label, a version
inline constexpr std::size_t kMaxConfigFileBytes = 256u << 10;
inline constexpr std::size_t kMaxReadings = 21600;
inline constexpr std::size_t kMaxJ1850Frames = 10000;
inline constexpr std::size_t kMaxLogLines = 1000;
inline constexpr std::size_t kMaxLogLineBytes = 500;
inline constexpr std::size_t kMaxLinkFrames = 512;  // both ways together
inline constexpr std::size_t kBootIdBytes = 56;
inline constexpr std::size_t kAppInfoBytes = 60;  // the block, then major and minor

struct ReportRow {
    std::string label, shortFeature, longFeature;
    bool operator==(const ReportRow&) const = default;
};

struct ReportReading {
    std::int64_t ms = 0;      // since the recording started
    std::int64_t wallMs = 0;  // since the epoch, UTC
    std::array<std::uint8_t, kDiagnosticsPayloadSize> payload{};
    bool operator==(const ReportReading&) const = default;
};

// A report (64 bytes) on the link: sent to the box or received from it.
struct LinkFrame {
    std::int64_t ms = 0;  // since the link was opened
    bool toBox = false;
    std::vector<std::uint8_t> bytes;
    bool operator==(const LinkFrame&) const = default;
};

struct ServiceReport {
    std::string toolVersion;  // "1.2.0"
    std::string system;       // the OS or browser, as the front end knows it
    std::string savedUtc;     // ISO 8601, "2026-12-16T10:02:03Z"

    // The box as identified.
    std::string mode;  // BoxModeName
    std::string commName;
    std::optional<std::string> product;
    std::uint16_t softwareVersion = 0;
    std::string version, date;
    std::int32_t productId = 0;
    std::vector<std::uint8_t> bootId;   // kBootIdBytes
    std::vector<std::uint8_t> appInfo;  // kAppInfoBytes
    bool crcValid = false;

    // The configuration as read (empty when it was not).
    bool configRead = false;
    std::vector<std::uint8_t> image;  // the data-flash dump or plain image, as it came
    std::vector<std::uint8_t> vehicleHeader;
    std::vector<std::uint8_t> vehicleTable;
    std::vector<std::vector<std::uint8_t>> analogue;  // the readings' replies, in order
    std::string storedData;
    int valid = 0, deleted = 0, empty = 0, invalid = 0;
    int vehicleId = 0;
    std::string vehicleName;
    std::optional<std::string> headunit;  // its name; none when not identified
    std::string notUsable;
    std::vector<ReportRow> rows;
    std::string configFile;  // the text "Save to file" writes; empty when there is none

    // What the session gathered.
    std::vector<ReportReading> readings;
    std::vector<TJ1850Frame> j1850;
    std::vector<std::string> log;
    std::vector<LinkFrame> linkFrames;
};

// The report as text; what exceeds a bound is cut (the oldest readings, frames and lines first).
std::string WriteReport(const ServiceReport& report);
// The name a report is saved under, from the time it was saved (savedUtc):
// swc-report-2026-12-16T10-02-03Z.swc-report.json, as file names on every system take it.
std::string ReportFileName(std::string savedUtc);

struct ReportRead {
    std::optional<ServiceReport> report;
    std::string error;  // why the text is not a report we can use, when there is none
};
ReportRead ReadReport(std::string_view text);

// Absolute paths in a line shown to the user, replaced: a report carries no user's paths.
std::string WithoutPaths(std::string_view line);

}  // namespace swc::report
