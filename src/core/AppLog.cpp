/*
 * Formats printf-style text into strings of whatever length it needs, and does so for a debug line
 * only after the log has said that its category is enabled.
 */
#include "core/AppLog.h"

#include <cstdarg>
#include <cstdio>

namespace swc {

namespace {
std::string VFormat(const char* fmt, va_list args) {
    va_list copy;
    // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    // The extra byte is the string's own terminator, which vsnprintf overwrites with another zero.
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    return out;
}
}  // namespace

std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string out = VFormat(fmt, args);
    va_end(args);
    return out;
}

void LogDebug(AppLog& log, std::int32_t category, const char* fmt, ...) {
    if (!log.DebugEnabled(category)) return;
    va_list args;
    va_start(args, fmt);
    std::string line = VFormat(fmt, args);
    va_end(args);
    log.AppendLog(line);
}

}  // namespace swc
