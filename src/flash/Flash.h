#pragma once
// TFlash: the update-file image store and the programming sequences.
#include "core/AppLog.h"
#include "core/Runtime.h"
#include "link/Hid.h"

namespace swc {

class TFlash {
public:
    TFlash(THID& link, Runtime& runtime, AppLog& log);
    ~TFlash();
    // Reply handler: every Reply the link delivers, after the service page saw it.
    void ReplyIn(const ReceivedData& reply);

private:
    THID& link_;
    Runtime& runtime_;
    AppLog& log_;
};

}  // namespace swc
