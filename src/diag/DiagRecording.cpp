/*
 * Keeps a bounded run of diagnostic payloads with their times and serves them as plot points,
 * change markers and CSV. Add stores the raw payload and a mask of the switches that differ from
 * the previous reading; values are worked out from the payload when asked for. Queries by time go
 * through Window, a binary search, so readings must be added in ascending monotonic time. One
 * field table supplies the CSV columns, their order and their precision, and the lookup by column
 * name.
 */
#include "diag/DiagRecording.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace swc {

namespace {

// Entry i names bit i of DiagSwitchStates, so both must keep the same order: four inputs, then the
// pull-ups.
constexpr std::string_view kSwitchNames[kDiagSwitches] = {
    "Accessory", "Illumination", "Parkbrake", "ReverseGear", "AN1-PU1", "AN1-PU2", "AN1-PU3", "AN2-PU1",
    "AN2-PU2",   "AN2-PU3",      "AN3-PU1",   "AN3-PU2",     "AN3-PU3", "AN4-PU1", "AN4-PU2", "AN4-PU3",
};

double Bool(bool b) { return b ? 1 : 0; }

// With the index as a template argument, An<0> is a plain function that can stand in the field
// table beside the lambdas; the three templates below work the same way.
template <std::size_t I>
double An(const DiagValues& v) {
    return v.an[I];
}
template <std::size_t I>
double AnVolts(const DiagValues& v) {
    return v.AnVolts(I);
}
template <std::size_t I>
double AnOhms(const DiagValues& v) {
    return v.anPullUp[I];
}
template <std::size_t I>
double Switch(const DiagValues& v) {
    return Bool(v.pullUps[I]);
}

// Volts to the millivolt: finer than the page's hundredths, as fine as the readings.
constexpr int kVolts = 3;

// Each row holds the column name, the digits after the point and the getter. Row order is CSV
// column order, and DiagPlotLayout refers to rows by name, so renaming one cuts its plot line off.
// The spelt-out double return gives integer readings the same signature as the others.
constexpr DiagField kFields[] = {
    {"vehicle", 0, [](const DiagValues& v) -> double { return v.vehicle; }},
    {"radio", 0, [](const DiagValues& v) -> double { return v.radioType; }},
    {"can_msgs_sec", 0, [](const DiagValues& v) -> double { return v.canMsgsSec; }},
    {"speed", 0, [](const DiagValues& v) -> double { return v.speed; }},
    {"stalk_btn", 0, [](const DiagValues& v) -> double { return v.stalkBtn; }},
    {"stalk_release_delay", 0, [](const DiagValues& v) -> double { return v.stalkReleaseDelay; }},
    {"temp", 0, [](const DiagValues& v) -> double { return v.temp; }},
    {"inputs_raw", 0, [](const DiagValues& v) -> double { return v.inputs; }},
    {"accessory", 0, [](const DiagValues& v) { return Bool(v.accessory); }},
    {"illumination", 0, [](const DiagValues& v) { return Bool(v.illumination); }},
    {"park_brake", 0, [](const DiagValues& v) { return Bool(v.parkbrake); }},
    {"reverse_gear", 0, [](const DiagValues& v) { return Bool(v.reverseGear); }},
    {"vref_raw", 0, [](const DiagValues& v) -> double { return v.vref; }},
    {"vref_v", kVolts, [](const DiagValues& v) { return v.VrefVolts(); }},
    {"pullup_raw", 0, [](const DiagValues& v) -> double { return v.pullUpSupply; }},
    {"pullup_v", kVolts, [](const DiagValues& v) { return v.PullUpVolts(); }},
    {"ign_raw", 0, [](const DiagValues& v) -> double { return v.ignSense; }},
    {"ign_v", kVolts, [](const DiagValues& v) { return v.IgnSenseVolts(); }},
    {"an5_raw", 0, [](const DiagValues& v) -> double { return v.an5; }},
    {"an5_v", kVolts, [](const DiagValues& v) { return v.An5Volts(); }},
    {"an1_raw", 0, An<0>},
    {"an1_v", kVolts, AnVolts<0>},
    {"an1_pu_ohm", 0, AnOhms<0>},
    {"an2_raw", 0, An<1>},
    {"an2_v", kVolts, AnVolts<1>},
    {"an2_pu_ohm", 0, AnOhms<1>},
    {"an3_raw", 0, An<2>},
    {"an3_v", kVolts, AnVolts<2>},
    {"an3_pu_ohm", 0, AnOhms<2>},
    {"an4_raw", 0, An<3>},
    {"an4_v", kVolts, AnVolts<3>},
    {"an4_pu_ohm", 0, AnOhms<3>},
    {"s14_raw", 0, [](const DiagValues& v) -> double { return v.s14; }},
    {"s14_v", kVolts, [](const DiagValues& v) { return v.S14Volts(); }},
    {"s48_raw", 0, [](const DiagValues& v) -> double { return v.s48; }},
    {"s48_v", kVolts, [](const DiagValues& v) { return v.S48Volts(); }},
    {"pullups1_raw", 0, [](const DiagValues& v) -> double { return v.pullUpByte1; }},
    {"pullups2_raw", 0, [](const DiagValues& v) -> double { return v.pullUpByte2; }},
    {"an1_pu1", 0, Switch<AN1PU1>},
    {"an1_pu2", 0, Switch<AN1PU2>},
    {"an1_pu3", 0, Switch<AN1PU3>},
    {"an2_pu1", 0, Switch<AN2PU1>},
    {"an2_pu2", 0, Switch<AN2PU2>},
    {"an2_pu3", 0, Switch<AN2PU3>},
    {"an3_pu1", 0, Switch<AN3PU1>},
    {"an3_pu2", 0, Switch<AN3PU2>},
    {"an3_pu3", 0, Switch<AN3PU3>},
    {"an4_pu1", 0, Switch<AN4PU1>},
    {"an4_pu2", 0, Switch<AN4PU2>},
    {"an4_pu3", 0, Switch<AN4PU3>},
};

void AppendWhole(std::string& out, long long n) {
    // The longest 64-bit number takes 20 characters with its sign. to_chars writes no terminator,
    // hence the end pointer.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, n).ptr;
    out.append(text, end);
}

void AppendPadded(std::string& out, long long n, int width) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, n).ptr;
    // width is a minimum: 7 at width 3 gives "007", and a longer number is written whole. The max
    // keeps a negative difference from becoming a huge unsigned count.
    out.append(static_cast<std::size_t>(std::max<long long>(0, width - (end - text))), '0');
    out.append(text, end);
}

// Integers only: printf's decimal point follows the locale.
void AppendFixed(std::string& out, double value, int decimals) {
    long long scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const long long n = std::llround(value * static_cast<double>(scale));
    // The sign is written apart because the whole part can lose it: -0.05 with 3 decimals gives n
    // = -50, whole part 0, and so "-0.050". A value that rounds to 0 gets no minus.
    if (n < 0) out += '-';
    const long long magnitude = n < 0 ? -n : n;
    AppendWhole(out, magnitude / scale);
    if (decimals == 0) return;
    out += '.';
    AppendPadded(out, magnitude % scale, decimals);
}

// 2026-12-16T09:51:35.123Z, from days since the epoch to the civil date.
void AppendIsoTime(std::string& out, std::int64_t wallMs) {
    const std::int64_t msPerDay = 86400000;
    std::int64_t days = wallMs / msPerDay;
    std::int64_t ms = wallMs % msPerDay;
    // Division truncates towards zero, so -1 ms gives day 0 and -1 ms; this turns it into day -1
    // and 86399999 ms.
    if (ms < 0) {
        ms += msPerDay;
        --days;
    }
    // Counts days from 1 March of year 0. With years starting in March the leap day comes last,
    // and the calendar repeats every 146097 days (400 years).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March = 0, so January and February are 10 and 11 and belong to the next
    // civil year. For 1970-01-01, doy is 306 and mp 10, giving day 1, month 1 and year 369 + 1600
    // + 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    AppendPadded(out, year, 4);
    out += '-';
    AppendPadded(out, month, 2);
    out += '-';
    AppendPadded(out, day, 2);
    out += 'T';
    AppendPadded(out, ms / 3600000, 2);
    out += ':';
    AppendPadded(out, ms / 60000 % 60, 2);
    out += ':';
    AppendPadded(out, ms / 1000 % 60, 2);
    out += '.';
    AppendPadded(out, ms % 1000, 3);
    out += 'Z';
}

// RFC 4180: a field with a comma, a quote or a line break goes in quotes, its quotes doubled.
void AppendCsvText(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

// The steady clock measures intervals and is untouched when the system time is set; the system
// clock gives the date for the CSV.
DiagStamp DiagStampNow() {
    using namespace std::chrono;
    return {duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count(),
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()};
}

std::string_view DiagSwitchName(std::size_t index) {
    return index < kDiagSwitches ? kSwitchNames[index] : std::string_view();
}

// Bits 0 to 3 are the inputs, bit 4 onwards pullUps[0] onwards: accessory and reverse gear alone
// give 0x0009. The result type has room for 16 switches.
std::uint16_t DiagSwitchStates(const DiagValues& v) {
    const bool inputs[4] = {v.accessory, v.illumination, v.parkbrake, v.reverseGear};
    std::uint16_t states = 0;
    for (std::size_t i = 0; i < kDiagSwitches; ++i)
        if (i < 4 ? inputs[i] : v.pullUps[i - 4]) states |= static_cast<std::uint16_t>(1u << i);
    return states;
}

// Lists only the changed switches, each with its new state: changed 0x0009 with states 0x0001
// reads "Accessory on, ReverseGear off".
std::string DiagMarker::Text() const {
    std::string text;
    for (std::size_t i = 0; i < kDiagSwitches; ++i) {
        if ((changed >> i & 1) == 0) continue;
        if (!text.empty()) text += ", ";
        text += kSwitchNames[i];
        text += (states >> i & 1) ? " on" : " off";
    }
    return text;
}

DiagMarker DiagRecord::Marker() const { return {ms, changed, DiagSwitchStates(Values())}; }

// Nothing decoded for the readings where nothing changed: most of them.
std::string DiagRecord::ChangeText() const { return changed != 0 ? Marker().Text() : std::string(); }

std::span<const DiagField> DiagFields() { return kFields; }

// Points into the static table, so the result stays valid; null for an unknown column.
const DiagField* FindDiagField(std::string_view column) {
    for (const DiagField& f : kFields)
        if (column == f.column) return &f;
    return nullptr;
}

// At least 1, since with 0 the first Add would call pop_front with no records.
DiagRecording::DiagRecording(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

// Sets the zero of the records' ms. Records already held keep their old times, so call Clear
// before starting again, or the ascending order can break.
void DiagRecording::Start(DiagStamp at) { startMonotonic_ = at.monotonicMs; }

void DiagRecording::Add(std::span<const std::uint8_t, kDiagnosticsPayloadSize> payload, DiagStamp at) {
    // Without a Start, the first reading is time 0.
    if (!startMonotonic_) Start(at);
    DiagRecord record;
    record.ms = at.monotonicMs - *startMonotonic_;
    record.wallMs = at.wallMs;
    std::copy(payload.begin(), payload.end(), record.payload.begin());
    // Compared before the oldest is dropped, so the previous reading is still there even with a
    // capacity of 1.
    if (!records_.empty())
        record.changed = DiagSwitchStates(records_.back().Values()) ^ DiagSwitchStates(record.Values());
    // Dropping the oldest moves every index down by one; the times stay relative to the start.
    if (records_.size() >= capacity_) records_.pop_front();
    records_.push_back(record);
}

void DiagRecording::Clear() {
    records_.clear();
    startMonotonic_.reset();
}

// Both times are inclusive, the returned indexes half-open. With readings at 0, 100 and 200, 100
// to 200 gives {1, 3} and 50 to 60 gives the empty {1, 1}. Searching for last from first onwards
// makes a reversed range empty too.
std::pair<std::size_t, std::size_t> DiagRecording::Window(std::int64_t fromMs, std::int64_t toMs) const {
    const auto first = std::lower_bound(records_.begin(), records_.end(), fromMs,
                                        [](const DiagRecord& r, std::int64_t ms) { return r.ms < ms; });
    const auto last = std::upper_bound(first, records_.end(), toMs,
                                       [](std::int64_t ms, const DiagRecord& r) { return ms < r.ms; });
    return {static_cast<std::size_t>(first - records_.begin()),
            static_cast<std::size_t>(last - records_.begin())};
}

std::vector<DiagPoint> DiagRecording::Points(const DiagField& field, std::int64_t fromMs,
                                             std::int64_t toMs) const {
    const auto [first, last] = Window(fromMs, toMs);
    std::vector<DiagPoint> points;
    points.reserve(last > first ? last - first : 0);
    for (std::size_t i = first; i < last; ++i)
        points.push_back({records_[i].ms, field.value(records_[i].Values())});
    return points;
}

std::optional<std::size_t> DiagRecording::Nearest(std::int64_t ms) const {
    if (records_.empty()) return std::nullopt;
    // The first reading at or after ms; the size when there is none. With readings at 0, 100 and
    // 200, 140 gives 2 here and then picks 1, being 40 away against 60. A tie goes to the earlier
    // one.
    const std::size_t after = Window(ms, ms).first;
    if (after == 0) return 0;
    if (after == records_.size()) return after - 1;
    return ms - records_[after - 1].ms <= records_[after].ms - ms ? after - 1 : after;
}

// A change was measured against the reading before it, so one on the window's first reading is
// reported even though its predecessor lies outside.
std::vector<DiagMarker> DiagRecording::Markers(std::int64_t fromMs, std::int64_t toMs) const {
    const auto [first, last] = Window(fromMs, toMs);
    std::vector<DiagMarker> markers;
    for (std::size_t i = first; i < last; ++i)
        if (records_[i].changed != 0) markers.push_back(records_[i].Marker());
    return markers;
}

// The columns must match what DiagCsvLine writes: two times, the fields, the changes, the payload.
std::string DiagCsvHeader() {
    std::string line = "time_utc,seconds";
    for (const DiagField& f : kFields) {
        line += ',';
        line += f.column;
    }
    line += ",changes,payload\n";
    return line;
}

std::string DiagCsvLine(const DiagRecording& recording, std::size_t index) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const DiagRecord& r = recording.At(index);
    const DiagValues values = r.Values();
    std::string line;
    AppendIsoTime(line, r.wallMs);
    line += ',';
    AppendFixed(line, static_cast<double>(r.ms) / 1000.0, 3);
    for (const DiagField& f : kFields) {
        line += ',';
        AppendFixed(line, f.value(values), f.decimals);
    }
    line += ',';
    // Two or more changes are joined with a comma, so this field then comes out quoted.
    AppendCsvText(line, r.ChangeText());
    line += ',';
    for (std::uint8_t b : r.payload) {
        line += kHex[b >> 4];
        line += kHex[b & 15];
    }
    line += '\n';
    return line;
}

std::string DiagCsv(const DiagRecording& recording) {
    std::string csv = DiagCsvHeader();
    for (std::size_t i = 0; i < recording.Size(); ++i) csv += DiagCsvLine(recording, i);
    return csv;
}

// Named after the oldest reading still held, which is not the first one taken once the capacity
// has been exceeded.
std::string DiagCsvFileName(const DiagRecording& recording) {
    if (recording.Empty()) return "readings.csv";
    std::string stamp;
    AppendIsoTime(stamp, recording.At(0).wallMs);
    // Leaves "2026-12-16T09:51:35"; the colons then become hyphens, as some file systems refuse
    // them in names.
    stamp.resize(19);  // to the second
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return "readings-" + stamp + ".csv";
}

}  // namespace swc
