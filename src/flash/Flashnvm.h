#pragma once
// TFlashNvm: the record log of the box's data flash (read, write, count).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/AppLog.h"
#include "core/ByteOrder.h"

namespace swc {

class TFlash;

constexpr std::int32_t kDataFlashSize = 4096;
constexpr std::int32_t kDataFlashSectorSize = 2048;
constexpr std::uint16_t kRecordTokenValid = 0x55AA;
constexpr std::uint16_t kRecordTokenDeleted = 0x0000;
// Length field = payload + 2 (it counts itself).
constexpr std::int32_t kMaxRecordLength = 154;
constexpr std::int32_t kMaxRecordPayload = kMaxRecordLength - 2;
// A record must end at or below this offset of the data flash.
constexpr std::int32_t kRecordEndLimit = 4089;

// A record's header: token, CRC, counter, length field (each LE16), then the payload.
namespace record_header {
constexpr std::int32_t kToken = 0;
constexpr std::int32_t kCrc = 2;
constexpr std::int32_t kCounter = 4;
constexpr std::int32_t kLength = 6;
constexpr std::int32_t kPayload = 8;
}  // namespace record_header

// The record checksum: MSB-first shift register seeded 0xFFFF, polynomial 0x8002,
// data bits shifted in, no final XOR.
std::uint16_t StoredDataCrc(const std::uint8_t* data, std::size_t length);

// What RecordAt finds in a slot.
enum RecordSlot : std::uint16_t {
    RecordDeleted = 0x0000,
    RecordValid = 0x55AA,
    RecordEmpty = 0xFFFF,
    RecordInvalid = 0x8888,
    NoMoreRecords = 0x8899,
};

enum class RecordWrite {
    Started,           // the record is in the dump and the data sequence runs
    NoDump,            // the dump is not a whole 4096-byte data flash: nothing written
    BadPayloadLength,  // the payload would not make a record (0 to 152 bytes): nothing written
};

// Shown by the saver when WriteRecord answers NoDump.
inline constexpr const char* kSaveNeedsDumpMessage =
    "Unable to save: the interface's stored data was not read. Reload from interface and try again.";

struct StoredDataCounts {
    int valid = 0, deleted = 0, empty = 0, invalid = 0;
};

// The "Int. Stored Data" page: the record counts of the dump last read, set once.
class StoredDataView {
public:
    virtual ~StoredDataView() = default;
    virtual void ShowStoredData(const StoredDataCounts& counts) = 0;
};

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
    // What the last FindRecord returned.
    std::optional<std::int32_t> CurrentOffset() const { return currentOffset_; }
    // Where the last started WriteRecord placed its record in the dump.
    std::int32_t WrittenOffset() const { return writtenOffset_; }

    // Places a new record of payload length n in the dump (after the current record, or
    // first in an erased sector when the log is full) and writes it to the box through
    // the data sequence. The outcome reaches WriteHandler once (2 = success). Anything
    // but Started leaves the dump untouched and starts nothing.
    RecordWrite WriteRecord(std::uint8_t* dump, const std::uint8_t* payload, std::int32_t length,
                            std::int32_t n);
    // Receives the status of a write's final report.
    std::function<void(std::int32_t)> WriteHandler;

    // Slot k of a walk through the dump in steps of the newest record's footprint.
    std::uint16_t RecordAt(const std::uint8_t* dump, std::int32_t length, std::int32_t k) const;
    // The counts of the "Int. Stored Data" page and its one line.
    StoredDataCounts CountRecords(const std::uint8_t* dump, std::int32_t length) const;
    static std::string StoredDataLine(const StoredDataCounts& counts);
    // Counts the dump and shows the counts on the page.
    void ShowStoredData(std::span<const std::uint8_t> dump) const;
    void SetView(StoredDataView* view) { view_ = view; }

private:
    std::optional<std::int32_t> Scan(const std::uint8_t* dump, std::int32_t length);

    TFlash& flash_;
    AppLog& log_;
    StoredDataView* view_ = nullptr;
    std::int32_t newestSpan_ = 0;
    std::int32_t newestLength_ = 0;
    std::int32_t newestCounter_ = 0;
    std::int32_t newestOffset_ = 0;
    std::optional<std::int32_t> currentOffset_;
    std::int32_t writtenOffset_ = -1;
};

}  // namespace swc
