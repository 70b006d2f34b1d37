#pragma once
// The diagnostics payload turned into the texts and ticks of the "Diags" page.
// Pure: the same payload always gives the same readings.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace swc {

constexpr std::size_t kDiagnosticsPayloadSize = 34;

// Pull-up check boxes of the "Actual" group, in page order.
enum PullUpBox : std::size_t {
    AN1PU1,
    AN1PU2,
    AN1PU3,
    AN2PU1,
    AN2PU2,
    AN2PU3,
    AN3PU1,
    AN3PU2,
    AN3PU3,
    AN4PU1,
    AN4PU2,
    AN4PU3,
    kPullUpBoxes
};

// The payload's numbers, and what they convert to, as the page converts them.
struct DiagValues {
    int vehicle = 0, radioType = 0, canMsgsSec = 0, inputs = 0, speed = 0, stalkBtn = 0,
        stalkReleaseDelay = 0, temp = 0;
    std::array<int, 4> an{};                      // AN1..AN4 raw
    int an5 = 0, s14 = 0, s48 = 0, ignSense = 0;  // AN5 and ignition sense in 10 mV
    int vref = 0;                                 // mV
    int pullUpSupply = 0;                         // raw
    std::int64_t pullUpMv = 0;                    // the pull-up supply in whole mV
    bool accessory = false, illumination = false, parkbrake = false, reverseGear = false;
    int pullUpByte1 = 0, pullUpByte2 = 0;  // the switches as sent, PullUpBox order from bit 7
    std::array<bool, kPullUpBoxes> pullUps{};
    std::array<int, 4> anPullUp{};  // ohms; 0 when no switch is closed

    double AnVolts(std::size_t input) const {
        return an[input] * (static_cast<double>(pullUpMv) / 1024.0) / 1000.0;
    }
    double S14Volts() const { return static_cast<double>(vref) * s14 / 4095.0 / 1000.0; }
    double S48Volts() const { return static_cast<double>(vref) * s48 / 4095.0 / 1000.0; }
    double An5Volts() const { return an5 / 100.0; }
    double IgnSenseVolts() const { return ignSense / 100.0; }
    double VrefVolts() const { return vref / 1000.0; }
    double PullUpVolts() const { return static_cast<double>(pullUpMv) / 1000.0; }
};

DiagValues DecodeDiagnosticValues(std::span<const std::uint8_t, kDiagnosticsPayloadSize> payload);

struct DiagReadings {
    // Misc group.
    std::string vehicle, radioType, temp, canMsgsSec, stalkBtn, stalkReleaseDelay, speed;
    // Analogs group.
    std::string vref, pullupVoltage, ignSense;
    std::array<std::string, 4> an;  // AN1..AN4 "%d # %1.2fv"
    std::string an5, s14, s48;
    std::array<std::string, 4> anPuLabel;  // "AN1PU: %d" .. "AN4PU: %d"
    std::array<int, 4> anPullUp{};         // ohms; 0 when no switch is closed
    // Actual group.
    bool accessory = false, illumination = false, parkbrake = false, reverseGear = false;
    std::array<bool, kPullUpBoxes> pullUps{};
    std::array<bool, 3> j{};  // J1..J3
    // What they were decoded from, for a recording.
    std::array<std::uint8_t, kDiagnosticsPayloadSize> payload{};
};

DiagReadings DecodeDiagnostics(std::span<const std::uint8_t, kDiagnosticsPayloadSize> payload);

}  // namespace swc
