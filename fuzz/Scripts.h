#pragma once
// How the fuzz targets read their inputs; the seed maker writes inputs by the same codes.
#include <cstdint>

namespace swc::fuzz {

// reports: a list of steps, each an Op byte and its operands.
namespace reports {
enum Op : std::uint8_t {
    RawReport,  // 65 bytes, as the device sent them
    Reply,      // command, flags (length | corruption bits), payload: a framed reply
    Ticks,      // count: link timer periods to let pass (1 to 32)
    StartLink,
    Command,  // which (CommandKind), then its operands
    Unplug,   // the device goes away under the worker
    Reopen,   // OpenDevice again
    Close,    // CloseDevice
    OpCount
};
constexpr std::uint8_t kLengthMask = 0x3F;  // lengths above 58 make an invalid frame
constexpr std::uint8_t kBadChecksum = 0x40;
constexpr std::uint8_t kBadHeader = 0x80;

enum CommandKind : std::uint8_t {
    Diagnostics,  // length (word), payload
    J1850,        // length (word), payload
    ConfigBlock,  // sub-command, argument (word)
    EnableFlash,
    SetBlockSize,  // size (word)
    AssertSignal,  // length (word), payload
    EraseFlash,    // area, argument (0xFF: -1)
    ProgramFlash,  // area, block (3 bytes), length (word), data
    StartApp,
    ApplicationId,  // selector
    CrcCheck,
    RawSend,  // command, length (word, signed), sendNow, payload
    CommandCount
};
}  // namespace reports

// record_log: flags, then by mode.
namespace record_log {
// Arbitrary dump: max (word), k (word), n, then the dump (the rest of the input).
// Record log: n, prefill (word: records already written), then steps (LogStep) writing
// records of n payload bytes.
constexpr std::uint8_t kLogMode = 0x01;
constexpr std::uint8_t kWholeFlash = 0x02;  // arbitrary dump cut or padded to 4096 bytes
constexpr std::uint8_t kDebugLines = 0x80;  // the debug log on: slower, so not always
// Write: n payload bytes, then a byte whose bit 0 fills the payload with its first byte.
enum LogStep : std::uint8_t { Write, Count, Corrupt, StepCount };
}  // namespace record_log

// flash_file: flags, then the file.
namespace flash_file {
constexpr std::uint8_t kFixCrc = 0x01;  // store the right CRC, so the sections get read
constexpr std::uint8_t kDebugLines = 0x80;
}  // namespace flash_file

// j1850: steps.
namespace j1850 {
enum Op : std::uint8_t {
    DataIn,  // length (word), data
    Poll,
    DoubleClick,  // row (signed byte)
    ClearList,
    ClearStatic,
    Start,
    Stop,
    OpCount
};
}

// diags: steps.
namespace diags {
enum Op : std::uint8_t {
    DataIn,  // length, data
    Poll,
    Start,
    Stop,
    OpCount
};
}

}  // namespace swc::fuzz
