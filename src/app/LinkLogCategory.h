#pragma once
// The link's developer log goes to the Qt logging category "swc.link", off by default;
// QT_LOGGING_RULES="swc.link.debug=true" turns it on.
#include <QLoggingCategory>

namespace swc {

Q_DECLARE_LOGGING_CATEGORY(lcLink)

// Installs the DebugLog sink; call once at start, before the link is created.
void RouteDebugLogToCategory();

}  // namespace swc
