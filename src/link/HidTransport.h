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

// Longest read of a transport that cannot be woken: it bounds how long a stop waits for
// the reader (and how often an idle link wakes up).
constexpr int kUnwakeableReadWaitMs = 200;

// Where an event-driven transport hands what it receives; called on the UI thread.
class HidEventSink {
public:
    virtual ~HidEventSink() = default;
    virtual void ReportIn(std::span<const std::uint8_t, kHidReportSize> report) = 0;
    virtual void DeviceLost() = 0;
};

// One open device. Read is called by one thread (the reader) while Write is called by
// one other thread (the writer); Wake may be called from any thread while the transport
// exists. The transport is closed (destroyed) only after both threads have stopped.
class HidTransport {
public:
    virtual ~HidTransport() = default;
    // Writes one report; returns the number of bytes written, or -1 with `error` set.
    virtual int Write(std::span<const std::uint8_t, kHidReportSize> report, int& error) = 0;
    // Waits at most timeoutMs for one input report.
    virtual HidReadResult Read(std::span<std::uint8_t, kHidReportSize> report, int timeoutMs) = 0;
    // Makes a Read in progress (or the next one) return Interrupted, where the transport
    // can; others do nothing and keep MaxReadWaitMs short.
    virtual void Wake() = 0;
    // The reader's wait: it only bounds how soon a stop is noticed, since writes never
    // wait for a read.
    virtual int MaxReadWaitMs() const { return 1000; }
    // A transport on the UI thread's event loop (the browser, which has no threads): it
    // returns true, Write only queues the report without blocking, and input reports and
    // the device's loss reach `sink` later as events, never from inside Write. Read and
    // Wake are then unused. False (the default): LinkIo's threads drive the transport.
    virtual bool Listen(HidEventSink&) { return false; }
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
    // The system's code of the first device that failed to open during the last Open; 0
    // when none failed (nothing found, or it opened).
    int LastOpenError() const { return lastOpenError_; }

protected:
    // Devices to try, in order (the backend may pre-filter by the ids).
    virtual std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) = 0;
    // nullptr with error 0 means the device is not there (no log line); otherwise error is
    // the system's code.
    virtual std::unique_ptr<HidTransport> OpenPath(const HidDeviceInfo& device, int& error) = 0;

private:
    int lastOpenError_ = 0;
};

// hidapi (the system's HID devices).
std::unique_ptr<HidBackend> MakeHidapiBackend();
// A Unix stream socket at `path` carrying whole reports back to back.
std::unique_ptr<HidBackend> MakeUnixSocketBackend(std::string path);

}  // namespace swc
