#pragma once
// The box model on its own, as a device for tests, benchmarks, the page's browser tests and
// the virtual interface of a core built without it: reports in, the replies due by then
// out, without a link of its own. Only in the core built with the box model.
#include <emscripten/val.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "sim/SimDevice.h"

namespace swc {

class SimBox {
public:
    using val = emscripten::val;

    SimBox();
    // options: swc-emulator's options as its words, applied before the box is in use; when
    // one is refused the box stays closed and optionError() says why.
    explicit SimBox(val options);
    ~SimBox();
    std::string optionError() const;

    // Reports pass through one buffer in the module's memory, so moving one costs a call
    // and a copy, not a call per byte. The view goes stale when the memory grows.
    val buffer();
    // The buffer as one output report; false when the box is unplugged.
    bool send();
    // The next input report due into the buffer; false when none is.
    bool receive();
    void dropNextReply();
    void unplug();
    void replug();
    val dataFlash();
    // The box model replaced by the box a report was saved from, answering as it did; saves
    // change only the copy here. { error } when the text is no report we can use (the box
    // stays as it was), else what the page says of it: { error: '', box, savedUtc, system }.
    val openReport(const std::string& text);
    // The version of the application the box runs ("V2.0"), empty when none is valid.
    std::string appVersion();

    // An update file for the box model: `size` bytes of code, version major.minor, its
    // application information `info` (software of another product names another code).
    static val updateFile(int size, int major, int minor, std::string info);

private:
    std::shared_ptr<SimDevice> device_ = std::make_shared<SimDevice>();
    std::array<std::uint8_t, 64> buffer_{};
    std::string optionError_;
};

}  // namespace swc
