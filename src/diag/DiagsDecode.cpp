/*
 * Decoding goes in two stages. DecodeDiagnosticValues reads bytes, big-endian words and switch
 * bits at fixed offsets of the payload into plain numbers. DecodeDiagnostics calls it, then
 * renders those numbers as the page's texts, taking voltages from the DiagValues conversion
 * methods. Nothing is kept between calls.
 */
#include "diag/DiagsDecode.h"

#include <algorithm>

#include "core/AppLog.h"

namespace swc {

namespace {

constexpr int kPullUpOhms[3] = {10000, 2200, 470};

// Where each pull-up switch sits: byte offset and bit, in PullUpBox order.
struct SwitchBit {
    std::size_t offset;
    int bit;
};
// The order matters: box i is found at entry i, and the resistor lookup takes entries input * 3 to
// input * 3 + 2 as one input's switches. AN3PU3 is box 8, so it reads byte 30, bit 7.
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

DiagValues DecodeDiagnosticValues(std::span<const std::uint8_t, kDiagnosticsPayloadSize> p) {
    auto b = [&](std::size_t n) { return static_cast<int>(p[n]); };
    auto w = [&](std::size_t n) { return (static_cast<int>(p[n]) << 8) | p[n + 1]; };

    DiagValues v;
    for (std::size_t i = 0; i < kPullUpBoxes; ++i)
        v.pullUps[i] = (p[kSwitchBits[i].offset] >> kSwitchBits[i].bit) & 1;
    // The lowest-numbered closed switch decides the value. With PU2 and PU3 both closed the input
    // gets 2200; with none closed it keeps 0.
    for (std::size_t input = 0; input < 4; ++input) {
        for (int k = 0; k < 3; ++k) {
            if (v.pullUps[input * 3 + k]) {
                v.anPullUp[input] = kPullUpOhms[k];
                break;
            }
        }
    }
    v.vehicle = b(0);
    v.canMsgsSec = w(1);
    v.inputs = b(3);
    // Two bits back each flag and either one sets it: 0x24 gives illumination (0x20) and parkbrake
    // (0x04).
    v.accessory = (b(3) & 0xC0) != 0;
    v.illumination = (b(3) & 0x30) != 0;
    v.parkbrake = (b(3) & 0x0C) != 0;
    v.reverseGear = (b(3) & 0x03) != 0;
    v.speed = w(4);
    v.stalkBtn = b(6);
    v.stalkReleaseDelay = w(7);
    for (std::size_t input = 0; input < 4; ++input) v.an[input] = w(9 + 2 * input);
    v.an5 = w(17);
    v.s14 = w(19);
    v.s48 = w(21);
    v.ignSense = w(23);
    v.temp = w(25);
    v.vref = w(27);
    v.pullUpByte1 = b(29);
    v.pullUpByte2 = b(30);
    v.radioType = b(31);
    // Must be read, like vref, before the millivolt value below, whose integer divisions truncate
    // in turn: supply 2048 and vref 3300 give 1650, then 2640.
    v.pullUpSupply = w(32);
    // 64-bit: the product of two 16-bit readings does not fit a signed 32-bit int.
    v.pullUpMv = (static_cast<std::int64_t>(v.pullUpSupply) * v.vref) / 4095 * 160 / 100;
    return v;
}

DiagReadings DecodeDiagnostics(std::span<const std::uint8_t, kDiagnosticsPayloadSize> p) {
    const DiagValues v = DecodeDiagnosticValues(p);
    DiagReadings r;
    r.pullUps = v.pullUps;
    r.anPullUp = v.anPullUp;
    for (std::size_t input = 0; input < 4; ++input)
        r.anPuLabel[input] = Format("AN%zuPU: %d", input + 1, v.anPullUp[input]);
    r.vehicle = Format("%i", v.vehicle);
    r.canMsgsSec = Format("%i", v.canMsgsSec);
    r.accessory = v.accessory;
    r.illumination = v.illumination;
    r.parkbrake = v.parkbrake;
    r.reverseGear = v.reverseGear;
    r.speed = Format("%i", v.speed);
    r.stalkBtn = Format("%i", v.stalkBtn);
    r.stalkReleaseDelay = Format("%i", v.stalkReleaseDelay);
    // AnVolts scales by the pull-up supply, not vref: raw 512 at 2640 mV prints "512 # 1.32v".
    for (std::size_t input = 0; input < 4; ++input)
        r.an[input] = Format("%d # %1.2fv", v.an[input], v.AnVolts(input));
    r.an5 = Format("%2.2fv", v.An5Volts());
    r.s14 = Format("%d / %1.2fv", v.s14, v.S14Volts());
    r.s48 = Format("%d / %1.2fv", v.s48, v.S48Volts());
    r.ignSense = Format("%1.2fv", v.IgnSenseVolts());
    r.temp = Format("%i", v.temp);
    r.vref = Format("%1.2fv", v.VrefVolts());
    // The payload has no field of its own for J1..J3; they follow AN1-PU1.
    r.j = {r.pullUps[AN1PU1], r.pullUps[AN1PU1], r.pullUps[AN1PU1]};
    r.radioType = Format("%i", v.radioType);
    r.pullupVoltage = Format("%d / %1.2fv", v.pullUpSupply, v.PullUpVolts());
    std::copy(p.begin(), p.end(), r.payload.begin());
    return r;
}

}  // namespace swc
