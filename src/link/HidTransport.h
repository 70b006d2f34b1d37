#pragma once
// The device access behind THID: a backend finds and opens the interface, a transport
// moves whole 65-byte reports (report id + 64 frame bytes) in both directions.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace swc {

constexpr std::size_t kHidReportSize = 65;
using HidReport = std::array<std::uint8_t, kHidReportSize>;

// System error codes the link reports; transports map their own failures onto them.
constexpr int kErrorDeviceNotConnected = 1167;

struct HidReadResult {
    enum Status { Ok, Timeout, Interrupted, Failed } status = Timeout;
    int bytes = 0;  // Ok: bytes delivered into the report
    int error = 0;  // Failed: kErrorDeviceNotConnected when the device has gone
};

// One open device. Read and Write are called by one thread at a time (the I/O worker);
// Wake may be called from any thread while the transport exists.
class HidTransport {
public:
    virtual ~HidTransport() = default;
    // Writes one report; returns the number of bytes written, or -1 with `error` set.
    virtual int Write(std::span<const std::uint8_t, kHidReportSize> report, int& error) = 0;
    // Waits at most timeoutMs for one input report.
    virtual HidReadResult Read(std::span<std::uint8_t, kHidReportSize> report, int timeoutMs) = 0;
    // Makes a Read in progress (or the next one) return Interrupted.
    virtual void Wake() = 0;
    // Longest wait worth giving Read: transports that cannot be woken keep it short, so
    // that a frame queued by another thread is not held back for long.
    virtual int MaxReadWaitMs() const { return 250; }
};

struct HidDeviceInfo {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Opens the first device with these ids that can be opened. A device that fails to open
    // is skipped with "CreateFile failed with GLE %d"; nullptr when none is left.
    std::unique_ptr<HidTransport> Open(std::uint16_t vendorId, std::uint16_t productId);

protected:
    // Devices to try, in order (the backend may pre-filter by the ids).
    virtual std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) = 0;
    // nullptr with error 0 means the device is not there (no log line); otherwise error is
    // the system's code.
    virtual std::unique_ptr<HidTransport> OpenPath(const HidDeviceInfo& device, int& error) = 0;
};

// hidapi (the system's HID devices).
std::unique_ptr<HidBackend> MakeHidapiBackend();
// A Unix stream socket at `path` carrying whole reports back to back.
std::unique_ptr<HidBackend> MakeUnixSocketBackend(std::string path);

}  // namespace swc
