// The box model inside the core: SimBox, and the virtual interface plugged into a WebCore.
#include "web/WebBoxModel.h"

#include <emscripten/bind.h>

#include <algorithm>
#include <chrono>

#include "core/AppLog.h"
#include "flash/FlashFile.h"
#include "report/Report.h"
#include "report/ReportBox.h"
#include "sim/SimFlash.h"
#include "sim/SimOption.h"
#include "web/WebCore.h"

using emscripten::val;

namespace swc {

// Runs a simulated box in two ways: on its own as SimBox, which moves reports through a buffer
// shared with JavaScript, and as the device plugged into a WebCore, which reaches it through its
// backend. Both hold the SimDevice by shared pointer and go through Locked to read its data flash
// or set a fault. SimBox opens the host side itself, whereas WebCore leaves that to the link.
SimBox::SimBox() { device_->HostOpen(); }

SimBox::SimBox(val options) {
    // The options are applied while the device is still closed, so a refused word never leaves a
    // half-configured box open.
    optionError_ = ApplySimOptions(*device_, emscripten::vecFromJSArray<std::string>(options));
    if (optionError_.empty()) device_->HostOpen();
}

SimBox::~SimBox() { device_->HostClose(); }

std::string SimBox::optionError() const { return optionError_; }

val SimBox::buffer() { return val(emscripten::typed_memory_view(buffer_.size(), buffer_.data())); }

bool SimBox::send() {
    std::array<std::uint8_t, kSimReportSize> report{};
    // Byte 0 stays zero as the report id, and the 64 buffer bytes follow from index 1; receive
    // skips the same byte on the way back.
    std::copy(buffer_.begin(), buffer_.end(), report.begin() + 1);
    return device_->HostWrite(report) == SimIo::Ok;
}

bool SimBox::receive() {
    std::array<std::uint8_t, kSimReportSize> report{};
    // A wait of 0 ms only polls, so the page's thread is not held up; on false the buffer keeps
    // its earlier contents.
    if (device_->HostRead(report, std::chrono::milliseconds(0)) != SimIo::Ok) return false;
    std::copy_n(report.begin() + 1, buffer_.size(), buffer_.begin());
    return true;
}

void SimBox::dropNextReply() {
    device_->Locked([](SimDevice& d) { d.FaultNextReply(SimFault::Drop); });
}

void SimBox::unplug() { device_->Unplug(); }

void SimBox::replug() {
    device_->Replug();
    // Unplugging ends the host's connection as well, so the box is opened again here before send
    // and receive are used.
    device_->HostOpen();
}

val SimBox::dataFlash() {
    val out = val::array();
    device_->Locked([&](SimDevice& d) {
        for (std::uint8_t b : d.core.dataFlash) out.call<void>("push", b);
    });
    return out;
}

val SimBox::openReport(const std::string& text) {
    report::ReportRead read = report::ReadReport(text);
    val o = val::object();
    o.set("error", read.error);
    if (!read.report) return o;
    const report::ServiceReport& r = *read.report;
    // The old device is let go only once the report has been read, so unusable text returns above
    // with the current box untouched.
    device_->HostClose();
    device_ = report::ReportDevice(r);
    device_->HostOpen();
    o.set("box", r.product.value_or(r.commName));
    o.set("savedUtc", r.savedUtc);
    o.set("system", r.system);
    o.set("toolVersion", r.toolVersion);
    return o;
}

std::string SimBox::appVersion() {
    return device_->Locked([](SimDevice& d) -> std::string {
        const auto app = SimCheckApplication(d.core.appImage);
        return app ? Format("V%d.%d", app->versionMajor, app->versionMinor) : std::string();
    });
}

val SimBox::updateFile(int size, int major, int minor, std::string info) {
    std::vector<std::uint8_t> code(static_cast<std::size_t>(std::max(size, 1)));
    // A repeating pattern stands in for real code, cut to a byte: i = 36 gives 252, i = 37 gives
    // 259 and so 3. A size below 1 still yields one byte.
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7);
    const auto app = SimBuildApplication({static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor),
                                          SimAppInfoBlock(info, "Jan0226")},
                                         code);
    const FlashFileFrame frame{.bytes = app};
    const auto bytes = BuildFlashFile("update", {&frame, 1});
    // The view points into a local vector that is freed on return, so slice makes a copy that
    // JavaScript owns.
    return val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<val>("slice");
}

std::string WebCore::plugSimulated(val options) {
    auto device = std::make_shared<SimDevice>();
    // The new device is set up in a local first; when an option is refused, the box plugged in
    // before stays as it is.
    if (std::string error = ApplySimOptions(*device, emscripten::vecFromJSArray<std::string>(options));
        !error.empty())
        return error;
    simDevice_ = std::move(device);
    backend_->PlugSimulated(simDevice_);
    return {};
}

bool WebCore::replugSimulated() {
    if (!simDevice_) return false;
    backend_->PlugSimulated(simDevice_);  // unplugs what was plugged in: this box too
    // This has to come after PlugSimulated, whose unplugging would otherwise undo it.
    simDevice_->Replug();
    return true;
}

void WebCore::simUnplug() {
    if (sim()) sim()->Unplug();
}

val WebCore::simDataFlash() {
    val out = val::array();
    if (auto* d = sim())
        d->Locked([&](SimDevice& s) {
            for (std::uint8_t b : s.core.dataFlash) out.call<void>("push", b);
        });
    return out;
}

void WebCore::simDropNextReply() {
    if (auto* d = sim()) d->Locked([](SimDevice& s) { s.FaultNextReply(SimFault::Drop); });
}

}  // namespace swc
