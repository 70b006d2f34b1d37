#include "diag/DiagsDecode.h"

#include "core/AppLog.h"

namespace swc {

namespace {

constexpr int kPullUpOhms[3] = {10000, 2200, 470};

// Where each pull-up switch sits: byte offset and bit, in PullUpBox order.
struct SwitchBit {
    std::size_t offset;
    int bit;
};
constexpr std::array<SwitchBit, kPullUpBoxes> kSwitchBits = {{
    {29, 7},
    {29, 6},
    {29, 5},
    {29, 4},
    {29, 3},
    {29, 2},
    {29, 1},
    {29, 0},
    {30, 7},
    {30, 6},
    {30, 5},
    {30, 4},
}};

}  // namespace

DiagReadings DecodeDiagnostics(std::span<const std::uint8_t, kDiagnosticsPayloadSize> p) {
    auto b = [&](std::size_t n) { return static_cast<int>(p[n]); };
    auto w = [&](std::size_t n) { return (static_cast<int>(p[n]) << 8) | p[n + 1]; };

    DiagReadings r;
    for (std::size_t i = 0; i < kPullUpBoxes; ++i)
        r.pullUps[i] = (p[kSwitchBits[i].offset] >> kSwitchBits[i].bit) & 1;

    for (std::size_t input = 0; input < 4; ++input) {
        int ohms = 0;
        for (int k = 0; k < 3; ++k) {
            if (r.pullUps[input * 3 + k]) {
                ohms = kPullUpOhms[k];
                break;
            }
        }
        r.anPullUp[input] = ohms;
        r.anPuLabel[input] = Format("AN%zuPU: %d", input + 1, ohms);
    }

    // 64-bit: the product of two 16-bit readings does not fit a signed 32-bit int.
    const std::int64_t vpu = (static_cast<std::int64_t>(w(32)) * w(27)) / 4095 * 160 / 100;

    r.vehicle = Format("%i", b(0));
    r.canMsgsSec = Format("%i", w(1));
    r.accessory = (b(3) & 0xC0) != 0;
    r.illumination = (b(3) & 0x30) != 0;
    r.parkbrake = (b(3) & 0x0C) != 0;
    r.reverseGear = (b(3) & 0x03) != 0;
    r.speed = Format("%i", w(4));
    r.stalkBtn = Format("%i", b(6));
    r.stalkReleaseDelay = Format("%i", w(7));

    const double k = static_cast<double>(vpu) / 1024.0;
    for (std::size_t input = 0; input < 4; ++input) {
        const int raw = w(9 + 2 * input);
        r.an[input] = Format("%d # %1.2fv", raw, raw * k / 1000.0);
    }
    r.an5 = Format("%2.2fv", w(17) / 100.0);
    const double vref = w(27);
    r.s14 = Format("%d / %1.2fv", w(19), vref * w(19) / 4095.0 / 1000.0);
    r.s48 = Format("%d / %1.2fv", w(21), vref * w(21) / 4095.0 / 1000.0);
    r.ignSense = Format("%1.2fv", w(23) / 100.0);
    r.temp = Format("%i", w(25));
    r.vref = Format("%1.2fv", vref / 1000.0);
    // The payload has no field of its own for J1..J3; they follow AN1-PU1.
    r.j = {r.pullUps[AN1PU1], r.pullUps[AN1PU1], r.pullUps[AN1PU1]};
    r.radioType = Format("%i", b(31));
    r.pullupVoltage = Format("%d / %1.2fv", w(32), static_cast<double>(vpu) / 1000.0);
    return r;
}

}  // namespace swc
