#pragma once
// Virtual interface: ReadDiagnostics, ReadJ1850, AssertSignal and StartApp.
// See SimDevice.h for how handlers, state, faults and options plug in.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/SimOption.h"

namespace swc {

class SimDevice;

// One message that the modelled vehicle sends on its J1850 bus.
struct SimJ1850Message {
    std::vector<std::uint8_t> bytes;  // header and data, without the CRC byte
    int periodMs = 100;
    bool changes = false;  // the last data byte moves on at each send
    bool ifr = false;      // carries an in-frame response
    std::int64_t nextDueMs = 0;
};

struct SimJ1850Frame {
    std::uint8_t length = 0;  // with the CRC byte
    std::uint8_t crcFlag = 1;
    std::uint8_t ifrFlag = 0;
    std::array<std::uint8_t, 12> bytes{};
};

// This area's state; SimDevice owns one.
struct SimDiagState {
    // Signals held by AssertSignal, bit n-1 for signal n (1 ACC, 2 ILL, 3 PBrake, 4 Speed, 5 Reverse).
    std::uint8_t asserted = 0;
    std::uint8_t vehicleType = 12;
    std::uint8_t radioType = 3;
    std::uint16_t vrefMv = 3300;
    std::uint8_t pullUps29 = 0xA4;  // AN1-PU1, AN1-PU3, AN2-PU3
    std::uint8_t pullUps30 = 0x40;  // AN4-PU1
    bool j1850Bus = true;
    std::vector<SimJ1850Message> bus;
    std::deque<SimJ1850Frame> backlog;  // frames heard but not yet fetched by the host
    std::chrono::steady_clock::time_point powerOn = std::chrono::steady_clock::now();
    // Added to the box's clock; lets tests move time on without waiting.
    std::int64_t clockSkewMs = 0;
    std::uint32_t diagRequests = 0;
};

// The box's clock in milliseconds since power-on.
std::int64_t SimDiagNowMs(const SimDiagState& state);

// The bus the model starts with: some messages repeat unchanged, some change.
std::vector<SimJ1850Message> DefaultJ1850Bus();

// CRC of a J1850 frame (polynomial 0x1D, initial 0xFF, inverted).
std::uint8_t J1850Crc(const std::uint8_t* bytes, std::size_t length);

// Adds this area's command handlers; called by SimDevice's constructor.
void RegisterDiagCommands(SimDevice& dev);

// This area's swc-emulator options.
SimOptionTable DiagSimOptions();

}  // namespace swc
