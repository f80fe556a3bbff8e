// The LCD's fixed palette: every colour on the LCD is an index 0..19 into it.
#pragma once

#include <juce_graphics/juce_graphics.h>

inline constexpr int kLcdPaletteSize = 20;

// Named indices that the drawing defaults and the pages use most.
namespace LcdColour {
inline constexpr int kWhite = 0;
inline constexpr int kBlack = 1;
inline constexpr int kDarkGrey = 2;
inline constexpr int kMidBlue = 5;
inline constexpr int kNavy = 6;
inline constexpr int kDarkBlue = 7;
inline constexpr int kDeepBlue = 8;
inline constexpr int kSlateBlue = 9;
inline constexpr int kPaleGreyBlue = 18;
inline constexpr int kGrey = 19;
}  // namespace LcdColour

// The opaque colour of a palette index; any index outside 0..19 gives white.
// The table is built once, on first use, from any thread.
juce::Colour GetLcdPaletteColour(int index);
