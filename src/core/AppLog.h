#pragma once
// The log list of the main window: status texts always, debug lines per category.
#include <cstdint>
#include <string>

namespace swc {

class AppLog {
public:
    virtual ~AppLog() = default;
    virtual void AppendLog(const std::string& line) = 0;
    virtual bool DebugEnabled(std::int32_t mask) const = 0;
};

// printf-style formatting into a std::string (any length).
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Appends a formatted debug line when the category is enabled; formats nothing otherwise.
void LogDebug(AppLog& log, std::int32_t category, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

}  // namespace swc
