/*
 * Builds the application's settings in layers: built-in defaults, then the INI file, then the
 * environment, each overriding the one before. Debug keys are layered value by value, so a bad
 * value leaves the earlier one in force. The flash guard is picked as one text first and checked
 * once at the end, so a bad value falls back to the built-in guard and not to the file's.
 */
#include "app/AppSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <optional>

#include "config/IntConv.h"
#include "session/VersionCode.h"

namespace swc {

namespace {

std::optional<std::uint8_t> ToByte(const QString& text) {
    // The range is checked before the cast, so 256 is refused and does not wrap to 0.
    const auto v = StrToInt(text.toStdString());
    if (!v || *v < 0 || *v > 255) return std::nullopt;
    return static_cast<std::uint8_t>(*v);
}

// Changes only the keys that have a usable value, which lets one call follow another as layers.
void Apply(DebugKeys& keys, const QString& code, const QString& k1, const QString& k2, const QString& k3) {
    if (!code.isEmpty()) keys.unlockCode = code.toStdString();
    if (auto v = ToByte(k1)) keys.k1 = *v;
    if (auto v = ToByte(k2)) keys.k2 = *v;
    if (auto v = ToByte(k3)) keys.k3 = *v;
}

}  // namespace

DebugKeys LoadDebugKeys(const QString& iniPath, const QProcessEnvironment& env) {
    DebugKeys keys;
    if (!iniPath.isEmpty() && QFileInfo(iniPath).isReadable()) {
        QSettings file(iniPath, QSettings::IniFormat);
        if (file.status() == QSettings::NoError) {
            file.beginGroup(QStringLiteral("debug"));
            Apply(keys, file.value(QStringLiteral("unlockCode")).toString(),
                  file.value(QStringLiteral("k1")).toString(), file.value(QStringLiteral("k2")).toString(),
                  file.value(QStringLiteral("k3")).toString());
        }
    }
    // Must come after the file, since the later call wins.
    Apply(keys, env.value(QStringLiteral("SWC_UNLOCK_CODE")), env.value(QStringLiteral("SWC_K1")),
          env.value(QStringLiteral("SWC_K2")), env.value(QStringLiteral("SWC_K3")));
    return keys;
}

FlashGuardSetting LoadFlashGuard(const QString& iniPath, const QProcessEnvironment& env) {
    QString text;
    QString source;
    if (!iniPath.isEmpty() && QFileInfo(iniPath).isReadable()) {
        QSettings file(iniPath, QSettings::IniFormat);
        if (file.status() == QSettings::NoError) {
            text = file.value(QStringLiteral("box/flashGuard")).toString();
            source = QStringLiteral("flashGuard in ") + iniPath;
        }
    }
    // Tests for presence, not content: a variable set to an empty text still replaces the file's
    // value, and the built-in guard is then used without a warning.
    if (env.contains(QStringLiteral("SWC_FLASH_GUARD"))) {
        text = env.value(QStringLiteral("SWC_FLASH_GUARD"));
        source = QStringLiteral("SWC_FLASH_GUARD");
    }
    FlashGuardSetting setting;
    if (text.isEmpty()) return setting;
    if (const auto guard = ParseFlashGuard(text.toStdString())) {
        setting.guard = *guard;
    } else {
        // Names where the value came from but leaves the value itself out.
        setting.warning = (QStringLiteral("The flash guard from ") + source +
                           QStringLiteral(" is not 34 printable ASCII characters; the built-in one is used."))
                              .toStdString();
    }
    return setting;
}

QString DefaultSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/swc-config/swc-config.ini");
}

std::uint8_t VersionCheckByte(std::uint8_t b0, const DebugKeys& keys) {
    return VersionCodeCheckByte(b0, {keys.k1, keys.k2, keys.k3});
}

}  // namespace swc
