#include "config/Config.h"

namespace swc {

// No XML parser in this build: the tables generated from the document at build time.
TConfig LoadBuiltInConfig(Dialogs*, AppLog*) { return BuiltInConfigTables(); }

}  // namespace swc
