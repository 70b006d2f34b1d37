#include "flash/Flashnvm.h"

#include <algorithm>
#include <cstring>

namespace swc {

namespace {

constexpr std::int32_t kLogCategory = 0x04;

std::uint16_t ReadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Counters wrap at 65,536: N is newer than c when it lies 1 to 32,767 ahead.
bool CounterIsNewer(std::int32_t n, std::int32_t c) {
    if (c >= 0x8000) return n > c || n < c - 0x8000;
    return n > c && n < c + 0x8000;
}

}  // namespace

std::uint16_t StoredDataCrc(const std::uint8_t* data, std::size_t length) {
    std::uint32_t reg = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = (reg & 0x8000) != 0;
            reg = ((reg << 1) | ((data[i] >> bit) & 1u)) & 0xFFFF;
            if (top) reg ^= 0x8002;
        }
    }
    return static_cast<std::uint16_t>(reg);
}

TFlashNvm::TFlashNvm(TFlash& flash, AppLog& log) : flash_(flash), log_(log) {}
TFlashNvm::~TFlashNvm() = default;

std::optional<std::int32_t> TFlashNvm::FindRecord(const std::uint8_t* dump, std::int32_t length) {
    newestCounter_ = 0;
    newestSpan_ = 0;
    std::int32_t validOffset = -1;
    std::int32_t validCounter = -1;
    // The CRC covers bytes up to i + 6 + L; a dump shorter than the data flash must
    // not be read past its end.
    const std::int32_t endLimit = std::min(kRecordEndLimit, length);

    std::int32_t i = 0;
    while (i < length - 8) {
        const std::int32_t l = ReadLe16(dump + i + 6);
        if (l > kMaxRecordLength || i + 6 + l > endLimit) {
            ++i;
            continue;
        }
        const std::uint16_t token = ReadLe16(dump + i);
        if (token != kRecordTokenDeleted && token != kRecordTokenValid) {
            ++i;
            continue;
        }
        if (StoredDataCrc(dump + i + 4, static_cast<std::size_t>(l) + 2) != ReadLe16(dump + i + 2)) {
            ++i;
            continue;
        }
        const std::int32_t n = ReadLe16(dump + i + 4);
        LogDebug(log_, kLogCategory, "Found valid token %04X @ 0x%X, cntr = %d", token, i, n);
        if (CounterIsNewer(n, newestCounter_)) {
            newestSpan_ = (6 + l + 1) & ~1;
            newestLength_ = l;
            newestCounter_ = n;
            newestOffset_ = i;
            if (token == kRecordTokenValid) {
                validOffset = i;
                validCounter = n;
                LogDebug(log_, kLogCategory, "Newer, and marked VALID (drs=0x%x)", newestSpan_);
            } else {
                LogDebug(log_, kLogCategory, "Newer, but not marked valid (drs=0x%x)", newestSpan_);
            }
        } else {
            LogDebug(log_, kLogCategory, "Not newer, ignoring");
        }
        i += 6 + l;
    }

    if (validCounter > 0) {
        LogDebug(log_, kLogCategory, "Valid record got priority @ 0x%X", validOffset);
        return validOffset;
    }
    if (newestCounter_ > 0) {
        LogDebug(log_, kLogCategory, "Error condition, no valid record, settling for next best @ 0x%X",
                 newestOffset_);
        return newestOffset_;
    }
    return std::nullopt;
}

bool TFlashNvm::ReadRecord(const std::uint8_t* dump, std::uint8_t* destination, std::int32_t length,
                           std::int32_t max) {
    const std::optional<std::int32_t> offset = FindRecord(dump, length);
    if (!offset) return false;
    // The count follows the newest record even when an older valid one was selected;
    // never let it run past the dump or go negative for a length field below 2.
    std::int32_t count = std::min(PayloadLength(), max);
    count = std::clamp(count, 0, std::max(0, length - (*offset + 8)));
    if (count > 0) std::memcpy(destination, dump + *offset + 8, static_cast<std::size_t>(count));
    return true;
}

}  // namespace swc
