#pragma once
// Virtual interface: the bootloader's ReadConfig sub-commands 1 (data-flash dump or image), 2 (vehicle table)
// and 3 (analogue readings). See SimDevice.h for how handlers, state, faults and options plug in.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimOption.h"

namespace swc {

class SimDevice;

// What sub-command 1 serves in the bootloader.
enum class SimNvmSource {
    DataFlash,   // the whole 4096-byte data flash (core.dataFlash), holding the record log
    PlainImage,  // SimSwcState::plainImage, of any length
    Nothing,     // an empty first part
};

inline constexpr int kSimVehicleCount = 256;
inline constexpr int kSimVehicleEntrySize = 8;

// This area's state; SimDevice owns one.
struct SimSwcState {
    SimNvmSource nvmSource = SimNvmSource::DataFlash;
    std::vector<std::uint8_t> plainImage;

    // Vehicle table: header words, then one 8-byte entry per vehicle id.
    std::int32_t vehVersion = 1;
    std::int32_t vehSize = kSimVehicleCount * kSimVehicleEntrySize;
    std::optional<std::vector<std::uint8_t>> vehHeader;  // served instead of the two words when set
    std::array<std::uint32_t, kSimVehicleCount> vehicleMasks{};
    std::optional<std::size_t> vehTableLength;  // serve only this many table bytes when set

    // DIP switch and patch lead (wires: 1 = cut).
    int dipVehicleId = 246;
    bool purpleCut = true;
    bool greenCut = true;
    bool orangeCut = false;
    int adcNoise = 8;     // readings wander by up to this much around the band's centre
    int nextChannel = 0;  // channels 0, 1, 2 in turn
    std::uint32_t noiseSeed = 1;
    int channel2Reading = 3300;  // supply sense; the tool reads it but does not use it
};

// A configuration image of the current layout with the given assigned features
// (index i = button i; 0 = the button's default applies), for tests and the default log.
std::vector<std::uint8_t> SimConfigImage(const std::vector<std::uint8_t>& defaults,
                                         const std::vector<std::uint8_t>& assigned);
// The box's saved configuration out of the box (remapped track keys), cut to its first
// buttons when asked: a box whose stored image holds fewer buttons than the tool knows.
inline constexpr int kSimDefaultButtons = 31;
std::vector<std::uint8_t> SimDefaultConfigImage(std::size_t buttons = kSimDefaultButtons);
// Writes a valid record (token, CRC, counter, length, payload) at offset; returns its footprint.
int SimPutRecord(std::array<std::uint8_t, 4096>& flash, int offset, std::uint16_t counter,
                 const std::vector<std::uint8_t>& payload, bool valid = true);
// The converter value that the DIP resistor ladder gives for threshold position pos (0 to 15), plus noise.
int SimLadderReading(int position, int noise);
// Realistic available-button masks for a handful of vehicles; the rest get the basic six buttons.
std::array<std::uint32_t, kSimVehicleCount> SimDefaultVehicleMasks();

// Adds this area's command handlers; called by SimDevice's constructor.
void RegisterSwcCommands(SimDevice& dev);

// This area's swc-emulator options.
SimOptionTable SwcSimOptions();

}  // namespace swc
