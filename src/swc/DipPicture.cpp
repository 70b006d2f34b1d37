/*
 * Builds the DIP switch picture back to front, so the returned steps must be painted in order:
 * each later rectangle covers part of an earlier one.
 */
#include "swc/DipPicture.h"

namespace swc {

namespace {
DipPrimitive Fill(int left, int top, int right, int bottom, Rgb colour) {
    DipPrimitive p;
    p.left = left;
    p.top = top;
    p.right = right;
    p.bottom = bottom;
    p.colour = colour;
    return p;
}
}  // namespace

std::vector<DipPrimitive> DipPicture(int vehicleId, int width, int height) {
    const int w = width;
    const int h = height;
    std::vector<DipPrimitive> out;
    out.push_back(Fill(0, 0, w, h, kDipOuterFrame));
    out.push_back(Fill(4, 4, w - 4, h - 4, kDipBackground));
    for (int k = 0; k < 8; ++k) {
        // The columns sit at fixed places whatever the width: x runs from 36 to 246, so the last
        // cage ends at 250, inside kDipWidth (270).
        const int x = 36 + 30 * k;
        out.push_back(Fill(x - 16, 16, x + 4, h - 24, kDipSwitchCage));
        out.push_back(Fill(x - 14, 18, x + 2, h - 26, kDipSwitchInside));
        // Vehicle 246 is 0xF6, binary 11110110: only levers 5 and 8 are up.
        if ((vehicleId & (0x80 >> k)) != 0) {
            out.push_back(Fill(x - 12, h - 55, x, h - 28, kDipSwitchLever));
        } else {
            out.push_back(Fill(x - 12, 20, x, h - 55, kDipSwitchLever));
        }
        DipPrimitive digit;
        digit.kind = DipPrimitive::Kind::Text;
        digit.left = x - 10;
        // The digit starts where the cage ends, so its opaque background leaves the cage intact.
        digit.top = h - 24;
        digit.colour = kDipNumbers;
        digit.background = kDipBackground;
        digit.text = std::string(1, static_cast<char>('1' + k));
        digit.fontHeight = kDipFontHeight;
        digit.fontName = kDipFontName;
        out.push_back(digit);
    }
    return out;
}

}  // namespace swc
