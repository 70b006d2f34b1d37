#pragma once
// The configuration image stored as the payload of a data-flash record:
// signature (LE32), version, button count, two 0xFF bytes, setting (LE16), then one
// (default feature, assigned feature) pair per button.
#include <algorithm>
#include <cstdint>
#include <span>

namespace swc::config_record {

constexpr std::uint32_t kSignature = 0xDABBAD00;
constexpr int kVersion = 3;
constexpr std::uint16_t kDefaultSetting = 1000;

constexpr int kSignatureOffset = 0;
constexpr int kVersionOffset = 4;
constexpr int kCountOffset = 5;
constexpr int kPadOffset = 6;  // two bytes, 0xFF
constexpr int kSettingOffset = 8;
constexpr int kPairsOffset = 10;
constexpr int kPairSize = 2;

// Offsets of button i's pair.
constexpr int DefaultOffset(int button) { return kPairsOffset + kPairSize * button; }
constexpr int AssignedOffset(int button) { return kPairsOffset + kPairSize * button + 1; }
// Bytes an image with n buttons takes.
constexpr int ImageLength(int buttons) { return kPairsOffset + kPairSize * buttons; }

// The same payload, where zeros past the end of the shorter one count as the padding that
// fills a record's last block.
inline bool SamePayload(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() > b.size()) std::swap(a, b);
    if (a.empty()) return b.empty();
    return std::equal(a.begin(), a.end(), b.begin()) &&
           std::all_of(b.begin() + static_cast<std::ptrdiff_t>(a.size()), b.end(),
                       [](std::uint8_t x) { return x == 0; });
}

}  // namespace swc::config_record
