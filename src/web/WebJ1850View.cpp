// The J1850 monitor: the frames as they come, and the lists the page shows a window of.
#include "web/WebJ1850View.h"

#include <algorithm>

#include "web/WebCore.h"
#include "web/WebValues.h"

using emscripten::val;

namespace swc {

namespace {

// Carries J1850 frames to the page in two ways: each frame is pushed to a callback as it comes,
// and the monitor's lists are read in slices on request. Both use the same cell texts, one for
// each column in title order. The lists themselves live in the monitor that ops_ owns.
val Cells(const TJ1850Frame& f) {
    val cells = val::array();
    for (int c = 0; c < kJ1850Columns; ++c) cells.call<void>("push", J1850CellText(f, c));
    return cells;
}

}  // namespace

bool WebCore::startJ1850(val view, val onFrame) {
    // Set before the start, so redraws the monitor asks for while starting already reach the new
    // view.
    j1850View_.SetHost(std::move(view));
    return ops_->StartJ1850(j1850View_, [onFrame](const TJ1850Frame& f) {
        val o = val::object();
        val bytes = val::array();
        for (std::uint8_t b : f.Held()) bytes.call<void>("push", b);
        o.set("bytes", bytes);
        o.set("crcFlag", f.CrcFlag);
        o.set("ifrFlag", f.IfrFlag);
        o.set("time", f.Time);
        o.set("cells", Cells(f));
        o.set("line", J1850SaveLine(f));
        onFrame(o);
    });
}

void WebCore::stopJ1850() { ops_->StopJ1850(); }

val WebCore::j1850State() {
    const TJ1850& m = ops_->J1850();
    val o = val::object();
    o.set("count", m.DataCount());
    const J1850FrameRing& shown = m.ShownLog();
    // The running number of the oldest row still held: 1200 appended with 1000 held gives 200. The
    // page can tell from it how far the rows have moved.
    o.set("first", static_cast<double>(shown.Appended() - shown.Count()));
    o.set("filterOn", m.FilterOn());
    o.set("filterKey", m.FilterKey());
    o.set("staticCount", m.StaticCount());
    return o;
}

val WebCore::j1850Rows(int first, int count) {
    const TJ1850& m = ops_->J1850();
    val out = val::array();
    // The end comes from the unclamped first: -2 with a count of 5 gives rows 0 to 2. A negative
    // count gives none.
    const int end = std::min(m.DataCount(), first + std::max(count, 0));
    for (int i = std::max(first, 0); i < end; ++i) out.call<void>("push", Cells(m.DataRow(i)));
    return out;
}

val WebCore::j1850Static(int first, int count) {
    const TJ1850& m = ops_->J1850();
    val out = val::array();
    const int end = std::min(m.StaticCount(), first + std::max(count, 0));
    for (int i = std::max(first, 0); i < end; ++i) {
        const TJ1850StaticRow& r = m.StaticRow(i);
        val o = val::object();
        o.set("cells", Cells(r.Frame));
        o.set("colour", CssFromBgr(r.Colour));
        out.call<void>("push", o);
    }
    return out;
}

std::string WebCore::j1850Text(int first, int count) { return ops_->J1850().ShownText(first, count); }

void WebCore::j1850Filter(int row) { ops_->J1850().StaticListDblClick(row); }

void WebCore::j1850ClearList() { ops_->J1850().BtnClearListClick(); }

void WebCore::j1850ClearStatic() { ops_->J1850().BtnClearStaticClick(); }

val WebCore::j1850Columns() {
    val out = val::array();
    for (int c = 0; c < kJ1850Columns; ++c) out.call<void>("push", std::string(J1850ColumnTitle(c)));
    return out;
}

}  // namespace swc
