// The scripts of reports.cpp played through THID and its real reader and writer threads,
// with unplugging, closing and reopening. The transport hands the reader one report at a
// time and the script goes on only once the reader waits in Read again, so a run is
// repeatable.
#include <condition_variable>
#include <mutex>
#include <optional>

#include "LinkScript.h"
#include "link/LinkProtocol.h"

namespace swc::fuzz {
namespace {

// The hand-over between the script and the worker's transport.
struct Pipe {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<HidReport> pending;
    bool woken = false;
    bool unplug = false;
    bool reading = false;
    bool gone = false;  // the transport was closed
};

class ScriptTransport : public HidTransport {
public:
    explicit ScriptTransport(std::shared_ptr<Pipe> pipe) : pipe_(std::move(pipe)) {}
    ~ScriptTransport() override {
        std::lock_guard lock(pipe_->mutex);
        pipe_->gone = true;
        pipe_->changed.notify_all();
    }

    // Puts the reports back together into frames and holds each to the form reports.cpp
    // checks on the queued frame: what goes out is exactly what the header says.
    int Write(std::span<const std::uint8_t, kHidReportSize> report, int&) override {
        if (report[0] != 0) Fail("output report id not 0");
        if (have_ == 0) {
            if (report[1] != kCommandStart || report[3] != static_cast<std::uint8_t>(report[2] ^ 0xFF))
                Fail("sent frame does not start with a command header");
            need_ = static_cast<std::size_t>(report[4] << 8 | report[5]) + kFrameOverhead;
            if (need_ > kTransmitSize) Fail("sent frame longer than the transmit buffer");
        }
        std::memcpy(frame_.data() + have_, report.data() + 1, kHidReportSize - 1);
        have_ += kHidReportSize - 1;
        if (have_ >= need_) {
            const std::size_t payload = need_ - kFrameOverhead;
            if (frame_[need_ - 1] != FrameChecksum(frame_.data(), payload)) Fail("sent frame checksum wrong");
            have_ = 0;
        }
        return static_cast<int>(kHidReportSize);
    }

    // Waits for the script rather than for a timeout: Wake still ends the wait.
    HidReadResult Read(std::span<std::uint8_t, kHidReportSize> report, int) override {
        std::unique_lock lock(pipe_->mutex);
        pipe_->reading = true;
        pipe_->changed.notify_all();
        pipe_->changed.wait(lock, [&] { return pipe_->pending || pipe_->woken || pipe_->unplug; });
        pipe_->reading = false;
        if (pipe_->unplug) return {HidReadResult::Failed, 0, kErrorDeviceNotConnected};
        if (pipe_->woken) {
            pipe_->woken = false;
            return {HidReadResult::Interrupted};
        }
        std::memcpy(report.data(), pipe_->pending->data(), kHidReportSize);
        pipe_->pending.reset();
        return {HidReadResult::Ok, static_cast<int>(kHidReportSize)};
    }

    void Wake() override {
        std::lock_guard lock(pipe_->mutex);
        pipe_->woken = true;
        pipe_->changed.notify_all();
    }

private:
    std::shared_ptr<Pipe> pipe_;
    // The frame being sent (the writer's thread only), room for a whole last report.
    std::array<std::uint8_t, kTransmitSize + kHidReportSize> frame_{};
    std::size_t have_ = 0, need_ = 0;
};

class ScriptBackend : public HidBackend {
public:
    std::shared_ptr<Pipe> pipe;  // of the transport opened last

protected:
    std::vector<HidDeviceInfo> Enumerate(std::uint16_t, std::uint16_t) override {
        return {{"script", kVendorId, kProductId}};
    }
    std::unique_ptr<HidTransport> OpenPath(const HidDeviceInfo&, int&) override {
        pipe = std::make_shared<Pipe>();
        return std::make_unique<ScriptTransport>(pipe);
    }
};

class WorkerPlayer : public LinkScriptPlayer<THID> {
public:
    WorkerPlayer() {
        auto backend = std::make_unique<ScriptBackend>();
        backend_ = backend.get();
        hid_ = std::make_unique<THID>(rt, std::move(backend));
        Attach(*hid_);
        if (!hid_->OpenDevice(kVendorId, kProductId)) Fail("open");
        Settle();
    }
    ~WorkerPlayer() override { hid_.reset(); }  // stops the worker while the runtime exists

private:
    bool Open() {
        if (!backend_->pipe) return false;
        std::lock_guard lock(backend_->pipe->mutex);
        return !backend_->pipe->gone;
    }

    void Deliver(const HidReport& report) override {
        if (!Open()) return;
        std::lock_guard lock(backend_->pipe->mutex);
        backend_->pipe->pending = report;
        backend_->pipe->changed.notify_all();
    }

    // Waits until the worker has dealt with everything handed to it and reads again.
    void Settle() override {
        if (const auto pipe = backend_->pipe) {
            std::unique_lock lock(pipe->mutex);
            pipe->changed.wait(
                lock, [&] { return pipe->gone || (pipe->reading && !pipe->pending && !pipe->woken); });
        }
        rt.RunPosted();
    }

    void UnplugDevice() override {
        if (!Open()) return;
        std::unique_lock lock(backend_->pipe->mutex);
        backend_->pipe->unplug = true;
        backend_->pipe->changed.notify_all();
        backend_->pipe->changed.wait(lock, [&] { return backend_->pipe->gone; });
    }
    void ReopenDevice() override { hid_->OpenDevice(kVendorId, kProductId); }
    void CloseDevice() override { hid_->CloseDevice(); }

    ScriptBackend* backend_ = nullptr;
    std::unique_ptr<THID> hid_;
};

}  // namespace
}  // namespace swc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    swc::fuzz::Script script(data, size);
    swc::fuzz::WorkerPlayer().Play(script);
    return 0;
}
