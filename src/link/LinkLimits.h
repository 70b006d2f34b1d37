#pragma once
// The protocol's limits, in one place for every user of the link.
#include <cstddef>
#include <cstdint>

namespace swc {

// Command payloads are shorter than 0x404 bytes; the largest frame takes 17 reports.
constexpr std::int32_t kMaxCommandPayload = 1027;
constexpr std::size_t kTransmitReports = 17;
constexpr std::size_t kTransmitSize = kTransmitReports * 64;
// A reply frame fits one report.
constexpr std::size_t kMaxReplyPayload = 58;
// The connect sequence's configuration image buffer; the request's offset is 16 bits.
constexpr std::size_t kImageSize = 65536;
// ProgramFlash carries 16 bits of block number, and 65,535 is not a block.
constexpr std::int32_t kMaxBlockNumber = 65534;
// ProgramFlash carries at most this many data bytes, whatever the box announces.
constexpr std::int32_t kMaxProgramData = 1024;

}  // namespace swc
