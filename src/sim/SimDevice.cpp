/*
 * Models the box from the host's reports to its answers. HostWrite passes each report to
 * TakeReport, which rebuilds frames and hands good ones to Dispatch; the handler that accepts a
 * frame calls Reply, and Queue stamps the report with a due time for HostRead to wait on. HostOpen
 * has to succeed first, because Queue discards reports while no host is connected. One recursive
 * mutex guards the shared state, so handlers can call back into the device while a write is in
 * progress. The functions at the end turn option words into changes to that state.
 */
#include "sim/SimDevice.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <thread>
#include <vector>

#include "link/Frame.h"
#include "link/Hid.h"

namespace swc {

namespace {

constexpr std::uint8_t kUnusedCode = 0x06;
constexpr auto kReportPeriod = std::chrono::milliseconds(1);

// Byte 0, the report id, stays zero and the frame starts at byte 1. A payload over 58 bytes is
// cut, since five bytes go before it and a checksum after it: 5 + 58 + 1 = 64.
std::array<std::uint8_t, kSimReportSize> BuildReply(std::uint8_t command,
                                                    std::span<const std::uint8_t> payload) {
    std::array<std::uint8_t, kSimReportSize> report{};
    PutFrame(report.data() + 1, kReplyStart, command,
             payload.first(std::min(payload.size(), kSimMaxReplyPayload)));
    return report;
}

// The frame after `at` in which a pipe whose last report went at `last` can carry the next
// one: back-to-back reports take consecutive frames, so late wake-ups do not add up.
std::chrono::steady_clock::time_point NextFrame(std::chrono::steady_clock::time_point last,
                                                std::chrono::steady_clock::time_point at) {
    // With the last report at 10.0 ms, a request at 10.4 gets 11.0, and one at 12.3 finds the pipe
    // idle and gets 13.3. The result is later than both inputs.
    return (at < last + kReportPeriod ? last : at) + kReportPeriod;
}

// Drops the oldest entry once the log is full, so a long run cannot grow it without bound.
template <typename T>
void Keep(std::deque<T>& log, T item) {
    if (log.size() == SimDevice::kTrafficKept) log.pop_front();
    log.push_back(std::move(item));
}

}  // namespace

// Needs both bytes present: for {1, 0x02, 0x10}, Arg16(1) is 0x0210 and Arg16(2) is 0.
std::uint16_t SimRequest::Arg16(std::size_t at) const {
    if (payload.size() < at + 2) return 0;
    return static_cast<std::uint16_t>(payload[at] << 8 | payload[at + 1]);
}

// The flash is erased before the areas register, so nothing a registration stores there is wiped.
// The core goes first because later handlers are tried before earlier ones.
SimDevice::SimDevice() {
    core.dataFlash.fill(0xFF);
    RegisterCoreCommands();
    RegisterSwcCommands(*this);
    RegisterFlashCommands(*this);
    RegisterDiagCommands(*this);
}

// Can be called from inside a handler: the lock is recursive and Dispatch walks a copy, so the
// addition takes effect from the next request.
void SimDevice::AddHandler(std::uint8_t command, SimHandler handler) {
    std::lock_guard lock(mutex_);
    handlers_.emplace_back(command, std::move(handler));
}

// The wrapper tests for an empty payload before it reads the sub-command. That byte stays in the
// payload, so a handler's own arguments start at offset 1.
void SimDevice::AddConfigHandler(std::uint8_t subCommand, SimHandler handler) {
    AddHandler(ReadConfig, [subCommand, handler = std::move(handler)](SimDevice& dev, const SimRequest& req) {
        return !req.payload.empty() && req.payload[0] == subCommand && handler(dev, req);
    });
}

// Hooks run in the order they were added, and the constructor does not run them.
void SimDevice::AddPowerOnHook(std::function<void(SimDevice&)> hook) {
    std::lock_guard lock(mutex_);
    powerOnHooks_.push_back(std::move(hook));
}

std::string SimDevice::UsbName() const {
    std::lock_guard lock(mutex_);
    if (core.usbName) return *core.usbName;
    return core.personality == SimPersonality::Bootloader ? "ZQ USB Bootloader" : "ZQ AppConfig";
}

std::array<std::uint8_t, 56> SimDevice::BootIdBlock() const {
    std::lock_guard lock(mutex_);
    std::array<std::uint8_t, 56> block{};
    const std::string name = UsbName();
    // Cutting the name at 23 bytes keeps byte 23 zero, so the text is terminated even at full
    // length.
    std::memcpy(block.data(), name.data(), std::min<std::size_t>(name.size(), 23));
    block[24] = core.singleResource ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
        // Both numbers go low byte first: 1024 becomes 00 04 00 00 and 0x929C becomes 9C 92 00 00.
        block[32 + i] = static_cast<std::uint8_t>(core.maxProgramLength >> (8 * i));
        block[40 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(core.productId) >> (8 * i));
    }
    return block;
}

std::array<std::uint8_t, 58> SimDevice::AppInfoBlock() const {
    std::lock_guard lock(mutex_);
    std::array<std::uint8_t, 58> block{};
    // At most 48 bytes are copied, so byte 48 stays zero behind the longest text.
    std::memcpy(block.data(), core.appInfo.data(), std::min<std::size_t>(core.appInfo.size(), 48));
    // Without a date, bytes 49 to 57 all stay zero; byte 50 set to 1 is what tells the two cases
    // apart.
    if (core.buildDate) {
        block[49] = 0;
        block[50] = 1;
        // Short text leaves zeros behind it and long text is cut, so no field runs into the next.
        // The last one ends at byte 57, the end of the block.
        auto put = [&](std::size_t at, const std::string& text, std::size_t width) {
            std::memcpy(block.data() + at, text.data(), std::min(text.size(), width));
        };
        put(51, core.buildDate->month, 3);
        put(54, core.buildDate->day, 2);
        put(56, core.buildDate->year, 2);
    }
    return block;
}

void SimDevice::RegisterCoreCommands() {
    AddHandler(ReadBootId, [](SimDevice& dev, const SimRequest&) {
        dev.Reply(ReadBootId, dev.BootIdBlock());
        return true;
    });
    // Selector 0 asks for the text block and 1 for the version. Other selectors return false,
    // which leaves the request to older handlers, or unanswered if there are none.
    AddHandler(ReadApplicationIdCmd, [](SimDevice& dev, const SimRequest& req) {
        if (req.payload.empty()) return false;
        if (req.payload[0] == 0) {
            dev.Reply(ReadApplicationIdCmd, dev.AppInfoBlock());
        } else if (req.payload[0] == 1) {
            const std::array<std::uint8_t, 2> version{dev.core.versionMajor, dev.core.versionMinor};
            dev.Reply(ReadApplicationIdCmd, version);
        } else {
            return false;
        }
        return true;
    });
    AddHandler(CrcCheckCmd, [](SimDevice& dev, const SimRequest&) {
        const std::array<std::uint8_t, 2> flag{0, static_cast<std::uint8_t>(dev.core.appCrcValid ? 1 : 0)};
        dev.Reply(CrcCheckCmd, flag);
        return true;
    });
    // The configuration image of a single-resource application: its length, then parts by offset.
    AddConfigHandler(0, [](SimDevice& dev, const SimRequest&) {
        // The length goes out low byte first, unlike the offset in a part request, which Arg16
        // reads high byte first.
        const auto size = static_cast<std::uint32_t>(dev.core.configImage.size());
        const std::array<std::uint8_t, 4> length{
            static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
            static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
        dev.Reply(ReadConfig, length);
        return true;
    });
    AddConfigHandler(1, [](SimDevice& dev, const SimRequest& req) {
        const std::span<const std::uint8_t> image = dev.core.configImage;
        // Clamping the offset keeps subspan within the image. For 100 bytes, offset 58 returns the
        // last 42 and offset 100 or more returns an empty part; a request without an offset gets
        // the first part.
        const std::size_t offset = std::min<std::size_t>(req.Arg16(1), image.size());
        dev.Reply(ReadConfig, image.subspan(offset, std::min(kSimMaxReplyPayload, image.size() - offset)));
        return true;
    });
}

// Takes at most one fault per call, in the order they were queued. The fault is used up even when
// Queue then discards the report because no host is connected.
void SimDevice::Reply(std::uint8_t command, std::span<const std::uint8_t> payload) {
    std::lock_guard lock(mutex_);
    auto report = BuildReply(command, payload);
    std::chrono::milliseconds delay{0};
    if (!faults_.empty()) {
        const Fault fault = faults_.front();
        faults_.pop_front();
        std::uint8_t* d = report.data() + 1;
        // The same cut as in BuildReply, so that d[5 + n] is the checksum byte for an overlong
        // payload too.
        const std::size_t n = std::min(payload.size(), kSimMaxReplyPayload);
        switch (fault.kind) {
            case SimFault::Drop:
                return;
            case SimFault::Delay:
                delay = std::chrono::milliseconds(fault.delayMs);
                break;
            case SimFault::BadHeader:
                d[0] = 0x55;
                break;
            case SimFault::BadLength:
                d[3] = 0;
                // Together these make 59, one more than the largest payload a report can hold.
                d[4] = kSimMaxReplyPayload + 1;
                break;
            case SimFault::BadChecksum:
                // Adding one changes the byte whatever its value, as 255 wraps to 0.
                d[5 + n] = static_cast<std::uint8_t>(d[5 + n] + 1);
                break;
            case SimFault::UnusedCode:
                // Rebuilt rather than patched, so the complement and checksum agree with the
                // substituted code and only the code itself is wrong.
                report = BuildReply(kUnusedCode, payload);
                break;
        }
    }
    Queue(report, delay);
}

// Leaves queued faults in place for the next Reply.
void SimDevice::SendUnsolicited(std::uint8_t command, std::span<const std::uint8_t> payload) {
    std::lock_guard lock(mutex_);
    Queue(BuildReply(command, payload), std::chrono::milliseconds(0));
}

void SimDevice::InjectRawReport(std::span<const std::uint8_t, 64> data) {
    std::lock_guard lock(mutex_);
    std::array<std::uint8_t, kSimReportSize> report{};
    std::copy(data.begin(), data.end(), report.begin() + 1);
    Queue(report, std::chrono::milliseconds(0));
}

// Callers hold the lock. Entries stay sorted by due time, which lets HostRead look at the front
// one only.
void SimDevice::Queue(std::array<std::uint8_t, kSimReportSize> report, std::chrono::milliseconds extraDelay) {
    if (!connected_) return;  // nobody listens: the report is lost as on a real bus
    auto ready = Clock::now();
    if (core.timing == SimTiming::FullSpeedUsb) {
        // A reply goes in the frame after the request's, timed from the request's frame
        // rather than from when this thread got round to it.
        ready = NextFrame(lastIn_, writeSlot_.value_or(ready));
        // Stored before the fault delay is added, so a delayed reply does not shift the frame
        // count. For a request in the 5 ms slot on an idle pipe, two replies get 6 and 7 ms.
        lastIn_ = ready;
    }
    ready += extraDelay;
    bool heldBack = extraDelay.count() > 0;
    // A delayed report may overtake none of those queued before it.
    if (!inbound_.empty()) {
        // If a 50 ms fault moves a report from 6 to 56 ms, one queued behind it for 7 ms also
        // waits until 56 and counts as held back, which keeps it out of RepliesOwed.
        ready = std::max(ready, inbound_.back().ready);
        heldBack = heldBack || inbound_.back().heldBack;
    }
    inbound_.push_back({report, ready, heldBack});
    readable_.notify_all();
}

// delayMs matters for Delay only; the other kinds ignore it.
void SimDevice::FaultNextReply(SimFault fault, int delayMs) {
    std::lock_guard lock(mutex_);
    faults_.push_back({fault, delayMs});
}

// Wakes a waiting HostRead, which then returns Unplugged. The half-received frame goes too, but
// queued faults stay until Replug clears them.
void SimDevice::Unplug() {
    std::lock_guard lock(mutex_);
    plugged_ = false;
    connected_ = false;
    inbound_.clear();
    frame_.clear();
    frameNeed_ = 0;
    readable_.notify_all();
}

void SimDevice::Replug() {
    std::lock_guard lock(mutex_);
    // Plugging in a device that is already present does nothing: its faults stay queued and no
    // hook runs.
    if (plugged_) return;
    plugged_ = true;
    faults_.clear();
    // Hooks run after the faults are cleared, so a fault queued by a hook survives. The host is
    // still disconnected here, so anything a hook sends is lost.
    for (auto& hook : powerOnHooks_) hook(*this);
}

bool SimDevice::Plugged() const {
    std::lock_guard lock(mutex_);
    return plugged_;
}

void SimDevice::SetOpenable(bool openable) {
    std::lock_guard lock(mutex_);
    openable_ = openable;
}

std::vector<SimFrame> SimDevice::Requests() const {
    std::lock_guard lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

std::vector<std::array<std::uint8_t, kSimReportSize>> SimDevice::OutputReports() const {
    std::lock_guard lock(mutex_);
    return {outputReports_.begin(), outputReports_.end()};
}

void SimDevice::ClearTraffic() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    outputReports_.clear();
}

// Switching recording off keeps what is already logged; ClearTraffic empties it.
void SimDevice::SetRecordTraffic(bool record) {
    std::lock_guard lock(mutex_);
    record_ = record;
}

// Starts a clean session: reports, a partial frame or a wake left from an earlier one would
// otherwise reach the new host. Logs and queued faults are kept.
bool SimDevice::HostOpen() {
    std::lock_guard lock(mutex_);
    if (!plugged_ || !openable_) return false;
    connected_ = true;
    wake_ = false;
    delivered_ = 0;
    inbound_.clear();
    frame_.clear();
    frameNeed_ = 0;
    return true;
}

void SimDevice::HostClose() {
    std::lock_guard lock(mutex_);
    connected_ = false;
    inbound_.clear();
    readable_.notify_all();
}

// The flag stays set until a HostRead consumes it, so a wake that comes just before the read is
// not lost. It interrupts one read.
void SimDevice::HostWake() {
    std::lock_guard lock(mutex_);
    wake_ = true;
    readable_.notify_all();
}

// Reserves the slot under the lock, sleeps without it so that reads and other calls can go on,
// then locks again to deliver. Call it without holding the lock, or the sleep blocks everyone
// else.
SimIo SimDevice::HostWrite(std::span<const std::uint8_t, kSimReportSize> report) {
    Clock::time_point slot;
    {
        std::lock_guard lock(mutex_);
        if (!connected_) return SimIo::Unplugged;
        slot = Clock::now();
        if (core.timing == SimTiming::FullSpeedUsb) {
            // Claiming the slot before sleeping gives concurrent writers different frames.
            slot = NextFrame(lastOut_, slot);
            lastOut_ = slot;
        }
    }
    // The endpoint takes one report per frame; the writer waits for its slot, unlocked.
    std::this_thread::sleep_until(slot);
    std::lock_guard lock(mutex_);
    // The device may have been unplugged or closed during the sleep.
    if (!connected_) return SimIo::Unplugged;
    // Set only while the report is processed, so replies from handlers are timed from the
    // request's frame and reports sent at other times from the current time.
    writeSlot_ = slot;
    TakeReport(report);
    writeSlot_.reset();
    return SimIo::Ok;
}

SimIo SimDevice::HostRead(std::span<std::uint8_t, kSimReportSize> report, std::chrono::milliseconds timeout) {
    // Call this without the device lock held: the wait releases one level of the recursive mutex,
    // and an outer level would keep writers out.
    std::unique_lock lock(mutex_);
    // Fixed once, so wake-ups that bring nothing due do not extend the timeout.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Loss of the connection comes before a wake, and a wake before a report. A due report
        // comes before the timeout, so a zero timeout works as a poll.
        if (!connected_) return SimIo::Unplugged;
        if (wake_) {
            wake_ = false;
            return SimIo::Interrupted;
        }
        const auto now = Clock::now();
        if (!inbound_.empty() && inbound_.front().ready <= now) {
            std::copy(inbound_.front().report.begin(), inbound_.front().report.end(), report.begin());
            inbound_.pop_front();
            ++delivered_;
            return SimIo::Ok;
        }
        if (now >= deadline) return SimIo::Timeout;
        auto until = deadline;
        // Wakes at the front report's due time if that is before the deadline; the loop then
        // checks everything again.
        if (!inbound_.empty()) until = std::min(until, inbound_.front().ready);
        readable_.wait_until(lock, until);
    }
}

bool SimDevice::HostPending() const {
    std::lock_guard lock(mutex_);
    return connected_ && !inbound_.empty();
}

bool SimDevice::RepliesOwed() const {
    std::lock_guard lock(mutex_);
    return connected_ &&
           std::any_of(inbound_.begin(), inbound_.end(), [](const Pending& p) { return !p.heldBack; });
}

std::uint64_t SimDevice::ReportsDelivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

// Collects one frame over as many reports as its length field asks for. Reports after the first
// carry no header and are taken as plain data.
void SimDevice::TakeReport(std::span<const std::uint8_t, kSimReportSize> report) {
    if (record_) {
        std::array<std::uint8_t, kSimReportSize> copy{};
        std::copy(report.begin(), report.end(), copy.begin());
        Keep(outputReports_, copy);
    }
    const std::uint8_t* d = report.data() + 1;
    if (frameNeed_ == 0) {
        // A frame starts only with a valid header; anything else is line noise.
        if (d[0] != kCommandStart || d[2] != static_cast<std::uint8_t>(d[1] ^ 0xFF)) return;
        // The length is high byte first. A payload of 100 makes a 106-byte frame: 64 bytes from
        // the first report and 42 from the second.
        frameNeed_ = kFrameOverhead + static_cast<std::size_t>(d[3] << 8 | d[4]);
        frame_.clear();
    }
    // Stops at the frame's end, so padding in the last report is not taken as data.
    const std::size_t take = std::min<std::size_t>(64, frameNeed_ - frame_.size());
    frame_.insert(frame_.end(), d, d + take);
    if (frame_.size() < frameNeed_) return;
    // Reset before the checksum test and the handlers, so the next report starts a new frame
    // whatever becomes of this one.
    frameNeed_ = 0;

    const std::size_t n = frame_.size() - kFrameOverhead;
    if (FrameChecksum(frame_.data(), n) != frame_[5 + n])
        return;  // the box ignores a frame with a bad checksum

    // The payload is a view into frame_, which the next frame overwrites; a handler that needs the
    // bytes later must copy them.
    SimRequest request{frame_[1], std::span<const std::uint8_t>(frame_).subspan(5, n)};
    // Logged before dispatch, so requests that no handler answers show up as well. Frames with a
    // bad checksum appear only among the raw output reports.
    if (record_) Keep(requests_, SimFrame{request.command, {request.payload.begin(), request.payload.end()}});
    Dispatch(request);
}

void SimDevice::Dispatch(const SimRequest& request) {
    // Copy: a handler may add handlers.
    const auto handlers = handlers_;
    // Stops at the first handler that returns true. If none does, nothing is sent and the host's
    // read runs into its timeout.
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
        if (it->first == request.command && it->second(*this, request)) return;
}

// ---------------------------------------------------------------------------
// Options of the shared state.

std::string SimParseNumber(std::string_view text, long long lo, long long hi, long long& out) {
    // An empty result means success. On an error, out may already hold a number outside the range,
    // so callers use it only after checking.
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    // The end test rejects trailing text: "12ab" stops after 12. A bare "0x" fails because no
    // digits follow.
    if (ec != std::errc() || end != text.data() + text.size() || out < lo || out > hi)
        return "expects a number from " + std::to_string(lo) + " to " + std::to_string(hi);
    return {};
}

// The setter runs only for a number within lo to hi, so its narrowing casts can rely on that
// range.
SimOption SimNumberOption(std::string name, std::string argName, std::string help, long long lo, long long hi,
                          std::function<void(SimDevice&, long long)> set) {
    return {std::move(name), std::move(argName), std::move(help),
            [lo, hi, set = std::move(set)](SimDevice& d, std::string_view v) {
                long long n = 0;
                auto err = SimParseNumber(v, lo, hi, n);
                if (err.empty()) set(d, n);
                return err;
            }};
}

// The empty argument name tells ApplySimOptions not to take the next word as a value.
SimOption SimFlagOption(std::string name, std::string help, std::function<void(SimDevice&)> set) {
    return {std::move(name), "", std::move(help), [set = std::move(set)](SimDevice& d, std::string_view) {
                set(d);
                return std::string();
            }};
}

SimOptionTable CoreSimOptions() {
    return {
        SimFlagOption("--application",
                      "run the application personality (\"ZQ AppConfig\") instead of the bootloader",
                      [](SimDevice& d) { d.core.personality = SimPersonality::Application; }),
        SimFlagOption("--single-resource",
                      "set the single-resource flag (the link reads the image while connecting)",
                      [](SimDevice& d) { d.core.singleResource = true; }),
        SimNumberOption(
            "--max-program", "N",
            "largest ProgramFlash data length the boot identification announces (default 1024; the "
            "tool refuses to update a box that takes less than 1024)",
            0, 0xFFFFFFFFLL,
            [](SimDevice& d, long long n) { d.core.maxProgramLength = static_cast<std::uint32_t>(n); }),
        SimNumberOption("--product-id", "N", "USB communication product id (default 0x929C)", INT32_MIN,
                        INT32_MAX,
                        [](SimDevice& d, long long n) { d.core.productId = static_cast<std::int32_t>(n); }),
        {"--app-info", "TEXT", "application information text (default \"RVT339 SWC interface\")",
         [](SimDevice& d, std::string_view v) {
             // The limit matches the text field in AppInfoBlock, so accepted text is sent whole.
             if (v.size() > 48) return std::string("is longer than 48 characters");
             d.core.appInfo = std::string(v);
             return std::string();
         }},
        {"--build-date", "MMMDDYY", "build date, e.g. Sep2118; \"none\" sends none",
         [](SimDevice& d, std::string_view v) {
             if (v == "none") {
                 d.core.buildDate.reset();
                 return std::string();
             }
             if (v.size() != 7) return std::string("expects MMMDDYY or none");
             // Split by position: "Sep2118" gives "Sep", "21" and "18".
             d.core.buildDate = SimBuildDate{std::string(v.substr(0, 3)), std::string(v.substr(3, 2)),
                                             std::string(v.substr(5, 2))};
             return std::string();
         }},
        {"--version", "MAJOR.MINOR", "software version (default 1.2)",
         [](SimDevice& d, std::string_view v) {
             const auto dot = v.find('.');
             long long major = 0, minor = 0;
             // Splits at the first dot, so "1.2.3" fails on "2.3" and "1." fails on its empty
             // part. Nothing is stored until both halves are valid.
             if (dot == std::string_view::npos || !SimParseNumber(v.substr(0, dot), 0, 255, major).empty() ||
                 !SimParseNumber(v.substr(dot + 1), 0, 255, minor).empty())
                 return std::string("expects MAJOR.MINOR, each 0 to 255");
             d.core.versionMajor = static_cast<std::uint8_t>(major);
             d.core.versionMinor = static_cast<std::uint8_t>(minor);
             return std::string();
         }},
        SimFlagOption("--invalid-crc", "report the application as invalid",
                      [](SimDevice& d) { d.core.appCrcValid = false; }),
        SimNumberOption("--config-image-size", "N",
                        "single-resource configuration image of N counting bytes (default 0)", 0, 65535,
                        [](SimDevice& d, long long n) {
                            d.core.configImage.resize(static_cast<std::size_t>(n));
                            // The counting restarts every 256 bytes, so offset 300 holds 44.
                            for (std::size_t i = 0; i < d.core.configImage.size(); ++i)
                                d.core.configImage[i] = static_cast<std::uint8_t>(i);
                        }),
        SimFlagOption("--usb-timing",
                      "model USB timing: one report per millisecond each way (default: answer at once)",
                      [](SimDevice& d) { d.core.timing = SimTiming::FullSpeedUsb; }),
    };
}

SimOptionTable AllSimOptions() {
    SimOptionTable all = CoreSimOptions();
    // The braced list holds const tables, so each is copied into the loop variable, and moving the
    // options out of that copy is allowed.
    for (auto table : {SwcSimOptions(), FlashSimOptions(), DiagSimOptions()})
        for (auto& option : table) all.push_back(std::move(option));
    return all;
}

// Applies the words in order and stops at the first error, leaving earlier options in effect. The
// core options change state without locking, so call this before the device is in use or inside
// Locked().
std::string ApplySimOptions(SimDevice& device, const std::vector<std::string>& words) {
    const SimOptionTable options = AllSimOptions();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const auto match =
            std::find_if(options.begin(), options.end(), [&](const SimOption& o) { return o.name == word; });
        if (match == options.end()) return "unknown option " + word;
        std::string value;
        if (!match->argName.empty()) {
            // The next word is taken as the value even if it looks like an option: "--product-id
            // --version" tries to parse "--version" as a number.
            if (++i == words.size()) return word + " needs " + match->argName;
            value = words[i];
        }
        // The option's name goes in front of the error, as in "--config-image-size expects a
        // number from 0 to 65535".
        if (std::string error = match->apply(device, value); !error.empty()) return word + " " + error;
    }
    return {};
}

}  // namespace swc
