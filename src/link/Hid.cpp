#include "link/Hid.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/DebugLog.h"
#include "link/Frame.h"
#include "link/HidTransport.h"

namespace swc {

// 34 printable characters and the zero byte; the bootloader (and the virtual interface)
// refuses flash commands without it.
const std::array<std::uint8_t, 35> kEnableFlashGuard = [] {
    constexpr char kText[] = "ZQ-BOOT:UNLOCK-FLASH-WRITE/ERASE#1";
    static_assert(sizeof kText == 35);
    std::array<std::uint8_t, 35> guard{};
    std::memcpy(guard.data(), kText, sizeof kText);
    return guard;
}();

namespace {

constexpr std::int32_t kMaxPayload = 1027;
constexpr std::size_t kTransmitSize = 17 * 64;
constexpr std::size_t kMaxReplyPayload = 58;
constexpr std::size_t kImageSize = 65536;
constexpr std::int32_t kRequestTicks = 20;
constexpr std::int32_t kFirstImagePartTicks = 10;
constexpr std::int32_t kMaxBlockNumber = 65534;
constexpr std::int32_t kMaxProgramData = 1024;
constexpr auto kCloseWait = std::chrono::milliseconds(1000);
// After a read failure that does not mean "unplugged" the worker waits this long before
// reading again, and gives the device up after kReadRetries such failures in a row.
constexpr auto kReadRetryPause = std::chrono::milliseconds(100);
constexpr int kReadRetries = 5;

enum class Callback { Timeout, LinkReady, DataReceived, DeviceLost };

// The HIDState that LinkTick logged last, shared by every link in the process.
std::atomic<std::int32_t> g_loggedState{0};

// Up to `limit` bytes as "%02X " each, in a fixed buffer (nothing allocated per packet).
struct HexText {
    std::array<char, 3 * 32 + 1> text{};
    HexText(const std::uint8_t* bytes, std::int32_t length, std::int32_t limit) {
        const std::int32_t n = std::clamp(length, 0, limit);
        static constexpr char kDigits[] = "0123456789ABCDEF";
        for (std::int32_t i = 0; i < n; ++i) {
            text[3 * i] = kDigits[bytes[i] >> 4];
            text[3 * i + 1] = kDigits[bytes[i] & 0x0F];
            text[3 * i + 2] = ' ';
        }
        text[3 * n] = '\0';
    }
    const char* c_str() const { return text.data(); }
};

std::string TextField(const std::uint8_t* bytes, std::size_t width) {
    const void* end = std::memchr(bytes, 0, width);
    const std::size_t n =
        end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes) : width;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

std::int32_t ReadLe32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// What THID shares with its I/O worker beyond the link state. It outlives THID when the
// worker does not end within CloseDevice's wait: the worker then finds `abandoned`, keeps
// its hands off THID and closes the transport itself once its device call returns.
struct IoWorker {
    std::mutex mutex;  // guards stop, done, abandoned and the transport pointer
    std::condition_variable changed;
    bool stop = false;
    bool done = false;
    bool abandoned = false;
    std::unique_ptr<HidTransport> transport;
    // Held by the worker while it touches THID; CloseDevice takes it to abandon the worker.
    std::mutex gate;
    // The worker's own buffers (a write's report must stay untouched until it completes).
    HidReport inputReport{};
    HidReport outputReport{};

    void Wake() {
        std::lock_guard lock(mutex);
        if (transport) transport->Wake();
    }
};

struct THID::Impl {
    Impl(THID& owner, Runtime& rt, std::unique_ptr<HidBackend> be)
        : self(owner), runtime(rt), backend(std::move(be)), image(std::make_unique<ImageBuffer>()) {}

    using ImageBuffer = std::array<std::uint8_t, kImageSize>;

    THID& self;
    Runtime& runtime;
    std::unique_ptr<HidBackend> backend;
    std::unique_ptr<Timer> timer;  // UI thread only
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // The link mutex: every field below is link state.
    mutable std::mutex mutex;
    std::int32_t hidState = Idle;
    std::int32_t connectPhase = NotStarted;
    std::int32_t countdown = 0;
    std::int32_t lastReplyCode = 0;
    // The link timer's enabled flag. The worker cannot touch the UI thread's Timer, so the
    // flag is the truth: the worker sets it and posts a call that enables the Timer; the
    // UI side disables the Timer when it finds the flag cleared (see ArmTimer, TimerTick).
    bool timerArmed = false;
    bool deviceOpen = false;
    bool sendRequested = false;  // a frame waits for the worker to write its first report
    bool writeNow = false;       // the worker itself framed a reply step: write after decoding

    std::array<std::uint8_t, kTransmitSize> transmit{};
    std::int32_t transmitPosition = 0;
    std::int32_t transmitTotal = 0;

    std::array<std::uint8_t, 56> bootId{};
    std::array<std::uint8_t, 60> appInfo{};  // 58-byte block, then major and minor
    bool crcFlag = false;
    std::unique_ptr<ImageBuffer> image;
    std::int32_t imageLength = 0;
    std::int32_t imageReceived = 0;
    std::array<std::uint8_t, 1024> diagnostics{};
    std::int32_t diagnosticsLength = 0;
    std::array<std::uint8_t, 1024> j1850{};
    std::int32_t j1850Length = 0;
    std::array<std::uint8_t, 64> configBlock{};
    std::int32_t configBlockLength = 0;
    std::array<std::uint8_t, 64> reply{};
    std::uint8_t replyLength = 0;
    std::uint8_t resultFlag = 0;

    // Worker side (owned by the UI thread; the worker reaches them through `io`).
    std::shared_ptr<IoWorker> io;
    std::thread worker;

    static thread_local const Impl* tWorkerOf;
    bool OnWorker() const { return tWorkerOf == this; }

    // ---- link steps (link mutex held) ----
    void SendCmd(std::uint8_t command, std::int32_t length, const std::uint8_t* payload, bool sendNow);
    void ParseReport(const HidReport& input);
    void HIDDecodePkt(std::uint8_t command, const std::uint8_t* payload, std::int32_t length);
    void ImageTransferStep(const std::uint8_t* payload, std::int32_t length);
    void LinkTick();
    void ArmTimer(std::int32_t ticks);
    void Deliver();
    void QueueCallback(Callback which);
    bool StartRequest(std::int32_t waitState, std::uint8_t command, std::int32_t length,
                      const std::uint8_t* payload);

    // ---- UI thread ----
    void TimerTick();
    void RunCallback(Callback which);
    void StopWorker();

    // ---- I/O worker ----
    void WorkerLoop(std::shared_ptr<IoWorker> w);
    bool WriteFrame(IoWorker& w);
    void LoseDevice(IoWorker& w);
};

thread_local const THID::Impl* THID::Impl::tWorkerOf = nullptr;

// ---------------------------------------------------------------------------
// Frames

void THID::Impl::SendCmd(std::uint8_t command, std::int32_t length, const std::uint8_t* payload,
                         bool sendNow) {
    if (length > kMaxPayload || length < 0) {
        DebugLog("HID SendCmd: Ignoring packet as too big: %d bytes", length);
        return;
    }
    PutFrame(transmit.data(), kCommandStart, command,
             std::span<const std::uint8_t>(payload, static_cast<std::size_t>(length)));
    transmitPosition = 0;
    transmitTotal = length + 6;
    DebugLog("HID SendCmd: cmd = %d length=%d [%s]", command, length, HexText(payload, length, 32).c_str());

    // Only the worker touches the device (hidapi is not thread-safe): a step framed on
    // the worker is written as soon as the decoding is done, one framed elsewhere wakes it.
    if (sendNow && OnWorker()) {
        writeNow = true;
    } else {
        sendRequested = true;
        if (io) io->Wake();
    }
}

void THID::Impl::ParseReport(const HidReport& input) {
    const std::uint8_t* d = input.data() + 1;
    if (d[0] != kReplyStart || d[2] != static_cast<std::uint8_t>(d[1] ^ 0xFF)) {
        DebugLog("Invalid packet header received");
        return;
    }
    const std::int32_t length = d[3] * 256 + d[4];
    if (length > static_cast<std::int32_t>(kMaxReplyPayload)) {
        DebugLog("Invalid data length received");
        return;
    }
    if (FrameChecksum(d, static_cast<std::size_t>(length)) != d[5 + length]) {
        DebugLog("Invalid checksum received");
        return;
    }
    HIDDecodePkt(d[1], d + 5, length);
    LinkTick();
}

// ---------------------------------------------------------------------------
// State machine

void THID::Impl::HIDDecodePkt(std::uint8_t command, const std::uint8_t* payload, std::int32_t length) {
    // `payload` points into the input report, which always holds 64 bytes behind it, so
    // the version and CRC bytes of a short reply read the report's following bytes.
    DebugLog("HIDDecodePkt: Got cmd = %d, length = %d [%s%s]", command, length,
             HexText(payload, length, 8).c_str(), length > 8 ? " ..." : "");
    switch (command) {
        case ReadBootId:
            if (length != static_cast<std::int32_t>(bootId.size())) {
                DebugLog("Incorrect size for boot id: them=%d us=%d", length,
                         static_cast<int>(bootId.size()));
                return;
            }
            std::memcpy(bootId.data(), payload, bootId.size());
            lastReplyCode = ReadBootId;
            return;
        case EnableFlashCmd:
        case EraseFlashCmd:
        case ProgramFlashCmd:
        case StartAppCmd:
        case SetBlockSizeCmd:
        case AssertSignalCmd:
            std::memcpy(reply.data(), payload, static_cast<std::size_t>(length));
            replyLength = static_cast<std::uint8_t>(length);
            lastReplyCode = command;
            Deliver();
            return;
        case ReadApplicationIdCmd:
            if (hidState == WaitAppInfo) {
                if (length == 58) {
                    std::memcpy(appInfo.data(), payload, 58);
                    ArmTimer(kRequestTicks);
                    const std::uint8_t selector = 1;
                    SendCmd(ReadApplicationIdCmd, 1, &selector, true);
                } else if (length == 2) {
                    appInfo[58] = payload[0];
                    appInfo[59] = payload[1];
                    lastReplyCode = ReadApplicationIdCmd;
                }
                return;
            }
            if (length == 58) {
                std::memcpy(appInfo.data(), payload, 58);
            } else {
                appInfo[58] = payload[0];
                appInfo[59] = payload[1];
            }
            lastReplyCode = ReadApplicationIdCmd;
            Deliver();
            return;
        case CrcCheckCmd:
            if (length == 2 && payload[0] <= 1) {
                crcFlag = payload[1] != 0;
                lastReplyCode = CrcCheckCmd;
            }
            if (hidState != WaitCrc && payload[0] == 0) {
                reply[0] = crcFlag ? 1 : 0;
                replyLength = 1;
                Deliver();
            }
            return;
        case ReadConfig:
            if (hidState == WaitConfigBlock) {
                std::memcpy(configBlock.data(), payload, static_cast<std::size_t>(length));
                configBlockLength = length;
                lastReplyCode = 16;
                Deliver();
            } else {
                ImageTransferStep(payload, length);
            }
            return;
        case OperationResult:
            resultFlag = (length != 0 && payload[0] == 1) ? 1 : 0;
            lastReplyCode = OperationResult;
            QueueCallback(Callback::DataReceived);
            return;
        case ReadDiagnosticsCmd:
            std::memcpy(diagnostics.data(), payload, static_cast<std::size_t>(length));
            diagnosticsLength = length;
            lastReplyCode = ReadDiagnosticsCmd;
            Deliver();
            return;
        case ReadJ1850Cmd:
            std::memcpy(j1850.data(), payload, static_cast<std::size_t>(length));
            j1850Length = length;
            lastReplyCode = ReadJ1850Cmd;
            Deliver();
            return;
        default:
            return;
    }
}

void THID::Impl::ImageTransferStep(const std::uint8_t* payload, std::int32_t length) {
    if (imageLength == 0 && length == 4) {
        const std::int32_t announced = ReadLe32(payload);
        if (announced == 0) {
            lastReplyCode = 11;
            return;
        }
        // The buffer holds 65,536 bytes and the request's offset is 16 bits: a longer (or
        // negative) image cannot be read, so the announcement is ignored and times out.
        if (announced < 0 || announced > static_cast<std::int32_t>(kImageSize)) {
            DebugLog("Image length %d out of range, ignored", announced);
            return;
        }
        imageLength = announced;
        ArmTimer(kFirstImagePartTicks);
        hidState = WaitConfig;
        const std::uint8_t request[3] = {1, 0, 0};
        SendCmd(ReadConfig, 3, request, true);
        return;
    }
    if (imageLength != 0 && length != 0 && imageReceived + length <= imageLength) {
        std::memcpy(image->data() + imageReceived, payload, static_cast<std::size_t>(length));
        imageReceived += length;
        if (imageReceived == imageLength) {
            lastReplyCode = 11;
            return;
        }
        ArmTimer(kRequestTicks);
        hidState = WaitConfig;
        const std::uint8_t request[3] = {1, static_cast<std::uint8_t>(imageReceived >> 8),
                                         static_cast<std::uint8_t>(imageReceived)};
        SendCmd(ReadConfig, 3, request, true);
    }
}

void THID::Impl::LinkTick() {
    const std::int32_t logged = g_loggedState.exchange(hidState);
    if (logged != hidState) DebugLog("HIDState: Changed from %d to %d", logged, hidState);

    switch (hidState) {
        case WaitBootId:
            if (lastReplyCode == ReadBootId) {
                ArmTimer(kRequestTicks);
                hidState = WaitAppInfo;
                const std::uint8_t selector = 0;
                SendCmd(ReadApplicationIdCmd, 1, &selector, true);
            }
            break;
        case WaitAppInfo:
            if (lastReplyCode == ReadApplicationIdCmd) {
                crcFlag = false;
                ArmTimer(kRequestTicks);
                hidState = WaitCrc;
                const std::uint8_t zeros[13] = {};
                SendCmd(CrcCheckCmd, 13, zeros, true);
            }
            break;
        case WaitCrc:
            if (lastReplyCode == CrcCheckCmd) {
                if (!crcFlag) {
                    connectPhase = Identified;
                    hidState = Idle;
                    QueueCallback(Callback::LinkReady);
                } else if (bootId[24] & 1) {
                    DebugLog("SingleResource USB app, request config...");
                    imageLength = 0;
                    imageReceived = 0;
                    ArmTimer(kRequestTicks);
                    hidState = WaitConfig;
                    const std::uint8_t request[3] = {0, 0, 0};
                    SendCmd(ReadConfig, 3, request, true);
                } else {
                    DebugLog("MultiResource USB app, I'm done.");
                    connectPhase = Identified;
                    QueueCallback(Callback::LinkReady);
                    hidState = Idle;
                }
            }
            break;
        case WaitConfig:
            if (lastReplyCode == 11) {
                connectPhase = Identified;
                QueueCallback(Callback::LinkReady);
                hidState = Idle;
            }
            break;
        default:
            break;
    }

    if (countdown != 0 && --countdown == 0) {
        QueueCallback(Callback::Timeout);  // disables the timer as every queued callback does
    }
}

void THID::Impl::ArmTimer(std::int32_t ticks) {
    countdown = ticks;
    const bool wasArmed = timerArmed;
    timerArmed = true;
    if (!OnWorker()) {
        timer->SetEnabled(true);  // a fresh period, as for every request from the UI thread
    } else if (!wasArmed) {
        runtime.Post([alive = std::weak_ptr<bool>(alive), this] {
            if (alive.expired()) return;
            std::lock_guard lock(mutex);
            if (timerArmed && !timer->Enabled()) timer->SetEnabled(true);
        });
    }
}

void THID::Impl::Deliver() {
    hidState = Idle;
    QueueCallback(Callback::DataReceived);
}

void THID::Impl::QueueCallback(Callback which) {
    timerArmed = false;
    countdown = 0;
    runtime.Post([alive = std::weak_ptr<bool>(alive), this, which] {
        if (!alive.expired()) RunCallback(which);
    });
}

bool THID::Impl::StartRequest(std::int32_t waitState, std::uint8_t command, std::int32_t length,
                              const std::uint8_t* payload) {
    std::lock_guard lock(mutex);
    if (hidState != Idle) return false;
    ArmTimer(kRequestTicks);
    hidState = waitState;
    SendCmd(command, length, payload, false);
    return true;
}

// ---------------------------------------------------------------------------
// UI thread

void THID::Impl::TimerTick() {
    std::lock_guard lock(mutex);
    if (!timerArmed) {
        timer->SetEnabled(false);
        return;
    }
    LinkTick();
}

void THID::Impl::RunCallback(Callback which) {
    {
        std::lock_guard lock(mutex);
        if (!timerArmed) timer->SetEnabled(false);
    }
    std::function<void()>* target = nullptr;
    switch (which) {
        case Callback::Timeout:
            target = &self.OnTimeout;
            break;
        case Callback::LinkReady:
            target = &self.OnLinkReady;
            break;
        case Callback::DataReceived:
            target = &self.OnDataReceived;
            break;
        case Callback::DeviceLost:
            target = &self.OnDeviceLost;
            break;
    }
    if (*target) (*target)();
}

void THID::Impl::StopWorker() {
    if (!worker.joinable()) return;
    std::shared_ptr<IoWorker> w = io;
    bool ended;
    {
        std::unique_lock lock(w->mutex);
        w->stop = true;
        if (w->transport) w->transport->Wake();
        w->changed.notify_all();
        ended = w->changed.wait_for(lock, kCloseWait, [&] { return w->done; });
    }
    if (ended) {
        worker.join();
    } else {
        // Stuck inside a device call: let it finish on its own, away from this object.
        std::lock_guard gate(w->gate);
        std::lock_guard lock(w->mutex);
        w->abandoned = true;
        worker.detach();
    }
}

// ---------------------------------------------------------------------------
// I/O worker

// Writes the reports of the pending frame; each write completes before the next starts.
// Returns false when the worker was abandoned meanwhile. The gate is not held during a write.
bool THID::Impl::WriteFrame(IoWorker& w) {
    for (;;) {
        {
            std::lock_guard gate(w.gate);
            if (w.abandoned) return false;
            std::lock_guard lock(mutex);
            if (transmitTotal == 0) return true;
            w.outputReport[0] = 0;
            std::memcpy(w.outputReport.data() + 1, transmit.data() + transmitPosition, 64);
        }
        int error = 0;
        const int written = w.transport->Write(w.outputReport, error);
        std::lock_guard gate(w.gate);
        if (w.abandoned) return false;
        std::lock_guard lock(mutex);
        if (written < 0) {
            DebugLog("Write may have failed with error %d", error);
            return true;
        }
        transmitPosition += 64;
        if (transmitPosition >= transmitTotal) transmitTotal = 0;
        if (written != static_cast<int>(kHidReportSize)) {
            DebugLog("GOR/W %d/%d", 0, EIO);
            return true;
        }
        DebugLog("3");
        if (transmitTotal == 0) {
            transmitPosition = 0;
            return true;
        }
    }
}

void THID::Impl::LoseDevice(IoWorker& w) {
    {
        std::lock_guard lock(mutex);
        deviceOpen = false;
        sendRequested = false;
        QueueCallback(Callback::DeviceLost);
    }
    std::lock_guard lock(w.mutex);
    w.stop = true;
    w.transport.reset();
}

void THID::Impl::WorkerLoop(std::shared_ptr<IoWorker> w) {
    tWorkerOf = this;
    DebugLog("I/O thread starting");
    int failures = 0;
    for (;;) {
        HidTransport* transport;
        {
            std::lock_guard lock(w->mutex);
            if (w->stop || !w->transport) break;
            transport = w->transport.get();
        }
        bool write = false;
        {
            std::lock_guard gate(w->gate);
            if (w->abandoned) break;
            std::lock_guard lock(mutex);
            if (sendRequested) {
                sendRequested = false;
                write = transmitTotal != 0 && transmitPosition == 0;
                DebugLog("1");
            }
        }
        if (write && !WriteFrame(*w)) break;

        const HidReadResult result = transport->Read(w->inputReport, transport->MaxReadWaitMs());
        std::unique_lock gate(w->gate);
        if (w->abandoned) break;
        if (result.status == HidReadResult::Ok) {
            failures = 0;
            bool writeAfter;
            {
                std::lock_guard lock(mutex);
                if (result.bytes == static_cast<int>(kHidReportSize)) ParseReport(w->inputReport);
                writeAfter = writeNow;
                writeNow = false;
                DebugLog("2");
            }
            gate.unlock();
            if (writeAfter && !WriteFrame(*w)) break;
        } else if (result.status == HidReadResult::Failed) {
            DebugLog("Read signalled but OR signalled false %d", result.error);
            if (result.error == kErrorDeviceNotConnected) {
                LoseDevice(*w);
                break;
            }
            // Neither spin on a failing read nor keep a deaf link for ever: pause, retry,
            // and after several failures in a row give the device up as lost.
            if (++failures >= kReadRetries) {
                DebugLog("HID PANIC: ReadFile failed with error %d/%d", 0, result.error);
                LoseDevice(*w);
                break;
            }
            gate.unlock();
            std::unique_lock lock(w->mutex);
            w->changed.wait_for(lock, kReadRetryPause, [&] { return w->stop; });
        }
    }
    std::unique_lock lock(w->mutex);
    DebugLog("I/O thread exiting IdleHandler, T=%d", w->stop ? 1 : 0);
    w->done = true;
    w->changed.notify_all();
    if (w->abandoned) w->transport.reset();  // nobody else will close it
}

// ---------------------------------------------------------------------------
// THID

THID::THID(Runtime& runtime, std::unique_ptr<HidBackend> backend)
    : impl_(std::make_unique<Impl>(*this, runtime, std::move(backend))) {
    impl_->timer = runtime.CreateTimer(100, [impl = impl_.get()] { impl->TimerTick(); });
}

THID::~THID() {
    CloseDevice();
    impl_->alive.reset();
}

bool THID::OpenDevice(std::uint16_t vendorId, std::uint16_t productId) {
    if (IsOpen()) CloseDevice();
    impl_->StopWorker();  // a worker that closed the device itself has ended: reap it

    std::unique_ptr<HidTransport> transport =
        impl_->backend ? impl_->backend->Open(vendorId, productId) : nullptr;
    if (!transport) {
        DebugLog("HID: OpenDevice() FAILED(1)");
        return false;
    }
    DebugLog("HID: OpenDevice() succeded");
    auto w = std::make_shared<IoWorker>();
    w->transport = std::move(transport);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->io = w;
        impl_->deviceOpen = true;
        impl_->connectPhase = NotStarted;
        impl_->sendRequested = false;
        impl_->writeNow = false;
    }
    impl_->worker = std::thread([impl = impl_.get(), w] { impl->WorkerLoop(w); });
    return true;
}

void THID::CloseDevice() {
    impl_->StopWorker();
    std::shared_ptr<IoWorker> w;
    {
        std::lock_guard lock(impl_->mutex);
        w = std::move(impl_->io);
        impl_->deviceOpen = false;
        impl_->sendRequested = false;
    }
    if (w) {
        std::lock_guard lock(w->mutex);
        if (!w->abandoned) w->transport.reset();
    }
}

bool THID::IsOpen() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->deviceOpen;
}

void THID::StartLink() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->connectPhase != NotStarted) return;
    impl_->connectPhase = Connecting;
    impl_->ArmTimer(kRequestTicks);
    impl_->hidState = WaitBootId;
    impl_->SendCmd(ReadBootId, 0, nullptr, false);
}

void THID::SendCmd(std::uint8_t command, std::int32_t length, const std::uint8_t* payload, bool sendNow) {
    std::lock_guard lock(impl_->mutex);
    impl_->SendCmd(command, length, payload, sendNow);
}

void THID::ParseReportForTest(std::span<const std::uint8_t, 65> report) {
    HidReport input;
    std::copy(report.begin(), report.end(), input.begin());
    std::lock_guard lock(impl_->mutex);
    impl_->ParseReport(input);
}

// ---- getters ----

std::string THID::GetUSBCommString() {
    std::lock_guard lock(impl_->mutex);
    const std::string text = TextField(impl_->bootId.data(), 24);
    DebugLog("GetUSBCommString returning: %s", text.c_str());
    return text;
}

std::optional<std::string> THID::GetApplicationInfoString() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->crcFlag) {
        DebugLog("GetApplicationInfoString returning NULL as no valid CRC");
        return std::nullopt;
    }
    std::string text = TextField(impl_->appInfo.data(), 49);
    DebugLog("GetApplicationInfoString returning: %s", text.c_str());
    return text;
}

std::uint16_t THID::GetSoftwareVersion() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->crcFlag) {
        DebugLog("GetSoftwareVersion returning 0 as no valid CRC");
        return 0;
    }
    const auto version = static_cast<std::uint16_t>(impl_->appInfo[58] << 8 | impl_->appInfo[59]);
    DebugLog("GetSoftwareVersion returning %04x", version);
    return version;
}

std::int32_t THID::GetUSBCommProductId() {
    std::lock_guard lock(impl_->mutex);
    const std::int32_t id = ReadLe32(impl_->bootId.data() + 40);
    DebugLog("GetUSBCommProductId returning: %d", id);
    return id;
}

ReceivedData THID::GetReceivedData() {
    std::lock_guard lock(impl_->mutex);
    Impl& s = *impl_;
    const std::int32_t code = s.lastReplyCode;
    switch (code) {
        case 2:
        case 3:
        case 4:
        case 7:
        case 8:
        case 9:
        case 14:
            return {DataType::Reply, s.reply.data(), static_cast<std::uint8_t>(code), s.replyLength};
        case 5:
            return {DataType::Reply, s.appInfo.data(), 5, 60};
        case 11:
            return {DataType::ConfigImage, s.image->data(), ReadConfig, s.imageLength};
        case 12:
            return {DataType::ResultFlag, &s.resultFlag, OperationResult, 1};
        case 13:
            return {DataType::Diagnostics, s.diagnostics.data(), ReadDiagnosticsCmd, s.diagnosticsLength};
        case 15:
            return {DataType::J1850Frames, s.j1850.data(), ReadJ1850Cmd, s.j1850Length};
        case 16:
            return {DataType::ConfigBlock, s.configBlock.data(), ReadConfig, s.configBlockLength};
        default:
            return {};
    }
}

std::array<std::uint8_t, 56> THID::BootIdBlock() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bootId;
}

std::array<std::uint8_t, 60> THID::AppInfoBlock() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->appInfo;
}

bool THID::CrcFlag() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->crcFlag;
}

std::uint32_t THID::MaxProgramLength() const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::uint32_t>(ReadLe32(impl_->bootId.data() + 32));
}

std::int32_t THID::GetHIDState() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->hidState;
}

std::int32_t THID::GetConnectPhase() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connectPhase;
}

// ---- command operations ----

bool THID::ReadDiagnostics(const std::uint8_t* payload, std::int32_t length) {
    return impl_->StartRequest(WaitDiagnostics, ReadDiagnosticsCmd, length, payload);
}

bool THID::ReadJ1850(const std::uint8_t* payload, std::int32_t length) {
    return impl_->StartRequest(WaitJ1850, ReadJ1850Cmd, length, payload);
}

bool THID::ReadConfigBlock(std::uint8_t subCommand, std::int32_t argument) {
    const std::uint8_t payload[3] = {subCommand, static_cast<std::uint8_t>(argument >> 8),
                                     static_cast<std::uint8_t>(argument)};
    return impl_->StartRequest(WaitConfigBlock, ReadConfig, 3, payload);
}

bool THID::EnableFlash() {
    return impl_->StartRequest(WaitReply, EnableFlashCmd, kEnableFlashGuard.size(), kEnableFlashGuard.data());
}

bool THID::SetBlockSize(std::int32_t size) {
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    return impl_->StartRequest(WaitReply, SetBlockSizeCmd, 2, payload);
}

bool THID::AssertSignal(const std::uint8_t* payload, std::int32_t length) {
    return impl_->StartRequest(WaitReply, AssertSignalCmd, length, payload);
}

bool THID::EraseFlash(std::uint8_t area, std::int32_t argument) {
    const std::uint8_t payload[2] = {area, static_cast<std::uint8_t>(argument)};
    return impl_->StartRequest(WaitReply, EraseFlashCmd, argument == -1 ? 1 : 2, payload);
}

bool THID::ProgramFlash(std::uint8_t area, std::int32_t blockNumber, const std::uint8_t* data,
                        std::int32_t length) {
    // The frame has 16 bits for the block and 65,535 is not a block: refuse rather than
    // send a wrapped number.
    if (blockNumber < 0 || blockNumber > kMaxBlockNumber) return false;
    std::array<std::uint8_t, 3 + kMaxProgramData> payload;
    std::int32_t d;
    {
        std::lock_guard lock(impl_->mutex);
        const auto maxLength = static_cast<std::uint32_t>(ReadLe32(impl_->bootId.data() + 32));
        d = std::clamp(length, 0, kMaxProgramData);
        if (maxLength < static_cast<std::uint32_t>(d)) d = static_cast<std::int32_t>(maxLength);
    }
    if (data == nullptr) d = 0;
    payload[0] = area;
    payload[1] = static_cast<std::uint8_t>(blockNumber >> 8);
    payload[2] = static_cast<std::uint8_t>(blockNumber);
    if (d > 0) std::memcpy(payload.data() + 3, data, static_cast<std::size_t>(d));
    return impl_->StartRequest(WaitReply, ProgramFlashCmd, 3 + d, payload.data());
}

bool THID::StartApp() { return impl_->StartRequest(WaitReply, StartAppCmd, 0, nullptr); }

bool THID::ReadApplicationId(std::uint8_t selector) {
    return impl_->StartRequest(WaitReply, ReadApplicationIdCmd, 1, &selector);
}

bool THID::CrcCheck() {
    const std::uint8_t zeros[13] = {};
    return impl_->StartRequest(WaitReply, CrcCheckCmd, 13, zeros);
}

}  // namespace swc
