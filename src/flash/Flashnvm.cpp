#include "flash/Flashnvm.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/Count.h"
#include "flash/Flash.h"

namespace swc {

namespace {

// A record never crosses a sector boundary nor ends on one.
bool CrossesSector(std::int32_t s, std::int32_t span) {
    return s / kDataFlashSectorSize != (s + span) / kDataFlashSectorSize;
}

std::int32_t SectorStartOf(std::int32_t offset) {
    return offset / kDataFlashSectorSize * kDataFlashSectorSize;
}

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
    currentOffset_ = Scan(dump, length);
    return currentOffset_;
}

std::optional<std::int32_t> TFlashNvm::Scan(const std::uint8_t* dump, std::int32_t length) {
    newestCounter_ = 0;
    newestSpan_ = 0;
    std::int32_t validOffset = -1;
    std::int32_t validCounter = -1;
    // The CRC covers bytes up to i + 6 + L; a dump shorter than the data flash must
    // not be read past its end.
    const std::int32_t endLimit = std::min(kRecordEndLimit, length);
    using namespace record_header;

    std::int32_t i = 0;
    while (i < length - 8) {
        const std::int32_t l = ReadLe16(dump + i + kLength);
        if (l > kMaxRecordLength || i + kLength + l > endLimit) {
            ++i;
            continue;
        }
        const std::uint16_t token = ReadLe16(dump + i + kToken);
        if (token != kRecordTokenDeleted && token != kRecordTokenValid) {
            ++i;
            continue;
        }
        if (StoredDataCrc(dump + i + kCounter, static_cast<std::size_t>(l) + 2) !=
            ReadLe16(dump + i + kCrc)) {
            ++i;
            continue;
        }
        const std::int32_t n = ReadLe16(dump + i + kCounter);
        LogDebug(log_, kDebugNvm, "Found valid token %04X @ 0x%X, cntr = %d", token, i, n);
        if (CounterIsNewer(n, newestCounter_)) {
            newestSpan_ = (kLength + l + 1) & ~1;
            newestLength_ = l;
            newestCounter_ = n;
            newestOffset_ = i;
            if (token == kRecordTokenValid) {
                validOffset = i;
                validCounter = n;
                LogDebug(log_, kDebugNvm, "Newer, and marked VALID (drs=0x%x)", newestSpan_);
            } else {
                LogDebug(log_, kDebugNvm, "Newer, but not marked valid (drs=0x%x)", newestSpan_);
            }
        } else {
            LogDebug(log_, kDebugNvm, "Not newer, ignoring");
        }
        i += kLength + l;
    }

    if (validCounter > 0) {
        LogDebug(log_, kDebugNvm, "Valid record got priority @ 0x%X", validOffset);
        return validOffset;
    }
    if (newestCounter_ > 0) {
        LogDebug(log_, kDebugNvm, "Error condition, no valid record, settling for next best @ 0x%X",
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
    const std::int32_t payload = *offset + record_header::kPayload;
    count = std::clamp(count, 0, std::max(0, length - payload));
    if (count > 0) std::memcpy(destination, dump + payload, static_cast<std::size_t>(count));
    return true;
}

RecordWrite TFlashNvm::WriteRecord(std::uint8_t* dump, const std::uint8_t* payload, std::int32_t length,
                                   std::int32_t n) {
    // Without a whole dump the free slot, the erase and the cleared tokens would all be
    // guesses about the box's flash; a bad length would make a record no reader accepts.
    if (!dump || length != kDataFlashSize) return RecordWrite::NoDump;
    if (n < 0 || n > kMaxRecordPayload || (n > 0 && !payload)) return RecordWrite::BadPayloadLength;

    using namespace record_header;
    const std::int32_t span = (n + kPayload + 1) & ~1;
    std::int32_t base = 0;
    std::uint16_t counter = 1;
    if (const auto found = FindRecord(dump, length)) {
        base = *found;
        counter = static_cast<std::uint16_t>(ReadLe16(dump + base + kCounter) + 1);
    }

    std::optional<std::int32_t> slot;
    for (std::int32_t s = base; s + span <= length;) {
        if (CrossesSector(s, span)) {
            s = SectorStartOf(s + span);
            continue;
        }
        // FindRecord never sees a record ending past kRecordEndLimit: the save would be
        // lost, so the last slot of the flash is not used for such a record.
        if (s + kPayload + n > kRecordEndLimit) break;
        if (std::all_of(dump + s, dump + s + span, [](std::uint8_t b) { return b == 0xFF; })) {
            slot = s;
            break;
        }
        s += span;
    }

    std::int32_t eraseSector = -1;
    if (!slot) {
        eraseSector = base / kDataFlashSectorSize + 1;
        if (eraseSector * kDataFlashSectorSize > kDataFlashSize - 1) eraseSector = 0;
        slot = eraseSector * kDataFlashSectorSize;
        std::fill_n(dump + *slot, kDataFlashSectorSize, std::uint8_t{0xFF});
    }

    // The box's own write marks the older records deleted; keep the dump in step so the
    // stored-data page counts what the box now holds.
    for (std::int32_t p = 0; p + span <= kDataFlashSize;) {
        if (CrossesSector(p, span)) {
            p = SectorStartOf(p + span);
            continue;
        }
        if (ReadLe16(dump + p) == kRecordTokenValid) WriteLe16(dump + p, kRecordTokenDeleted);
        p += span;
    }

    std::uint8_t* record = dump + *slot;
    if (n > 0) std::memcpy(record + kPayload, payload, static_cast<std::size_t>(n));
    WriteLe16(record + kToken, kRecordTokenValid);
    WriteLe16(record + kCounter, counter);
    WriteLe16(record + kLength, static_cast<std::uint16_t>(n + 2));
    WriteLe16(record + kCrc, StoredDataCrc(record + kCounter, static_cast<std::size_t>(n) + 4));
    writtenOffset_ = *slot;

    flash_.ReportHandler = [this](std::uint32_t, std::uint32_t, std::int32_t status) {
        if (auto handler = WriteHandler) handler(status);
    };
    flash_.DataFlashBegin(static_cast<std::uint32_t>(*slot),
                          std::span<const std::uint8_t>(record, static_cast<std::size_t>(kPayload + n)),
                          eraseSector >= 0, eraseSector);
    return RecordWrite::Started;
}

std::uint16_t TFlashNvm::RecordAt(const std::uint8_t* dump, std::int32_t length, std::int32_t k) const {
    const std::int64_t p = std::int64_t{newestSpan_} * k;
    // A slot without room for its token ends the walk: nothing past the dump is read.
    if (newestSpan_ == 0 || p + 2 > length) return NoMoreRecords;
    using namespace record_header;
    const std::uint8_t* slot = dump + p;
    const std::uint16_t token = ReadLe16(slot + kToken);
    if (token == RecordEmpty) return RecordEmpty;
    if (token != RecordValid && token != RecordDeleted) return RecordInvalid;
    // A header or CRC range that would run past the dump cannot be checked: invalid.
    if (p + kPayload > length) return RecordInvalid;
    const std::int32_t l = ReadLe16(slot + kLength);
    if (p + kLength + l > length) return RecordInvalid;
    if (StoredDataCrc(slot + kCounter, static_cast<std::size_t>(l) + 2) != ReadLe16(slot + kCrc))
        return RecordInvalid;
    return token;
}

StoredDataCounts TFlashNvm::CountRecords(const std::uint8_t* dump, std::int32_t length) const {
    StoredDataCounts counts;
    for (std::int32_t k = 0;; ++k) {
        switch (RecordAt(dump, length, k)) {
            case RecordValid:
                ++counts.valid;
                break;
            case RecordDeleted:
                ++counts.deleted;
                break;
            case RecordEmpty:
                ++counts.empty;
                break;
            case RecordInvalid:
                ++counts.invalid;
                break;
            default:
                return counts;
        }
    }
}

std::string TFlashNvm::StoredDataLine(const StoredDataCounts& counts) {
    return CountText(counts.valid, "valid record", "valid records") +
           Format(", %d deleted, %d empty, %d invalid", counts.deleted, counts.empty, counts.invalid);
}

void TFlashNvm::ShowStoredData(std::span<const std::uint8_t> dump) const {
    const StoredDataCounts counts = CountRecords(dump.data(), static_cast<std::int32_t>(dump.size()));
    if (view_ != nullptr) view_->ShowStoredData(counts);
}

}  // namespace swc
