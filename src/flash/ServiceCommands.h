#pragma once
// The service commands of the "Misc Diags" page, without the widgets.
#include "core/Dialogs.h"
#include "link/Hid.h"

namespace swc {

class TServiceCommands {
public:
    TServiceCommands(THID& link, Dialogs& dialogs);
    // Reply handler: sees every Reply before TFlash does.
    void ServiceReply(const ReceivedData& reply);

private:
    THID& link_;
    Dialogs& dialogs_;
};

}  // namespace swc
