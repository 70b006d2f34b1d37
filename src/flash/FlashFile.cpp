#include "flash/FlashFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/AppLog.h"
#include "core/Dialogs.h"
#include "core/FileBytes.h"

namespace swc {

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7u;
constexpr std::size_t kHeaderSize = 18;
constexpr std::size_t kCrcChunk = 16384;
constexpr std::uint32_t kMaxDescription = 254;

// Entry i is the register after byte i, placed in the top 8 bits, has gone through eight shifts.
// For i = 1 the bit reaches the top after seven shifts and the eighth replaces it with the
// polynomial, so entry 1 is 0x04C11DB7.
const std::array<std::uint32_t, 256>& CrcTable() {
    // Built once, on first use (thread-safe static initialisation).
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : (r << 1);
            t[i] = r;
        }
        return t;
    }();
    return table;
}

std::size_t ReadSome(std::FILE* f, std::uint8_t* out, std::size_t count) {
    return count == 0 ? 0 : std::fread(out, 1, count, f);
}

}  // namespace

std::uint32_t FlashCrc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    const auto& table = CrcTable();
    // The register's top byte, combined with the data byte, picks the entry that stands for eight
    // single-bit steps; the other 24 bits just move up.
    for (std::uint8_t b : bytes) crc = (crc << 8) ^ table[((crc >> 24) ^ b) & 0xFFu];
    return crc;
}

void FrameBuffer::Write(std::uint32_t offset, std::span<const std::uint8_t> bytes) {
    // Must come before the subtraction below, which is unsigned and would wrap for a larger
    // offset. At 4 bytes below the limit, a 10-byte write keeps its first 4 bytes.
    if (offset >= kMaxFrameSize) return;
    const auto count =
        static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), kMaxFrameSize - offset));
    auto dest = Extend(offset, count);
    // An empty span may hold no storage at all; memcpy must not see its null pointer.
    if (count > 0) std::memcpy(dest.data(), bytes.data(), count);
}

// The returned span points into the vector, so it holds only until the next call that grows the
// buffer. A gap between the old end and offset is filled with zeros.
std::span<std::uint8_t> FrameBuffer::Extend(std::uint32_t offset, std::uint32_t count) {
    if (offset >= kMaxFrameSize) return {};
    count = std::min(count, kMaxFrameSize - offset);
    const std::size_t end = std::size_t{offset} + count;
    if (bytes_.size() < end) bytes_.resize(end, 0);
    return {bytes_.data() + offset, count};
}

// Copies what the buffer holds and zeroes the rest: from a 1,000-byte buffer, a 1,024-byte read at
// offset 0 gives 1,000 stored bytes and 24 zeros.
void FrameBuffer::Read(std::uint32_t offset, std::span<std::uint8_t> out) const {
    std::size_t have = 0;
    if (offset < bytes_.size()) {
        have = std::min(out.size(), bytes_.size() - offset);
        if (have > 0) std::memcpy(out.data(), bytes_.data() + offset, have);
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(have), out.end(), std::uint8_t{0});
}

std::size_t FlashImage::AllocatedBytes() const {
    std::size_t total = 0;
    for (const auto& mcu : Frames)
        for (const auto& frame : mcu) total += frame.Data.Allocated();
    return total;
}

namespace {

// LoadFlashFile's work: None when loaded, else why not (the file system's reason first).
FileProblem Load(FlashImage& store, const std::string& path, Dialogs& dialogs, AppLog* log) {
    auto trace = [log](const std::string& line) {
        if (log && log->DebugEnabled(kDebugFlash)) log->AppendLog(line);
    };

    // A folder opens on some systems and only fails to read.
    if (const FileProblem problem = ReadProblem(path); problem != FileProblem::None) return problem;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return FileProblem::NotUpdateFile;
    std::FILE* f = file.get();

    // A file shorter than the 18-byte header is refused like a wrong magic: the store
    // stays as it was, and no CRC or description length is taken from missing bytes.
    std::array<std::uint8_t, kHeaderSize> header{};
    if (ReadSome(f, header.data(), header.size()) != header.size()) return FileProblem::NotUpdateFile;
    if (std::memcmp(header.data(), "FLASHFILE", 9) != 0) return FileProblem::NotUpdateFile;

    store.ImageLoaded = false;
    for (auto& mcu : store.Frames)
        for (auto& frame : mcu) frame.Present = false;

    if (std::fseek(f, 0, SEEK_END) != 0) return FileProblem::NotUpdateFile;
    const long fileLength = std::ftell(f);
    if (fileLength < static_cast<long>(kHeaderSize) || std::fseek(f, 14, SEEK_SET) != 0)
        return FileProblem::NotUpdateFile;

    std::uint32_t crc = 0;
    std::vector<std::uint8_t> chunk(kCrcChunk);
    for (long left = fileLength - 14; left > 0;) {
        const auto want = static_cast<std::size_t>(std::min<long>(left, static_cast<long>(kCrcChunk)));
        const std::size_t got = ReadSome(f, chunk.data(), want);
        if (got == 0) break;
        crc = FlashCrc32({chunk.data(), got}, crc);
        left -= static_cast<long>(got);
    }
    if (crc != ReadBe32(&header[10])) {
        dialogs.ShowMessage("ERROR File fails CRC check, Aborting", MsgKind::Plain);
        return FileProblem::Damaged;
    }

    if (std::fseek(f, 0, SEEK_SET) != 0 || ReadSome(f, header.data(), header.size()) != header.size())
        return FileProblem::NotUpdateFile;
    const std::uint32_t descriptionLength = ReadBe32(&header[14]);
    if (descriptionLength > kMaxDescription) return FileProblem::NotUpdateFile;
    std::string description(descriptionLength, '\0');
    description.resize(ReadSome(f, reinterpret_cast<std::uint8_t*>(description.data()), descriptionLength));
    trace(Format("File Description : %s", description.c_str()));

    // Lengths in the headers are trusted as announced: a short read leaves `left` too
    // small and the loop ends, keeping the bytes that were there.
    std::int64_t left = static_cast<std::int64_t>(fileLength) - static_cast<std::int64_t>(kHeaderSize) -
                        static_cast<std::int64_t>(descriptionLength);
    std::array<std::uint8_t, kHeaderSize> section{};
    while (left >= static_cast<std::int64_t>(kHeaderSize)) {
        ReadSome(f, section.data(), section.size());
        left -= kHeaderSize;
        if (std::memcmp(section.data(), "FRAMEHDR", 8) == 0) {
            const int mcu = section[9] & 0x0F;
            const int type = section[9] >> 4;
            if (mcu >= kFlashMcuCount) {
                trace(Format("ERROR MCU%d not supported, Aborting", mcu));
                return FileProblem::NotUpdateFile;
            }
            static constexpr const char* kFound[] = {"Found code frame for MCU%d",
                                                     "Found resource file frame for MCU%d",
                                                     "Found data frame for MCU%d"};
            if (type > DataFrameSlot) {
                trace(Format("Found unknown frame type for MCU%d", mcu));
                return FileProblem::NotUpdateFile;
            }
            trace(Format(kFound[type], mcu));
            FlashFrame& frame = store.Frames[mcu][type];
            frame.Present = true;
            frame.StartAddress = ReadBe32(&section[10]);
            frame.Size = ReadBe32(&section[14]);
            trace(Format("Start Address 0x%08X", frame.StartAddress));
            trace(Format("Code Size 0x%08X", frame.Size));
            if (frame.Size > kMaxFrameSize) return FileProblem::NotUpdateFile;
            // Read in chunks so the buffer only grows by what the file really holds.
            for (std::uint32_t done = 0; done < frame.Size;) {
                const auto want = std::min<std::uint32_t>(frame.Size - done, 1u << 20);
                auto dest = frame.Data.Extend(done, want);
                const std::size_t got = ReadSome(f, dest.data(), dest.size());
                done += static_cast<std::uint32_t>(got);
                if (got < want) break;
            }
            left -= frame.Size;
            if (type == DataFrameSlot) {
                std::array<std::uint8_t, 4> trailer{};
                ReadSome(f, trailer.data(), trailer.size());
                frame.Trailer = ReadBe32(trailer.data());
                left -= 4;
            }
        } else if (std::memcmp(section.data(), "SETINHDR", 8) == 0) {
            const std::uint32_t baud = ReadBe32(&section[9]);
            const std::uint32_t blockSize = ReadBe32(&section[13]);
            const std::uint8_t leadLength = section[17];
            std::string lead(leadLength, '\0');
            lead.resize(ReadSome(f, reinterpret_cast<std::uint8_t*>(lead.data()), leadLength));
            left -= leadLength;
            trace(Format("Baud Rate %i", static_cast<int>(baud)));
            trace(Format("Block Size %i", static_cast<int>(blockSize)));
            trace(Format("Programming Lead : %s", lead.c_str()));
        }
    }

    store.ImageLoaded = true;
    return FileProblem::None;
}

}  // namespace

bool LoadFlashFile(FlashImage& store, const std::string& path, Dialogs& dialogs, AppLog* log,
                   FileProblem* problem) {
    const FileProblem why = Load(store, path, dialogs, log);
    if (problem != nullptr) *problem = why;
    return why == FileProblem::None;
}

std::vector<std::uint8_t> BuildFlashFile(const std::string& description,
                                         std::span<const FlashFileFrame> frames) {
    // The exact size is summed first, so the pointer below can walk the buffer without any growth.
    // The description must stay within 254 bytes, or the loader refuses the file.
    std::size_t total = kHeaderSize + description.size();
    for (const auto& frame : frames)
        total += kHeaderSize + frame.bytes.size() + (frame.type == DataFrameSlot ? 4 : 0);
    std::vector<std::uint8_t> out(total, 0);
    std::uint8_t* p = out.data();
    std::memcpy(p, "FLASHFILE", 9);
    WriteBe32(p + 14, static_cast<std::uint32_t>(description.size()));
    std::memcpy(p + kHeaderSize, description.data(), description.size());
    p += kHeaderSize + description.size();
    for (const auto& frame : frames) {
        std::memcpy(p, "FRAMEHDR", 8);
        // Mirrors the loader's split: type 2 for MCU 1 is stored as 0x21.
        p[9] = static_cast<std::uint8_t>(((frame.type & 0x0F) << 4) | (frame.mcu & 0x0F));
        WriteBe32(p + 10, frame.startAddress);
        WriteBe32(p + 14, static_cast<std::uint32_t>(frame.bytes.size()));
        p += kHeaderSize;
        if (!frame.bytes.empty()) std::memcpy(p, frame.bytes.data(), frame.bytes.size());
        p += frame.bytes.size();
        if (frame.type == DataFrameSlot) {
            WriteBe32(p, frame.trailer);
            p += 4;
        }
    }
    // Comes last because the CRC covers everything from offset 14 to the end, including the
    // lengths written above.
    WriteBe32(out.data() + 10, FlashCrc32({out.data() + 14, out.size() - 14}));
    return out;
}

}  // namespace swc
