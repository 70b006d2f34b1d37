/*
 * Passes debug log lines to a Qt category, with explicit length because a string_view needs no
 * terminating null.
 */
#include "app/LinkLogCategory.h"

#include <QString>

#include "core/DebugLog.h"

namespace swc {

Q_LOGGING_CATEGORY(lcLink, "swc.link", QtInfoMsg)

void RouteDebugLogToCategory() {
    SetDebugLogSink([](std::string_view line) {
        qCDebug(lcLink).noquote() << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    });
}

}  // namespace swc
