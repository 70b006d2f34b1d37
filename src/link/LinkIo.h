#pragma once
// The link's I/O part: a reader thread that only reads and a writer thread that a
// condition variable wakes for each queued frame, over one HidTransport. The protocol
// part is reached only through LinkIoClient, never while the I/O part holds a lock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

#include "link/HidTransport.h"
#include "link/LinkProtocol.h"

namespace swc {

class LinkIoClient {
public:
    virtual ~LinkIoClient() = default;
    // Copies the queued frame into `out`; its length, 0 when none waits.
    virtual std::size_t TakeFrame(std::span<std::uint8_t, kTransmitSize> out) = 0;
    // One input report of kHidReportSize bytes (a short read already padded).
    virtual void ReportIn(std::span<const std::uint8_t, kHidReportSize> report) = 0;
    // The device has gone; called once, after which both threads end on their own.
    virtual void DeviceLost() = 0;
};

class LinkIo {
public:
    // Starts both threads on `transport`.
    LinkIo(LinkIoClient& client, std::unique_ptr<HidTransport> transport);
    ~LinkIo();
    LinkIo(const LinkIo&) = delete;
    LinkIo& operator=(const LinkIo&) = delete;

    // Wakes the writer for a frame the client has queued; any thread.
    void FrameQueued();
    // Stops both threads and closes the transport once both have stopped, waiting up to
    // `limit`. Threads still inside a device call then are abandoned: they close the
    // transport themselves when the call returns and never reach the client again.
    // Call without holding any lock the client takes.
    void Stop(std::chrono::milliseconds limit);
    // Times the threads woke up: each return from a read, each wake of the writer.
    std::uint64_t Wakeups() const;
    // Frames queued that the writer has not finished writing (for test clocks, which must
    // not run ahead of traffic still on its way).
    bool WritesPending() const;
    // Input reports handed to the client since the threads started.
    std::uint64_t ReportsHandled() const;

private:
    struct Shared;
    static void Reader(std::shared_ptr<Shared> s);
    static void Writer(std::shared_ptr<Shared> s);
    static void Lose(Shared& s);
    static void Leave(Shared& s);

    std::shared_ptr<Shared> shared_;
    std::thread reader_;
    std::thread writer_;
};

}  // namespace swc
