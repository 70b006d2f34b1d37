/*
 * Formats each developer log line into one shared buffer and passes it to the current sink, with a
 * single mutex guarding both.
 */
#include "core/DebugLog.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace swc {

namespace {
std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}
std::array<char, kDebugLogBufferSize> g_buffer;
DebugLogSink g_sink;
}  // namespace

void DebugLog(const char* fmt, ...) {
    std::lock_guard lock(LogMutex());
    if (!g_sink) return;
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(g_buffer.data(), g_buffer.size(), fmt, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the uncut length: 5000 characters are handed on as 4095.
    const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(n), g_buffer.size() - 1);
    // The view points into the shared buffer, so a sink that keeps the text must copy it.
    g_sink(std::string_view(g_buffer.data(), len));
}

DebugLogSink SetDebugLogSink(DebugLogSink sink) {
    std::lock_guard lock(LogMutex());
    std::swap(g_sink, sink);
    return sink;
}

}  // namespace swc
