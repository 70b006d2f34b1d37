#include "link/HidTransport.h"

#include "core/DebugLog.h"

namespace swc {

std::unique_ptr<HidTransport> HidBackend::Open(std::uint16_t vendorId, std::uint16_t productId) {
    for (const HidDeviceInfo& device : Enumerate(vendorId, productId)) {
        if (device.vendorId != vendorId || device.productId != productId) continue;
        int error = 0;
        auto transport = OpenPath(device, error);
        if (transport) return transport;
        if (error != 0) DebugLog("CreateFile failed with GLE %d", error);
    }
    return nullptr;
}

}  // namespace swc
