#pragma once
// TFlashNvm: the record log of the box's data flash (read, write, count).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/AppLog.h"

namespace swc {

class TFlash;

constexpr std::int32_t kDataFlashSize = 4096;
constexpr std::int32_t kDataFlashSectorSize = 2048;
constexpr std::uint16_t kRecordTokenValid = 0x55AA;
constexpr std::uint16_t kRecordTokenDeleted = 0x0000;
// Length field = payload + 2 (it counts itself).
constexpr std::int32_t kMaxRecordLength = 154;
// A record must end at or below this offset of the data flash.
constexpr std::int32_t kRecordEndLimit = 4089;

// The record checksum: MSB-first shift register seeded 0xFFFF, polynomial 0x8002,
// data bits shifted in, no final XOR.
std::uint16_t StoredDataCrc(const std::uint8_t* data, std::size_t length);

class TFlashNvm {
public:
    TFlashNvm(TFlash& flash, AppLog& log);
    ~TFlashNvm();

    // Offset of the current record in the dump, or none; updates the Newest* fields.
    std::optional<std::int32_t> FindRecord(const std::uint8_t* dump, std::int32_t length);
    // Copies the current record's payload (at most max bytes) to destination.
    bool ReadRecord(const std::uint8_t* dump, std::uint8_t* destination, std::int32_t length,
                    std::int32_t max);
    std::int32_t PayloadLength() const { return newestLength_ - 2; }

    // Newest record seen by the last scan (not necessarily the one selected).
    std::int32_t NewestSpan() const { return newestSpan_; }
    std::int32_t NewestLength() const { return newestLength_; }
    std::int32_t NewestCounter() const { return newestCounter_; }
    std::int32_t NewestOffset() const { return newestOffset_; }

private:
    TFlash& flash_;
    AppLog& log_;
    std::int32_t newestSpan_ = 0;
    std::int32_t newestLength_ = 0;
    std::int32_t newestCounter_ = 0;
    std::int32_t newestOffset_ = 0;
};

}  // namespace swc
