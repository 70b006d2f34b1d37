// The system's HID devices through hidapi.
#include <fcntl.h>
#include <hidapi.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "link/HidTransport.h"

namespace swc {

namespace {

void InitHidapi() {
    static std::once_flag once;
    std::call_once(once, [] { hid_init(); });
}

class HidapiTransport : public HidTransport {
public:
    explicit HidapiTransport(hid_device* device) : device_(device) {}
    ~HidapiTransport() override { hid_close(device_); }

    int Write(std::span<const std::uint8_t, kHidReportSize> report, int& error) override {
        errno = 0;
        const int n = hid_write(device_, report.data(), report.size());
        if (n < 0) error = errno != 0 ? errno : EIO;
        return n;
    }

    HidReadResult Read(std::span<std::uint8_t, kHidReportSize> report, int timeoutMs) override {
        // The device has no numbered reports: hidapi hands over the 64 data bytes alone.
        report[0] = 0;
        errno = 0;
        const int n = hid_read_timeout(device_, report.data() + 1, report.size() - 1, timeoutMs);
        if (n == 0) return {HidReadResult::Timeout};
        if (n > 0) return {HidReadResult::Ok, n + 1};
        // A hidraw read fails in practice only when the device has gone (poll hang-up,
        // ENODEV, EIO); anything else keeps its own code.
        const int code = errno;
        if (code == 0 || code == ENODEV || code == EIO || code == ESHUTDOWN)
            return {HidReadResult::Failed, 0, kErrorDeviceNotConnected};
        return {HidReadResult::Failed, 0, code};
    }

    void Wake() override {}
    // hidapi's read cannot be woken: only a stop waits for it, never a frame to send.
    int MaxReadWaitMs() const override { return kUnwakeableReadWaitMs; }

private:
    hid_device* device_;
};

// hidapi may lose the system's code on the way out; opening the node once more tells
// "not permitted" (EACCES, EPERM) and "busy" (EBUSY) apart for the user.
int OpenErrorOf(const std::string& path, int reported) {
    if (reported == EACCES || reported == EPERM || reported == EBUSY) return reported;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return reported != 0 ? reported : EIO;
    }
    return errno != 0 ? errno : EIO;
}

class HidapiBackend : public HidBackend {
protected:
    std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override {
        InitHidapi();
        std::vector<HidDeviceInfo> devices;
        hid_device_info* list = hid_enumerate(vendorId, productId);
        for (hid_device_info* d = list; d != nullptr; d = d->next)
            devices.push_back({d->path ? d->path : "", d->vendor_id, d->product_id});
        hid_free_enumeration(list);
        return devices;
    }

    std::unique_ptr<HidTransport> OpenPath(const HidDeviceInfo& device, int& error) override {
        errno = 0;
        hid_device* handle = hid_open_path(device.path.c_str());
        if (handle == nullptr) {
            error = OpenErrorOf(device.path, errno);
            return nullptr;
        }
        return std::make_unique<HidapiTransport>(handle);
    }
};

}  // namespace

std::unique_ptr<HidBackend> MakeHidapiBackend() { return std::make_unique<HidapiBackend>(); }

}  // namespace swc
