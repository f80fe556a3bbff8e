// Points, sizes and rectangles in LCD pixels, and the size of the device's LCD.
#pragma once

#include <cstdint>

// Origin at the top-left corner, y grows downwards.
struct ALcdPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const ALcdPoint&, const ALcdPoint&) = default;
};

struct ALcdSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const ALcdSize&, const ALcdSize&) = default;
};

// Any values are allowed, negative and huge ones included: drawing clips them.
struct ALcdRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const ALcdRect&, const ALcdRect&) = default;
};

// The widget id that means "no id".
inline constexpr std::int32_t kNoWidgetId = static_cast<std::int32_t>(0xEFFFFFFFu);

inline constexpr std::int32_t kLcdWidth = 500;
inline constexpr std::int32_t kLcdHeight = 240;

// The device's LCD: 500 x 240. Every screen and the LCD canvas take their size from here.
ALcdSize GetLcdSize();
