/*
 * Emulates erasing and programming of the box's flash in memory, and decides from the result
 * whether the box has a valid application. A request passes the bootloader check and then the
 * lock, changes the data flash or the application image in the device's core state, and is
 * answered with one status byte. Programming or erasing the application only marks it as touched;
 * the verdict waits for the next CrcCheck, which parses the image and updates the core's identity.
 * The host must therefore unlock first, then erase, program and check. Faults armed by options or
 * tests alter single steps of this path.
 */
#include "sim/SimFlash.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/ByteOrder.h"
#include "flash/FlashFile.h"
#include "flash/Flashnvm.h"
#include "link/Hid.h"
#include "sim/SimDevice.h"

namespace swc {

namespace {

// The area is the first payload byte of both EraseFlash and ProgramFlash; other values are
// refused.
constexpr std::uint8_t kApplicationArea = 0;
constexpr std::uint8_t kDataFlashArea = 2;
constexpr std::size_t kSectorSize = 2048;
constexpr std::array<std::uint8_t, 1> kDone{0};
constexpr std::array<std::uint8_t, 1> kRefused{1};
constexpr char kAppMagic[4] = {'S', 'W', 'C', 'A'};

bool InBootloader(const SimDevice& dev) { return dev.core.personality == SimPersonality::Bootloader; }

// Flash programming only clears bits.
void Program(std::uint8_t* cells, std::span<const std::uint8_t> bytes) {
    // ANDing means a cell that was not erased keeps its zero bits: 0xF0 programmed with 0x3C
    // becomes 0x30.
    for (std::size_t i = 0; i < bytes.size(); ++i) cells[i] &= bytes[i];
}

void Answer(SimDevice& dev, std::uint8_t command, bool done) { dev.Reply(command, done ? kDone : kRefused); }

bool EraseData(SimDevice& dev, std::span<const std::uint8_t> payload) {
    auto& flash = dev.core.dataFlash;
    // A payload with only the area byte erases the whole data flash; a second byte selects one
    // sector.
    if (payload.size() < 2) {
        flash.fill(0xFF);
        return true;
    }
    const std::size_t sector = payload[1];
    // The whole sector must fit, or nothing is erased. Sector 3 covers bytes 6144 to 8191, so it
    // needs a flash of at least 8192 bytes.
    if ((sector + 1) * kSectorSize > flash.size()) return false;
    std::fill_n(flash.begin() + static_cast<std::ptrdiff_t>(sector * kSectorSize), kSectorSize, 0xFF);
    return true;
}

// The fault storedPayloadByteChanged: acts on the record whose last bytes the block at
// [begin, end) stored, since only then does its CRC hold (the tool writes blocks in order).
void ChangeRecordCompletedIn(SimDevice& dev, std::size_t begin, std::size_t end) {
    auto& flash = dev.core.dataFlash;
    const std::size_t byte = *dev.flash.storedPayloadByteChanged;
    // Token, CRC, counter, length field (payload + 2), payload; the CRC covers counter to payload.
    constexpr std::size_t kLongest = std::size_t{kMaxRecordLength} + 6;
    // A record starting more than kLongest before the block would end before it, so the search
    // begins there. The upper bound keeps the eight header bytes inside the part already written.
    for (std::size_t p = begin > kLongest ? begin - kLongest : 0; p + 8 <= end; p += 2) {
        std::uint8_t* record = flash.data() + p;
        const std::size_t length = ReadLe16(record + 6);
        const std::size_t recordEnd = p + 6 + length;
        // Skips anything that is not a record ending inside this block, or whose payload lacks the
        // chosen byte. With a 10-byte payload the length field is 12, the record ends at p + 18,
        // and byte 9 passes while byte 10 does not. The CRC comes last because the earlier tests
        // keep its range inside the flash.
        if (ReadLe16(record) != kRecordTokenValid || length + 6 > kLongest || byte + 2 >= length ||
            recordEnd <= begin || recordEnd > end ||
            StoredDataCrc(record + 4, length + 2) != ReadLe16(record + 2))
            continue;
        // Written straight to the cells, not through Program, since the flipped bit and the new
        // CRC may need bits set again. The CRC must be recomputed after the flip.
        record[8 + byte] ^= 0x01;
        WriteLe16(record + 2, StoredDataCrc(record + 4, length + 2));
        // Disarms the fault, so just one record is changed. While no record matches, it stays
        // armed for later blocks.
        dev.flash.storedPayloadByteChanged.reset();
        return;
    }
}

bool ProgramBlock(SimDevice& dev, std::uint8_t area, std::size_t address,
                  std::span<const std::uint8_t> data) {
    if (area == kApplicationArea) {
        auto& image = dev.core.appImage;
        if (address + data.size() > kSimAppFlashSize) return false;
        // The image grows on demand, and gaps are filled with 0xFF so that skipped blocks read as
        // erased.
        if (image.size() < address + data.size()) image.resize(address + data.size(), 0xFF);
        Program(image.data() + address, data);
        dev.flash.applicationTouched = true;
        return true;
    }
    if (area == kDataFlashArea) {
        auto& flash = dev.core.dataFlash;
        if (address + data.size() > flash.size()) return false;
        // The block is dropped, yet the function still returns true, so the host sees a normal
        // acknowledgement.
        if (!dev.flash.dataWritesLost) Program(flash.data() + address, data);
        if (dev.flash.storedPayloadByteChanged) ChangeRecordCompletedIn(dev, address, address + data.size());
        return true;
    }
    return false;
}

// Takes the identity of a freshly programmed application, or marks it invalid.
void JudgeApplication(SimDevice& dev) {
    if (!dev.flash.applicationTouched) return;
    dev.flash.applicationTouched = false;
    const auto app = SimCheckApplication(dev.core.appImage);
    dev.core.appCrcValid = app.has_value();
    // A failed check changes only the validity flag; the core keeps the last version, text and
    // build date.
    if (!app) return;
    dev.core.versionMajor = app->versionMajor;
    dev.core.versionMinor = app->versionMinor;
    const auto& info = app->infoBlock;
    // The text ends at the first zero within bytes 0 to 48. Byte 50 equal to 1 marks a date in
    // bytes 51 to 57: three characters, then two, then two.
    const auto textEnd = std::find(info.begin(), info.begin() + 49, std::uint8_t{0});
    dev.core.appInfo.assign(info.begin(), textEnd);
    if (info[50] == 1)
        dev.core.buildDate = SimBuildDate{std::string(info.begin() + 51, info.begin() + 54),
                                          std::string(info.begin() + 54, info.begin() + 56),
                                          std::string(info.begin() + 56, info.begin() + 58)};
    else
        dev.core.buildDate.reset();
}

}  // namespace

std::array<std::uint8_t, 58> SimAppInfoBlock(const std::string& text, const std::string& buildDate) {
    std::array<std::uint8_t, 58> block{};
    // Copying at most 48 bytes leaves byte 48 zero, which ends the text for JudgeApplication. A
    // date that is not exactly 7 characters leaves byte 50 zero, meaning no date.
    std::memcpy(block.data(), text.data(), std::min<std::size_t>(text.size(), 48));
    if (buildDate.size() == 7) {
        block[50] = 1;
        std::memcpy(block.data() + 51, buildDate.data(), 7);
    }
    return block;
}

std::vector<std::uint8_t> SimBuildApplication(const SimApplication& app, std::span<const std::uint8_t> code) {
    // With 100 bytes of code, covered is 180, the image is 184 bytes long and the CRC sits at
    // offset 180. It is computed last because it also covers the header fields.
    const std::size_t covered = kSimAppHeaderSize + code.size();
    std::vector<std::uint8_t> image(covered + 4, 0);
    std::memcpy(image.data(), kAppMagic, 4);
    WriteLe32(&image[4], static_cast<std::uint32_t>(covered));
    image[8] = app.versionMajor;
    image[9] = app.versionMinor;
    std::copy(app.infoBlock.begin(), app.infoBlock.end(), image.begin() + 16);
    if (!code.empty()) std::memcpy(image.data() + kSimAppHeaderSize, code.data(), code.size());
    WriteLe32(&image[covered], FlashCrc32({image.data(), covered}));
    return image;
}

std::optional<SimApplication> SimCheckApplication(std::span<const std::uint8_t> image) {
    // The size test guards the header reads and keeps image.size() - 4 below from wrapping around.
    // An erased, empty image fails here.
    if (image.size() < kSimAppHeaderSize + 4 || std::memcmp(image.data(), kAppMagic, 4) != 0)
        return std::nullopt;
    const std::uint32_t covered = ReadLe32(&image[4]);
    // Bytes after the CRC are allowed, so an image followed by padding still passes.
    if (covered < kSimAppHeaderSize || covered > image.size() - 4) return std::nullopt;
    if (FlashCrc32(image.first(covered)) != ReadLe32(&image[covered])) return std::nullopt;
    SimApplication app;
    app.versionMajor = image[8];
    app.versionMinor = image[9];
    std::copy_n(image.begin() + 16, app.infoBlock.size(), app.infoBlock.begin());
    return app;
}

void RegisterFlashCommands(SimDevice& dev) {
    // Flash stays locked after power-on until the guard text comes again.
    dev.AddPowerOnHook([](SimDevice& d) {
        // The touched flag is left alone, so an image cut short by a power failure is still judged
        // at the next CrcCheck.
        d.flash.enabled = false;
        d.flash.blockSize = 1024;
    });

    dev.AddHandler(EnableFlashCmd, [](SimDevice& d, const SimRequest& req) {
        // Returning false leaves the request to other handlers; returning true ends it, whether or
        // not a reply was sent.
        if (!InBootloader(d)) return false;
        // The text must match in full and in length. A wrong text also locks a flash that was
        // already unlocked.
        d.flash.enabled = std::equal(req.payload.begin(), req.payload.end(), kEnableFlashGuard.begin(),
                                     kEnableFlashGuard.end());
        Answer(d, EnableFlashCmd, d.flash.enabled);
        return true;
    });
    dev.AddHandler(SetBlockSizeCmd, [](SimDevice& d, const SimRequest& req) {
        if (!InBootloader(d)) return false;
        const std::uint16_t size = req.Arg16(0);
        // The size scales block numbers into addresses; the data length of a block is limited
        // separately by maxProgramLength.
        const bool ok = d.flash.enabled && req.payload.size() == 2 && size >= 1 && size <= 1024;
        if (ok) d.flash.blockSize = size;
        Answer(d, SetBlockSizeCmd, ok);
        return true;
    });
    dev.AddHandler(EraseFlashCmd, [](SimDevice& d, const SimRequest& req) {
        if (!InBootloader(d)) return false;
        bool ok = d.flash.enabled && !req.payload.empty();
        if (ok && req.payload[0] == kApplicationArea) {
            d.core.appImage.clear();
            d.flash.applicationTouched = true;
        } else if (ok && req.payload[0] == kDataFlashArea) {
            ok = EraseData(d, req.payload);
        } else {
            ok = false;
        }
        Answer(d, EraseFlashCmd, ok);
        return true;
    });
    dev.AddHandler(ProgramFlashCmd, [](SimDevice& d, const SimRequest& req) {
        if (!InBootloader(d)) return false;
        // The payload is the area, a two-byte block number and the data. Block 3 with a block size
        // of 1024 starts at address 3072.
        const auto data = req.payload.size() >= 3 ? req.payload.subspan(3) : std::span<const std::uint8_t>{};
        bool ok = d.flash.enabled && req.payload.size() >= 3 && data.size() <= d.core.maxProgramLength;
        const std::uint8_t area = ok ? req.payload[0] : 0;
        if (ok) ok = ProgramBlock(d, area, std::size_t{req.Arg16(1)} * d.flash.blockSize, data);
        if (ok && area == kDataFlashArea) d.flash.dataBlockProgrammed = true;
        auto& powerFails =
            area == kDataFlashArea ? d.flash.unplugAfterDataBlocks : d.flash.unplugAfterCodeBlocks;
        // Only stored or acknowledged blocks count, because ok is tested before the decrement.
        // With a count of 2 the first block is answered, and the second is handled and then the
        // box unplugs without a reply.
        if (ok && (area == kDataFlashArea || area == kApplicationArea) && powerFails && --*powerFails <= 0) {
            powerFails.reset();
            d.Unplug();
            return true;
        }
        Answer(d, ProgramFlashCmd, ok);
        return true;
    });
    // Tried before the image handlers: the silent box answers nothing at all.
    dev.AddHandler(ReadConfig, [](SimDevice& d, const SimRequest&) {
        // Read before the flag is cleared, so only the first request after a write is silent; the
        // next data-flash block arms it again.
        const bool silent = d.flash.silentAfterDataWrite && d.flash.dataBlockProgrammed;
        d.flash.dataBlockProgrammed = false;
        return silent;
    });
    // Judges a changed application, then lets the core answer with the verdict.
    dev.AddHandler(CrcCheckCmd, [](SimDevice& d, const SimRequest&) {
        // Must be read before JudgeApplication, which clears the flag. The substitute reply stays
        // set and is used again after each later change to the application.
        const bool afterProgramming = d.flash.applicationTouched;
        JudgeApplication(d);
        if (!afterProgramming || !d.flash.checkReplyAfterProgramming) return false;
        d.Reply(CrcCheckCmd, *d.flash.checkReplyAfterProgramming);
        return true;
    });
}

namespace {

// An option that arms a power failure after N more programmed blocks of one area.
SimOption PowerFailOption(const char* name, const char* help, std::optional<int> SimFlashState::*blocksLeft) {
    // The member pointer selects which of the two counters is armed, so both options share this
    // code.
    return SimNumberOption(name, "N", help, 1, 1 << 20, [blocksLeft](SimDevice& d, long long n) {
        d.flash.*blocksLeft = static_cast<int>(n);
    });
}

}  // namespace

SimOptionTable FlashSimOptions() {
    return {
        PowerFailOption(
            "--unplug-after-data-blocks",
            "power fails after N data-flash blocks of the next configuration write (a partial record)",
            &SimFlashState::unplugAfterDataBlocks),
        PowerFailOption(
            "--unplug-after-code-blocks",
            "power fails after N application blocks of the next update (the box comes back in recovery mode)",
            &SimFlashState::unplugAfterCodeBlocks),
        SimFlagOption("--silent-after-data-write",
                      "leave the first configuration image request after a data-flash write unanswered "
                      "(the record lands, its read-back never comes)",
                      [](SimDevice& d) { d.flash.silentAfterDataWrite = true; }),
        SimFlagOption(
            "--data-writes-lost",
            "acknowledge data-flash ProgramFlash blocks without storing them (a save that never lands)",
            [](SimDevice& d) { d.flash.dataWritesLost = true; }),
        {"--crc-reply-after-update", "HEX",
         "answer the CRC check after programming with these bytes instead of the verdict, "
         "e.g. 00 (a one-byte reply) or 0201 (a bad first byte)",
         [](SimDevice& d, std::string_view v) {
             std::vector<std::uint8_t> bytes;
             for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
                 std::uint8_t b = 0;
                 const auto [end, ec] = std::from_chars(v.data() + i, v.data() + i + 2, b, 16);
                 // Both characters must be consumed: "0g" stops after the first digit. The loop
                 // then ends early and the size comparison below rejects the value, while "0201"
                 // gives the bytes 2 and 1.
                 if (ec != std::errc() || end != v.data() + i + 2) break;
                 bytes.push_back(b);
             }
             if (v.empty() || v.size() % 2 != 0 || bytes.size() * 2 != v.size() || bytes.size() > 58)
                 return std::string("expects 1 to 58 bytes as pairs of hexadecimal digits");
             d.flash.checkReplyAfterProgramming = std::move(bytes);
             return std::string();
         }},
    };
}

}  // namespace swc
