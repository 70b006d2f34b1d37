#pragma once
// The debug option bits: the third command-line argument after the unlock code, and what
// the version field's code turns on.
#include <cstdint>

namespace swc::debug_option {

inline constexpr std::int32_t kDiagsSheet = 0x01;  // the "Diags" page
inline constexpr std::int32_t kJ1850 = 0x02;       // the J1850 page, the window grown for it
inline constexpr std::int32_t kDebugMode = 0x04;   // debug mode and its controls
inline constexpr std::int32_t kNewSwc = 0x08;      // a new TSwc replaces the current one and reads the box
inline constexpr std::int32_t kMiscDiags = 0x10;   // the "Misc Diags" page
inline constexpr std::int32_t kStoredData = 0x20;  // the stored-data page

// The bits the shared operations apply to a session of their own: not a new TSwc, which
// would replace the one their parts follow while the box is open.
constexpr std::int32_t ForOwnSession(std::int32_t options) { return options & ~kNewSwc; }

}  // namespace swc::debug_option
