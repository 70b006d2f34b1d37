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
};

DiagReadings DecodeDiagnostics(std::span<const std::uint8_t, kDiagnosticsPayloadSize> payload);

}  // namespace swc
