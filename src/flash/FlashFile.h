#pragma once
// Update files (*.flsh): CRC-32, the image store and the loader.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace swc {

class AppLog;
class Dialogs;
enum class FileProblem;

constexpr std::uint32_t kMaxFrameSize = 16u * 1024u * 1024u;
constexpr int kFlashMcuCount = 10;
constexpr int kFrameSlots = 4;
enum FrameSlot : int { CodeFrame = 0, ResourceFrame = 1, DataFrameSlot = 2, SpareFrame = 3 };

// CRC-32 of update files: polynomial 0x04C11DB7, MSB first, register starts at `crc`,
// no final XOR. Pass the previous result to continue over the next chunk.
std::uint32_t FlashCrc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// A byte buffer of up to 16 MiB that only holds what was written: bytes never written
// read as zero, bytes written earlier keep their value. So a new store costs nothing,
// and reading past the end of a frame (the last programming block) is always defined.
class FrameBuffer {
public:
    // Writes at offset; whatever would fall past 16 MiB is dropped.
    void Write(std::uint32_t offset, std::span<const std::uint8_t> bytes);
    // Fills out from offset; bytes never written, or past 16 MiB, read as zero.
    void Read(std::uint32_t offset, std::span<std::uint8_t> out) const;
    // Grows the written range to reach offset + count and returns it for filling.
    std::span<std::uint8_t> Extend(std::uint32_t offset, std::uint32_t count);
    std::size_t Allocated() const { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

struct FlashFrame {
    bool Present = false;
    std::uint32_t StartAddress = 0;
    std::uint32_t Size = 0;
    std::uint32_t Trailer = 0;
    FrameBuffer Data;
};

struct FlashImage {
    bool ImageLoaded = false;
    std::array<std::array<FlashFrame, kFrameSlots>, kFlashMcuCount> Frames;

    const FlashFrame& Code() const { return Frames[0][CodeFrame]; }
    std::size_t AllocatedBytes() const;
};

// Loads an update file into the store. The CRC failure is shown through dialogs; the
// loader's trace lines go to log under 0x40 when one is given; why it failed goes to
// problem when one is given.
bool LoadFlashFile(FlashImage& store, const std::string& path, Dialogs& dialogs, AppLog* log = nullptr,
                   FileProblem* problem = nullptr);

// One section of a file written by BuildFlashFile.
struct FlashFileFrame {
    int mcu = 0;
    int type = CodeFrame;  // 0 code, 1 resource file, 2 data
    std::uint32_t startAddress = 0;
    std::span<const std::uint8_t> bytes;
    std::uint32_t trailer = 0;  // written for data frames only
};

// A complete update file with a correct CRC: header, description and the frames in order.
std::vector<std::uint8_t> BuildFlashFile(const std::string& description,
                                         std::span<const FlashFileFrame> frames);

// Big-endian field helpers shared by the file writer and its readers.
inline std::uint32_t ReadBe32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline void WriteBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace swc
