// Writes the seed corpora of the fuzz targets: a few well-formed inputs per target, so
// the fuzzer starts from the paths the box and real files take.
// Usage: fuzz-seeds CORPUS_DIR (normally fuzz/corpus).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "Scripts.h"
#include "config/Config.h"
#include "flash/FlashFile.h"
#include "flash/Flashnvm.h"
#include "link/Hid.h"

namespace {

using namespace swc;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Set once in main before any seed function runs; Write builds every path from it.
fs::path g_root;

// Creates the target's directory when needed and replaces a seed of the same name, so the tool can
// be run again over an existing corpus. If the file cannot be opened the whole program ends with
// status 1.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = g_root / target;
    fs::create_directories(dir);
    std::FILE* f = std::fopen((dir / name).c_str(), "wb");
    if (!f) {
        std::perror((dir / name).c_str());
        std::exit(1);
    }
    // An empty vector may have a null data pointer, so the write is skipped; the file is still
    // created, with no bytes.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The two link targets play the same scripts.
void WriteReports(const std::string& name, const Bytes& bytes) {
    Write("reports", name, bytes);
    Write("link_worker", name, bytes);
}

void Append(Bytes& out, std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }
// The two vectors must be different objects: inserting a vector's own range into itself is
// undefined, as the insert may move the storage under the iterators.
void Append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
// High byte first, the opposite of PutLe16: 4096 (0x1000) is appended as 0x10, 0x00.
void AppendWord(Bytes& out, std::uint16_t v) {
    Append(out, {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}
void PutLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Low half first, so 1024 (0x400) is stored as 00 04 00 00. The caller must provide four writable
// bytes at p.
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    PutLe16(p, static_cast<std::uint16_t>(v));
    PutLe16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// ---- reports ----

namespace rp = fuzz::reports;

// Builds a script by appending one entry per call. Every method returns the same object, so calls
// chain in the order in which the script will be played.
struct ReportScript {
    Bytes bytes;
    ReportScript& Reply(std::uint8_t command, const Bytes& payload, std::uint8_t corruption = 0) {
        // The payload length and the corruption flag share one byte by OR, so a payload must be
        // short enough to leave the flag's bits clear. The longest one here is 59 bytes.
        Append(bytes, {rp::Reply, command, static_cast<std::uint8_t>(payload.size() | corruption)});
        Append(bytes, payload);
        return *this;
    }
    ReportScript& Step(rp::Op op) {
        bytes.push_back(op);
        return *this;
    }
    ReportScript& Ticks(std::uint8_t n) {
        // The count is stored less one: Ticks(21) writes 20. Ticks(0) would wrap to 255, so n must
        // be at least 1.
        Append(bytes, {rp::Ticks, static_cast<std::uint8_t>(n - 1)});
        return *this;
    }
    // No operand count is written, so the bytes given must be just as many as the reader takes for
    // this kind; one too few and it would take the next entry's bytes as operands.
    ReportScript& Command(rp::CommandKind kind, const Bytes& operands = {}) {
        Append(bytes, {rp::Command, kind});
        Append(bytes, operands);
        return *this;
    }
};

Bytes BootId(bool singleResource) {
    Bytes id(56, 0);
    // The 17 characters are copied without a terminator; the zero fill supplies it at byte 17,
    // inside the 24 bytes that GetUSBCommString reads.
    std::memcpy(id.data(), "SWC-BOOT USB v2.1", 17);
    id[24] = singleResource ? 1 : 0;
    PutLe32(&id[32], 1024);        // longest program block
    PutLe32(&id[40], 0x0000929C);  // product code
    return id;
}

Bytes AppInfo() {
    Bytes info(58, 0);
    // Copies 35 characters; the rest of the 58 bytes stays zero and ends the text.
    std::memcpy(info.data(), "SWC interface application Sep 21 18", 35);
    return info;
}

// The common opening of a seed: start the link, then answer in the order boot ID, application
// information, a two-byte application reply and the CRC check. Callers append what comes next.
ReportScript Connect(bool singleResource) {
    ReportScript s;
    s.Step(rp::StartLink).Reply(ReadBootId, BootId(singleResource)).Reply(ReadApplicationIdCmd, AppInfo());
    s.Reply(ReadApplicationIdCmd, {1, 7}).Reply(CrcCheckCmd, {0, 1});
    return s;
}

void ReportSeeds() {
    {
        ReportScript s = Connect(false);
        s.Command(rp::Diagnostics, {0, 0}).Reply(ReadDiagnosticsCmd, Bytes(34, 0x11));
        s.Command(rp::J1850, {0, 1, 1}).Reply(ReadJ1850Cmd, Bytes(49, 0x03));
        s.Command(rp::ConfigBlock, {2, 0, 0}).Reply(ReadConfig, Bytes(58, 0x22));
        s.Command(rp::EnableFlash).Reply(EnableFlashCmd, {1});
        s.Command(rp::SetBlockSize, {0, 32}).Reply(SetBlockSizeCmd, {1});
        s.Command(rp::EraseFlash, {2, 1}).Reply(EraseFlashCmd, {1});
        // The operands announce 32 data bytes (0, 32), which the resize adds as 0xA5. The size is
        // read after Command has appended its 8 bytes, as the object expression is evaluated
        // before the arguments. Read earlier, it would leave only 24 data bytes, and the following
        // Reply would be taken as data.
        s.Command(rp::ProgramFlash, {2, 0, 0, 1, 0, 32}).bytes.resize(s.bytes.size() + 32, 0xA5);
        s.Reply(ProgramFlashCmd, {1}).Reply(OperationResult, {1});
        s.Command(rp::CrcCheck).Reply(CrcCheckCmd, {0, 1});
        s.Command(rp::ApplicationId, {0}).Reply(ReadApplicationIdCmd, AppInfo());
        s.Command(rp::ApplicationId, {1}).Reply(ReadApplicationIdCmd, {1, 8});
        s.Command(rp::AssertSignal, {0, 2, 1, 1}).Reply(AssertSignalCmd, {1});
        s.Command(rp::StartApp).Reply(StartAppCmd, {1});
        WriteReports("multi-resource-commands", s.bytes);
    }
    {
        ReportScript s = Connect(true);
        // The first reply gives the image length, 120, low byte first. The image then follows in
        // pieces of 58, 58 and 4 bytes, which add up to exactly 120.
        s.Reply(ReadConfig, {120, 0, 0, 0}).Reply(ReadConfig, Bytes(58, 1)).Reply(ReadConfig, Bytes(58, 2));
        s.Reply(ReadConfig, Bytes(4, 3)).Ticks(2);
        WriteReports("single-resource-image", s.bytes);
    }
    {
        ReportScript s = Connect(true);
        // Read low byte first as above, these lengths are 65537 and 0xFFFFFFFF. After the
        // reconnect below, the length is 0, the other end of the range.
        s.Reply(ReadConfig, {0x01, 0x00, 0x01, 0x00}).Ticks(12).Reply(ReadConfig, {0xFF, 0xFF, 0xFF, 0xFF});
        s.Step(rp::Unplug).Step(rp::Reopen).bytes.push_back(rp::StartLink);
        s.Reply(ReadBootId, BootId(true)).Reply(ReadConfig, {0, 0, 0, 0});
        WriteReports("image-length-out-of-range", s.bytes);
    }
    {
        ReportScript s;
        // This boot ID is 55 bytes, one short of the 56 that BootId builds.
        s.Step(rp::StartLink).Ticks(21).Reply(ReadBootId, Bytes(55, 0)).Ticks(32);
        s.Command(rp::Diagnostics, {0, 0}).Ticks(25).Reply(ReadDiagnosticsCmd, Bytes(34, 0));
        s.Command(rp::J1850, {0, 1, 1}).Reply(OperationResult, {}).Ticks(30).Reply(6, {1, 2, 3});
        // The same ten-byte reply is sent twice, once with each kind of damage, so the corruption
        // flag is all that differs.
        s.Reply(ReadJ1850Cmd, Bytes(10, 0), rp::kBadChecksum)
            .Reply(ReadJ1850Cmd, Bytes(10, 0), rp::kBadHeader);
        s.Reply(ReadJ1850Cmd, Bytes(59, 0)).Reply(ReadApplicationIdCmd, {});
        s.Command(rp::RawSend, {0x0D, 0x00, 0x02, 0, 1, 2}).Command(rp::RawSend, {0x0D, 0xFF, 0xFF, 1});
        s.Step(rp::Close).Step(rp::Reopen).Step(rp::StartLink).Reply(ReadBootId, BootId(false));
        s.Reply(ReadApplicationIdCmd, AppInfo())
            .Reply(ReadApplicationIdCmd, {1, 2})
            .Reply(CrcCheckCmd, {0, 0});
        WriteReports("timeouts-and-bad-frames", s.bytes);
    }
    {
        // After the opcode comes one whole 65-byte report, taken as it stands. Nine bytes are
        // spelled out and the resize fills the other 56 with zeros.
        Bytes raw = {rp::RawReport, 0, 0xAA, 0x0D, 0xF2, 0, 2, 0x10, 0x20, 0x3F};
        raw.resize(1 + 65, 0);
        WriteReports("raw-report", raw);
    }
}

// ---- record log ----

namespace rl = fuzz::record_log;

// Writes a record as token, CRC, counter, length and payload, each header field two bytes, low
// byte first. The length counts two bytes more than the payload: 152 bytes store 154 and take up
// 160 in the dump. The caller must leave payload size + 8 bytes free from at, as nothing is
// checked here.
void PutRecord(Bytes& dump, std::size_t at, std::uint16_t token, std::uint16_t counter,
               const Bytes& payload) {
    std::uint8_t* r = dump.data() + at;
    PutLe16(r, token);
    PutLe16(r + 4, counter);
    PutLe16(r + 6, static_cast<std::uint16_t>(payload.size() + 2));
    std::memcpy(r + 8, payload.data(), payload.size());
    // Comes last because the CRC covers the counter, length and payload written above, 156 bytes
    // for a payload of 152. The token lies outside it, so a valid and a deleted record with the
    // same contents have the same CRC.
    PutLe16(r + 2, StoredDataCrc(r + 4, payload.size() + 4));
}

// Puts a six-byte header before the dump: flags, two words with the high byte first, and n + 8 in
// a single byte. For n = 152 that byte is 160; an n above 247 would wrap.
Bytes DumpSeed(std::uint8_t flags, std::uint16_t max, std::uint16_t k, std::int32_t n, const Bytes& dump) {
    Bytes out = {flags};
    AppendWord(out, max);
    AppendWord(out, k);
    out.push_back(static_cast<std::uint8_t>(n + 8));
    Append(out, dump);
    return out;
}

void RecordLogSeeds() {
    Bytes blank(kDataFlashSize, 0xFF);
    Write("record_log", "blank", DumpSeed(rl::kWholeFlash, 4096, 3, 152, blank));

    Bytes two = blank;
    PutRecord(two, 0, kRecordTokenValid, 5, Bytes(152, 0x31));
    PutRecord(two, 160, kRecordTokenValid, 6, Bytes(152, 0x32));
    Write("record_log", "two-records", DumpSeed(rl::kWholeFlash | rl::kDebugLines, 4096, 1, 152, two));

    Bytes full = blank;
    for (std::uint16_t i = 0; i < 24; ++i) {
        // Twelve records of 160 bytes fill 1920 of the 2048 bytes in a sector, and the 128 left
        // cannot hold another. Record 12 therefore starts at 2048, and the last, number 23, at
        // 2048 + 11 * 160 = 3808.
        const std::size_t at = i < 12 ? i * 160u : 2048u + (i - 12) * 160u;
        PutRecord(full, at, i == 23 ? kRecordTokenValid : kRecordTokenDeleted,
                  static_cast<std::uint16_t>(i + 1), Bytes(152, static_cast<std::uint8_t>(i)));
    }
    Write("record_log", "both-sectors-full", DumpSeed(rl::kWholeFlash, 200, 30, 152, full));

    Bytes wrapped = blank;
    // Each record starts where the one before ends: 20 + 8 = 28, then 28 + 40 + 8 = 76. The
    // highest counter of the first two is on the deleted record, and 0xFFFF is the largest as a
    // plain number yet one step before 0 once the counter wraps.
    PutRecord(wrapped, 0, kRecordTokenDeleted, 6, Bytes(20, 1));
    PutRecord(wrapped, 28, kRecordTokenValid, 5, Bytes(40, 2));
    PutRecord(wrapped, 76, kRecordTokenValid, 0xFFFF, Bytes(20, 3));
    Write("record_log", "deleted-newer-and-wrapped", DumpSeed(rl::kWholeFlash, 10, 2, 20, wrapped));

    Bytes shortDump(120, 0xFF);
    // The record ends at 100 + 8 + 10 = 118, just inside the 120-byte dump.
    PutRecord(shortDump, 100, kRecordTokenValid, 1, Bytes(10, 4));
    Write("record_log", "short-dump", DumpSeed(0, 4096, 0, 10, shortDump));

    // n, records already there, writes.
    const int logs[][3] = {{152, 20, 8}, {31, 0, 30}, {72, 40, 6}};
    for (const auto& [n, prefill, writes] : logs) {
        Bytes log = {static_cast<std::uint8_t>(rl::kLogMode | (n == 31 ? rl::kDebugLines : 0)),
                     static_cast<std::uint8_t>(n)};
        AppendWord(log, static_cast<std::uint16_t>(prefill));
        // Each write is an opcode, n payload bytes that all hold i, and one more byte that
        // alternates between 0 and 1. The distinct fill makes neighbouring records differ.
        for (int i = 0; i < writes; ++i) {
            log.push_back(rl::Write);
            Append(log, Bytes(static_cast<std::size_t>(n), static_cast<std::uint8_t>(i)));
            log.push_back(static_cast<std::uint8_t>(i & 1));
        }
        Append(log, {rl::Count});
        Write("record_log", "log-" + std::to_string(n), log);
    }
}

// ---- update files ----

Bytes SettingsSection(const std::string& lead) {
    // An 18-byte header and then the lead text. The tag takes bytes 0 to 7, the two numbers start
    // at 9 and 13 with the high byte first, and byte 17 holds the text length, so the text must be
    // under 256 bytes.
    Bytes s(18, 0);
    std::memcpy(s.data(), "SETINHDR", 8);
    WriteBe32(&s[9], 115200);
    WriteBe32(&s[13], 1024);
    s[17] = static_cast<std::uint8_t>(lead.size());
    s.insert(s.end(), lead.begin(), lead.end());
    return s;
}

// Stores at bytes 10 to 13 the CRC of everything from byte 14 on. The file must have at least 14
// bytes, or the subtraction wraps. Run it after the last change to the contents.
Bytes WithCrc(Bytes file) {
    WriteBe32(file.data() + 10, FlashCrc32({file.data() + 14, file.size() - 14}));
    return file;
}

void FlashFileSeeds() {
    const Bytes code(1500, 0x42), resource(100, 0x52), data(64, 0x44);
    const FlashFileFrame frames[] = {
        {0, CodeFrame, 0x1000, code, 0},
        {1, ResourceFrame, 0x0, resource, 0},
        {9, DataFrameSlot, 0x800, data, 0xCAFEF00D},
    };
    Bytes file = BuildFlashFile("SWC application 2.1", frames);
    // A section of the same 18-byte size but with another tag, placed before the settings so that
    // a reader has to get past it to find them.
    Bytes unknown(18, 0);
    std::memcpy(unknown.data(), "OTHERHDR", 8);
    Append(file, unknown);
    Append(file, SettingsSection("USB lead"));
    // BuildFlashFile returned the file before the two sections were appended, so the CRC has to be
    // computed again over the longer contents.
    file = WithCrc(file);

    Bytes seed = {fuzz::flash_file::kFixCrc | fuzz::flash_file::kDebugLines};
    Append(seed, file);
    Write("flash_file", "three-frames-settings", seed);

    seed = {0};
    Append(seed, file);
    Write("flash_file", "right-crc", seed);
    // Flips one bit in the last letter of the lead text. That byte is covered by the CRC, so the
    // stored value no longer fits.
    seed.back() ^= 1;
    Write("flash_file", "wrong-crc", seed);

    const Bytes shorter(512, 1);
    // Both frames name slot 0, with 1500 and then 512 bytes, so the second meets a slot that is
    // already filled by a longer frame.
    const FlashFileFrame twice[] = {{0, CodeFrame, 0, code, 0}, {0, CodeFrame, 0, shorter, 0}};
    seed = {fuzz::flash_file::kFixCrc};
    Append(seed, BuildFlashFile(std::string(254, 'd'), twice));
    Write("flash_file", "frame-replaced", seed);

    seed = {fuzz::flash_file::kFixCrc};
    // Nine letters and seven zeros: 16 bytes in all.
    Append(seed, Bytes{'F', 'L', 'A', 'S', 'H', 'F', 'I', 'L', 'E', 0, 0, 0, 0, 0, 0, 0});
    Write("flash_file", "short-header", seed);
}

// ---- configuration document ----

void ConfigSeeds() {
    const auto doc = BuiltInConfigDocument();
    Write("config", "built-in", Bytes(doc.begin(), doc.end()));
    // Good and malformed entries stand side by side: ids that are not numbers, a \"$2\" id, a mask
    // of \"-\", empty texts and a comment.
    const std::string small =
        "<CALZOR><VehicleList><Vehicle id=\"8\" name=\" Kia CAN\"/><Vehicle id=\"x\" "
        "name=\"bad\"/></VehicleList>"
        "<HeadunitList><Headunit id=\"110\" name=\"Unit\"><Feature id=\"1\" text=\"Vol +\"/>"
        "<Feature id=\"$2\" text=\"\"/></Headunit><Headunit id=\"zz\" name=\"Bad\"/></HeadunitList>"
        "<VehicleButtonList><Button mask=\"0x10\" text=\"Up\" defaultfeature=\"1\"/><Button mask=\"-\" "
        "text=\"x\"/>"
        "</VehicleButtonList><Language><Text id=\"0\" string=\"Interface detected, checking...\"/>"
        "<Text id=\"1\" string=\"\"/><!-- note --></Language></CALZOR>";
    Write("config", "small", Bytes(small.begin(), small.end()));
}

// ---- J1850 and diagnostics ----

void J1850Seeds() {
    namespace jo = fuzz::j1850;
    Bytes frames;
    // Three 15-byte slots whose first bytes are 4, 8 and 12 and whose third bytes are 0, 1 and 0.
    // The remaining bytes depend on both slot and position, so no two slots are alike.
    for (std::uint8_t i = 0; i < 3; ++i) {
        Bytes slot(15, 0);
        slot[0] = static_cast<std::uint8_t>(4 + i * 4);
        slot[1] = 1;
        slot[2] = i & 1;
        for (int b = 3; b < 15; ++b) slot[b] = static_cast<std::uint8_t>(0x10 * i + b);
        Append(frames, slot);
    }
    // High byte first this is 0x000186A0, or 100000. With the 45 slot bytes it makes a payload of
    // 49.
    Append(frames, {0, 1, 0x86, 0xA0});  // time stamp
    Bytes s;
    // The second round sends the very same frames, so they arrive again after the first round's
    // double click.
    for (int round = 0; round < 2; ++round) {
        Append(s, {jo::DataIn});
        AppendWord(s, static_cast<std::uint16_t>(frames.size()));
        Append(s, frames);
        Append(s, {jo::Poll, jo::DoubleClick, 0, jo::Poll});
    }
    Append(s, {jo::DataIn, 0, 18});
    Append(s, Bytes(18, 13));
    Append(s, {jo::DoubleClick, 0, jo::ClearList, jo::Poll, jo::ClearStatic, jo::Poll, jo::Stop, jo::DataIn,
               0, 0});
    for (int i = 0; i < 12; ++i) s.push_back(jo::Poll);
    Write("j1850", "frames-filter-fade", s);
}

void DiagsSeeds() {
    namespace dg = fuzz::diags;
    Bytes payload(34, 0);
    const std::uint8_t values[] = {8,    0, 120, 0xC3, 0,    50,   2,    1, 0xF4, 3,   0xE8, 7,
                                   0xD0, 0, 10,  0,    20,   4,    0xB0, 6, 0x40, 5,   0xDC, 5,
                                   0x14, 0, 35,  0x0F, 0xA0, 0xA5, 0x50, 3, 0x0C, 0x80};
    std::memcpy(payload.data(), values, sizeof values);
    // The length here is a single byte, unlike the two-byte word in the J1850 seed. The script
    // goes through a full payload, a short one, data after Stop, and a longer one after Start.
    Bytes s = {dg::DataIn, 34};
    Append(s, payload);
    Append(s, {dg::DataIn, 10});
    Append(s, Bytes(10, 0xFF));
    Append(s, {dg::Poll, dg::Stop, dg::DataIn, 34});
    Append(s, payload);
    Append(s, {dg::Start, dg::DataIn, 58});
    Append(s, Bytes(58, 0xFF));
    Write("diags", "readings", s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    // Must be set before the first seed function, since Write reads it.
    g_root = argv[1];
    ReportSeeds();
    RecordLogSeeds();
    FlashFileSeeds();
    ConfigSeeds();
    J1850Seeds();
    DiagsSeeds();
    return 0;
}
