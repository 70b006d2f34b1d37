// The data-flash record log. Arbitrary dumps go through FindRecord, ReadRecord, RecordAt
// and WriteRecord; in the log mode a blank data flash takes a run of writes of one
// payload length, and after each one the record read back must be the one written.
#include <algorithm>
#include <cstring>

#include "FuzzSupport.h"
#include "Scripts.h"
#include "core/ManualRuntime.h"
#include "flash/Flash.h"
#include "flash/Flashnvm.h"
#include "link/Hid.h"
#include "link/HidTransport.h"

namespace swc::fuzz {
namespace {

using namespace record_log;

struct Rig {
    ManualRuntime rt;
    QuietLog log;
    THID hid{rt, nullptr};  // never opened: the data sequence only queues its first request
    TFlash flash{hid, rt, log};
    TFlashNvm nvm{flash, log};
};

// What ReadRecord copied is the found record's payload, and the newest record FindRecord
// accepted is a record to RecordAt too, and so to CountRecords, when it lies on their walk.
void CheckFound(const TFlashNvm& nvm, const std::vector<std::uint8_t>& dump, std::int32_t at,
                const std::vector<std::uint8_t>& out, std::int32_t max) {
    const auto length = static_cast<std::int32_t>(dump.size());
    const std::int32_t copied = std::clamp(std::min(nvm.PayloadLength(), max), 0, std::max(0, length - at - 8));
    if (!std::equal(out.begin(), out.begin() + copied, dump.begin() + at + 8))
        Fail("ReadRecord copied other bytes than the record's payload");
    const std::int32_t span = nvm.NewestSpan(), newest = nvm.NewestOffset();
    if (span <= 0 || newest % span != 0) return;
    const auto token = static_cast<std::uint16_t>(dump[newest] | dump[newest + 1] << 8);
    if (nvm.RecordAt(dump.data(), length, newest / span) != token)
        Fail("RecordAt does not see the record FindRecord found");
    const StoredDataCounts counts = nvm.CountRecords(dump.data(), length);
    if ((token == kRecordTokenValid ? counts.valid : counts.deleted) < 1)
        Fail("CountRecords misses the record FindRecord found");
}

// The record a write placed: whatever else the dump holds, its header and payload are
// the ones written.
void CheckWritten(const TFlashNvm& nvm, const std::vector<std::uint8_t>& dump,
                  const std::vector<std::uint8_t>& payload) {
    const std::int32_t at = nvm.WrittenOffset();
    const auto n = static_cast<std::int32_t>(payload.size());
    if (at < 0 || at + 8 + n > kRecordEndLimit) Fail("record written outside the log");
    const std::uint8_t* r = dump.data() + at;
    const auto le16 = [](const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); };
    if (le16(r) != kRecordTokenValid || le16(r + 6) != n + 2) Fail("written record header wrong");
    if (le16(r + 2) != StoredDataCrc(r + 4, static_cast<std::size_t>(n) + 4)) Fail("written record CRC wrong");
    if (!std::equal(payload.begin(), payload.end(), r + 8)) Fail("written record payload wrong");
}

void ArbitraryDump(Script& s, std::uint8_t flags) {
    Rig rig;
    rig.log.on = flags & kDebugLines;
    const bool wholeFlash = flags & kWholeFlash;
    const std::int32_t max = s.Word() % 5000;
    const std::int32_t k = s.Word();
    const std::int32_t n = s.Byte() - 8;  // a few below 0 and beyond 152 too
    std::vector<std::uint8_t> dump = s.Rest();
    if (wholeFlash) dump.resize(kDataFlashSize, 0xFF);
    const auto length = static_cast<std::int32_t>(dump.size());

    const auto at = rig.nvm.FindRecord(dump.data(), length);
    if (at && (*at < 0 || *at + 8 > length)) Fail("record outside the dump");
    std::vector<std::uint8_t> out(static_cast<std::size_t>(max));
    if (rig.nvm.ReadRecord(dump.data(), out.data(), length, max) != at.has_value())
        Fail("ReadRecord and FindRecord disagree");
    if (at) CheckFound(rig.nvm, dump, *at, out, max);
    rig.nvm.CountRecords(dump.data(), length);
    rig.nvm.RecordAt(dump.data(), length, k);

    const std::vector<std::uint8_t> payload(static_cast<std::size_t>(std::max(n, 0)), 0x5A);
    const std::vector<std::uint8_t> before = dump;
    const RecordWrite result = rig.nvm.WriteRecord(dump.data(), payload.data(), length, n);
    if (result != RecordWrite::Started && dump != before) Fail("a refused write changed the dump");
    if (result == RecordWrite::Started) {
        if (length != kDataFlashSize) Fail("wrote into a partial dump");
        rig.nvm.CountRecords(dump.data(), length);
    }
}

// Lays out what `count` writes of n-byte payloads leave in a blank data flash: records
// one after another by the slot rule (never across or onto a sector's end, never ending
// past kRecordEndLimit), the last one valid and the others deleted. Returns the last
// one's offset, or -1 for none.
std::int32_t Prefill(std::vector<std::uint8_t>& dump, std::int32_t n, std::int32_t count) {
    const std::int32_t span = (n + 8 + 1) & ~1;
    std::int32_t last = -1;
    for (std::int32_t s = 0, counter = 1; counter <= count; ++counter, s += span) {
        if (s / kDataFlashSectorSize != (s + span) / kDataFlashSectorSize)
            s = (s + span) / kDataFlashSectorSize * kDataFlashSectorSize;
        if (s + span > kDataFlashSize || s + 8 + n > kRecordEndLimit) break;
        std::uint8_t* r = dump.data() + s;
        const auto put = [](std::uint8_t* p, std::int32_t v) {
            p[0] = static_cast<std::uint8_t>(v);
            p[1] = static_cast<std::uint8_t>(v >> 8);
        };
        put(r, kRecordTokenDeleted);
        put(r + 4, counter);
        put(r + 6, n + 2);
        std::fill_n(r + 8, n, static_cast<std::uint8_t>(counter));
        put(r + 2, StoredDataCrc(r + 4, static_cast<std::size_t>(n) + 4));
        last = s;
    }
    if (last >= 0) dump[last] = 0xAA, dump[last + 1] = 0x55;
    return last;
}

void RecordLog(Script& s, std::uint8_t flags) {
    Rig rig;
    rig.log.on = flags & kDebugLines;
    const std::int32_t n = s.Byte() % (kMaxRecordLength - 1);
    std::vector<std::uint8_t> dump(kDataFlashSize, 0xFF);
    std::int32_t counter = 0;  // of the newest record
    if (const std::int32_t last = Prefill(dump, n, s.Word() % 600); last >= 0) {
        counter = dump[last + 4] | dump[last + 5] << 8;
        if (rig.nvm.FindRecord(dump.data(), kDataFlashSize) != last || rig.nvm.NewestCounter() != counter)
            Fail("the newest record of the log is not the one found");
    }

    std::vector<std::uint8_t> out(kDataFlashSize);
    bool trusted = true;  // no byte was changed behind the log's back
    // Enough to fill a sector with the shortest records; longer logs start prefilled.
    for (int writes = 0; writes < 300 && !s.Done();) {
        switch (s.Byte() % StepCount) {
            case Write: {
                std::vector<std::uint8_t> payload = s.Bytes(n);
                if (!payload.empty() && s.Byte() & 1) std::fill(payload.begin(), payload.end(), payload[0]);
                if (rig.nvm.WriteRecord(dump.data(), payload.data(), kDataFlashSize, n) !=
                    RecordWrite::Started)
                    Fail("write refused");
                rig.flash.Abort();
                ++writes;
                ++counter;
                CheckWritten(rig.nvm, dump, payload);
                if (!trusted) break;
                if (!rig.nvm.ReadRecord(dump.data(), out.data(), kDataFlashSize, kDataFlashSize))
                    Fail("written record not found");
                if (rig.nvm.PayloadLength() != n || rig.nvm.NewestCounter() != counter)
                    Fail("found another record than the one written");
                if (!std::equal(payload.begin(), payload.end(), out.begin()))
                    Fail("payload read back differs");
                break;
            }
            case Count: {
                rig.nvm.CountRecords(dump.data(), kDataFlashSize);
                // After a corruption too: what is found is read out and counted alike.
                const auto at = rig.nvm.FindRecord(dump.data(), kDataFlashSize);
                if (rig.nvm.ReadRecord(dump.data(), out.data(), kDataFlashSize, kDataFlashSize) != at.has_value())
                    Fail("ReadRecord and FindRecord disagree");
                if (at) CheckFound(rig.nvm, dump, *at, out, kDataFlashSize);
                break;
            }
            case Corrupt:
                dump[s.Word() % kDataFlashSize] ^= static_cast<std::uint8_t>(1 + s.Byte() % 255);
                trusted = false;
                break;
        }
    }
}

}  // namespace
}  // namespace swc::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace swc::fuzz;
    Script script(data, size);
    const std::uint8_t flags = script.Byte();
    if (flags & record_log::kLogMode)
        RecordLog(script, flags);
    else
        ArbitraryDump(script, flags);
    return 0;
}
