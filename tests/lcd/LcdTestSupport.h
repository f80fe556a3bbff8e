// Helpers for LCD tests: reading canvas pixels as palette colours, and keeping the canvas as a
// PNG file when a test fails so that a person can look at what was drawn.
#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdPalette.h"

namespace LcdTest {

inline juce::Colour Pixel(ALcdCanvas& canvas, int x, int y) { return canvas.GetImage().getPixelAt(x, y); }

inline bool IsPalette(ALcdCanvas& canvas, int x, int y, int index) {
  return Pixel(canvas, x, y) == GetLcdPaletteColour(index);
}

// Pixels of the canvas (or of a part of it) that differ from the given colour.
inline int CountNot(ALcdCanvas& canvas, juce::Colour colour, juce::Rectangle<int> area) {
  int count = 0;
  area = area.getIntersection(canvas.GetImage().getBounds());
  for (int y = area.getY(); y < area.getBottom(); ++y)
    for (int x = area.getX(); x < area.getRight(); ++x)
      if (Pixel(canvas, x, y) != colour) ++count;
  return count;
}

inline int CountNot(ALcdCanvas& canvas, juce::Colour colour) {
  return CountNot(canvas, colour, canvas.GetImage().getBounds());
}

// Writes the canvas to <gtest temp folder>/<suite>.<test>.<pid>.png and says where.
inline void KeepCanvasAsPng(ALcdCanvas& canvas) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name =
      std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(::getpid()) + ".png";
  const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / name;
  juce::File file(juce::String(path.string()));
  file.deleteFile();
  juce::FileOutputStream out(file);
  juce::PNGImageFormat png;
  if (out.openedOk() && png.writeImageToStream(canvas.GetImage(), out))
    std::cerr << "LCD canvas of the failed test: " << path.string() << "\n";
}

// A fixture whose canvas is kept as a PNG when the test fails.
class CanvasTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) KeepCanvasAsPng(canvas);
  }

  ALcdCanvas canvas;
};

}  // namespace LcdTest
