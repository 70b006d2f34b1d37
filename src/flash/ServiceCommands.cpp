#include "flash/ServiceCommands.h"

namespace swc {

TServiceCommands::TServiceCommands(THID& link, Dialogs& dialogs) : link_(link), dialogs_(dialogs) {}
void TServiceCommands::ServiceReply(const ReceivedData&) {}

}  // namespace swc
