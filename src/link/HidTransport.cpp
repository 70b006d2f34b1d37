#include "link/HidTransport.h"

#include "core/DebugLog.h"

namespace swc {

std::unique_ptr<HidTransport> HidBackend::Open(std::uint16_t vendorId, std::uint16_t productId) {
    lastOpenError_ = 0;
    for (const HidDeviceInfo& device : Enumerate(vendorId, productId)) {
        if (device.vendorId != vendorId || device.productId != productId) continue;
        int error = 0;
        auto transport = OpenPath(device, error);
        if (transport) {
            lastOpenError_ = 0;
            return transport;
        }
        if (error == 0) continue;
        DebugLog("CreateFile failed with GLE %d", error);
        if (lastOpenError_ == 0) lastOpenError_ = error;
    }
    return nullptr;
}

}  // namespace swc
