#pragma once
// The virtual interface as the test programs set it up: an option of swc-emulator applied
// to a device, update files written to disk, and the ways a configuration write fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "flash/FlashFile.h"
#include "sim/SimDevice.h"
#include "sim/SimFlash.h"
#include "sim/SimOption.h"

namespace swc {

// The swc-emulator option `name` applied to a device not yet in use.
inline void ApplyOption(SimDevice& d, const std::string& name, const std::string& value = {}) {
    for (const SimOption& o : AllSimOptions())
        if (o.name == name) {
            ASSERT_EQ(o.apply(d, value), "") << name;
            return;
        }
    FAIL() << "no option " << name;
}

// Code bytes that differ from one block to the next.
inline std::vector<std::uint8_t> PatternCode(std::size_t size, std::uint8_t offset = 0) {
    std::vector<std::uint8_t> code(size);
    for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7 + offset);
    return code;
}

// An update file holding one application image, written to path. A spoiled file has one
// byte flipped in its middle, so its CRC no longer holds.
inline std::string WriteUpdateFile(const std::filesystem::path& path, std::span<const std::uint8_t> image,
                                   const std::string& description = "update", bool spoiled = false) {
    const FlashFileFrame frame{.bytes = image};
    std::vector<std::uint8_t> bytes = BuildFlashFile(description, {&frame, 1});
    if (spoiled) bytes[bytes.size() / 2] ^= 0xFF;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

inline std::string WriteUpdateFile(const std::filesystem::path& path, const SimApplication& app,
                                   std::span<const std::uint8_t> code,
                                   const std::string& description = "update", bool spoiled = false) {
    return WriteUpdateFile(path, SimBuildApplication(app, code), description, spoiled);
}

// The ways a configuration write fails once the box has started it; each is armed on a
// device in use (inside Locked), and EndWriteFailure disarms what outlives the write.
struct WriteFailure {
    const char* name;
    std::function<void(SimDevice&)> arm;
    // Blocks reach the box before it fails: what it holds is not known (else nothing changed).
    bool blocksSent;
};
inline std::vector<WriteFailure> WriteFailures() {
    return {
        {"the write's reply dropped", [](SimDevice& d) { d.FaultNextReply(SimFault::Drop); }, false},
        {"the write acknowledged but not stored", [](SimDevice& d) { d.flash.dataWritesLost = true; }, true},
        {"the box unplugged during the write", [](SimDevice& d) { d.flash.unplugAfterDataBlocks = 1; }, true},
    };
}
inline void EndWriteFailure(SimDevice& d) {
    d.flash.dataWritesLost = false;
    d.flash.unplugAfterDataBlocks.reset();
    d.flash.silentAfterDataWrite = false;
}

}  // namespace swc
