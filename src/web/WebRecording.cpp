// The recording of the readings and the plots drawn from it.
#include <emscripten/bind.h>

#include "diag/DiagPlotLayout.h"
#include "diag/DiagRecording.h"
#include "web/WebCore.h"
#include "web/WebValues.h"

using emscripten::val;

namespace swc {

std::string WebCore::recordingCsv() const { return DiagCsv(ops_->Recording()); }

std::string WebCore::recordingFileName() const { return DiagCsvFileName(ops_->Recording()); }

int WebCore::recordingSize() const { return static_cast<int>(ops_->Recording().Size()); }

void WebCore::clearRecording() { ops_->ClearRecording(); }

// The names come in the order of DiagFields(), and they are the same strings that recordingPoints
// looks up and that recordingNearest uses as keys.
val WebCore::recordingColumns() {
    val columns = val::array();
    for (const DiagField& f : DiagFields()) columns.call<void>("push", std::string(f.column));
    return columns;
}

// Gives two parallel arrays: values[i] was read at ms[i]. An unknown column gives null, while a
// known column with no points in the range gives two empty arrays, so the page can tell the cases
// apart.
val WebCore::recordingPoints(const std::string& column, double fromMs, double toMs) const {
    const DiagField* field = FindDiagField(column);
    if (field == nullptr) return val::null();
    val ms = val::array();
    val values = val::array();
    for (const DiagPoint& p : ops_->Recording().Points(*field, Ms(fromMs), Ms(toMs))) {
        // The 64-bit time crosses as a double, which JavaScript holds as a plain number and which
        // is exact for whole milliseconds up to 2^53.
        ms.call<void>("push", static_cast<double>(p.ms));
        values.call<void>("push", p.value);
    }
    val o = val::object();
    o.set("ms", ms);
    o.set("values", values);
    return o;
}

val WebCore::recordingNearest(double ms) const {
    const DiagRecording& recording = ops_->Recording();
    const auto index = recording.Nearest(Ms(ms));
    // Without a nearest record the page gets null and must check for it before reading any
    // property.
    if (!index) return val::null();
    const DiagRecord& r = recording.At(*index);
    // The record's numbers are worked out once here, and each field's value function then picks
    // its own from them.
    const DiagValues numbers = r.Values();
    val values = val::object();
    for (const DiagField& f : DiagFields()) values.set(f.column, f.value(numbers));
    val o = val::object();
    o.set("ms", static_cast<double>(r.ms));
    o.set("wallMs", static_cast<double>(r.wallMs));
    o.set("values", values);
    o.set("changes", r.ChangeText());
    return o;
}

val WebCore::recordingMarkers(double fromMs, double toMs) const {
    val markers = val::array();
    for (const DiagMarker& m : ops_->Recording().Markers(Ms(fromMs), Ms(toMs))) {
        val changed = val::array();
        val on = val::array();
        // Bit i of both masks belongs to switch i. With changed 0b101 and states 0b001, the
        // changed list names switches 0 and 2 and the on list only switch 0, so a name found in
        // changed but not in on was switched off.
        for (std::size_t i = 0; i < kDiagSwitches; ++i) {
            if ((m.changed >> i & 1) == 0) continue;
            changed.call<void>("push", std::string(DiagSwitchName(i)));
            if (m.states >> i & 1) on.call<void>("push", std::string(DiagSwitchName(i)));
        }
        val o = val::object();
        o.set("ms", static_cast<double>(m.ms));
        o.set("text", m.Text());
        o.set("changed", changed);
        o.set("on", on);
        markers.call<void>("push", o);
    }
    return markers;
}

val WebCore::plotLayout() {
    val plots = val::array();
    for (const DiagPlot& p : DiagPlotLayout()) {
        val series = val::array();
        for (const DiagSeries& s : p.series) {
            val o = val::object();
            o.set("column", std::string(s.column));
            o.set("label", std::string(s.label));
            o.set("colour", std::string(s.colour));
            o.set("axis", s.axis);
            series.call<void>("push", o);
        }
        val o = val::object();
        o.set("title", std::string(p.title));
        o.set("leftUnit", std::string(p.leftUnit));
        o.set("rightUnit", std::string(p.rightUnit));
        o.set("series", series);
        plots.call<void>("push", o);
    }
    return plots;
}

std::string WebCore::csvOfReadings(val readings) {
    // A local recording is filled, so the one held by ops_ is neither read nor altered.
    DiagRecording recording;
    recording.Start({0, 0});
    const int count = readings["length"].as<int>();
    for (int i = 0; i < count; ++i) {
        const val r = readings[i];
        const auto bytes = emscripten::convertJSArrayToNumberVector<std::uint8_t>(r["payload"]);
        // The span below has a fixed extent, and building it from any other number of bytes is
        // undefined behaviour. A reading of another size is therefore left out, and the following
        // ones are still added.
        if (bytes.size() != kDiagnosticsPayloadSize) continue;
        recording.Add(std::span<const std::uint8_t, kDiagnosticsPayloadSize>(bytes.data(), bytes.size()),
                      {Ms(r["ms"].as<double>()), Ms(r["wallMs"].as<double>())});
    }
    return DiagCsv(recording);
}

}  // namespace swc
