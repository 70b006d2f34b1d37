#pragma once
// The debug unlock code and the version-field code's constants come from settings, with
// built-in defaults, so a site can change them without a new build.
#include <QProcessEnvironment>
#include <QString>
#include <cstdint>
#include <string>

#include "link/Hid.h"

namespace swc {

struct DebugKeys {
    std::string unlockCode = "jqyxwbpr";
    std::uint8_t k1 = 0xA5;
    std::uint8_t k2 = 0x3C;
    std::uint8_t k3 = 0x17;
};

// Reads the [debug] group of the INI file at iniPath (unlockCode, k1, k2, k3), then lets the
// environment (SWC_UNLOCK_CODE, SWC_K1, SWC_K2, SWC_K3) override it. A missing file or
// value, an unreadable file, an empty code or a constant outside 0..255 keeps the default.
DebugKeys LoadDebugKeys(const QString& iniPath, const QProcessEnvironment& env);

// The guard text the box's bootloader shares with the tool, sent with EnableFlash.
struct FlashGuardSetting {
    FlashGuard guard = kEnableFlashGuard;
    std::string warning;  // why a value that was set is not used; empty when all is well
};

// Reads `flashGuard` of the [box] group of the INI file at iniPath, then SWC_FLASH_GUARD,
// which wins. A value is taken only as exactly 34 printable ASCII characters; any other
// value that is set keeps the built-in guard, with a warning that never shows the value.
FlashGuardSetting LoadFlashGuard(const QString& iniPath, const QProcessEnvironment& env);

// The user's settings file: $XDG_CONFIG_HOME/swc-config/swc-config.ini on Linux.
QString DefaultSettingsPath();

// Check byte of the version-field code for low byte b0.
std::uint8_t VersionCheckByte(std::uint8_t b0, const DebugKeys& keys);

}  // namespace swc
