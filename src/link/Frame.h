#pragma once
// The frame layout both ends of the link share: start byte, command, inverted command,
// payload length (big-endian), payload, and a checksum over command, length and payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace swc {

constexpr std::uint8_t kCommandStart = 0x55;
constexpr std::uint8_t kReplyStart = 0xAA;
constexpr std::size_t kFrameOverhead = 6;

// The checksum of the frame at `frame` whose payload is n bytes long.
inline std::uint8_t FrameChecksum(const std::uint8_t* frame, std::size_t n) {
    std::uint8_t sum = static_cast<std::uint8_t>(frame[1] + frame[3] + frame[4]);
    for (std::size_t i = 0; i < n; ++i) sum = static_cast<std::uint8_t>(sum + frame[5 + i]);
    return sum;
}

// Writes the frame at `out`, which must hold payload.size() + kFrameOverhead bytes;
// returns the frame's length.
inline std::size_t PutFrame(std::uint8_t* out, std::uint8_t start, std::uint8_t command,
                            std::span<const std::uint8_t> payload) {
    const std::size_t n = payload.size();
    out[0] = start;
    out[1] = command;
    out[2] = static_cast<std::uint8_t>(command ^ 0xFF);
    out[3] = static_cast<std::uint8_t>(n >> 8);
    out[4] = static_cast<std::uint8_t>(n);
    if (n != 0) std::memcpy(out + 5, payload.data(), n);
    out[5 + n] = FrameChecksum(out, n);
    return n + kFrameOverhead;
}

}  // namespace swc
