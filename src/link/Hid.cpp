#include "link/Hid.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "core/DebugLog.h"
#include "link/HidTransport.h"
#include "link/LinkIo.h"
#include "link/LinkProtocol.h"
#include "link/LinkTraffic.h"

namespace swc {

// 34 printable characters and the zero byte; the bootloader (and the virtual interface)
// refuses flash commands without it.
const FlashGuard kEnableFlashGuard = [] {
    constexpr char kText[] = "ZQ-BOOT:UNLOCK-FLASH-WRITE/ERASE#1";
    // sizeof counts the terminating zero, so the copy below carries it along; a text of another
    // length does not build.
    static_assert(sizeof kText == 35);
    FlashGuard guard{};
    std::memcpy(guard.data(), kText, sizeof kText);
    return guard;
}();

namespace {

constexpr auto kCloseWait = std::chrono::milliseconds(1000);

std::mutex g_guardMutex;
// Must stay below kEnableFlashGuard: variables of one source file are initialised in the order of
// their definitions, and this one copies the other.
FlashGuard g_defaultGuard = kEnableFlashGuard;

// Reads a fixed-width field that may fill its whole width without a zero byte, so the search and
// the length both stop at width.
std::string TextField(const std::uint8_t* bytes, std::size_t width) {
    const void* end = std::memchr(bytes, 0, width);
    const std::size_t n =
        end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes) : width;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

OpenFailure Classify(int error) {
    switch (error) {
        // No error means that nothing matching turned up. OpenDevice also passes 0 when there is
        // no backend at all.
        case 0:
            return OpenFailure::NotFound;
        case EACCES:
        case EPERM:
            return OpenFailure::NotPermitted;
        case EBUSY:
            return OpenFailure::Busy;
        default:
            return OpenFailure::Other;
    }
}

}  // namespace

// Accepts exactly as many printable ASCII characters as fit before the final zero byte. That last
// byte is not written in the loop; it stays zero from the initialisation of guard.
std::optional<FlashGuard> ParseFlashGuard(std::string_view text) {
    if (text.size() != kEnableFlashGuard.size() - 1) return std::nullopt;
    FlashGuard guard{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) return std::nullopt;
        guard[i] = c;
    }
    return guard;
}

// Changes what DefaultFlashGuard returns from now on; SetFlashGuard is the way to give a guard to
// one link's protocol.
void UseFlashGuard(const FlashGuard& guard) {
    std::lock_guard lock(g_guardMutex);
    g_defaultGuard = guard;
}

FlashGuard DefaultFlashGuard() {
    std::lock_guard lock(g_guardMutex);
    return g_defaultGuard;
}

std::string OpenFailureText(OpenFailure failure) {
    switch (failure) {
        case OpenFailure::NotPermitted:
            return "An interface was found, but this user is not allowed to open it. Install the udev rule "
                   "that comes with the tool (sudo cmake --install build), load it with \"sudo udevadm "
                   "control --reload && sudo udevadm trigger --subsystem-match=hidraw\", then unplug the "
                   "interface and plug it in again.";
        case OpenFailure::Busy:
            return "An interface was found, but another program is using it. Close that program; the "
                   "search goes on by itself.";
        case OpenFailure::None:
        case OpenFailure::NotFound:
        case OpenFailure::Other:
            break;
    }
    // An empty text tells TakeOpenFailureNotice that there is nothing to show the user.
    return {};
}

struct THID::Impl : LinkIoClient, HidEventSink {
    Impl(THID& owner, Runtime& rt, std::unique_ptr<HidBackend> be)
        : self(owner), runtime(rt), backend(std::move(be)) {}

    THID& self;
    Runtime& runtime;
    std::unique_ptr<HidBackend> backend;
    std::unique_ptr<Timer> timer;  // UI thread only
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // The last frames both ways, kept over reopenings; it locks for itself.
    std::shared_ptr<LinkTraffic> traffic = std::make_shared<LinkTraffic>();

    // The link mutex serialises every protocol step of the reader, the writer and the UI
    // thread; the fields below it are link state.
    mutable std::mutex mutex;
    LinkProtocol protocol;
    bool deviceOpen = false;
    // Written on the UI thread under the link mutex; the threads reach it under the mutex.
    std::unique_ptr<LinkIo> io;
    // Instead of io, for a transport driven by events on the UI thread (no threads at all).
    std::unique_ptr<HidTransport> events;

    OpenFailure lastFailure = OpenFailure::None;
    OpenFailure noticed = OpenFailure::None;  // UI thread only

    // Carries out what a step asked for (link mutex held). Posting under the mutex keeps
    // the callbacks in the order of the steps that queued them.
    void Apply(const LinkEffects& fx, bool onUiThread);
    void Post(LinkCallback which);
    void RunCallback(LinkCallback which);
    void TimerTick();
    // A command operation of the protocol on the UI thread.
    template <typename Op>
    bool Request(Op&& op) {
        // The step and its effects share one lock, so no report can slip in between them. A
        // refused step returns false before Apply, so nothing it left in fx is carried out.
        std::lock_guard lock(mutex);
        LinkEffects fx;
        if (!op(protocol, fx)) return false;
        Apply(fx, true);
        return true;
    }
    void StopIo();
    // The queued frame out through the event-driven transport, report by report.
    void WriteFrame();

    // LinkIoClient, on the I/O threads
    std::size_t TakeFrame(std::span<std::uint8_t, kTransmitSize> out) override {
        std::lock_guard lock(mutex);
        return protocol.TakeFrame(out);
    }
    // ... and, for an event-driven transport, on the UI thread
    void ReportIn(std::span<const std::uint8_t, kHidReportSize> report) override {
        std::lock_guard lock(mutex);
        if (!deviceOpen) return;  // an event still under way when the device was closed
        LinkEffects fx;
        protocol.ParseReport(report, fx);
        Apply(fx, false);
    }
    void DeviceLost() override {
        std::lock_guard lock(mutex);
        if (!deviceOpen) return;  // told once, as by LinkIo
        // Cleared first, so reports and further loss events are ignored from here on. The io
        // object stays in place, as this may run on one of its own threads; StopIo removes it on
        // the next open or close.
        deviceOpen = false;
        LinkEffects fx;
        protocol.DeviceLost(fx);
        Apply(fx, false);
    }
};

// At most one of io and events is set, so a queued frame takes one way out: LinkIo is told to
// fetch it through TakeFrame, or WriteFrame sends it here.
void THID::Impl::Apply(const LinkEffects& fx, bool onUiThread) {
    for (LinkCallback c : fx.Callbacks()) Post(c);
    if (fx.frameQueued && io) io->FrameQueued();
    if (fx.frameQueued && events) WriteFrame();
    if (!fx.timerArmed) return;
    if (onUiThread) {
        timer->SetEnabled(true);  // a fresh period, as for every request from the UI thread
    } else if (fx.armedFromOff) {
        // The Timer belongs to the UI thread: the armed flag is the truth, the Timer follows.
        runtime.Post([alive = std::weak_ptr<bool>(alive), this] {
            if (alive.expired()) return;
            std::lock_guard lock(mutex);
            // The state may have changed before this closure runs, so it is looked at again. A
            // Timer already running is left alone, since enabling it anew would restart its
            // period.
            if (protocol.TimerArmed() && !timer->Enabled()) timer->SetEnabled(true);
        });
    }
}

void THID::Impl::Post(LinkCallback which) {
    // Queued even when already on the UI thread: the caller holds the link mutex, which is not
    // recursive, and a handler that called back into THID would block on it.
    runtime.Post([alive = std::weak_ptr<bool>(alive), this, which] {
        if (!alive.expired()) RunCallback(which);
    });
}

void THID::Impl::RunCallback(LinkCallback which) {
    {
        // A step on another thread may have disarmed the link without touching the Timer, so that
        // is caught up here. The inner scope releases the mutex before the handler runs.
        std::lock_guard lock(mutex);
        if (!protocol.TimerArmed()) timer->SetEnabled(false);
    }
    // The handler is looked up when the callback runs, not when it was posted, so an assignment
    // made in between takes effect. An unset handler is skipped.
    std::function<void()>* target = nullptr;
    switch (which) {
        case LinkCallback::Timeout:
            target = &self.OnTimeout;
            break;
        case LinkCallback::LinkReady:
            target = &self.OnLinkReady;
            break;
        case LinkCallback::DataReceived:
            target = &self.OnDataReceived;
            break;
        case LinkCallback::DeviceLost:
            target = &self.OnDeviceLost;
            break;
    }
    if (*target) (*target)();
}

void THID::Impl::TimerTick() {
    std::lock_guard lock(mutex);
    // A tick can come after the protocol has disarmed the timer; it then switches the Timer off
    // instead of counting as link time.
    if (!protocol.TimerArmed()) {
        timer->SetEnabled(false);
        return;
    }
    LinkEffects fx;
    protocol.LinkTick(fx);
    Apply(fx, true);
}

// Runs with the link mutex held, so Write must not call ReportIn or DeviceLost before it returns;
// both lock the same mutex.
void THID::Impl::WriteFrame() {
    std::array<std::uint8_t, kTransmitSize> frame{};
    const std::size_t total = protocol.TakeFrame(frame);
    HidReport report{};
    // Byte 0 of a report is the report number, followed by 64 bytes of frame. A total of 70 gives
    // two reports, from positions 0 and 64, the second copied in full as well. A total of 0 writes
    // nothing.
    for (std::size_t position = 0; position < total; position += 64) {
        report[0] = 0;
        std::memcpy(report.data() + 1, frame.data() + position, 64);
        int error = 0;
        // A write the transport refuses surfaces as DeviceLost (or as the link's timeout).
        if (events->Write(report, error) != static_cast<int>(kHidReportSize)) break;
    }
}

// Takes the transport out under the mutex and shuts it down after releasing it. With nothing open
// both pointers are null, so repeated calls do no harm.
void THID::Impl::StopIo() {
    std::unique_ptr<LinkIo> stopping;
    std::unique_ptr<HidTransport> closing;
    {
        std::lock_guard lock(mutex);
        stopping = std::move(io);
        closing = std::move(events);
        deviceOpen = false;
    }
    if (stopping) stopping->Stop(kCloseWait);  // without the link mutex: the threads may want it
}

// ---------------------------------------------------------------------------
// THID

THID::THID(Runtime& runtime, std::unique_ptr<HidBackend> backend)
    : impl_(std::make_unique<Impl>(*this, runtime, std::move(backend))) {
    impl_->timer = runtime.CreateTimer(100, [impl = impl_.get()] { impl->TimerTick(); });
}

THID::~THID() {
    // The I/O is stopped first, while the object is still whole. Dropping the token then turns
    // callbacks still in the queue into no-ops.
    CloseDevice();
    impl_->alive.reset();
}

bool THID::OpenDevice(std::uint16_t vendorId, std::uint16_t productId) {
    impl_->StopIo();  // a link whose device went away has stopped by itself: reap it

    std::unique_ptr<HidTransport> transport =
        impl_->backend ? impl_->backend->Open(vendorId, productId) : nullptr;
    if (!transport) {
        impl_->lastFailure = Classify(impl_->backend ? impl_->backend->LastOpenError() : 0);
        DebugLog("HID: OpenDevice() FAILED(1)");
        return false;
    }
    impl_->lastFailure = OpenFailure::None;
    impl_->noticed = OpenFailure::None;
    DebugLog("HID: OpenDevice() succeded");
    impl_->traffic->Opened();
    transport = WatchTraffic(impl_->traffic, std::move(transport));
    std::lock_guard lock(impl_->mutex);
    impl_->protocol.DeviceOpened();
    impl_->deviceOpen = true;
    if (transport->Listen(*impl_))
        impl_->events = std::move(transport);
    else
        impl_->io = std::make_unique<LinkIo>(*impl_, std::move(transport));
    return true;
}

void THID::CloseDevice() { impl_->StopIo(); }

std::vector<LinkTrafficFrame> THID::LastFrames() const { return impl_->traffic->Last(); }

bool THID::IsOpen() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->deviceOpen;
}

OpenFailure THID::LastOpenFailure() const { return impl_->lastFailure; }

// Yields a text once per kind of failure, however often the search retries. Busy, Busy, NotFound,
// Busy gives one notice, because NotFound leaves noticed as it is; NotPermitted after that is
// told, being a different failure.
std::optional<std::string> THID::TakeOpenFailureNotice() {
    const OpenFailure failure = impl_->lastFailure;
    std::string text = OpenFailureText(failure);
    if (text.empty()) {
        if (failure != OpenFailure::NotFound) impl_->noticed = failure;  // a found box must be told again
        return std::nullopt;
    }
    if (failure == impl_->noticed) return std::nullopt;
    impl_->noticed = failure;
    return text;
}

void THID::SetFlashGuard(const FlashGuard& guard) {
    std::lock_guard lock(impl_->mutex);
    impl_->protocol.SetFlashGuard(guard);
}

// Reads io without the mutex, which is sound on the UI thread alone, where io is written.
std::uint64_t THID::WorkerWakeups() const { return impl_->io ? impl_->io->Wakeups() : 0; }

bool THID::WritesPending() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->io && impl_->io->WritesPending();
}

std::uint64_t THID::ReportsHandled() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->io ? impl_->io->ReportsHandled() : 0;
}

void THID::StartLink() {
    std::lock_guard lock(impl_->mutex);
    LinkEffects fx;
    impl_->protocol.StartLink(fx);
    impl_->Apply(fx, true);
}

void THID::SendCmd(std::uint8_t command, std::int32_t length, const std::uint8_t* payload, bool) {
    // Every frame goes out through the writer thread, whoever frames it.
    std::lock_guard lock(impl_->mutex);
    LinkEffects fx;
    impl_->protocol.SendCmd(command, length, payload, fx);
    impl_->Apply(fx, true);
}

// Feeds a report in as an I/O thread would, but without ReportIn's check for an open device.
void THID::ParseReportForTest(std::span<const std::uint8_t, 65> report) {
    std::lock_guard lock(impl_->mutex);
    LinkEffects fx;
    impl_->protocol.ParseReport(report, fx);
    impl_->Apply(fx, false);
}

// ---- getters ----

std::string THID::GetUSBCommString() {
    std::lock_guard lock(impl_->mutex);
    const std::string text = TextField(impl_->protocol.BootId().data(), 24);
    DebugLog("GetUSBCommString returning: %s", text.c_str());
    return text;
}

std::optional<std::string> THID::GetApplicationInfoString() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->protocol.CrcFlag()) {
        DebugLog("GetApplicationInfoString returning NULL as no valid CRC");
        return std::nullopt;
    }
    std::string text = TextField(impl_->protocol.AppInfo().data(), 49);
    DebugLog("GetApplicationInfoString returning: %s", text.c_str());
    return text;
}

std::uint16_t THID::GetSoftwareVersion() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->protocol.CrcFlag()) {
        DebugLog("GetSoftwareVersion returning 0 as no valid CRC");
        return 0;
    }
    const auto& info = impl_->protocol.AppInfo();
    // High byte first: 0x01 and 0x02 give 0x0102. These are the last two bytes of the 60-byte
    // block.
    const auto version = static_cast<std::uint16_t>(info[58] << 8 | info[59]);
    DebugLog("GetSoftwareVersion returning %04x", version);
    return version;
}

std::int32_t THID::GetUSBCommProductId() {
    std::lock_guard lock(impl_->mutex);
    const std::int32_t id = impl_->protocol.ProductId();
    DebugLog("GetUSBCommProductId returning: %d", id);
    return id;
}

ReceivedData THID::GetReceivedData() {
    std::lock_guard lock(impl_->mutex);
    return impl_->protocol.GetReceivedData();
}

std::array<std::uint8_t, 56> THID::BootIdBlock() const {
    // The block is returned by value, so the caller keeps a consistent copy while reports go on
    // changing the protocol.
    std::lock_guard lock(impl_->mutex);
    return impl_->protocol.BootId();
}

std::array<std::uint8_t, 60> THID::AppInfoBlock() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->protocol.AppInfo();
}

bool THID::CrcFlag() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->protocol.CrcFlag();
}

std::uint32_t THID::MaxProgramLength() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->protocol.MaxProgramLength();
}

std::int32_t THID::GetHIDState() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->protocol.State();
}

std::int32_t THID::GetConnectPhase() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->protocol.Phase();
}

// ---- command operations ----

bool THID::ReadDiagnostics(const std::uint8_t* payload, std::int32_t length) {
    // Like the operations below, this returns true once the protocol has taken the request, before
    // any answer can have been handled. The lambda may capture by reference because Request runs
    // it before returning.
    return impl_->Request(
        [&](LinkProtocol& p, LinkEffects& fx) { return p.ReadDiagnostics(payload, length, fx); });
}

bool THID::ReadJ1850(const std::uint8_t* payload, std::int32_t length) {
    return impl_->Request([&](LinkProtocol& p, LinkEffects& fx) { return p.ReadJ1850(payload, length, fx); });
}

bool THID::ReadConfigBlock(std::uint8_t subCommand, std::int32_t argument) {
    return impl_->Request(
        [&](LinkProtocol& p, LinkEffects& fx) { return p.ReadConfigBlock(subCommand, argument, fx); });
}

bool THID::EnableFlash() {
    return impl_->Request([&](LinkProtocol& p, LinkEffects& fx) { return p.EnableFlash(fx); });
}

bool THID::SetBlockSize(std::int32_t size) {
    return impl_->Request([&](LinkProtocol& p, LinkEffects& fx) { return p.SetBlockSize(size, fx); });
}

// TServiceCommands::Toggle passes the address of its own parameter, so the payload must be used or
// copied before this returns.
bool THID::AssertSignal(const std::uint8_t* payload, std::int32_t length) {
    return impl_->Request(
        [&](LinkProtocol& p, LinkEffects& fx) { return p.AssertSignal(payload, length, fx); });
}

bool THID::EraseFlash(std::uint8_t area, std::int32_t argument) {
    return impl_->Request([&](LinkProtocol& p, LinkEffects& fx) { return p.EraseFlash(area, argument, fx); });
}

bool THID::ProgramFlash(std::uint8_t area, std::int32_t blockNumber, const std::uint8_t* data,
                        std::int32_t length) {
    return impl_->Request([&](LinkProtocol& p, LinkEffects& fx) {
        return p.ProgramFlash(area, blockNumber, data, length, fx);
    });
}

bool THID::StartApp() {
    return impl_->Request([&](LinkProtocol& p, LinkEffects& fx) { return p.StartApp(fx); });
}

bool THID::ReadApplicationId(std::uint8_t selector) {
    return impl_->Request(
        [&](LinkProtocol& p, LinkEffects& fx) { return p.ReadApplicationId(selector, fx); });
}

// The result here says whether the request was accepted. The verdict is the first byte of the
// reply, which ServiceReply shows as "OK!" when it is not zero.
bool THID::CrcCheck() {
    return impl_->Request([&](LinkProtocol& p, LinkEffects& fx) { return p.CrcCheck(fx); });
}

}  // namespace swc
