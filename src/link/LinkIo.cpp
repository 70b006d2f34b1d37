#include "link/LinkIo.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/DebugLog.h"

namespace swc {

namespace {

// After a read failure that does not mean "unplugged" the reader waits this long before
// reading again, and gives the device up after kReadRetries such failures in a row.
constexpr auto kReadRetryPause = std::chrono::milliseconds(100);
constexpr int kReadRetries = 5;

// A thread abandoned by Stop may return from its device call while the program is
// ending, when the log and its sink are being destroyed. Every line of the I/O threads
// passes this gate, which an exit handler closes for good before those go.
struct ExitGate {
    std::mutex mutex;
    bool closed = false;
};

ExitGate& Gate() {
    static ExitGate* gate = new ExitGate;  // never destroyed: a late thread may still ask
    return *gate;
}

// Registered once a thread has been abandoned, so that it runs before the destructors
// of everything the log used up to then.
void CloseExitGateAtExit() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit([] {
            std::lock_guard lock(Gate().mutex);
            Gate().closed = true;
        });
    });
}

void IoLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void IoLog(const char* fmt, ...) {
    std::lock_guard lock(Gate().mutex);
    if (Gate().closed) return;
    std::array<char, 128> line;
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(line.data(), line.size(), fmt, args);
    va_end(args);
    if (n >= 0) DebugLog("%s", line.data());
}

}  // namespace

struct LinkIo::Shared {
    // The client, while it may be called; guarded by `gate`, cleared when abandoned.
    std::mutex gate;
    LinkIoClient* client = nullptr;

    std::mutex mutex;  // guards the flags below and the transport pointer
    std::condition_variable writerWake;
    std::condition_variable stopped;
    bool stop = false;
    bool frame = false;
    int running = 2;
    std::unique_ptr<HidTransport> transport;  // closed by the last thread out
    HidTransport* device = nullptr;           // the same, for the threads' own calls

    std::atomic<std::uint64_t> wakeups{0};
    std::atomic<std::uint64_t> reportsHandled{0};
    std::uint64_t framesQueued = 0;  // guarded by mutex, as is framesDone
    std::uint64_t framesDone = 0;
    HidReport input{};
    HidReport output{};
    std::array<std::uint8_t, kTransmitSize> frameBytes{};

    template <typename F>
    bool WithClient(F&& f) {
        std::lock_guard lock(gate);
        if (client == nullptr) return false;
        f(*client);
        return true;
    }
    bool Stopping() {
        std::lock_guard lock(mutex);
        return stop;
    }
};

LinkIo::LinkIo(LinkIoClient& client, std::unique_ptr<HidTransport> transport)
    : shared_(std::make_shared<Shared>()) {
    shared_->client = &client;
    shared_->device = transport.get();
    shared_->transport = std::move(transport);
    IoLog("I/O thread starting");
    reader_ = std::thread(&LinkIo::Reader, shared_);
    writer_ = std::thread(&LinkIo::Writer, shared_);
}

LinkIo::~LinkIo() { Stop(std::chrono::milliseconds(1000)); }

void LinkIo::FrameQueued() {
    std::lock_guard lock(shared_->mutex);
    shared_->frame = true;
    ++shared_->framesQueued;
    shared_->writerWake.notify_all();  // the reader may pause on it too
}

std::uint64_t LinkIo::Wakeups() const { return shared_->wakeups.load(); }

bool LinkIo::WritesPending() const {
    std::lock_guard lock(shared_->mutex);
    return !shared_->stop && shared_->framesDone != shared_->framesQueued;
}

std::uint64_t LinkIo::ReportsHandled() const { return shared_->reportsHandled.load(); }

void LinkIo::Stop(std::chrono::milliseconds limit) {
    if (!reader_.joinable()) return;
    Shared& s = *shared_;
    bool ended;
    {
        std::unique_lock lock(s.mutex);
        s.stop = true;
        if (s.transport) s.transport->Wake();
        s.writerWake.notify_all();
        ended = s.stopped.wait_for(lock, limit, [&] { return s.running == 0; });
    }
    if (ended) {
        reader_.join();
        writer_.join();
        return;
    }
    // Stuck inside a device call: let it finish on its own, away from the client.
    {
        std::lock_guard lock(s.gate);
        s.client = nullptr;
    }
    CloseExitGateAtExit();
    reader_.detach();
    writer_.detach();
}

// The device has gone: both threads end, and the client hears of it once.
void LinkIo::Lose(Shared& s) {
    {
        std::lock_guard lock(s.mutex);
        if (s.stop) return;
        s.stop = true;
        if (s.transport) s.transport->Wake();
        s.writerWake.notify_all();
    }
    s.WithClient([](LinkIoClient& c) { c.DeviceLost(); });
}

// The last thread out closes the device: never while the other is inside a call.
void LinkIo::Leave(Shared& s) {
    std::lock_guard lock(s.mutex);
    if (--s.running != 0) return;
    IoLog("I/O thread exiting IdleHandler, T=%d", s.stop ? 1 : 0);
    s.transport.reset();
    s.stopped.notify_all();
}

void LinkIo::Reader(std::shared_ptr<Shared> sp) {
    Shared& s = *sp;
    int failures = 0;
    while (!s.Stopping()) {
        const HidReadResult result = s.device->Read(s.input, s.device->MaxReadWaitMs());
        ++s.wakeups;
        if (s.Stopping()) break;
        if (result.status == HidReadResult::Ok) {
            failures = 0;
            if (result.bytes < static_cast<int>(kHidReportSize)) {
                // Judged by the frame checks like any report, rather than dropped unseen.
                const int kept = std::max(result.bytes, 0);
                std::memset(s.input.data() + kept, 0, kHidReportSize - static_cast<std::size_t>(kept));
                IoLog("Short input report of %d bytes padded to %d", result.bytes,
                      static_cast<int>(kHidReportSize));
            }
            if (!s.WithClient([&](LinkIoClient& c) { c.ReportIn(s.input); })) break;
            ++s.reportsHandled;
            IoLog("2");
        } else if (result.status == HidReadResult::Failed) {
            IoLog("Read signalled but OR signalled false %d", result.error);
            if (result.error == kErrorDeviceNotConnected) {
                Lose(s);
                break;
            }
            // Neither spin on a failing read nor keep a deaf link for ever: pause, retry,
            // and after several failures in a row give the device up as lost.
            if (++failures >= kReadRetries) {
                IoLog("HID PANIC: ReadFile failed with error %d/%d", 0, result.error);
                Lose(s);
                break;
            }
            std::unique_lock lock(s.mutex);
            s.writerWake.wait_for(lock, kReadRetryPause, [&] { return s.stop; });
        }
    }
    Leave(s);
}

void LinkIo::Writer(std::shared_ptr<Shared> sp) {
    Shared& s = *sp;
    for (;;) {
        std::uint64_t claimed = 0;
        {
            std::unique_lock lock(s.mutex);
            s.writerWake.wait(lock, [&] { return s.stop || s.frame; });
            ++s.wakeups;
            if (s.stop) break;
            s.frame = false;
            claimed = s.framesQueued;
        }
        std::size_t total = 0;
        if (!s.WithClient([&](LinkIoClient& c) { total = c.TakeFrame(s.frameBytes); })) break;
        IoLog("1");
        // Report by report; each write completes before the next starts.
        for (std::size_t position = 0; position < total && !s.Stopping(); position += 64) {
            s.output[0] = 0;
            std::memcpy(s.output.data() + 1, s.frameBytes.data() + position, 64);
            int error = 0;
            const int written = s.device->Write(s.output, error);
            if (written < 0) {
                IoLog("Write may have failed with error %d", error);
                if (error == kErrorDeviceNotConnected) Lose(s);
                break;
            }
            if (written != static_cast<int>(kHidReportSize)) {
                IoLog("GOR/W %d/%d", 0, EIO);
                break;
            }
            IoLog("3");
        }
        std::lock_guard lock(s.mutex);
        s.framesDone = claimed;
    }
    Leave(s);
}

}  // namespace swc
