#pragma once
// The readings of the diagnostics as they arrive, kept for plots and saved as CSV: every
// front end records and writes them through this one place, so their files have the same
// columns. Pure: times are given by the caller.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/DiagsDecode.h"

namespace swc {

// When a reading arrived: the recording's own clock and the wall clock, both in ms.
struct DiagStamp {
    std::int64_t monotonicMs = 0;
    std::int64_t wallMs = 0;  // since the epoch, UTC
};
// Now, from the system's clocks.
DiagStamp DiagStampNow();

// The switches whose changes are marked: the vehicle inputs, then the pull-up switches, in
// the order of the page's "Actual" group.
constexpr std::size_t kDiagSwitches = 4 + kPullUpBoxes;
// Their captions on the page: "Accessory" .. "ReverseGear", "AN1-PU1" .. "AN4-PU3".
std::string_view DiagSwitchName(std::size_t index);
// Bit i: switch i is on.
std::uint16_t DiagSwitchStates(const DiagValues& values);

// A switch that changed between two readings, at the later one.
struct DiagMarker {
    std::int64_t ms = 0;
    std::uint16_t changed = 0;  // bit i: switch i changed
    std::uint16_t states = 0;   // bit i: switch i is on now
    // "AN1-PU1 on, Accessory off"
    std::string Text() const;
};

struct DiagRecord {
    std::int64_t ms = 0;      // since the recording started
    std::int64_t wallMs = 0;  // since the epoch, UTC
    std::array<std::uint8_t, kDiagnosticsPayloadSize> payload{};
    std::uint16_t changed = 0;  // the switches that changed since the reading before

    DiagValues Values() const { return DecodeDiagnosticValues(payload); }
    // What changed here; changed is 0 when nothing did.
    DiagMarker Marker() const;
    // "AN1-PU1 on, Accessory off"; empty when nothing changed.
    std::string ChangeText() const;
};

// A column of the CSV, and a series of the plots: each number a reading has, raw or converted.
struct DiagField {
    const char* column;  // "an1_raw", "an1_v", ...
    int decimals;        // 0 for whole numbers
    double (*value)(const DiagValues&);
};
std::span<const DiagField> DiagFields();
// The field of that column; null for none.
const DiagField* FindDiagField(std::string_view column);

struct DiagPoint {
    std::int64_t ms = 0;
    double value = 0;
};

class DiagRecording {
public:
    // At 333 ms a reading, two hours; beyond it the oldest reading goes first.
    static constexpr std::size_t kDefaultCapacity = 21600;

    explicit DiagRecording(std::size_t capacity = kDefaultCapacity);

    // Times are counted from here; without it, from the first reading.
    void Start(DiagStamp at);
    void Add(std::span<const std::uint8_t, kDiagnosticsPayloadSize> payload, DiagStamp at);
    void Clear();

    std::size_t Size() const { return records_.size(); }
    bool Empty() const { return records_.empty(); }
    std::size_t Capacity() const { return capacity_; }
    const DiagRecord& At(std::size_t index) const { return records_[index]; }

    // The readings from fromMs to toMs, both included, oldest first.
    std::vector<DiagPoint> Points(const DiagField& field, std::int64_t fromMs, std::int64_t toMs) const;
    // The index of the reading nearest to ms (the earlier on a tie); none when empty.
    std::optional<std::size_t> Nearest(std::int64_t ms) const;
    std::vector<DiagMarker> Markers(std::int64_t fromMs, std::int64_t toMs) const;

private:
    // The readings from fromMs to toMs: [first, last).
    std::pair<std::size_t, std::size_t> Window(std::int64_t fromMs, std::int64_t toMs) const;

    std::size_t capacity_;
    std::optional<std::int64_t> startMonotonic_;
    std::deque<DiagRecord> records_;
};

// The CSV: a header line, then a line per reading, "\n" after each. Numbers with a dot
// whatever the locale; the one text column quoted when it holds a comma.
std::string DiagCsvHeader();
std::string DiagCsvLine(const DiagRecording& recording, std::size_t index);
std::string DiagCsv(const DiagRecording& recording);
// The name a saved recording is offered under: the first reading's time (UTC, to the second,
// with '-' for ':' so every file system takes it), "readings-2026-12-16T10-02-03.csv".
std::string DiagCsvFileName(const DiagRecording& recording);

}  // namespace swc
