#pragma once
// The core's face to JavaScript (embind): BoxOps over the WebHID glue or the virtual
// interface, on the page's event loop. src/web/swc-core.js wraps it as the documented API.
// Its members are defined by job: WebCore.cpp (the device, connection, rows, files,
// update), WebService.cpp, WebRecording.cpp, WebJ1850View.cpp, WebUnlock.cpp, WebReport.cpp
// and, in the core with the box model, WebBoxModel.cpp.
#include <emscripten/val.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "session/BoxOps.h"
#include "web/WebHid.h"
#include "web/WebJ1850View.h"
#include "web/WebRuntime.h"

namespace swc {

class WebCore {
public:
    using val = emscripten::val;

    // host: { send(Uint8Array), message(text), log(line), lost(timeout), rowsChanged() }
    WebCore(val host, std::string args, std::string unlockCode);

    // ---- the device ----
    // simulated: the glue's device is a box model of its own (see SWC_WEB_BOX_MODEL).
    void plugDevice(bool simulated);
#if SWC_WEB_BOX_MODEL
    // options: swc-emulator's options as its words, for the box model before it is plugged
    // in; why one was refused, empty when the box is plugged in.
    std::string plugSimulated(val options);
    // The box model plugged in last, plugged in again as it is now (after an update it
    // restarts with what it was given); false when there is none.
    bool replugSimulated();
#endif
    void unplug();
    bool simulated() const;
    // One input report's data, already in the wasm memory at `address`.
    void reportIn(std::uintptr_t address, int length);

    // ---- connection ----
    void connect(val done);
    void close();
    // The end of this core, before the page deletes it: what is under way is dropped (the
    // page ends its promises as closed), and every timer, the link and the device stop.
    void end();
    void expectUnplug();
    bool connected() const;
    bool busy() const;
    val info() const;

    // ---- rows ----
    void read(val done);
    val rows() const;
    val headunit() const;
    std::string saveBlocked() const;
    // Rows or a head unit chosen and not saved: the page asks before what would drop them.
    bool unsaved() const;
    val headunits() const;
    std::string selectHeadunit(int index);
    // A count with its noun in the right number, worded as every front end words it.
    static std::string countText(double count, std::string one, std::string many);
    // The window's DIP switch picture as drawing steps, for a vehicle id.
    static val dipPicture(int vehicleId);
    std::string setRow(int index, std::string press, int position);
    void resetRows();
    void save(val done);

    // ---- files ----
    // What the core takes, so a page refuses more before reading it.
    static val limits();
    // The questions before rows not saved are dropped, as the window asks them.
    static val unsavedQuestions();
    val fileOfBox() const;
    val checkFile(std::string text);
    // consents: the kinds the user said Yes to ('otherbox', 'cannotshow').
    void applyFile(std::string text, val consents, val done);
    void restoreKept(val done);
    void declineKept();

    // ---- update ----
    // { error, consents: [{ kind, question }] }: what the update needs a Yes for, in the
    // order the questions are asked.
    val checkUpdate(val bytes);
    // consents: the kinds the user said Yes to ('otherproductfile', 'otherproductbox').
    void update(val bytes, val consents, val progress, val done);

    // ---- service ----
    bool startDiagnostics(val onReadings);
    void stopDiagnostics();
    val serviceButtons();
    // done({ ok, text }) once the box has answered (or gone): text is the reply the window
    // shows in a message box, empty when it shows none; ok is false when nothing was sent.
    void service(int tag, val done);
    // The window's pages as the session shows them.
    val sheets() const;
    // The stored data counted afresh; the counts are info()'s afterwards.
    void countStoredData();

    // ---- the J1850 monitor ----
    // view: { changed(what, value) }, told what the monitor would have its page redraw;
    // onFrame gets every frame that comes.
    bool startJ1850(val view, val onFrame);
    void stopJ1850();
    // The monitor's lists: the shown log (filtered while the filter is on) and the static table.
    val j1850State();
    val j1850Rows(int first, int count);
    val j1850Static(int first, int count);
    std::string j1850Text(int first, int count);
    // A double click on static row `row` (-1: none selected).
    void j1850Filter(int row);
    void j1850ClearList();
    void j1850ClearStatic();
    // The titles of the window's J1850 list.
    static val j1850Columns();

    // ---- the recording of the readings (kept while diagnostics run) ----
    std::string recordingCsv() const;
    std::string recordingFileName() const;
    int recordingSize() const;
    void clearRecording();
    static val recordingColumns();
    // { ms: [...], values: [...] } of one column from fromMs to toMs; null for no such column.
    val recordingPoints(const std::string& column, double fromMs, double toMs) const;
    // The reading nearest to ms: { ms, wallMs, values: { column: value }, changes }; null when none.
    val recordingNearest(double ms) const;
    // [{ ms, text, changed: [names], on: [names] }] from fromMs to toMs.
    val recordingMarkers(double fromMs, double toMs) const;
    // The plots every front end draws: [{ title, leftUnit, rightUnit, series: [{ column,
    // label, colour, axis }] }], axis 0 the left one, 1 the right one.
    static val plotLayout();
    // The CSV of readings given as [{ payload: Uint8Array(34), ms, wallMs }]: the same
    // writer as the recording's, for readings recorded elsewhere.
    static std::string csvOfReadings(val readings);

    // ---- unlocking ----
    bool debugMode();
    // The command line's debug arguments, given to the running core; bit 3 (a new read of
    // the buttons) is the caller's, as a read of its own. Whether debug mode is on.
    bool unlock(std::string code, int mask, int options, std::string expected);
    // A number as the command line writes it (decimal, 0x.., $..); null for anything else.
    static val parseNumber(std::string text);
    // The option bits the version field's code turns on; -1 when it is not a code.
    static int versionCodeOptions(std::string typed, int k1, int k2, int k3);
    // The version field's code: the option bits but bit 3, as unlock takes them.
    void applyDebugOptions(int options);
    // The option bits by name: { diagsSheet, j1850, debugMode, newSwc, miscDiags, storedData }.
    static val debugOptions();

    // ---- the service report ----
    // { name, text }: the box as read and what this page gathered, asking the box for
    // nothing. system: the browser and its platform; log: the lines shown, oldest first.
    val serviceReport(std::string system, val log, double nowMs) const;
    static std::string reportContents();
    static double reportLimit();

#if SWC_WEB_BOX_MODEL
    // ---- the virtual interface, for tests and demonstrations ----
    void simUnplug();
    val simDataFlash();
    void simDropNextReply();
#endif

private:
#if SWC_WEB_BOX_MODEL
    SimDevice* sim() { return simDevice_.get(); }
#endif

    // Why nothing was sent goes to the page as a message, as swcctl prints it.
    void TellBackupError();
    std::function<void(BoxSaveResult)> Written(val done);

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

}  // namespace swc
