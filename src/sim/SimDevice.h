#pragma once
// SimDevice: a software model of the interface box that answers the link's frames.
//
// How the model grows. Each area of the box lives in its own file pair (SimConfig,
// SimFlash, SimDiag, ...):
//  * State: the area's fields go in its own struct (SimSwcState, SimFlashState,
//    SimDiagState), held here as the public members swc, flash and diag. The state every
//    area shares is `core` (SimCore below): personality, identification, data flash,
//    application image, timing.
//  * Commands: the area's Register...Commands(SimDevice&), which the constructor calls,
//    adds handlers with AddHandler(command, fn) or AddConfigHandler(subCommand, fn).
//    Handlers are tried newest first and the core's defaults are the oldest; a handler
//    that returns false passes the request on, so it can serve only the personality or
//    the sub-command it models. A handler answers with Reply() (at most one reply per
//    request) and may add unsolicited frames with SendUnsolicited().
//  * Locking: handlers and hooks run with the device lock held and may read or change
//    any state and call any member. From outside (tests, the emulator's threads), change
//    state inside Locked([](SimDevice& d) { ... }) once the device is in use.
//  * Faults: FaultNextReply() (drop, delay, corrupt, unused code) acts on whatever the
//    next Reply() sends, so it covers every command. Faults of an area's own (a refused
//    block, a wrong payload) are fields of its state struct that its handlers consult.
//  * Power: AddPowerOnHook(fn) runs fn on every Replug(), e.g. to drop volatile state.
//  * Options: the area fills its option table (SwcSimOptions() etc., see SimOption.h);
//    AllSimOptions() gathers every table and swc-emulator lists and parses them.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/SimConfig.h"
#include "sim/SimDiag.h"
#include "sim/SimFlash.h"
#include "sim/SimOption.h"

namespace swc {

constexpr std::size_t kSimReportSize = 65;  // report id + 64 frame bytes
constexpr std::size_t kSimMaxReplyPayload = 58;
constexpr std::size_t kSimDataFlashSize = 4096;

enum class SimPersonality { Bootloader, Application };

// One report per millisecond each way, as a full-speed interrupt endpoint; or at once.
enum class SimTiming { Instant, FullSpeedUsb };

struct SimBuildDate {
    std::string month = "Sep";  // 3 characters
    std::string day = "21";     // 2 characters
    std::string year = "18";    // 2 characters, within the century
};

// The state that every area of the model shares.
struct SimCore {
    SimPersonality personality = SimPersonality::Bootloader;
    bool singleResource = false;
    std::uint32_t maxProgramLength = 1024;  // largest ProgramFlash data length
    std::int32_t productId = 0x929C;        // USB communication product id
    std::optional<std::string> usbName;     // replaces the personality's name when set
    std::string appInfo = "RVT339 SWC interface";
    std::optional<SimBuildDate> buildDate = SimBuildDate{};
    std::uint8_t versionMajor = 1;
    std::uint8_t versionMinor = 2;
    bool appCrcValid = true;
    // Served by ReadConfig sub-commands 0 and 1 during a single-resource connect.
    std::vector<std::uint8_t> configImage;
    std::array<std::uint8_t, kSimDataFlashSize> dataFlash{};  // erased = 0xFF
    std::vector<std::uint8_t> appImage;                       // application code as programmed
    SimTiming timing = SimTiming::Instant;
};

struct SimRequest {
    std::uint8_t command = 0;
    std::span<const std::uint8_t> payload;
    // Big-endian 16-bit argument at payload offset `at`; 0 when the payload is too short.
    std::uint16_t Arg16(std::size_t at) const;
};

// A frame as it went over the wire, for tests that check traffic.
struct SimFrame {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> payload;
};

enum class SimFault {
    Drop,         // the reply is never sent
    Delay,        // sent delayMs later than normal
    BadHeader,    // start byte 0x55 instead of 0xAA
    BadLength,    // length field 59
    BadChecksum,  // checksum off by one
    UnusedCode,   // command code replaced by an unused one (0x06), frame otherwise valid
};

enum class SimIo { Ok, Timeout, Interrupted, Unplugged };

using SimHandler = std::function<bool(SimDevice&, const SimRequest&)>;

class SimDevice {
public:
    SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // --- State (see the header comment on locking) ---
    SimCore core;
    SimSwcState swc;
    SimFlashState flash;
    SimDiagState diag;

    template <typename F>
    decltype(auto) Locked(F&& f) {
        std::lock_guard lock(mutex_);
        return f(*this);
    }

    // --- Extension points ---
    void AddHandler(std::uint8_t command, SimHandler handler);
    // A ReadConfig handler for one sub-command (payload byte 0).
    void AddConfigHandler(std::uint8_t subCommand, SimHandler handler);
    void AddPowerOnHook(std::function<void(SimDevice&)> hook);

    // --- Answering (from handlers, or from tests) ---
    void Reply(std::uint8_t command, std::span<const std::uint8_t> payload);
    // A frame the box sends on its own (OperationResult); reply faults do not touch it.
    void SendUnsolicited(std::uint8_t command, std::span<const std::uint8_t> payload);
    // 64 raw frame bytes delivered as the next input report, unchecked.
    void InjectRawReport(std::span<const std::uint8_t, 64> data);

    // --- Identification blocks as the box sends them ---
    std::string UsbName() const;
    std::array<std::uint8_t, 56> BootIdBlock() const;
    std::array<std::uint8_t, 58> AppInfoBlock() const;

    // --- Faults ---
    // Queues a fault for the next reply; several queued faults act on successive replies.
    void FaultNextReply(SimFault fault, int delayMs = 0);
    void Unplug();  // the host sees the device go; open sessions fail
    void Replug();  // present again (the host must open it again); power-on hooks run
    bool Plugged() const;
    void SetOpenable(bool openable);  // false: present, but opening fails

    // --- Traffic seen, for tests (the newest kTrafficKept of each) ---
    static constexpr std::size_t kTrafficKept = 4096;
    std::vector<SimFrame> Requests() const;
    std::vector<std::array<std::uint8_t, kSimReportSize>> OutputReports() const;
    void ClearTraffic();
    void SetRecordTraffic(bool record);

    // --- Host side, used by the transports ---
    bool HostOpen();
    void HostClose();
    SimIo HostWrite(std::span<const std::uint8_t, kSimReportSize> report);
    SimIo HostRead(std::span<std::uint8_t, kSimReportSize> report, std::chrono::milliseconds timeout);
    void HostWake();  // a waiting HostRead returns Interrupted
    bool HostPending() const;  // reports queued for the host, due or not
    // For test clocks that must not run ahead of the box: a report is on its way to the
    // host that no delay fault holds back, and how many reports the host has read since
    // it opened the device.
    bool RepliesOwed() const;
    std::uint64_t ReportsDelivered() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        std::array<std::uint8_t, kSimReportSize> report{};
        Clock::time_point ready;
        bool heldBack = false;  // by a delay fault, its own or one ahead of it
    };
    struct Fault {
        SimFault kind;
        int delayMs;
    };

    void RegisterCoreCommands();
    void TakeReport(std::span<const std::uint8_t, kSimReportSize> report);
    void Dispatch(const SimRequest& request);
    void Queue(std::array<std::uint8_t, kSimReportSize> report, std::chrono::milliseconds extraDelay);

    mutable std::recursive_mutex mutex_;
    std::condition_variable_any readable_;
    std::vector<std::pair<std::uint8_t, SimHandler>> handlers_;  // tried from the back
    std::vector<std::function<void(SimDevice&)>> powerOnHooks_;
    std::deque<Fault> faults_;
    std::deque<Pending> inbound_;  // reports on their way to the host
    std::vector<std::uint8_t> frame_;
    std::size_t frameNeed_ = 0;
    Clock::time_point lastIn_{};
    Clock::time_point lastOut_{};
    std::optional<Clock::time_point> writeSlot_;  // the frame of the report being taken
    bool plugged_ = true;
    bool openable_ = true;
    bool connected_ = false;
    bool wake_ = false;
    bool record_ = true;
    std::uint64_t delivered_ = 0;
    std::deque<SimFrame> requests_;
    std::deque<std::array<std::uint8_t, kSimReportSize>> outputReports_;
};

SimOptionTable CoreSimOptions();

}  // namespace swc
