/*
 * Finds and opens the first usable device of a backend. Open walks the filtered result of
 * Enumerate and tries OpenPath on each entry until one yields a transport.
 */
#include "link/HidTransport.h"

#include "core/DebugLog.h"

namespace swc {

std::vector<HidDeviceInfo> HidBackend::List(std::uint16_t vendorId, std::uint16_t productId) {
    std::vector<HidDeviceInfo> devices = Enumerate(vendorId, productId);
    std::erase_if(devices, [&](const HidDeviceInfo& d) {
        return d.vendorId != vendorId || d.productId != productId ||
               (!onlyPath_.empty() && d.path != onlyPath_);
    });
    return devices;
}

std::unique_ptr<HidTransport> HidBackend::Open(std::uint16_t vendorId, std::uint16_t productId) {
    lastOpenError_ = 0;
    for (const HidDeviceInfo& device : List(vendorId, productId)) {
        int error = 0;
        auto transport = OpenPath(device, error);
        if (transport) {
            lastOpenError_ = 0;
            return transport;
        }
        if (error == 0) continue;
        DebugLog("CreateFile failed with GLE %d", error);
        // Keeps the first failure: codes 13 then 16 leave 13, unless a later device opens and
        // clears it.
        if (lastOpenError_ == 0) lastOpenError_ = error;
    }
    return nullptr;
}

}  // namespace swc
