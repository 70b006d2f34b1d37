#pragma once
// A transport whose reads and writes the test scripts, and which notes what the link's
// threads do with it: which threads write, and whether it was closed during a call.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/HidTransport.h"

namespace swc::test {

struct FakeTransport {
    std::function<HidReadResult()> read;   // replaces the default read when set
    std::function<int(int& error)> write;  // replaces the default write when set
    int writeError = 0;
    bool wakeable = false;  // false: a read waits out its timeout, as hidapi's does
    int readWaitMs = 5;

    std::atomic<int> reads{0};
    std::atomic<int> writes{0};
    std::atomic<int> busy{0};  // calls in progress
    std::atomic<bool> closed{false};
    std::atomic<bool> closedWhileBusy{false};

    // Reports (any length up to 65) handed out by the next reads, in order.
    void Queue(std::vector<std::uint8_t> report) {
        std::lock_guard lock(mutex);
        script.push_back(std::move(report));
        changed.notify_all();
    }
    std::vector<std::thread::id> WriterThreads() {
        std::lock_guard lock(mutex);
        return writers;
    }

    HidReadResult Read(std::span<std::uint8_t, kHidReportSize> report, int timeoutMs) {
        ++reads;
        Busy guard(*this);
        if (read) return read();
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return !script.empty() || woken; });
        if (!script.empty()) {
            const auto bytes = std::move(script.front());
            script.pop_front();
            std::copy(bytes.begin(), bytes.end(), report.begin());
            return {HidReadResult::Ok, static_cast<int>(bytes.size())};
        }
        if (woken) {
            woken = false;
            return {HidReadResult::Interrupted};
        }
        return {HidReadResult::Timeout};
    }
    int Write(int& error) {
        ++writes;
        Busy guard(*this);
        {
            std::lock_guard lock(mutex);
            writers.push_back(std::this_thread::get_id());
        }
        if (write) return write(error);
        if (writeError == 0) return static_cast<int>(kHidReportSize);
        error = writeError;
        return -1;
    }
    void Wake() {
        if (!wakeable) return;
        std::lock_guard lock(mutex);
        woken = true;
        changed.notify_all();
    }

private:
    struct Busy {
        FakeTransport& t;
        explicit Busy(FakeTransport& transport) : t(transport) { ++t.busy; }
        ~Busy() { --t.busy; }
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<std::uint8_t>> script;
    std::vector<std::thread::id> writers;
    bool woken = false;
};

// Opens the fake (or fails with `openError` while it is not 0).
class FakeBackend : public HidBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeTransport> t) : transport_(std::move(t)) {}
    std::atomic<int> openError{0};
    bool present = true;

protected:
    std::vector<HidDeviceInfo> Enumerate(std::uint16_t vid, std::uint16_t pid) override {
        if (!present) return {};
        return {{"fake", vid, pid}};
    }
    // Hands out a forwarder, so the test keeps its view of the transport.
    std::unique_ptr<HidTransport> OpenPath(const HidDeviceInfo&, int& error) override {
        if (openError != 0) {
            error = openError;
            return nullptr;
        }
        struct Forward : HidTransport {
            std::shared_ptr<FakeTransport> t;
            ~Forward() override {
                t->closedWhileBusy = t->busy != 0;
                t->closed = true;
            }
            int Write(std::span<const std::uint8_t, kHidReportSize>, int& e) override { return t->Write(e); }
            HidReadResult Read(std::span<std::uint8_t, kHidReportSize> r, int ms) override {
                return t->Read(r, ms);
            }
            void Wake() override { t->Wake(); }
            int MaxReadWaitMs() const override { return t->readWaitMs; }
        };
        auto f = std::make_unique<Forward>();
        f->t = transport_;
        return f;
    }

private:
    std::shared_ptr<FakeTransport> transport_;
};

}  // namespace swc::test
