#pragma once
// The link's protocol part: framing, report checks, HIDDecodePkt, LinkTick, the received
// buffers and the connect sequence. Single-threaded and lock-free: THID serialises the
// calls and carries out what each step asks for (a frame to write, callbacks to queue,
// the timer to enable) on its threads.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "link/Hid.h"
#include "link/HidTransport.h"
#include "link/LinkLimits.h"

namespace swc {

// Link timer ticks a request may wait for its reply.
constexpr std::int32_t kRequestTicks = 20;
constexpr std::int32_t kFirstImagePartTicks = 10;

// What LinkTick and GetReceivedData select on: the code of the reply stored last, or one
// of the two codes the link makes up for itself.
enum class ReplyCode : std::int32_t {
    None = 0,
    BootId = ReadBootId,
    EnableFlash = EnableFlashCmd,
    EraseFlash = EraseFlashCmd,
    ProgramFlash = ProgramFlashCmd,
    ApplicationId = ReadApplicationIdCmd,
    StartApp = StartAppCmd,
    SetBlockSize = SetBlockSizeCmd,
    CrcCheck = CrcCheckCmd,
    ImageComplete = 11,  // the connect sequence's configuration image is in
    OperationResult = swc::OperationResult,
    Diagnostics = ReadDiagnosticsCmd,
    AssertSignal = AssertSignalCmd,
    J1850 = ReadJ1850Cmd,
    ConfigBlock = 16,  // a ReadConfig reply received in WaitConfigBlock
};

enum class LinkCallback : std::uint8_t { Timeout, LinkReady, DataReceived, DeviceLost };

// What one protocol step asks of the threads around it, in order.
struct LinkEffects {
    static constexpr std::size_t kMaxCallbacks = 4;
    std::array<LinkCallback, kMaxCallbacks> callbacks{};
    std::size_t callbackCount = 0;
    bool frameQueued = false;   // a new frame waits in the transmit buffer
    bool timerArmed = false;    // the link timer was armed (a fresh period)
    bool armedFromOff = false;  // ... and it had been off before

    void Queue(LinkCallback c) {
        if (callbackCount < kMaxCallbacks) callbacks[callbackCount++] = c;
    }
    std::span<const LinkCallback> Callbacks() const { return {callbacks.data(), callbackCount}; }
};

class LinkProtocol {
public:
    LinkProtocol();

    // ---- steps; each adds what it asks for to `fx` ----
    void SendCmd(std::uint8_t command, std::int32_t length, const std::uint8_t* payload, LinkEffects& fx);
    // One input report: the frame checks, then HIDDecodePkt and LinkTick.
    void ParseReport(std::span<const std::uint8_t, kHidReportSize> report, LinkEffects& fx);
    void HIDDecodePkt(std::uint8_t command, const std::uint8_t* payload, std::int32_t length,
                      LinkEffects& fx);
    void LinkTick(LinkEffects& fx);
    void StartLink(LinkEffects& fx);
    // A command operation: only in Idle; false (nothing changed) otherwise.
    bool StartRequest(HIDStates waitState, std::uint8_t command, std::int32_t length,
                      const std::uint8_t* payload, LinkEffects& fx);

    // ---- the command operations of THID, framed here ----
    bool ReadDiagnostics(const std::uint8_t* payload, std::int32_t length, LinkEffects& fx);
    bool ReadJ1850(const std::uint8_t* payload, std::int32_t length, LinkEffects& fx);
    bool ReadConfigBlock(std::uint8_t subCommand, std::int32_t argument, LinkEffects& fx);
    bool EnableFlash(LinkEffects& fx);
    bool SetBlockSize(std::int32_t size, LinkEffects& fx);
    bool AssertSignal(const std::uint8_t* payload, std::int32_t length, LinkEffects& fx);
    bool EraseFlash(std::uint8_t area, std::int32_t argument, LinkEffects& fx);
    bool ProgramFlash(std::uint8_t area, std::int32_t blockNumber, const std::uint8_t* data,
                      std::int32_t length, LinkEffects& fx);
    bool StartApp(LinkEffects& fx);
    bool ReadApplicationId(std::uint8_t selector, LinkEffects& fx);
    bool CrcCheck(LinkEffects& fx);
    // The device went away: the timeout is dropped and OnDeviceLost queued.
    void DeviceLost(LinkEffects& fx);
    // A new device was opened: the connect sequence may run again.
    void DeviceOpened();

    // ---- the transmit buffer ----
    // Copies the frame queued last into `out` and returns its length; 0 when none waits.
    std::size_t TakeFrame(std::span<std::uint8_t, kTransmitSize> out);

    // ---- state and received data ----
    HIDStates State() const { return hidState_; }
    ConnectPhases Phase() const { return connectPhase_; }
    bool TimerArmed() const { return timerArmed_; }
    std::int32_t Countdown() const { return countdown_; }
    ReceivedData GetReceivedData() const;
    const std::array<std::uint8_t, 56>& BootId() const { return bootId_; }
    const std::array<std::uint8_t, 60>& AppInfo() const { return appInfo_; }
    bool CrcFlag() const { return crcFlag_; }
    std::uint32_t MaxProgramLength() const;
    std::int32_t ProductId() const;

    void SetFlashGuard(const FlashGuard& guard) { flashGuard_ = guard; }
    const FlashGuard& Guard() const { return flashGuard_; }

private:
    using ImageBuffer = std::array<std::uint8_t, kImageSize>;

    void ImageTransferStep(const std::uint8_t* payload, std::int32_t length, LinkEffects& fx);
    void ArmTimer(std::int32_t ticks, LinkEffects& fx);
    void Deliver(LinkEffects& fx);
    void QueueCallback(LinkCallback which, LinkEffects& fx);
    void FinishConnect(LinkEffects& fx);

    HIDStates hidState_ = Idle;
    ConnectPhases connectPhase_ = NotStarted;
    std::int32_t countdown_ = 0;
    ReplyCode lastReplyCode_ = ReplyCode::None;
    // The link timer's enabled flag; the Timer object itself lives on the UI thread.
    bool timerArmed_ = false;

    std::array<std::uint8_t, kTransmitSize> transmit_{};
    std::size_t transmitTotal_ = 0;  // bytes of the frame not yet taken by the writer

    std::array<std::uint8_t, 56> bootId_{};
    std::array<std::uint8_t, 60> appInfo_{};  // 58-byte block, then major and minor
    bool crcFlag_ = false;
    std::unique_ptr<ImageBuffer> image_;
    std::int32_t imageLength_ = 0;
    std::int32_t imageReceived_ = 0;
    std::array<std::uint8_t, 1024> diagnostics_{};
    std::int32_t diagnosticsLength_ = 0;
    std::array<std::uint8_t, 1024> j1850_{};
    std::int32_t j1850Length_ = 0;
    std::array<std::uint8_t, 64> configBlock_{};
    std::int32_t configBlockLength_ = 0;
    std::array<std::uint8_t, 64> reply_{};
    std::uint8_t replyLength_ = 0;
    std::uint8_t resultFlag_ = 0;
    FlashGuard flashGuard_;
};

}  // namespace swc
