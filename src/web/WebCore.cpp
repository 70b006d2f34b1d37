// The core's face to JavaScript (embind): BoxOps over the WebHID glue or the virtual
// interface, on the page's event loop. src/web/swc-core.js wraps it as the documented API.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "cfgfile/ConfigFile.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "config/IntConv.h"
#include "core/Count.h"
#include "core/FileBytes.h"
#include "diag/DiagPlotLayout.h"
#include "diag/DiagRecording.h"
#include "flash/FlashFile.h"
#include "flash/ServiceCommands.h"
#include "link/Hid.h"
#include "report/Report.h"
#include "report/ReportCollect.h"
#include "session/BoxOps.h"
#include "session/Session.h"
#include "session/VersionCode.h"
#if SWC_WEB_BOX_MODEL
#include "report/ReportBox.h"
#include "sim/SimDevice.h"
#include "sim/SimFlash.h"
#include "sim/SimOption.h"
#endif
#include "swc/DipPicture.h"
#include "web/WebHid.h"
#include "web/WebRuntime.h"

using emscripten::val;

namespace swc {

namespace {

// Update files go through the in-memory file system, as the desktop's go through disk.
constexpr const char* kUpdatePath = "/update.flsh";

class JsPort : public WebHidPort {
public:
    explicit JsPort(val host) : host_(std::move(host)) {}
    void Send(std::span<const std::uint8_t, 64> data) override {
        // The view is into the wasm memory: the glue copies it before anything else runs.
        host_.call<void>("send", val(emscripten::typed_memory_view(data.size(), data.data())));
    }

private:
    val host_;
};

val Optional(const std::optional<std::string>& text) { return text ? val(*text) : val::null(); }

val Strings(const std::vector<std::string>& items) {
    val out = val::array();
    for (const std::string& s : items) out.call<void>("push", val(s));
    return out;
}

const char* ConsentName(cfgfile::ConsentKind kind) {
    switch (kind) {
        case cfgfile::ConsentKind::OtherBox:
            return "otherbox";
        case cfgfile::ConsentKind::CannotShow:
            break;
    }
    return "cannotshow";
}

std::string KindName(MsgKind kind) {
    switch (kind) {
        case MsgKind::Error:
            return "error";
        case MsgKind::Warning:
            return "warning";
        case MsgKind::Plain:
        case MsgKind::Information:
            break;
    }
    return "information";
}

// The J1850 page as the monitor sees it: each redraw it asks for goes to the page's glue,
// which fetches only the rows it shows.
class JsJ1850View : public J1850View {
public:
    void SetHost(val host) { host_ = std::move(host); }
    void SetDataItemCount(int count) override { Tell("dataCount", count); }
    void MakeDataItemVisible(int item) override { Tell("visible", item); }
    void RedrawDataList() override { Tell("redrawData", 0); }
    void ShowFilterIcon(bool shown) override { Tell("filter", shown ? 1 : 0); }
    void SetStaticItemCount(int count) override { Tell("staticCount", count); }
    void RedrawStaticList() override { Tell("redrawStatic", 0); }
    void RedrawStaticRow(int row) override { Tell("staticRow", row); }
    // The window puts the static row count in its caption; the page shows the count itself.
    void SetWindowCaption(const std::string&) override {}

private:
    void Tell(const char* what, int value) {
        if (!host_.isUndefined()) host_.call<void>("changed", std::string(what), value);
    }
    val host_ = val::undefined();
};

val Cells(const TJ1850Frame& f) {
    val cells = val::array();
    for (int c = 0; c < kJ1850Columns; ++c) cells.call<void>("push", J1850CellText(f, c));
    return cells;
}

// swc-report-2026-12-16T10-02-03Z.swc-report.json: the time it was saved, as file names
// on every system take it.
std::string ReportFileName(std::string utc) {
    std::replace(utc.begin(), utc.end(), ':', '-');
    return "swc-report-" + utc + ".swc-report.json";
}

std::string CssFromBgr(std::uint32_t bgr) {
    return Format("rgb(%u,%u,%u)", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

}  // namespace

class WebCore {
public:
    // host: { send(Uint8Array), message(text), log(line), lost(timeout), rowsChanged() }
    WebCore(val host, std::string args, std::string unlockCode) : host_(std::move(host)) {
        auto backend = std::make_unique<WebHidBackend>(runtime_);
        backend_ = backend.get();
        std::vector<std::string> positional;
        for (std::size_t at = 0; at < args.size();) {
            const std::size_t end = std::min(args.find(' ', at), args.size());
            if (end > at) positional.push_back(args.substr(at, end - at));
            at = end + 1;
        }
        // Backups before each write stay in the page's memory; the page offers files itself.
        ops_ = std::make_unique<BoxOps>(
            runtime_, std::move(backend), "/backups",
            [this](const std::string& text, MsgKind kind) {
                host_.call<void>("message", text, KindName(kind));
            },
            [this](const std::string& line) { host_.call<void>("log", line); }, positional, unlockCode);
        // The page's timers run on the event loop's clock (Date), which tests move on
        // virtually; the recording follows it, kept from going back when the clock is set.
        ops_->SetRecordingClock([last = std::int64_t{0}]() mutable {
            const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
            last = std::max(last, now);
            return DiagStamp{last, now};
        });
        ops_->OnLost = [this](bool timeout) { host_.call<void>("lost", timeout); };
        ops_->OnRowsChanged = [this] { host_.call<void>("rowsChanged"); };
        ops_->OnRestoreOffer = [this] {
            host_.call<void>("restoreOffer", std::string(cfgfile::kRestoreQuestion),
                             Plan(ops_->RestoreCheck()));
        };
    }

    // ---- the device ----
    // simulated: the glue's device is a box model of its own (see SWC_WEB_BOX_MODEL).
    void plugDevice(bool simulated) { backend_->Plug(std::make_shared<JsPort>(host_), simulated); }
#if SWC_WEB_BOX_MODEL
    // options: swc-emulator's options as its words, for the box model before it is plugged
    // in; why one was refused, empty when the box is plugged in.
    std::string plugSimulated(val options) {
        auto device = std::make_shared<SimDevice>();
        if (std::string error = ApplySimOptions(*device, emscripten::vecFromJSArray<std::string>(options));
            !error.empty())
            return error;
        simDevice_ = std::move(device);
        backend_->PlugSimulated(simDevice_);
        return {};
    }
    // The box model plugged in last, plugged in again as it is now (after an update it
    // restarts with what it was given); false when there is none.
    bool replugSimulated() {
        if (!simDevice_) return false;
        backend_->PlugSimulated(simDevice_);  // unplugs what was plugged in: this box too
        simDevice_->Replug();
        return true;
    }
#endif
    void unplug() { backend_->Unplug(); }
    bool simulated() const { return backend_->Simulated(); }
    // One input report's data, already in the wasm memory at `address`.
    void reportIn(std::uintptr_t address, int length) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);
        backend_->ReportIn({bytes, static_cast<std::size_t>(std::clamp(length, 0, 64))});
    }

    // ---- connection ----
    void connect(val done) {
        ops_->Connect([done](ConnectResult r) {
            done(std::string(r == ConnectResult::Ready         ? "ready"
                             : r == ConnectResult::NoInterface ? "none"
                                                               : "failed"));
        });
    }
    void close() { ops_->Close(); }
    // The end of this core, before the page deletes it: what is under way is dropped (the
    // page ends its promises as closed), and every timer, the link and the device stop.
    void end() { ops_->Abandon(); }
    void expectUnplug() { ops_->ExpectUnplug(); }
    bool connected() const { return ops_->Connected(); }
    bool busy() const { return ops_->Busy(); }

    val info() const {
        const BoxInfo& i = ops_->Info();
        val o = val::object();
        o.set("mode", std::string(BoxModeName(i.mode)));
        o.set("commName", i.commName);
        o.set("product", Optional(i.product));
        o.set("softwareVersion", i.softwareVersion);
        o.set("version", i.version);
        o.set("date", i.date);
        o.set("productId", i.productId);
        o.set("configRead", i.configRead);
        o.set("vehicleId", i.vehicleId);
        o.set("vehicleName", i.vehicleName);
        o.set("headunit", Headunit(i.headunit, false));
        o.set("storedData", i.storedData);
        o.set("valid", i.valid);
        o.set("deleted", i.deleted);
        o.set("empty", i.empty);
        o.set("invalid", i.invalid);
        o.set("canConfigure", ops_->CanConfigure());
        o.set("canUpdate", ops_->CanUpdate() && ops_->Connected());
        o.set("notUsable", i.notUsable);
        o.set("vehicleWarning", ops_->VehicleWarning());
        o.set("headunitWarning", ops_->HeadunitWarning());
        o.set("simulated", backend_->Simulated());
        val identity = val::object();
        identity.set("ais", i.identity.ais);
        identity.set("ucs", i.identity.ucs);
        identity.set("pid", i.identity.pid);
        identity.set("sv", i.identity.sv);
        o.set("identity", identity);
        return o;
    }

    // ---- rows ----
    void read(val done) {
        ops_->ReadSwc([done](bool ok) { done(ok); });
    }
    val rows() const {
        val out = val::array();
        int index = 0;
        for (const BoxRow& r : ops_->Rows()) {
            val o = val::object();
            o.set("index", index++);
            o.set("label", r.label);
            o.set("button", r.button);
            o.set("longButton", r.longButton);
            o.set("shortRow", r.shortRow);
            o.set("longRow", r.longRow);
            o.set("shortPosition", r.shortPosition);
            o.set("longPosition", r.longPosition);
            o.set("shortFeature", r.shortFeature);
            o.set("longFeature", r.longFeature);
            o.set("hasShort", r.shortRow >= 0);
            o.set("hasLong", r.longRow >= 0);
            o.set("shortNotOffered", NotOfferedValue(r.shortNotOffered));
            o.set("longNotOffered", NotOfferedValue(r.longNotOffered));
            o.set("storable", r.reason.empty());
            o.set("reason", r.reason);
            out.call<void>("push", o);
        }
        return out;
    }
    val headunit() const { return Headunit(ops_->Headunit(), true); }
    std::string saveBlocked() const { return SaveBlockName(ops_->SaveBlocked()); }
    // Rows or a head unit chosen and not saved: the page asks before what would drop them.
    bool unsaved() const { return ops_->Unsaved(); }
    val headunits() const {
        val out = val::array();
        for (const THeadunit& h : GetConfig().Headunits) out.call<void>("push", Headunit(&h, false));
        return out;
    }
    std::string selectHeadunit(int index) { return ops_->SelectHeadunit(index); }
    // A count with its noun in the right number, worded as every front end words it.
    static std::string countText(double count, std::string one, std::string many) {
        // Whole counts only; whatever else JavaScript passes is not cast past long long's range.
        const double whole = std::isfinite(count) ? std::clamp(std::trunc(count), -1e15, 1e15) : 0.0;
        return CountText(static_cast<long long>(whole), one, many);
    }
    // The window's DIP switch picture as drawing steps, for a vehicle id.
    static val dipPicture(int vehicleId) {
        val out = val::array();
        for (const DipPrimitive& p : DipPicture(vehicleId, kDipWidth, kDipHeight)) {
            val o = val::object();
            o.set("kind", std::string(p.kind == DipPrimitive::Kind::Text ? "text" : "rect"));
            o.set("left", p.left);
            o.set("top", p.top);
            o.set("right", p.right);
            o.set("bottom", p.bottom);
            o.set("colour", Css(p.colour));
            if (p.kind == DipPrimitive::Kind::Text) {
                o.set("text", p.text);
                o.set("background", Css(p.background));
                o.set("fontHeight", p.fontHeight);
                o.set("fontName", p.fontName);
            }
            out.call<void>("push", o);
        }
        return out;
    }
    std::string setRow(int index, std::string press, int position) {
        const auto rows = ops_->Rows();
        if (index < 0 || static_cast<std::size_t>(index) >= rows.size())
            return "there is no row " + std::to_string(index);
        if (press != "short" && press != "long") return "press must be 'short' or 'long'";
        return ops_->SetRow(rows[static_cast<std::size_t>(index)], press == "long", position);
    }
    void resetRows() { ops_->ResetRows(); }
    void save(val done) { ops_->Save(Written(done)); }

    // ---- files ----
    // What the core takes, so a page refuses more before reading it.
    static val limits() {
        val o = val::object();
        o.set("configFileBytes", static_cast<double>(cfgfile::kMaxFileSize));
        return o;
    }
    val fileOfBox() const {
        const BoxOps::BoxFile f = ops_->FileOfBox();
        val o = val::object();
        o.set("name", f.name);
        o.set("text", f.text);
        o.set("error", f.error);
        return o;
    }
    val checkFile(std::string text) { return Plan(ops_->CheckFile(text)); }
    // consents: the kinds the user said Yes to ('otherbox', 'cannotshow').
    void applyFile(std::string text, val consents, val done) {
        std::vector<cfgfile::ConsentKind> given;
        for (const std::string& name : emscripten::vecFromJSArray<std::string>(consents)) {
            for (const auto kind : {cfgfile::ConsentKind::OtherBox, cfgfile::ConsentKind::CannotShow})
                if (name == ConsentName(kind)) given.push_back(kind);
        }
        ops_->ApplyFile(text, given, Written(done));
    }

    void restoreKept(val done) { ops_->RestoreKept(Written(done)); }
    void declineKept() { ops_->DeclineKept(); }

    // ---- update ----
    // { error, consents: [{ kind, question }] }: what the update needs a Yes for, in the
    // order the questions are asked.
    val checkUpdate(val bytes) {
        BoxOps::UpdateCheck check;
        if (!WriteFileBytes(kUpdatePath, emscripten::convertJSArrayToNumberVector<std::uint8_t>(bytes)))
            check.error = "The update file could not be stored in the page's memory.";
        else
            check = ops_->CheckUpdate(kUpdatePath);
        val o = val::object();
        o.set("error", check.error);
        val consents = val::array();
        for (std::size_t i = 0; i < check.consents.size() && i < check.questions.size(); ++i) {
            val entry = val::object();
            entry.set("kind", std::string(UpdateConsentName(check.consents[i])));
            entry.set("question", check.questions[i]);
            consents.call<void>("push", entry);
        }
        o.set("consents", consents);
        return o;
    }
    // consents: the kinds the user said Yes to ('otherproductfile', 'otherproductbox').
    void update(val bytes, val consents, val progress, val done) {
        if (!WriteFileBytes(kUpdatePath, emscripten::convertJSArrayToNumberVector<std::uint8_t>(bytes))) {
            done(std::string("refused"));
            return;
        }
        std::vector<UpdateConsent> given;
        for (const std::string& name : emscripten::vecFromJSArray<std::string>(consents)) {
            for (const auto kind : {UpdateConsent::OtherProductFile, UpdateConsent::OtherProductBox})
                if (name == UpdateConsentName(kind)) given.push_back(kind);
        }
        ops_->Update(
            kUpdatePath, true,
            [progress](std::uint32_t total, std::uint32_t position) { progress(total, position); },
            [this, done](BoxUpdateResult r) {
                if (r == BoxUpdateResult::NotKept) TellBackupError();
                done(std::string(ResultName(r)));
            },
            given);
    }

    // ---- service ----
    bool startDiagnostics(val onReadings) {
        return ops_->StartDiag([onReadings](const DiagReadings& d) { onReadings(Readings(d)); });
    }
    void stopDiagnostics() { ops_->StopDiag(); }
    // view: { changed(what, value) }, told what the monitor would have its page redraw;
    // onFrame gets every frame that comes.
    bool startJ1850(val view, val onFrame) {
        j1850View_.SetHost(std::move(view));
        return ops_->StartJ1850(j1850View_, [onFrame](const TJ1850Frame& f) {
            val o = val::object();
            val bytes = val::array();
            for (std::size_t i = 0; i < std::min<std::size_t>(f.Length, f.Bytes.size()); ++i)
                bytes.call<void>("push", f.Bytes[i]);
            o.set("bytes", bytes);
            o.set("crcFlag", f.CrcFlag);
            o.set("ifrFlag", f.IfrFlag);
            o.set("time", f.Time);
            o.set("cells", Cells(f));
            o.set("line", J1850SaveLine(f));
            onFrame(o);
        });
    }
    void stopJ1850() { ops_->StopJ1850(); }

    // ---- the recording of the readings (kept while diagnostics run) ----
    std::string recordingCsv() const { return DiagCsv(ops_->Recording()); }
    std::string recordingFileName() const { return DiagCsvFileName(ops_->Recording()); }
    int recordingSize() const { return static_cast<int>(ops_->Recording().Size()); }
    void clearRecording() { ops_->ClearRecording(); }
    static val recordingColumns() {
        val columns = val::array();
        for (const DiagField& f : DiagFields()) columns.call<void>("push", std::string(f.column));
        return columns;
    }
    // { ms: [...], values: [...] } of one column from fromMs to toMs; null for no such column.
    val recordingPoints(const std::string& column, double fromMs, double toMs) const {
        const DiagField* field = FindDiagField(column);
        if (field == nullptr) return val::null();
        val ms = val::array();
        val values = val::array();
        for (const DiagPoint& p : ops_->Recording().Points(*field, Ms(fromMs), Ms(toMs))) {
            ms.call<void>("push", static_cast<double>(p.ms));
            values.call<void>("push", p.value);
        }
        val o = val::object();
        o.set("ms", ms);
        o.set("values", values);
        return o;
    }
    // The reading nearest to ms: { ms, wallMs, values: { column: value }, changes }; null when none.
    val recordingNearest(double ms) const {
        const DiagRecording& recording = ops_->Recording();
        const auto index = recording.Nearest(Ms(ms));
        if (!index) return val::null();
        const DiagRecord& r = recording.At(*index);
        const DiagValues numbers = r.Values();
        val values = val::object();
        for (const DiagField& f : DiagFields()) values.set(f.column, f.value(numbers));
        val o = val::object();
        o.set("ms", static_cast<double>(r.ms));
        o.set("wallMs", static_cast<double>(r.wallMs));
        o.set("values", values);
        o.set("changes", r.changed != 0 ? r.Marker().Text() : std::string());
        return o;
    }
    // [{ ms, text, changed: [names], on: [names] }] from fromMs to toMs.
    val recordingMarkers(double fromMs, double toMs) const {
        val markers = val::array();
        for (const DiagMarker& m : ops_->Recording().Markers(Ms(fromMs), Ms(toMs))) {
            val changed = val::array();
            val on = val::array();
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
    // The plots every front end draws: [{ title, leftUnit, rightUnit, series: [{ column,
    // label, colour, axis }] }], axis 0 the left one, 1 the right one.
    static val plotLayout() {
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
    // The CSV of readings given as [{ payload: Uint8Array(34), ms, wallMs }]: the same
    // writer as the recording's, for readings recorded elsewhere.
    static std::string csvOfReadings(val readings) {
        DiagRecording recording;
        recording.Start({0, 0});
        const int count = readings["length"].as<int>();
        for (int i = 0; i < count; ++i) {
            const val r = readings[i];
            const auto bytes = emscripten::convertJSArrayToNumberVector<std::uint8_t>(r["payload"]);
            if (bytes.size() != kDiagnosticsPayloadSize) continue;
            recording.Add(std::span<const std::uint8_t, kDiagnosticsPayloadSize>(bytes.data(), bytes.size()),
                          {Ms(r["ms"].as<double>()), Ms(r["wallMs"].as<double>())});
        }
        return DiagCsv(recording);
    }
    // The monitor's lists: the shown log (filtered while the filter is on) and the static table.
    val j1850State() {
        const TJ1850& m = ops_->J1850();
        val o = val::object();
        o.set("count", m.DataCount());
        const J1850FrameRing& shown = m.ShownLog();
        o.set("first", static_cast<double>(shown.Appended() - shown.Count()));
        o.set("filterOn", m.FilterOn());
        o.set("filterKey", m.FilterKey());
        o.set("staticCount", m.StaticCount());
        return o;
    }
    val j1850Rows(int first, int count) {
        const TJ1850& m = ops_->J1850();
        val out = val::array();
        const int end = std::min(m.DataCount(), first + std::max(count, 0));
        for (int i = std::max(first, 0); i < end; ++i) out.call<void>("push", Cells(m.DataRow(i)));
        return out;
    }
    val j1850Static(int first, int count) {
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
    std::string j1850Text(int first, int count) { return ops_->J1850().ShownText(first, count); }
    // A double click on static row `row` (-1: none selected).
    void j1850Filter(int row) { ops_->J1850().StaticListDblClick(row); }
    void j1850ClearList() { ops_->J1850().BtnClearListClick(); }
    void j1850ClearStatic() { ops_->J1850().BtnClearStaticClick(); }
    // The titles of the window's J1850 list.
    static val j1850Columns() {
        val out = val::array();
        for (int c = 0; c < kJ1850Columns; ++c) out.call<void>("push", std::string(J1850ColumnTitle(c)));
        return out;
    }
    val serviceButtons() {
        val out = val::array();
        for (const ServiceButton& b : kServiceButtons) {
            val o = val::object();
            o.set("tag", b.tag);
            o.set("caption", ops_->ServiceCaption(b.tag));
            out.call<void>("push", o);
        }
        return out;
    }
    // done({ ok, text }) once the box has answered (or gone): text is the reply the window
    // shows in a message box, empty when it shows none; ok is false when nothing was sent.
    void service(int tag, val done) {
        ops_->Service(tag, [done](const ServiceOutcome& outcome) {
            val o = val::object();
            o.set("ok", outcome.result != ServiceResult::NotSent);
            o.set("text", outcome.text);
            done(o);
        });
    }
    bool debugMode() { return ops_->DebugMode(); }
    // The command line's debug arguments, given to the running core; bit 3 (a new read of
    // the buttons) is the caller's, as a read of its own. Whether debug mode is on.
    bool unlock(std::string code, int mask, int options, std::string expected) {
        return ops_->Unlock({code, std::to_string(mask), std::to_string(options & ~Session::kOptionNewSwc)},
                            expected);
    }
    // A number as the command line writes it (decimal, 0x.., $..); null for anything else.
    static val parseNumber(std::string text) {
        const auto v = StrToInt(text);
        return v ? val(*v) : val::null();
    }
    // The option bits the version field's code turns on; -1 when it is not a code.
    static int versionCodeOptions(std::string typed, int k1, int k2, int k3) {
        const VersionCodeKeys keys{static_cast<std::uint8_t>(k1), static_cast<std::uint8_t>(k2),
                                   static_cast<std::uint8_t>(k3)};
        const auto options = VersionCodeOptions(typed, keys);
        return options ? *options : -1;
    }
    // The version field's code: the option bits but bit 3, as unlock takes them.
    void applyDebugOptions(int options) { ops_->ApplyDebugOptions(options & ~Session::kOptionNewSwc); }
    // The window's pages as the session shows them.
    val sheets() const {
        val o = val::object();
        o.set("swc", ops_->SheetVisible(Sheet::Swc));
        o.set("diags", ops_->SheetVisible(Sheet::Diags));
        o.set("j1850", ops_->SheetVisible(Sheet::J1850));
        o.set("miscDiags", ops_->SheetVisible(Sheet::MiscDiags));
        o.set("storedData", ops_->SheetVisible(Sheet::StoredData));
        return o;
    }
    // The stored data counted afresh; the counts are info()'s afterwards.
    void countStoredData() {
        if (ops_->Info().configRead) ops_->CountStoredData();
    }

    // ---- the service report ----
    // { name, text }: the box as read and what this page gathered, asking the box for
    // nothing. system: the browser and its platform; log: the lines shown, oldest first.
    val serviceReport(std::string system, val log, double nowMs) const {
        report::ReportContext context;
        context.system = std::move(system);
        context.nowWallMs = Ms(nowMs);
        context.log = emscripten::vecFromJSArray<std::string>(log);
        const report::ServiceReport r = report::CollectReport(*ops_, context);
        val o = val::object();
        o.set("name", ReportFileName(r.savedUtc));
        o.set("text", report::WriteReport(r));
        return o;
    }
    static std::string reportContents() { return report::kReportContents; }
    static double reportLimit() { return static_cast<double>(report::kMaxReportBytes); }

#if SWC_WEB_BOX_MODEL
    // ---- the virtual interface, for tests and demonstrations ----
    void simUnplug() {
        if (sim()) sim()->Unplug();
    }
    val simDataFlash() {
        val out = val::array();
        if (auto* d = sim())
            d->Locked([&](SimDevice& s) {
                for (std::uint8_t b : s.core.dataFlash) out.call<void>("push", b);
            });
        return out;
    }
    void simDropNextReply() {
        if (auto* d = sim()) d->Locked([](SimDevice& s) { s.FaultNextReply(SimFault::Drop); });
    }
#endif

private:
#if SWC_WEB_BOX_MODEL
    SimDevice* sim() { return simDevice_.get(); }
#endif

    // Why nothing was sent goes to the page as a message, as swcctl prints it.
    void TellBackupError() { host_.call<void>("message", ops_->BackupError(), std::string("error")); }
    std::function<void(BoxSaveResult)> Written(val done) {
        return [this, done](BoxSaveResult r) {
            if (r == BoxSaveResult::NoBackup) TellBackupError();
            done(std::string(ResultName(r)));
        };
    }

    // { ok, error, consents: [{ kind, question }], changes, also, question, unchanged, kept }
    static val Plan(const FileCheck& c) {
        val o = val::object();
        o.set("ok", c.ok);
        o.set("error", c.error);
        val consents = val::array();
        for (const cfgfile::Consent& consent : c.consents) {
            val entry = val::object();
            entry.set("kind", std::string(ConsentName(consent.kind)));
            entry.set("question", consent.question);
            consents.call<void>("push", entry);
        }
        o.set("consents", consents);
        val changes = val::array();
        for (const cfgfile::PairChange& ch : c.changes) {
            const std::vector<std::string> shown = cfgfile::ChangeRow(ch);
            val row = val::object();
            row.set("button", shown[0]);
            row.set("press", shown[1]);
            row.set("from", shown[2]);
            row.set("to", shown[3]);
            row.set("cannotTake", ch.cannotTake);
            changes.call<void>("push", row);
        }
        o.set("changes", changes);
        o.set("also", Strings(c.also));
        o.set("question", c.question);
        o.set("unchanged", c.unchanged);
        o.set("kept", c.kept);
        return o;
    }

    static val Headunit(const THeadunit* h, bool features) {
        if (h == nullptr) return val::null();
        val o = val::object();
        o.set("id", h->Id);
        o.set("name", h->Name);
        // Ids repeat in the database; the list position does not.
        const auto& all = GetConfig().Headunits;
        o.set("index",
              h >= all.data() && h < all.data() + all.size() ? static_cast<int>(h - all.data()) : -1);
        if (features) {
            val list = val::array();
            for (const TFeature& f : h->Features) {
                val fo = val::object();
                fo.set("id", f.Id);
                fo.set("text", f.Text);
                list.call<void>("push", fo);
            }
            o.set("features", list);
        }
        return o;
    }

    static val NotOfferedValue(const NotOffered& n) {
        val o = val::object();
        o.set("id", n.id);
        o.set("name", n.name);
        o.set("entry", n.entry);
        o.set("selected", n.selected);
        return o;
    }

    static std::string Css(const Rgb& c) { return Format("rgb(%d,%d,%d)", c.r, c.g, c.b); }

    static std::int64_t Ms(double ms) { return static_cast<std::int64_t>(std::llround(ms)); }

    static val Readings(const DiagReadings& d) {
        val o = val::object();
        o.set("vehicle", d.vehicle);
        o.set("radioType", d.radioType);
        o.set("temp", d.temp);
        o.set("canMsgsSec", d.canMsgsSec);
        o.set("stalkBtn", d.stalkBtn);
        o.set("stalkReleaseDelay", d.stalkReleaseDelay);
        o.set("speed", d.speed);
        o.set("vref", d.vref);
        o.set("pullupVoltage", d.pullupVoltage);
        o.set("ignSense", d.ignSense);
        o.set("an", Strings({d.an.begin(), d.an.end()}));
        o.set("an5", d.an5);
        o.set("s14", d.s14);
        o.set("s48", d.s48);
        o.set("anPuLabel", Strings({d.anPuLabel.begin(), d.anPuLabel.end()}));
        val pu = val::array();
        for (int v : d.anPullUp) pu.call<void>("push", v);
        o.set("anPullUp", pu);
        o.set("accessory", d.accessory);
        o.set("illumination", d.illumination);
        o.set("parkbrake", d.parkbrake);
        o.set("reverseGear", d.reverseGear);
        val ups = val::array();
        for (bool b : d.pullUps) ups.call<void>("push", b);
        o.set("pullUps", ups);
        val j = val::array();
        for (bool b : d.j) j.call<void>("push", b);
        o.set("j", j);
        return o;
    }

    val host_;
    WebRuntime runtime_;
    WebHidBackend* backend_ = nullptr;
#if SWC_WEB_BOX_MODEL
    std::shared_ptr<SimDevice> simDevice_;
#endif
    // Before ops_, which holds on to it until destroyed.
    JsJ1850View j1850View_;
    std::unique_ptr<BoxOps> ops_;
};

#if SWC_WEB_BOX_MODEL
// The box model on its own, as a device for tests, benchmarks, the page's browser tests and
// the virtual interface of a core built without it: reports in, the replies due by then
// out, without a link of its own.
class SimBox {
public:
    SimBox() { device_->HostOpen(); }
    // options: swc-emulator's options as its words, applied before the box is in use; when
    // one is refused the box stays closed and optionError() says why.
    explicit SimBox(val options) {
        optionError_ = ApplySimOptions(*device_, emscripten::vecFromJSArray<std::string>(options));
        if (optionError_.empty()) device_->HostOpen();
    }
    ~SimBox() { device_->HostClose(); }
    std::string optionError() const { return optionError_; }

    // Reports pass through one buffer in the module's memory, so moving one costs a call
    // and a copy, not a call per byte. The view goes stale when the memory grows.
    val buffer() { return val(emscripten::typed_memory_view(buffer_.size(), buffer_.data())); }
    // The buffer as one output report; false when the box is unplugged.
    bool send() {
        std::array<std::uint8_t, kSimReportSize> report{};
        std::copy(buffer_.begin(), buffer_.end(), report.begin() + 1);
        return device_->HostWrite(report) == SimIo::Ok;
    }
    // The next input report due into the buffer; false when none is.
    bool receive() {
        std::array<std::uint8_t, kSimReportSize> report{};
        if (device_->HostRead(report, std::chrono::milliseconds(0)) != SimIo::Ok) return false;
        std::copy_n(report.begin() + 1, buffer_.size(), buffer_.begin());
        return true;
    }
    void dropNextReply() {
        device_->Locked([](SimDevice& d) { d.FaultNextReply(SimFault::Drop); });
    }
    void unplug() { device_->Unplug(); }
    void replug() {
        device_->Replug();
        device_->HostOpen();
    }
    val dataFlash() {
        val out = val::array();
        device_->Locked([&](SimDevice& d) {
            for (std::uint8_t b : d.core.dataFlash) out.call<void>("push", b);
        });
        return out;
    }
    // The box model replaced by the box a report was saved from, answering as it did; saves
    // change only the copy here. { error } when the text is no report we can use (the box
    // stays as it was), else what the page says of it: { error: '', box, savedUtc, system }.
    val openReport(const std::string& text) {
        report::ReportRead read = report::ReadReport(text);
        val o = val::object();
        o.set("error", read.error);
        if (!read.report) return o;
        const report::ServiceReport& r = *read.report;
        device_->HostClose();
        device_ = report::ReportDevice(r);
        device_->HostOpen();
        o.set("box", r.product.value_or(r.commName));
        o.set("savedUtc", r.savedUtc);
        o.set("system", r.system);
        o.set("toolVersion", r.toolVersion);
        return o;
    }
    // The version of the application the box runs ("V2.0"), empty when none is valid.
    std::string appVersion() {
        return device_->Locked([](SimDevice& d) -> std::string {
            const auto app = SimCheckApplication(d.core.appImage);
            return app ? Format("V%d.%d", app->versionMajor, app->versionMinor) : std::string();
        });
    }

    // An update file for the box model: `size` bytes of code, version major.minor, its
    // application information `info` (software of another product names another code).
    static val updateFile(int size, int major, int minor, std::string info) {
        std::vector<std::uint8_t> code(static_cast<std::size_t>(std::max(size, 1)));
        for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7);
        const auto app =
            SimBuildApplication({static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor),
                                 SimAppInfoBlock(info, "Jan0226")},
                                code);
        const FlashFileFrame frame{.bytes = app};
        const auto bytes = BuildFlashFile("update", {&frame, 1});
        return val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<val>("slice");
    }

private:
    std::shared_ptr<SimDevice> device_ = std::make_shared<SimDevice>();
    std::array<std::uint8_t, 64> buffer_{};
    std::string optionError_;
};
#endif

}  // namespace swc

EMSCRIPTEN_BINDINGS(swc_web) {
#if SWC_WEB_BOX_MODEL
    emscripten::class_<swc::SimBox>("SimBox")
        .constructor<>()
        .constructor<val>()
        .function("optionError", &swc::SimBox::optionError)
        .function("buffer", &swc::SimBox::buffer)
        .function("send", &swc::SimBox::send)
        .function("receive", &swc::SimBox::receive)
        .function("dropNextReply", &swc::SimBox::dropNextReply)
        .function("unplug", &swc::SimBox::unplug)
        .function("replug", &swc::SimBox::replug)
        .function("dataFlash", &swc::SimBox::dataFlash)
        .function("appVersion", &swc::SimBox::appVersion)
        .function("openReport", &swc::SimBox::openReport)
        .class_function("updateFile", &swc::SimBox::updateFile);
#endif

    using swc::WebCore;
    emscripten::class_<WebCore>("WebCore")
        .constructor<val, std::string, std::string>()
        .function("plugDevice", &WebCore::plugDevice)
#if SWC_WEB_BOX_MODEL
        .function("plugSimulated", &WebCore::plugSimulated)
        .function("replugSimulated", &WebCore::replugSimulated)
#endif
        .function("unplug", &WebCore::unplug)
        .function("simulated", &WebCore::simulated)
        .function("reportIn", &WebCore::reportIn)
        .function("connect", &WebCore::connect)
        .function("close", &WebCore::close)
        .function("end", &WebCore::end)
        .function("expectUnplug", &WebCore::expectUnplug)
        .function("connected", &WebCore::connected)
        .function("busy", &WebCore::busy)
        .function("info", &WebCore::info)
        .function("read", &WebCore::read)
        .function("rows", &WebCore::rows)
        .function("headunit", &WebCore::headunit)
        .function("saveBlocked", &WebCore::saveBlocked)
        .function("unsaved", &WebCore::unsaved)
        .function("headunits", &WebCore::headunits)
        .function("selectHeadunit", &WebCore::selectHeadunit)
        .class_function("countText", &WebCore::countText)
        .class_function("dipPicture", &WebCore::dipPicture)
        .function("setRow", &WebCore::setRow)
        .function("resetRows", &WebCore::resetRows)
        .function("save", &WebCore::save)
        .class_function("limits", &WebCore::limits)
        .function("fileOfBox", &WebCore::fileOfBox)
        .function("checkFile", &WebCore::checkFile)
        .function("applyFile", &WebCore::applyFile)
        .function("restoreKept", &WebCore::restoreKept)
        .function("declineKept", &WebCore::declineKept)
        .function("checkUpdate", &WebCore::checkUpdate)
        .function("update", &WebCore::update)
        .function("startDiagnostics", &WebCore::startDiagnostics)
        .function("stopDiagnostics", &WebCore::stopDiagnostics)
        .function("startJ1850", &WebCore::startJ1850)
        .function("stopJ1850", &WebCore::stopJ1850)
        .function("recordingCsv", &WebCore::recordingCsv)
        .function("recordingFileName", &WebCore::recordingFileName)
        .function("recordingSize", &WebCore::recordingSize)
        .function("clearRecording", &WebCore::clearRecording)
        .class_function("recordingColumns", &WebCore::recordingColumns)
        .function("recordingPoints", &WebCore::recordingPoints)
        .function("recordingNearest", &WebCore::recordingNearest)
        .function("recordingMarkers", &WebCore::recordingMarkers)
        .class_function("plotLayout", &WebCore::plotLayout)
        .class_function("csvOfReadings", &WebCore::csvOfReadings)
        .class_function("j1850Columns", &WebCore::j1850Columns)
        .function("j1850State", &WebCore::j1850State)
        .function("j1850Rows", &WebCore::j1850Rows)
        .function("j1850Static", &WebCore::j1850Static)
        .function("j1850Text", &WebCore::j1850Text)
        .function("j1850Filter", &WebCore::j1850Filter)
        .function("j1850ClearList", &WebCore::j1850ClearList)
        .function("j1850ClearStatic", &WebCore::j1850ClearStatic)
        .function("serviceButtons", &WebCore::serviceButtons)
        .function("service", &WebCore::service)
        .function("debugMode", &WebCore::debugMode)
        .function("unlock", &WebCore::unlock)
        .function("applyDebugOptions", &WebCore::applyDebugOptions)
        .class_function("parseNumber", &WebCore::parseNumber)
        .class_function("versionCodeOptions", &WebCore::versionCodeOptions)
        .function("sheets", &WebCore::sheets)
        .function("countStoredData", &WebCore::countStoredData)
        .function("serviceReport", &WebCore::serviceReport)
        .class_function("reportContents", &WebCore::reportContents)
        .class_function("reportLimit", &WebCore::reportLimit)
#if SWC_WEB_BOX_MODEL
        .function("simUnplug", &WebCore::simUnplug)
        .function("simDataFlash", &WebCore::simDataFlash)
        .function("simDropNextReply", &WebCore::simDropNextReply)
#endif
        ;
}
