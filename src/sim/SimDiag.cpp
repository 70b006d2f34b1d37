#include "sim/SimDiag.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "link/Hid.h"
#include "sim/SimDevice.h"

namespace swc {

namespace {

// A frame takes 3 + 12 = 15 reply bytes, so three frames and the 4-byte stamp make 49. A fourth
// would give 64, above the 58-byte payload limit.
constexpr std::size_t kMaxFramesPerReply = 3;
constexpr std::size_t kBacklogLimit = 64;  // the box's own buffer; older frames are lost
constexpr std::uint8_t kDataFlashErase = 0x50;
constexpr std::uint8_t kReleaseBit = 0x10;
constexpr int kSignals = 5;
constexpr int kSignalSpeed = 4;

// A small deterministic wobble, so readings look alive without a random source.
int Wobble(std::uint32_t n, int span) {
    // The unsigned product wraps, and the same n gives the same result. For n = 1 and span 25, h
    // is 40503, 40503 % 51 is 9, and the wobble is 9 - 25 = -16.
    const std::uint32_t h = (n * 2654435761u) >> 16;
    return static_cast<int>(h % static_cast<std::uint32_t>(2 * span + 1)) - span;
}

void Put16(std::array<std::uint8_t, 34>& p, std::size_t at, int value) {
    // Clamping comes before the narrowing cast, or a value of -1 would be sent as 65535. The high
    // byte goes first.
    const auto v = static_cast<std::uint16_t>(std::clamp(value, 0, 0xFFFF));
    p[at] = static_cast<std::uint8_t>(v >> 8);
    p[at + 1] = static_cast<std::uint8_t>(v);
}

// Signals count from 1; a signal of 0 would shift by a negative count.
bool Asserted(const SimDiagState& s, int signal) { return (s.asserted >> (signal - 1)) & 1; }

std::array<std::uint8_t, 34> Readings(SimDiagState& s) {
    // Counting up first makes successive requests differ even within the same millisecond. The n +
    // 1, n + 2 offsets below keep the channels from moving in step.
    const std::uint32_t n = ++s.diagRequests;
    const double t = static_cast<double>(SimDiagNowMs(s)) / 1000.0;
    std::array<std::uint8_t, 34> p{};
    p[0] = s.vehicleType;
    Put16(p, 1, 430 + Wobble(n, 25));
    // Asserted inputs read as on; one bit of each pair is enough.
    static constexpr std::uint8_t kInputBits[] = {0x40, 0x10, 0x04, 0x00, 0x01};
    // Signal 4 has a zero mask, so it leaves p[3] alone and shows up in the speed field instead.
    for (int signal = 1; signal <= kSignals; ++signal)
        if (Asserted(s, signal)) p[3] |= kInputBits[signal - 1];
    // The speed signal is a test pulse train of a fixed rate; otherwise the car drives about.
    const int speed = Asserted(s, kSignalSpeed) ? 100 : static_cast<int>(50 + 40 * std::sin(t / 10));
    // Unasserted, the speed swings between about 10 and 90 over roughly 63 seconds, starting from
    // 50.
    Put16(p, 4, speed);
    const bool stalkHeld = std::fmod(t, 7.0) < 1.0;
    p[6] = stalkHeld ? 3 : 0;
    Put16(p, 7, 250);
    // AN4 drops while a wheel button is held.
    const bool buttonHeld = std::fmod(t, 5.0) < 0.8;
    Put16(p, 9, 512 + Wobble(n, 3));
    Put16(p, 11, 301 + Wobble(n + 1, 2));
    Put16(p, 13, 1023);
    Put16(p, 15, buttonHeld ? 120 + Wobble(n + 2, 2) : 700 + Wobble(n + 2, 3));
    Put16(p, 17, 500 + Wobble(n + 3, 1));
    Put16(p, 19, 2048 + Wobble(n + 4, 4));
    Put16(p, 21, 1365 + Wobble(n + 5, 4));
    Put16(p, 23, 1380 + Wobble(n + 6, 5));
    // Rises by one each minute from 31 to 35, then starts again at 31.
    Put16(p, 25, 31 + static_cast<int>(t / 60) % 5);
    Put16(p, 27, s.vrefMv);
    p[29] = s.pullUps29;
    p[30] = s.pullUps30;
    p[31] = s.radioType;
    Put16(p, 32, 2048);
    return p;
}

SimJ1850Frame FrameOf(const SimJ1850Message& m) {
    SimJ1850Frame f;
    // One of the 12 bytes is kept for the CRC, so a message longer than 11 bytes is cut and the
    // CRC covers the cut form. Six message bytes give length 7.
    const std::size_t n = std::min<std::size_t>(m.bytes.size(), f.bytes.size() - 1);
    std::copy_n(m.bytes.begin(), n, f.bytes.begin());
    f.bytes[n] = J1850Crc(f.bytes.data(), n);
    f.length = static_cast<std::uint8_t>(n + 1);
    f.ifrFlag = m.ifr ? 1 : 0;
    return f;
}

// Lets the bus run up to now: each message due is heard once (a late poll does not
// replay missed repetitions, which the box would have dropped as well).
void RunBus(SimDiagState& s, std::int64_t now) {
    for (auto& m : s.bus) {
        if (now < m.nextDueMs) continue;
        // Changes the stored message before the frame is built, so the step carries over to the
        // next send and the CRC matches it. 0xFF wraps to 0x00.
        if (m.changes && !m.bytes.empty()) ++m.bytes.back();
        s.backlog.push_back(FrameOf(m));
        // Counted from now, not from the missed due time: a 100 ms message polled at 350 is next
        // due at 450.
        m.nextDueMs = now + m.periodMs;
    }
    while (s.backlog.size() > kBacklogLimit) s.backlog.pop_front();
}

std::vector<std::uint8_t> J1850Reply(SimDiagState& s) {
    const std::int64_t now = SimDiagNowMs(s);
    // A quiet bus adds no frames, but those already in the backlog are still handed out below.
    if (s.j1850Bus) RunBus(s, now);
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < kMaxFramesPerReply && !s.backlog.empty(); ++i) {
        // A reference into the deque, so the frame must be copied out before pop_front. All 12
        // bytes are sent whatever the length says, which keeps the frame stride fixed.
        const SimJ1850Frame& f = s.backlog.front();
        out.push_back(f.length);
        out.push_back(f.crcFlag);
        out.push_back(f.ifrFlag);
        out.insert(out.end(), f.bytes.begin(), f.bytes.end());
        s.backlog.pop_front();
    }
    // The low 32 bits of the clock, high byte first. The stamp is sent even without frames, so a
    // reply has at least 4 bytes.
    const auto stamp = static_cast<std::uint32_t>(now);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(stamp >> shift));
    return out;
}

void PowerOn(SimDevice& dev) {
    SimDiagState& s = dev.diag;
    s.asserted = 0;
    s.backlog.clear();
    s.powerOn = std::chrono::steady_clock::now();
    s.clockSkewMs = 0;
    // The clock is back at zero, so due times must go back too; a message due at 60000 would
    // otherwise stay silent for a minute.
    for (auto& m : s.bus) m.nextDueMs = 0;
}

bool InBootloader(const SimDevice& dev) { return dev.core.personality == SimPersonality::Bootloader; }

}  // namespace

std::int64_t SimDiagNowMs(const SimDiagState& state) {
    const auto since = std::chrono::steady_clock::now() - state.powerOn;
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count() + state.clockSkewMs;
}

std::uint8_t J1850Crc(const std::uint8_t* bytes, std::size_t length) {
    // With no bytes the result is ~0xFF = 0x00. The single byte 0x00 leaves 0xC4 in the register
    // and returns 0x3B.
    std::uint8_t crc = 0xFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x1D : crc << 1);
    }
    return static_cast<std::uint8_t>(~crc);
}

std::vector<SimJ1850Message> DefaultJ1850Bus() {
    // Due time 0 makes all six due at the first poll, which returns three of them; the other three
    // wait in the backlog for the next.
    return {
        {{0x48, 0x29, 0x10, 0x02, 0x0C, 0x80}, 100, true, false, 0},  // engine speed
        {{0xA8, 0x3B, 0x10, 0x00, 0x28}, 200, true, false, 0},        // vehicle speed
        {{0x88, 0x72, 0x40, 0x01}, 500, false, false, 0},             // door status
        {{0x3D, 0x11, 0x40, 0x00}, 250, false, false, 0},             // wheel buttons, none held
        {{0x8A, 0x10, 0x40, 0x02, 0x11}, 1000, false, true, 0},       // answered in frame
        {{0x28, 0x1B, 0x10, 0x02, 0x10, 0x00, 0x00, 0x00, 0x5A, 0x7E}, 2000, false, false, 0},
    };
}

void RegisterDiagCommands(SimDevice& dev) {
    // Filled once here; the power-on hook resets only the due times, so a bus changed later keeps
    // its messages over a replug.
    dev.diag.bus = DefaultJ1850Bus();
    dev.AddPowerOnHook(PowerOn);

    // Both personalities report readings and bus traffic, so the service pages work
    // whichever one the tool found.
    dev.AddHandler(ReadDiagnosticsCmd, [](SimDevice& d, const SimRequest&) {
        d.Reply(ReadDiagnosticsCmd, Readings(d.diag));
        return true;
    });
    dev.AddHandler(ReadJ1850Cmd, [](SimDevice& d, const SimRequest&) {
        d.Reply(ReadJ1850Cmd, J1850Reply(d.diag));
        return true;
    });

    dev.AddHandler(AssertSignalCmd, [](SimDevice& d, const SimRequest& req) {
        if (!InBootloader(d) || req.payload.empty()) return false;
        const std::uint8_t code = req.payload[0];
        std::uint8_t result = 0;
        // Tested before the signal number is taken, since 0x50 has a low nibble of 0 and would be
        // refused as a signal.
        if (code == kDataFlashErase) {
            d.core.dataFlash.fill(0xFF);
        } else if (const int signal = code & 0x0F; signal >= 1 && signal <= kSignals) {
            // Code 0x04 sets bit 3 (0x08) for signal 4, and 0x14 clears it again.
            const auto bit = static_cast<std::uint8_t>(1u << (signal - 1));
            if (code & kReleaseBit)
                d.diag.asserted &= static_cast<std::uint8_t>(~bit);
            else
                d.diag.asserted |= bit;
        } else {
            result = 1;
        }
        const std::array<std::uint8_t, 1> reply{result};
        d.Reply(AssertSignalCmd, reply);
        return true;
    });

    // The bootloader jumps to a valid application: the box drops off the bus and comes
    // back as the application, which the host sees as a lost device that reappears.
    dev.AddHandler(StartAppCmd, [](SimDevice& d, const SimRequest&) {
        if (!InBootloader(d)) return false;
        if (!d.core.appCrcValid) {
            const std::array<std::uint8_t, 1> refused{1};
            d.Reply(StartAppCmd, refused);
            return true;
        }
        const std::array<std::uint8_t, 1> ok{0};
        d.Reply(StartAppCmd, ok);
        // The reply is queued while the device is still present. The personality changes before
        // Replug so that the power-on hooks already see the application.
        d.Unplug();
        d.core.personality = SimPersonality::Application;
        d.Replug();
        return true;
    });
}

SimOptionTable DiagSimOptions() {
    return {
        SimNumberOption("--diag-vehicle", "N", "vehicle type number in the diagnostics (default 12)", 0, 255,
                        [](SimDevice& d, long long n) { d.diag.vehicleType = static_cast<std::uint8_t>(n); }),
        SimNumberOption("--diag-radio", "N", "radio type number in the diagnostics (default 3)", 0, 255,
                        [](SimDevice& d, long long n) { d.diag.radioType = static_cast<std::uint8_t>(n); }),
        SimFlagOption("--no-j1850", "a quiet J1850 bus: ReadJ1850 replies carry only the time stamp",
                      [](SimDevice& d) { d.diag.j1850Bus = false; }),
    };
}

}  // namespace swc
