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

// The rectangle moved in by `by` pixels on every side.
inline ALcdRect InsetRect(const ALcdRect& r, std::int32_t by) {
  return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

// Whether a tap at the point lands in the rectangle: its left column and top row lie outside, its far
// column x + width and far row y + height inside (no overflow at the int limits).
inline bool HitsRect(const ALcdRect& r, ALcdPoint p) {
  const std::int64_t px = p.x, py = p.y;
  return r.x < px && px <= static_cast<std::int64_t>(r.x) + r.width && r.y < py &&
         py <= static_cast<std::int64_t>(r.y) + r.height;
}

// The widget id that means "no id".
inline constexpr std::int32_t kNoWidgetId = static_cast<std::int32_t>(0xEFFFFFFFu);

inline constexpr std::int32_t kLcdWidth = 500;
inline constexpr std::int32_t kLcdHeight = 240;

// The device's LCD: 500 x 240. Every screen and the LCD canvas take their size from here.
ALcdSize GetLcdSize();
