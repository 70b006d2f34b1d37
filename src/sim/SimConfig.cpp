#include "sim/SimConfig.h"

#include <algorithm>
#include <cstring>

#include "core/ByteOrder.h"
#include "core/FileBytes.h"
#include "flash/Flashnvm.h"
#include "link/Hid.h"
#include "sim/SimDevice.h"

namespace swc {

namespace {

// As the argument of command 2 this asks for the table's header; other values are offsets into the
// table.
constexpr std::uint16_t kHeaderArgument = 0xFFFF;

// Nominal readings of the DIP ladder, one per threshold position, each in the middle
// of the band the tool's thresholds give it.
constexpr std::array<int, 16> kLadderCentres = {4029, 3834, 3592, 3383, 3202, 3036, 2882, 2746,
                                                2626, 2513, 2406, 2311, 2225, 2144, 2066, 1900};

// Mirrors the four bits: 0001 becomes 1000, and 0011 becomes 1100.
int Reverse4(int v) { return ((v & 1) << 3) | ((v & 2) << 1) | ((v & 4) >> 1) | ((v & 8) >> 3); }

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t bytes[4];
    WriteLe32(bytes, v);
    out.insert(out.end(), bytes, bytes + 4);
}

// Cuts one reply out of the data. Offset 2040 of 2048 bytes leaves at most 8, and an offset at or
// past the end gives an empty part, not an error.
std::span<const std::uint8_t> Part(std::span<const std::uint8_t> data, std::size_t offset) {
    offset = std::min(offset, data.size());
    return data.subspan(offset, std::min(kSimMaxReplyPayload, data.size() - offset));
}

// Each entry is 8 bytes, number first and mask second, both little-endian. Vehicle 246 therefore
// starts at byte 1968 and its mask at 1972.
std::vector<std::uint8_t> VehicleTable(const SimSwcState& s) {
    std::vector<std::uint8_t> table;
    table.reserve(kSimVehicleCount * kSimVehicleEntrySize);
    for (int v = 0; v < kSimVehicleCount; ++v) {
        PutLe32(table, static_cast<std::uint32_t>(v));  // a field the tool does not read
        PutLe32(table, s.vehicleMasks[static_cast<std::size_t>(v)]);
    }
    // The length option can only shorten the table, and may cut it in the middle of an entry.
    if (s.vehTableLength) table.resize(std::min(*s.vehTableLength, table.size()));
    return table;
}

// Each call reports one channel and moves on to the next, 0, 1, 2 and 0 again, so three requests
// are needed for a full set.
std::array<std::uint8_t, 6> AdcReading(SimSwcState& s) {
    const int channel = s.nextChannel;
    s.nextChannel = (s.nextChannel + 1) % 3;
    // A plain generator step: the same seed gives the same noise, which keeps runs repeatable.
    s.noiseSeed = s.noiseSeed * 1664525u + 1013904223u;
    // A noise setting of 8 gives a span of 17; the remainder 0 to 16 less 8 lies between -8 and 8.
    const int span = 2 * s.adcNoise + 1;
    const int noise =
        s.adcNoise > 0 ? static_cast<int>((s.noiseSeed >> 16) % static_cast<std::uint32_t>(span)) - s.adcNoise
                       : 0;
    // Switch 1 is the most significant bit; a switch that is on pulls its bit low.
    const int inverted = (s.dipVehicleId & 0xFF) ^ 0xFF;
    int value = s.channel2Reading + noise;
    // For id 1 the inverted byte is 0xFE. Its low half 1110 is mirrored to 0111, position 7, which
    // reads 2746 before noise. The high half 1111 stays 15 and reads 1900 on channel 1.
    if (channel == 0) value = SimLadderReading(Reverse4(inverted & 0x0F), noise);
    if (channel == 1) value = SimLadderReading(Reverse4(inverted >> 4), noise);
    // Keeps the value within 12 bits, as noise could push a channel 2 reading past either end.
    value = std::clamp(value, 0, 4095);
    // The wires go out as orange, green, purple, then the channel and the value with its high byte
    // first: 2746 is sent as 0x0A, 0xBA.
    return {static_cast<std::uint8_t>(s.orangeCut ? 1 : 0), static_cast<std::uint8_t>(s.greenCut ? 1 : 0),
            static_cast<std::uint8_t>(s.purpleCut ? 1 : 0), static_cast<std::uint8_t>(channel),
            static_cast<std::uint8_t>(value >> 8),          static_cast<std::uint8_t>(value)};
}

// Returns the error text, empty on success; a failed read leaves the output as it was.
std::string ReadFile(std::string_view path, std::vector<std::uint8_t>& out) {
    const auto bytes = ReadFileBytes(std::string(path));
    if (!bytes) return "cannot read " + std::string(path);
    out.assign(bytes->begin(), bytes->end());
    return {};
}

}  // namespace

std::vector<std::uint8_t> SimConfigImage(const std::vector<std::uint8_t>& defaults,
                                         const std::vector<std::uint8_t>& assigned) {
    // The longer list sets the count and the shorter is filled up with 0. Defaults {1, 2} with
    // assigned {0, 5} give a count of 2 and the pairs 1, 0, 2, 5 after the ten leading bytes.
    const std::size_t n = std::max(defaults.size(), assigned.size());
    // The count is stored in one byte, so lists must not exceed 255 entries.
    std::vector<std::uint8_t> image = {0x00, 0xAD, 0xBB, 0xDA, 3, static_cast<std::uint8_t>(n),
                                       0xFF, 0xFF, 0xE8, 0x03};  // setting 1000
    for (std::size_t i = 0; i < n; ++i) {
        image.push_back(i < defaults.size() ? defaults[i] : 0);
        image.push_back(i < assigned.size() ? assigned[i] : 0);
    }
    return image;
}

// Writes one record at the offset and returns the space it takes, so a next record could follow at
// offset plus result. The caller must see that the 8 leading bytes and the payload fit in the
// flash.
int SimPutRecord(std::array<std::uint8_t, 4096>& flash, int offset, std::uint16_t counter,
                 const std::vector<std::uint8_t>& payload, bool valid) {
    // The stored length counts its own two bytes as well as the payload.
    const int length = static_cast<int>(payload.size()) + 2;
    std::uint8_t* p = flash.data() + offset;
    // The box's own layout, written out here as a check on the tool's record_header.
    WriteLe16(p, valid ? kRecordTokenValid : kRecordTokenDeleted);
    WriteLe16(p + 4, counter);
    WriteLe16(p + 6, static_cast<std::uint16_t>(length));
    std::copy(payload.begin(), payload.end(), p + 8);
    // Written last, because it covers the counter, the length and the payload: payload plus 4
    // bytes, which is length plus 2.
    WriteLe16(p + 2, StoredDataCrc(p + 4, static_cast<std::size_t>(length) + 2));
    // Rounded up to an even size: a payload of 5 has length 7 and uses 13 bytes, so 14 are
    // returned.
    return (6 + length + 1) & ~1;
}

// The position is held to 0 to 15, but the noise is added as it comes; AdcReading limits the sum.
int SimLadderReading(int position, int noise) {
    return kLadderCentres[static_cast<std::size_t>(std::clamp(position, 0, 15))] + noise;
}

// Indexed by vehicle id. All entries get the common mask first, so the few set afterwards must
// follow the fill.
std::array<std::uint32_t, kSimVehicleCount> SimDefaultVehicleMasks() {
    std::array<std::uint32_t, kSimVehicleCount> masks;
    masks.fill(0x0000003F);  // volume, track, source, mute
    masks[0] = 0x00001FFF;   // learning: every learnable button, no holds
    masks[8] = 0x0003073F;   // CAN: phone keys, volume holds
    masks[65] = 0x0003030F;  // volume and track, pickup and hangup, volume holds
    masks[73] = 0x0000033F;
    masks[224] = 0x003F10FF;  // presets and band, holds of the first six
    masks[246] = 0x001C073F;  // phone keys, holds of track and source
    return masks;
}

std::vector<std::uint8_t> SimDefaultConfigImage(std::size_t buttons) {
    std::vector<std::uint8_t> defaults = {1, 2, 3, 4, 7, 8, 5, 6, 11, 12, 19, 11, 15, 0, 0, 0,
                                          1, 2, 3, 4, 7, 8, 5, 6, 11, 12, 19, 12, 15, 0, 0};
    std::vector<std::uint8_t> assigned(defaults.size(), 0);
    // Indexes count from 0, so the third and fourth buttons are remapped.
    assigned[2] = 5;
    assigned[3] = 6;
    // Both lists are cut to the same length, at most 31. With 2 buttons the remapped ones fall
    // away and the image holds no assignment.
    defaults.resize(std::min(buttons, defaults.size()));
    assigned.resize(defaults.size());
    return SimConfigImage(defaults, assigned);
}

void RegisterSwcCommands(SimDevice& dev) {
    dev.swc.vehicleMasks = SimDefaultVehicleMasks();
    // A data flash with one saved configuration that remaps the track keys.
    SimPutRecord(dev.core.dataFlash, 0, 1, SimDefaultConfigImage());

    // Only the bootloader serves these; the application's image is the core's business.
    auto bootloader = [](const SimDevice& d) { return d.core.personality == SimPersonality::Bootloader; };

    dev.AddConfigHandler(1, [bootloader](SimDevice& d, const SimRequest& req) {
        // False leaves the request unserved by this handler, here and in the two below.
        if (!bootloader(d)) return false;
        // The span stays empty when the source is Nothing, and the reply is then an empty part.
        std::span<const std::uint8_t> data;
        if (d.swc.nvmSource == SimNvmSource::DataFlash) data = d.core.dataFlash;
        if (d.swc.nvmSource == SimNvmSource::PlainImage) data = d.swc.plainImage;
        d.Reply(ReadConfig, Part(data, req.Arg16(1)));
        return true;
    });
    dev.AddConfigHandler(2, [bootloader](SimDevice& d, const SimRequest& req) {
        if (!bootloader(d)) return false;
        const std::uint16_t argument = req.Arg16(1);
        if (argument == kHeaderArgument) {
            std::vector<std::uint8_t> header;
            if (d.swc.vehHeader) {
                // A header set by option replaces the two words whole, whatever its length.
                header = *d.swc.vehHeader;
            } else {
                // Version 1 and size 2048 go out as 01 00 00 00 00 08 00 00. The size word is only
                // reported; the table served does not depend on it.
                PutLe32(header, static_cast<std::uint32_t>(d.swc.vehVersion));
                PutLe32(header, static_cast<std::uint32_t>(d.swc.vehSize));
            }
            d.Reply(ReadConfig, header);
        } else {
            d.Reply(ReadConfig, Part(VehicleTable(d.swc), argument));
        }
        return true;
    });
    dev.AddConfigHandler(3, [bootloader](SimDevice& d, const SimRequest&) {
        if (!bootloader(d)) return false;
        d.Reply(ReadConfig, AdcReading(d.swc));
        return true;
    });
    // After a power-on the readings start at channel 0 again, wherever the last run stopped.
    dev.AddPowerOnHook([](SimDevice& d) { d.swc.nextChannel = 0; });
}

SimOptionTable SwcSimOptions() {
    return {
        SimNumberOption("--vehicle", "ID", "vehicle id set on the DIP switch, 0 to 255 (default 246)", 0, 255,
                        [](SimDevice& d, long long n) { d.swc.dipVehicleId = static_cast<int>(n); }),
        {"--patch", "PGO", "patch-lead wires purple, green, orange; 1 = cut (default 110)",
         [](SimDevice& d, std::string_view v) {
             if (v.size() != 3 || v.find_first_not_of("01") != std::string_view::npos)
                 return std::string("expects three digits 0 or 1, e.g. 110");
             d.swc.purpleCut = v[0] == '1';
             d.swc.greenCut = v[1] == '1';
             d.swc.orangeCut = v[2] == '1';
             return std::string();
         }},
        SimNumberOption("--adc-noise", "N",
                        "largest deviation of an analogue reading (default 8, at most 30)", 0, 30,
                        [](SimDevice& d, long long n) { d.swc.adcNoise = static_cast<int>(n); }),
        {"--data-flash", "FILE",
         "load the 4096-byte data flash from FILE (a shorter file leaves the rest erased)",
         [](SimDevice& d, std::string_view v) {
             std::vector<std::uint8_t> bytes;
             auto err = ReadFile(v, bytes);
             if (!err.empty()) return err;
             if (bytes.size() > d.core.dataFlash.size()) return std::string("is larger than 4096 bytes");
             d.core.dataFlash.fill(0xFF);
             std::copy(bytes.begin(), bytes.end(), d.core.dataFlash.begin());
             d.swc.nvmSource = SimNvmSource::DataFlash;
             return std::string();
         }},
        SimFlagOption("--blank-data-flash", "start with an erased data flash (no saved configuration)",
                      [](SimDevice& d) { d.core.dataFlash.fill(0xFF); }),
        SimNumberOption("--stored-buttons", "N",
                        "data flash holding one saved configuration for only the first N buttons (1 to 31)",
                        1, kSimDefaultButtons,
                        [](SimDevice& d, long long n) {
                            d.core.dataFlash.fill(0xFF);
                            SimPutRecord(d.core.dataFlash, 0, 1,
                                         SimDefaultConfigImage(static_cast<std::size_t>(n)));
                            d.swc.nvmSource = SimNvmSource::DataFlash;
                        }),
        {"--nvm-image", "FILE", "serve FILE as a plain configuration image instead of the data flash",
         [](SimDevice& d, std::string_view v) {
             auto err = ReadFile(v, d.swc.plainImage);
             if (err.empty()) d.swc.nvmSource = SimNvmSource::PlainImage;
             return err;
         }},
        SimFlagOption("--no-nvm", "answer the first configuration image request with an empty part",
                      [](SimDevice& d) { d.swc.nvmSource = SimNvmSource::Nothing; }),
        SimNumberOption("--veh-version", "N", "vehicle-table version word (default 1)", INT32_MIN, INT32_MAX,
                        [](SimDevice& d, long long n) { d.swc.vehVersion = static_cast<std::int32_t>(n); }),
        SimNumberOption("--veh-size", "N", "vehicle-table size word (default 2048)", INT32_MIN, INT32_MAX,
                        [](SimDevice& d, long long n) { d.swc.vehSize = static_cast<std::int32_t>(n); }),
        SimNumberOption("--veh-header-length", "N",
                        "send a vehicle-table header of N bytes (old interfaces send other than 8)", 0, 58,
                        [](SimDevice& d, long long n) {
                            d.swc.vehHeader = std::vector<std::uint8_t>(static_cast<std::size_t>(n), 0);
                        }),
        {"--vehicle-mask", "ID:MASK", "available-buttons mask of one vehicle, e.g. 246:0x001C073F",
         [](SimDevice& d, std::string_view v) {
             const auto colon = v.find(':');
             long long id = 0, mask = 0;
             if (colon == std::string_view::npos || !SimParseNumber(v.substr(0, colon), 0, 255, id).empty() ||
                 !SimParseNumber(v.substr(colon + 1), 0, 0xFFFFFFFFLL, mask).empty())
                 return std::string("expects ID:MASK, id 0 to 255, mask a 32-bit number");
             d.swc.vehicleMasks[static_cast<std::size_t>(id)] = static_cast<std::uint32_t>(mask);
             return std::string();
         }},
    };
}

}  // namespace swc
