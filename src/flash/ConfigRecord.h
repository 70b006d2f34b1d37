#pragma once
// The configuration image stored as the payload of a data-flash record:
// signature (LE32), version, button count, two 0xFF bytes, setting (LE16), then one
// (default feature, assigned feature) pair per button.
#include <cstdint>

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

}  // namespace swc::config_record
