// The LCD palette table and the process-wide LCD size.
#include "lcd/ALcdPalette.h"

#include <array>
#include <cstdint>

#include "lcd/ALcdGeometry.h"

namespace {

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr std::array<Rgb, kLcdPaletteSize> kPalette{{
    {255, 255, 255}, {0, 0, 0},       {64, 64, 64},    {203, 224, 241}, {142, 212, 239},
    {99, 120, 155},  {37, 60, 97},    {33, 60, 96},    {28, 45, 79},    {77, 101, 134},
    {21, 23, 33},    {102, 237, 96},  {253, 229, 109}, {255, 232, 98},  {222, 41, 50},
    {110, 255, 103}, {138, 228, 255}, {138, 153, 167}, {154, 165, 181}, {145, 145, 145},
}};

// Built once from the byte table on the first call; every later call returns the same array.
const std::array<juce::Colour, kLcdPaletteSize>& Colours() {
  static const std::array<juce::Colour, kLcdPaletteSize> colours = [] {
    std::array<juce::Colour, kLcdPaletteSize> made;
    for (int i = 0; i < kLcdPaletteSize; ++i)
      made[i] = juce::Colour(kPalette[i].r, kPalette[i].g, kPalette[i].b);
    return made;
  }();
  return colours;
}

}  // namespace

juce::Colour GetLcdPaletteColour(int index) {
  // A negative index, or one at or past kLcdPaletteSize, falls back to the kWhite entry; for
  // example, -1 draws white.
  if (index < 0 || index >= kLcdPaletteSize) return Colours()[LcdColour::kWhite];
  return Colours()[index];
}

// Fixed at the constants kLcdWidth and kLcdHeight, so every caller gets the same size.
ALcdSize GetLcdSize() { return {kLcdWidth, kLcdHeight}; }
