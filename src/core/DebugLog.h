#pragma once
// The link's developer log: printf-style, formatted into one process-wide 4096-byte
// buffer under one lock (longer text is cut), then handed to the installed sink.
#include <functional>
#include <string_view>

namespace swc {

constexpr int kDebugLogBufferSize = 4096;

void DebugLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The sink receives each formatted line (without a newline), still under the lock,
// so lines never interleave. An empty sink discards. Returns the previous sink.
using DebugLogSink = std::function<void(std::string_view)>;
DebugLogSink SetDebugLogSink(DebugLogSink sink);

}  // namespace swc
