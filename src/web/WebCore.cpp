/*
 * Turns calls from JavaScript into calls on BoxOps and its results back into JavaScript values.
 * The constructor wires both directions: the backend carries reports to and from the device, and
 * the callbacks given to ops_ report messages, log lines and lost connections to host_. A device
 * has to be plugged in before connect can find one. Longer operations take a callback that gets a
 * result word or a flag. Update files are stored under one fixed path in the in-memory file
 * system, which BoxOps then reads by name.
 */
#include "web/WebCore.h"

#include <emscripten/bind.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "cfgfile/ConfigFile.h"
#include "cfgfile/UpdateConfigKeeper.h"
#include "config/Config.h"
#include "core/Count.h"
#include "core/FileBytes.h"
#include "session/UnsavedQuestions.h"
#include "swc/DipPicture.h"
#include "web/WebValues.h"

using emscripten::val;

namespace swc {

namespace {

// Update files go through the in-memory file system, as the desktop's go through disk.
constexpr const char* kUpdatePath = "/update.flsh";

// Sends output reports to the host's send function. It keeps its own handle on the host, so the
// backend can share it without referring back to the WebCore.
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

}  // namespace

WebCore::WebCore(val host, std::string args, std::string unlockCode) : host_(std::move(host)) {
    auto backend = std::make_unique<WebHidBackend>(runtime_);
    // Ownership of the backend moves into ops_ below, so the plain pointer is taken first. It is
    // valid as long as ops_ is, and plugging and incoming reports go through it.
    backend_ = backend.get();
    std::vector<std::string> positional;
    for (std::size_t at = 0; at < args.size();) {
        // find gives npos for the last word, which min turns into the end of the text. For "a  b"
        // the ends are 1, 2 and 4: the second equals its start, so the double space adds no empty
        // word.
        const std::size_t end = std::min(args.find(' ', at), args.size());
        if (end > at) positional.push_back(args.substr(at, end - at));
        at = end + 1;
    }
    // Backups before each write stay in the page's memory; the page offers files itself.
    ops_ = std::make_unique<BoxOps>(
        runtime_, std::move(backend), "/backups",
        [this](const std::string& text, MsgKind kind) { host_.call<void>("message", text, KindName(kind)); },
        [this](const std::string& line) { host_.call<void>("log", line); }, positional, unlockCode);
    // The page's timers run on the event loop's clock (Date), which tests move on
    // virtually; the recording follows it, kept from going back when the clock is set.
    ops_->SetRecordingClock([last = std::int64_t{0}]() mutable {
        const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        // last lives inside the lambda and only grows. After readings of 1000 and then 900 the
        // stamp is {1000, 900}: the time line stands still while the wall time shows the clock as
        // set.
        last = std::max(last, now);
        return DiagStamp{last, now};
    });
    // These callbacks capture this, which holds because ops_ is a member and goes with the object;
    // a WebCore must therefore stay at one address.
    ops_->OnLost = [this](bool timeout) { host_.call<void>("lost", timeout); };
    ops_->OnRowsChanged = [this] { host_.call<void>("rowsChanged"); };
    ops_->OnRestoreOffer = [this] {
        host_.call<void>("restoreOffer", std::string(cfgfile::kRestoreQuestion),
                         PlanValue(ops_->RestoreCheck()));
    };
}

// Each plug makes a new port onto the same host, and the backend drops whichever device it had.
void WebCore::plugDevice(bool simulated) { backend_->Plug(std::make_shared<JsPort>(host_), simulated); }

void WebCore::unplug() { backend_->Unplug(); }

bool WebCore::simulated() const { return backend_->Simulated(); }

void WebCore::reportIn(std::uintptr_t address, int length) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);
    // Clamped before the cast, since a negative length would become a huge size: -1 gives 0 and 70
    // gives 64. The backend fills shorter reports with zeros.
    backend_->ReportIn({bytes, static_cast<std::size_t>(std::clamp(length, 0, 64))});
}

void WebCore::connect(val done) {
    // done is captured by value because the answer can come after this call has returned. Results
    // other than Ready and NoInterface reach the page as "failed".
    ops_->Connect([done](ConnectResult r) {
        done(std::string(r == ConnectResult::Ready         ? "ready"
                         : r == ConnectResult::NoInterface ? "none"
                                                           : "failed"));
    });
}

void WebCore::close() { ops_->Close(); }

void WebCore::end() { ops_->Abandon(); }

void WebCore::expectUnplug() { ops_->ExpectUnplug(); }

bool WebCore::connected() const { return ops_->Connected(); }

bool WebCore::busy() const { return ops_->Busy(); }

val WebCore::info() const { return InfoValue(*ops_, backend_->Simulated()); }

void WebCore::read(val done) {
    ops_->ReadSwc([done](bool ok) { done(ok); });
}

val WebCore::rows() const { return RowsValue(ops_->Rows()); }

val WebCore::headunit() const { return HeadunitValue(ops_->Headunit(), true); }

std::string WebCore::saveBlocked() const { return SaveBlockName(ops_->SaveBlocked()); }

bool WebCore::unsaved() const { return ops_->Unsaved(); }

val WebCore::headunits() const {
    val out = val::array();
    for (const THeadunit& h : GetConfig().Headunits) out.call<void>("push", HeadunitValue(&h, false));
    return out;
}

std::string WebCore::selectHeadunit(int index) { return ops_->SelectHeadunit(index); }

std::string WebCore::countText(double count, std::string one, std::string many) {
    // Whole counts only; whatever else JavaScript passes is not cast past long long's range.
    const double whole = std::isfinite(count) ? std::clamp(std::trunc(count), -1e15, 1e15) : 0.0;
    return CountText(static_cast<long long>(whole), one, many);
}

val WebCore::dipPicture(int vehicleId) {
    return DipPictureValue(DipPicture(vehicleId, kDipWidth, kDipHeight));
}

std::string WebCore::setRow(int index, std::string press, int position) {
    // Checked here because the comparison below would take any other word for a short press. The
    // returned text is the reason for a refusal.
    if (press != "short" && press != "long") return "press must be 'short' or 'long'";
    return ops_->SetRow(index, press == "long", position);
}

void WebCore::resetRows() { ops_->ResetRows(); }

void WebCore::save(val done) { ops_->Save(Written(done)); }

val WebCore::limits() {
    val o = val::object();
    o.set("configFileBytes", static_cast<double>(cfgfile::kMaxFileSize));
    return o;
}

val WebCore::unsavedQuestions() {
    val o = val::object();
    o.set("reload", std::string(unsaved::kReload));
    o.set("headunit", std::string(unsaved::kHeadunit));
    o.set("load", std::string(unsaved::kLoad));
    o.set("update", std::string(unsaved::kUpdate));
    o.set("disconnect", std::string(unsaved::kDisconnect));
    return o;
}

val WebCore::fileOfBox() const { return FileValue(ops_->FileOfBox()); }

val WebCore::checkFile(std::string text) { return PlanValue(ops_->CheckFile(text)); }

void WebCore::applyFile(std::string text, val consents, val done) {
    // The names the page passes are turned into consent kinds, with only the two kinds a file can
    // ask about on offer.
    const auto given =
        KindsNamed(consents, {cfgfile::ConsentKind::OtherBox, cfgfile::ConsentKind::CannotShow}, ConsentName);
    ops_->ApplyFile(text, given, Written(done));
}

void WebCore::restoreKept(val done) { ops_->RestoreKept(Written(done)); }

void WebCore::declineKept() { ops_->DeclineKept(); }

val WebCore::checkUpdate(val bytes) {
    BoxOps::UpdateCheck check;
    // When storing fails, CheckUpdate is not run, as it would read whatever an earlier call left
    // at that path; the error goes back in the same shape as a normal check.
    if (!WriteFileBytes(kUpdatePath, emscripten::convertJSArrayToNumberVector<std::uint8_t>(bytes)))
        check.error = "The update file could not be stored in the page's memory.";
    else
        check = ops_->CheckUpdate(kUpdatePath);
    return UpdateCheckValue(check);
}

void WebCore::update(val bytes, val consents, val progress, val done) {
    // The bytes are written again rather than taken from checkUpdate, so the update uses exactly
    // what this call was given. A failed write calls done before update returns, and nothing has
    // been sent to the box.
    if (!WriteFileBytes(kUpdatePath, emscripten::convertJSArrayToNumberVector<std::uint8_t>(bytes))) {
        done(std::string("refused"));
        return;
    }
    const auto given = KindsNamed(consents, {UpdateConsent::OtherProductFile, UpdateConsent::OtherProductBox},
                                  UpdateConsentName);
    ops_->Update(
        kUpdatePath, true,
        [progress](std::uint32_t total, std::uint32_t position) { progress(total, position); },
        [this, done](BoxUpdateResult r) {
            // The reason is sent before done, so the page already has the message when its
            // operation ends.
            if (r == BoxUpdateResult::NotKept) TellBackupError();
            done(std::string(ResultName(r)));
        },
        given);
}

void WebCore::TellBackupError() { host_.call<void>("message", ops_->BackupError(), std::string("error")); }

// Makes the completion shared by save, applyFile and restoreKept, so that a missing backup is
// explained the same way for each. It captures this to reach host_ and ops_, so it must not run
// after the WebCore is gone.
std::function<void(BoxSaveResult)> WebCore::Written(val done) {
    return [this, done](BoxSaveResult r) {
        if (r == BoxSaveResult::NoBackup) TellBackupError();
        done(std::string(ResultName(r)));
    };
}

}  // namespace swc
