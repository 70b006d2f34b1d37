#pragma once
// The log list of the main window: status texts always, debug lines per category.
#include <cstdint>
#include <string>

namespace swc {

// The debug categories: one bit each of the debug mask the command line gives, named for
// what their lines are about.
inline constexpr std::int32_t kDebugIdentity = 0x01;  // the box's identification, the head unit found
inline constexpr std::int32_t kDebugAdc = 0x02;       // the analogue readings that name the vehicle
inline constexpr std::int32_t kDebugNvm = 0x04;       // the configuration records in the data flash
inline constexpr std::int32_t kDebugVehicle = 0x08;   // the vehicle table
inline constexpr std::int32_t kDebugRows = 0x10;      // the button rows laid out for a vehicle
inline constexpr std::int32_t kDebugConfig = 0x20;    // the database loader
inline constexpr std::int32_t kDebugFlash = 0x40;     // programming the box
inline constexpr std::int32_t kDebugAll = 0x7F;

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
