#pragma once
// What the fuzz targets share: ports that stay quiet, and a reader that takes a script
// from the front of an input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/AppLog.h"
#include "core/DebugLog.h"
#include "core/Dialogs.h"

namespace swc::fuzz {

// Answers every box with its first button and every chooser with Cancel.
class QuietDialogs : public Dialogs {
public:
    MsgResult ShowMessage(const std::string&, MsgKind, MsgButtons buttons) override {
        ++shown;
        return buttons == MsgButtons::AbortRetry ? MsgResult::Abort : MsgResult::Ok;
    }
    std::optional<std::string> OpenFile(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> SaveFile(const std::string&, const std::string&) override { return {}; }
    int shown = 0;
};

// Every debug category on (unless switched off to save time), so the log lines are
// formatted and their arguments read, but nothing is kept.
class QuietLog : public AppLog {
public:
    void AppendLog(const std::string& line) override { bytes += line.size(); }
    bool DebugEnabled(std::int32_t) const override { return on; }
    bool on = true;
    std::size_t bytes = 0;
};

// The link's developer log formats its lines too, into a sink that drops them, or
// prints them when SWC_FUZZ_TRACE is set (to follow one input).
inline void DropDebugLog() {
    if (std::getenv("SWC_FUZZ_TRACE"))
        SetDebugLogSink(
            [](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); });
    else
        SetDebugLogSink([](std::string_view) {});
}

// Reads an input from the front; once it runs out every read gives zeros, so any input
// is a whole script.
class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
        // Once, with the first input: every target reads its input through a Script.
        [[maybe_unused]] static const bool logDropped = (DropDebugLog(), true);
    }

    bool Done() const { return pos_ >= size_; }
    std::size_t Left() const { return Done() ? 0 : size_ - pos_; }

    std::uint8_t Byte() { return Done() ? 0 : data_[pos_++]; }
    std::uint16_t Word() {  // big-endian
        const std::uint16_t hi = Byte();
        return static_cast<std::uint16_t>(hi << 8 | Byte());
    }
    // Exactly n bytes (zeros past the end), in a buffer of their own, so a callee that
    // reads past what it was given trips the address sanitizer.
    std::vector<std::uint8_t> Bytes(std::size_t n) {
        std::vector<std::uint8_t> out(n, 0);
        for (std::size_t i = 0; i < n && !Done(); ++i) out[i] = data_[pos_++];
        return out;
    }
    std::vector<std::uint8_t> Rest() { return Bytes(Left()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Keeps a value the optimiser would otherwise drop, so the reads behind it happen.
inline void Keep(std::size_t value) { asm volatile("" : : "r"(value) : "memory"); }

// A broken invariant: stop here so the fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace swc::fuzz
