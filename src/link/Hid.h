#pragma once
// THID: the USB HID link to the interface box. Public face used by every subsystem.
// (Implementation and transports: src/link/. The private section may grow freely;
// keep the public operations below stable, other subsystems code against them.)
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Runtime.h"
#include "link/LinkTraffic.h"

namespace swc {

class HidBackend;  // opens a HidTransport for a vendor/product id (link/HidTransport.h)

constexpr std::uint16_t kVendorId = 0x0403;
constexpr std::uint16_t kProductId = 0x929C;
// The product code the box's application names itself by, as plain text: its application
// information begins with it, and this product's software holds it.
inline constexpr std::string_view kProductCode = "RVT339";

// Command codes.
enum Command : std::uint8_t {
    ReadBootId = 0x01,
    EnableFlashCmd = 0x02,
    EraseFlashCmd = 0x03,
    ProgramFlashCmd = 0x04,
    ReadApplicationIdCmd = 0x05,
    StartAppCmd = 0x07,
    SetBlockSizeCmd = 0x08,
    CrcCheckCmd = 0x09,
    ReadConfig = 0x0B,
    OperationResult = 0x0C,
    ReadDiagnosticsCmd = 0x0D,
    AssertSignalCmd = 0x0E,
    ReadJ1850Cmd = 0x0F,
};

enum HIDStates : std::int32_t {
    Idle = 0,
    WaitBootId = 1,
    WaitAppInfo = 2,
    WaitCrc = 3,
    WaitConfig = 4,
    WaitDiagnostics = 6,
    WaitJ1850 = 8,
    WaitConfigBlock = 9,
    WaitReply = 11,
};

enum ConnectPhases : std::int32_t { NotStarted = 0, Connecting = 1, Identified = 2 };

enum class DataType {
    ConfigImage = 0,
    Diagnostics = 1,
    J1850Frames = 2,
    ConfigBlock = 3,
    ResultFlag = 4,
    Reply = 5,
    NoData = 6
};

struct ReceivedData {
    DataType dataType = DataType::NoData;
    const std::uint8_t* data = nullptr;  // inside THID; valid until the next reply of its kind
    std::uint8_t command = 0;
    std::int32_t length = 0;
};

// The 34 printable characters + NUL that the bootloader wants before flash commands.
using FlashGuard = std::array<std::uint8_t, 35>;
// The built-in guard; the virtual interface accepts it.
extern const FlashGuard kEnableFlashGuard;
// A guard from outside (a setting): exactly 34 printable ASCII characters, else none.
std::optional<FlashGuard> ParseFlashGuard(std::string_view text);
// The guard that links created from now on send (the built-in one until this is called).
void UseFlashGuard(const FlashGuard& guard);
FlashGuard DefaultFlashGuard();

// Why the last OpenDevice found nothing to open.
enum class OpenFailure {
    None,          // it opened
    NotFound,      // no device with the ids
    NotPermitted,  // present, but this user may not open it
    Busy,          // present, but another program holds it
    Other,         // present, but it failed to open for another reason
};
// What the user can do about a failure; empty for None and NotFound.
std::string OpenFailureText(OpenFailure failure);

class THID {
public:
    THID(Runtime& runtime, std::unique_ptr<HidBackend> backend);
    ~THID();
    THID(const THID&) = delete;
    THID& operator=(const THID&) = delete;

    // Device access.
    bool OpenDevice(std::uint16_t vendorId, std::uint16_t productId);
    void CloseDevice();
    bool IsOpen() const;
    OpenFailure LastOpenFailure() const;
    // The text of OpenFailureText the first time a failure the user can act on (not
    // permitted, busy) is met, and nothing while the same failure repeats; a successful
    // open or another failure starts over. The owner shows it once, as it comes.
    std::optional<std::string> TakeOpenFailureNotice();
    // Sends this guard with EnableFlash instead of the default one.
    void SetFlashGuard(const FlashGuard& guard);
    // How often the link's I/O threads have woken up since the device was opened (for the
    // idle wake-up figure); 0 when closed.
    std::uint64_t WorkerWakeups() const;
    // For test clocks that must not run ahead of the box: a frame is still on its way to
    // the device, and how many input reports the reader has handled (callbacks queued)
    // since the device was opened. False and 0 when closed.
    bool WritesPending() const;
    std::uint64_t ReportsHandled() const;
    // The last frames on the link both ways (a bounded number each), oldest first; any thread.
    std::vector<LinkTrafficFrame> LastFrames() const;

    // Connect sequence; call once after each successful OpenDevice, callbacks set.
    void StartLink();

    // Callbacks, queued to the UI thread through Runtime::Post; empty ones are skipped.
    std::function<void()> OnTimeout;
    std::function<void()> OnLinkReady;
    std::function<void()> OnDataReceived;
    std::function<void()> OnDeviceLost;

    // Getters (each logs its result).
    std::string GetUSBCommString();
    std::optional<std::string> GetApplicationInfoString();  // none when the CRC flag is false
    std::uint16_t GetSoftwareVersion();
    std::int32_t GetUSBCommProductId();
    ReceivedData GetReceivedData();

    // Raw identification data for callers that read further fields.
    std::array<std::uint8_t, 56> BootIdBlock() const;
    std::array<std::uint8_t, 60> AppInfoBlock() const;  // 58 bytes + major, minor
    bool CrcFlag() const;
    std::uint32_t MaxProgramLength() const;  // boot id offset 32
    std::int32_t GetHIDState() const;
    std::int32_t GetConnectPhase() const;

    // Command operations: false (nothing sent) when the link is busy.
    bool ReadDiagnostics(const std::uint8_t* payload, std::int32_t length);
    bool ReadJ1850(const std::uint8_t* payload, std::int32_t length);
    bool ReadConfigBlock(std::uint8_t subCommand, std::int32_t argument);
    bool EnableFlash();
    bool SetBlockSize(std::int32_t size);
    bool AssertSignal(const std::uint8_t* payload, std::int32_t length);
    bool EraseFlash(std::uint8_t area, std::int32_t argument);
    // A block number above 65,534 cannot be framed: sends nothing and returns false,
    // HIDState unchanged; callers must treat that as a failure, not as "busy".
    bool ProgramFlash(std::uint8_t area, std::int32_t blockNumber, const std::uint8_t* data,
                      std::int32_t length);
    bool StartApp();
    bool ReadApplicationId(std::uint8_t selector);
    bool CrcCheck();

    // Frames a command and starts its transmission.
    void SendCmd(std::uint8_t command, std::int32_t length, const std::uint8_t* payload, bool sendNow);

    // Test seam: one input report through the reader's step (checks, HIDDecodePkt,
    // LinkTick) on the calling thread, with no device or thread needed.
    void ParseReportForTest(std::span<const std::uint8_t, 65> report);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace swc
