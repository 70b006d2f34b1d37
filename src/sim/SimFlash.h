#pragma once
// Virtual interface: the bootloader's flash commands (EnableFlash, SetBlockSize, EraseFlash, ProgramFlash)
// and the CrcCheck verdict. See SimDevice.h for how handlers, state, faults and options plug in.
//
// The box's flash behaves as flash: erased bytes read 0xFF and programming only clears
// bits. Every flash command needs EnableFlash with the guard text first (until the next
// power-on); a refused command is answered with the single byte 1, a done one with 0.
//
// How the box judges its application (CrcCheck, and so the connect sequence). The
// application flash holds an image laid out as below (multi-byte numbers little-endian,
// as in the box's other blocks):
//   0   4   "SWCA"
//   4   4   L: bytes covered by the CRC, header included (at least 80)
//   8   1   software version major
//   9   1   software version minor
//  16  58   application information block, as ReadApplicationId 0 returns it
//  80   -   the code
//   L   4   CRC-32 of the update-file kind (FlashCrc32) over bytes 0 to L - 1
// The application is valid when the magic, L and the CRC agree; the box then reports the
// version and information of the image. Until the application is first erased or
// programmed the box keeps the identity it was started with (SimCore).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/SimOption.h"

namespace swc {

class SimDevice;

inline constexpr std::size_t kSimAppHeaderSize = 80;
// The largest code frame plus the extra block the tool sends behind it.
inline constexpr std::size_t kSimAppFlashSize = 16u * 1024u * 1024u + 1024u;

// This area's state; SimDevice owns one.
struct SimFlashState {
    bool enabled = false;             // EnableFlash with the guard text since power-on
    std::uint32_t blockSize = 1024;   // bytes per ProgramFlash block number
    bool applicationTouched = false;  // erased or programmed since the last verdict
    // Fault: power fails right after this many more data-flash blocks were programmed;
    // the box drops off the bus without replying, leaving a partial record behind.
    std::optional<int> unplugAfterDataBlocks;
    // Fault: the same during an update, after this many application blocks: the box comes
    // back with a half-written application (recovery mode).
    std::optional<int> unplugAfterCodeBlocks;
    // Fault: data-flash ProgramFlash blocks are acknowledged as done but nothing is stored.
    bool dataWritesLost = false;
    // Fault: the next record written is stored with this payload byte changed and its CRC
    // made to match: acknowledged, and read back whole with the counter and length written.
    std::optional<std::size_t> storedPayloadByteChanged;
    // Fault: the CrcCheck that judges a newly erased or programmed application is answered
    // with these bytes instead of the two-byte verdict (a one-byte reply, a bad first byte).
    std::optional<std::vector<std::uint8_t>> checkReplyAfterProgramming;
    // Fault: once a data-flash block has been programmed, the next configuration image
    // request gets no reply: the write lands, its read-back never comes.
    bool silentAfterDataWrite = false;
    bool dataBlockProgrammed = false;  // since the last image request
};

struct SimApplication {
    std::uint8_t versionMajor = 0;
    std::uint8_t versionMinor = 0;
    std::array<std::uint8_t, 58> infoBlock{};
};

// An application image the virtual interface accepts: header, code, CRC.
std::vector<std::uint8_t> SimBuildApplication(const SimApplication& app, std::span<const std::uint8_t> code);
// The 58-byte information block: text (at most 48 characters) and an optional build date "MMMDDYY".
std::array<std::uint8_t, 58> SimAppInfoBlock(const std::string& text, const std::string& buildDate);
// The identity of a valid image; none when magic, length or CRC is wrong.
std::optional<SimApplication> SimCheckApplication(std::span<const std::uint8_t> image);

// Adds this area's command handlers; called by SimDevice's constructor.
void RegisterFlashCommands(SimDevice& dev);

// This area's swc-emulator options.
SimOptionTable FlashSimOptions();

}  // namespace swc
