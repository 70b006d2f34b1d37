// The service page: the readings of the diagnostics, the service commands, the pages shown.
#include "flash/ServiceCommands.h"
#include "web/WebCore.h"
#include "web/WebValues.h"

using emscripten::val;

namespace swc {

bool WebCore::startDiagnostics(val onReadings) {
    // The lambda holds its own copy of the JavaScript function, which keeps it alive after this
    // call returns. Each reading reaches the page as a newly built object.
    return ops_->StartDiag([onReadings](const DiagReadings& d) { onReadings(ReadingsValue(d)); });
}

void WebCore::stopDiagnostics() { ops_->StopDiag(); }

val WebCore::serviceButtons() {
    val out = val::array();
    for (const ServiceButton& b : kServiceButtons) {
        val o = val::object();
        o.set("tag", b.tag);
        // The tag comes from the fixed table, but the caption is asked of ops_ on each call.
        o.set("caption", ops_->ServiceCaption(b.tag));
        out.call<void>("push", o);
    }
    return out;
}

void WebCore::service(int tag, val done) {
    // Capturing done by value keeps the function usable however late the outcome arrives. The
    // page's ok is derived from the same result whose name it gets.
    ops_->Service(tag, [done](const ServiceOutcome& outcome) {
        val o = val::object();
        o.set("ok", Sent(outcome.result));
        o.set("result", std::string(ResultName(outcome.result)));
        o.set("text", outcome.text);
        done(o);
    });
}

val WebCore::sheets() const {
    val o = val::object();
    o.set("swc", ops_->SheetVisible(Sheet::Swc));
    o.set("diags", ops_->SheetVisible(Sheet::Diags));
    o.set("j1850", ops_->SheetVisible(Sheet::J1850));
    o.set("miscDiags", ops_->SheetVisible(Sheet::MiscDiags));
    o.set("storedData", ops_->SheetVisible(Sheet::StoredData));
    return o;
}

void WebCore::countStoredData() { ops_->CountStoredData(); }

}  // namespace swc
