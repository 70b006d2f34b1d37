#pragma once
// The DIP switch picture as a list of drawing steps, so any front end can paint it and
// tests can check it without a display.
#include <cstdint>
#include <string>
#include <vector>

namespace swc {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kDipOuterFrame{1, 0, 0};
inline constexpr Rgb kDipBackground{127, 127, 127};
inline constexpr Rgb kDipSwitchCage{255, 255, 255};
inline constexpr Rgb kDipSwitchInside{0, 0, 0};
inline constexpr Rgb kDipSwitchLever{255, 255, 255};
inline constexpr Rgb kDipNumbers{234, 234, 234};
inline constexpr const char* kDipFontName = "Calibri";
inline constexpr int kDipFontHeight = 18;  // character cell, internal leading included

struct DipPrimitive {
    enum class Kind { FillRect, Text };
    Kind kind = Kind::FillRect;
    // FillRect: (left, top, right, bottom), right and bottom excluded.
    // Text: drawn with its cell's top-left corner at (left, top).
    int left = 0, top = 0, right = 0, bottom = 0;
    Rgb colour;  // fill colour, or the text colour
    std::string text;
    Rgb background;  // opaque background behind the text
    int fontHeight = 0;
    std::string fontName;
    bool operator==(const DipPrimitive&) const = default;
};

inline constexpr int kDipWidth = 270;
inline constexpr int kDipHeight = 105;

// Switch 1 shows the most significant bit of the vehicle id; a set bit puts the lever down.
std::vector<DipPrimitive> DipPicture(int vehicleId, int width, int height);

}  // namespace swc
