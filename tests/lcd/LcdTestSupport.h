// Screen-test support for the LCD tests, shared by every test of widgets, dialogs and pages.
//
// What it offers
// - Painting: PaintScreen and DrawWidget draw into an ALcdCanvas (500 x 240 by default) the way the
//   firmware does, with the LCD lock held.
// - Probing: PaletteIndexAt reads a pixel as a palette index (-1 for a colour outside the palette);
//   IsPalette, CountNot and CountNotOutside count pixels in regions.
// - Stray pixels: fill the canvas with kStrayColour (not in the palette) before drawing; whatever a
//   widget or page did not draw keeps that colour (CountChangedOutside).
// - Dirty rectangles: DirtyRects collects the 2202 notices; CountChangedOutside and
//   CountDifferentInside compare a partial repaint with a full paint.
// - Pixel probes: ExpectPixels checks a list of pixels against palette colours.
// - Partial paints: ExpectPartialPaintMatchesFull paints a page, changes it and paints it again.
// - Reference PNGs: ExpectMatchesReference compares the canvas exactly with tests/lcd/reference/<name>.png.
//   A missing or different reference fails and writes <name>.actual.png and <name>.diff.png to the
//   test output folder. With TAMBORO_ACCEPT_LCD_REFERENCES=1 (refused when CI is set) the canvas is
//   written to the reference folder instead, for a person to check against the page's layout table
//   before it is committed.
// - Failure PNGs: CanvasTest keeps its canvas as <suite>.<test>.png in the output folder when a test
//   fails. The output folder is $TAMBORO_TEST_OUTPUT_DIR (ctest sets it to <build>/test-output/lcd),
//   else the test framework's temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdLock.h"
#include "lcd/ALcdPalette.h"
#include "lcd/AScreen.h"
#include "lcd/AScreenWidget.h"

namespace LcdTest {

// Not in the LCD palette: pixels that keep it were not drawn.
inline const juce::Colour kStrayColour(0x12, 0x34, 0x56);

inline juce::Colour Pixel(ALcdCanvas& canvas, int x, int y) { return canvas.GetImage().getPixelAt(x, y); }

inline bool IsPalette(ALcdCanvas& canvas, int x, int y, int index) {
  return Pixel(canvas, x, y) == GetLcdPaletteColour(index);
}

// The palette index of a pixel, -1 when its colour is not in the palette.
inline int PaletteIndexAt(ALcdCanvas& canvas, int x, int y) {
  const juce::Colour c = Pixel(canvas, x, y);
  for (int i = 0; i < kLcdPaletteSize; ++i)
    if (c == GetLcdPaletteColour(i)) return i;
  return -1;
}

inline juce::Rectangle<int> ToJuce(const ALcdRect& r) { return {r.x, r.y, r.width, r.height}; }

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

inline bool InsideAny(int x, int y, const std::vector<ALcdRect>& rects) {
  for (const ALcdRect& r : rects)
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  return false;
}

// Pixels outside every rectangle that differ from the colour: what a drawing changed where it must not.
inline int CountNotOutside(ALcdCanvas& canvas, juce::Colour colour, const std::vector<ALcdRect>& rects) {
  int count = 0;
  const ALcdSize size = canvas.GetSize();
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      if (!InsideAny(x, y, rects) && Pixel(canvas, x, y) != colour) ++count;
  return count;
}

// Pixels inside any of the rectangles where two canvases differ.
inline int CountDifferentInside(ALcdCanvas& a, ALcdCanvas& b, const std::vector<ALcdRect>& rects) {
  int count = 0;
  const ALcdSize size = a.GetSize();
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      if (InsideAny(x, y, rects) && Pixel(a, x, y) != Pixel(b, x, y)) ++count;
  return count;
}

inline void FillStray(ALcdCanvas& canvas) {
  canvas.GetGraphics().saveState();
  canvas.GetGraphics().resetToDefaultState();
  canvas.GetGraphics().fillAll(kStrayColour);
  canvas.GetGraphics().restoreState();
}

// Paints the screen as the firmware's LCD painting does: under the LCD lock.
inline void PaintScreen(AScreen& screen, ALcdCanvas& canvas) {
  const ALcdLock lock;
  screen.Paint(canvas);
}

inline void DrawWidget(AScreenWidget& widget, ALcdCanvas& canvas) {
  const ALcdLock lock;
  widget.Draw(canvas);
}

// Collects the rectangles announced with message 2202, from any thread.
class DirtyRects : public AListener {
 public:
  DirtyRects() { ANotificationCenter::AddListener(kMessageLcdRectDirty, this); }
  ~DirtyRects() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification& n) override {
    const auto& r = n.envelope.GetMessageAs<ARectMessage>();
    const std::lock_guard<std::mutex> lock(mutex_);
    rects_.push_back({r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight()});
  }
  std::vector<ALcdRect> Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ALcdRect> taken;
    taken.swap(rects_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::vector<ALcdRect> rects_;
};

// Where failing tests leave their pictures.
inline std::filesystem::path OutputFolder() {
  const char* configured = std::getenv("TAMBORO_TEST_OUTPUT_DIR");
  std::filesystem::path folder = configured != nullptr && *configured != '\0'
                                     ? std::filesystem::path(configured)
                                     : std::filesystem::path(::testing::TempDir()) / "tamboro-lcd";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

inline std::filesystem::path ReferenceFolder() {
  return std::filesystem::path(TAMBORO_SOURCE_DIR) / "tests" / "lcd" / "reference";
}

inline bool WritePng(const juce::Image& image, const std::filesystem::path& path) {
  juce::File file(juce::String(path.string()));
  file.deleteFile();
  juce::FileOutputStream out(file);
  juce::PNGImageFormat png;
  return out.openedOk() && png.writeImageToStream(image, out);
}

inline juce::Image ReadPng(const std::filesystem::path& path) {
  const juce::File file(juce::String(path.string()));
  if (!file.existsAsFile()) return {};
  return juce::ImageFileFormat::loadFrom(file);
}

// Differences in white on black.
inline juce::Image DifferenceImage(const juce::Image& actual, const juce::Image& expected) {
  juce::Image diff(juce::Image::RGB, actual.getWidth(), actual.getHeight(), true);
  for (int y = 0; y < actual.getHeight(); ++y)
    for (int x = 0; x < actual.getWidth(); ++x) {
      const bool same = expected.isValid() && x < expected.getWidth() && y < expected.getHeight() &&
                        actual.getPixelAt(x, y) == expected.getPixelAt(x, y);
      diff.setPixelAt(x, y, same ? juce::Colours::black : juce::Colours::white);
    }
  return diff;
}

inline int CountDifferentPixels(const juce::Image& actual, const juce::Image& expected) {
  if (!expected.isValid() || expected.getWidth() != actual.getWidth() ||
      expected.getHeight() != actual.getHeight())
    return actual.getWidth() * actual.getHeight();
  int count = 0;
  for (int y = 0; y < actual.getHeight(); ++y)
    for (int x = 0; x < actual.getWidth(); ++x)
      if (actual.getPixelAt(x, y) != expected.getPixelAt(x, y)) ++count;
  return count;
}

inline bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Compares the canvas exactly with the reference PNG of that name; see the top of this file.
inline void ExpectMatchesReference(ALcdCanvas& canvas, const std::string& name) {
  const juce::Image& actual = canvas.GetImage();
  const std::filesystem::path reference = ReferenceFolder() / (name + ".png");
  const char* accept = std::getenv("TAMBORO_ACCEPT_LCD_REFERENCES");
  if (accept != nullptr && std::string(accept) == "1") {
    if (EnvironmentSet("CI")) {
      ADD_FAILURE() << "TAMBORO_ACCEPT_LCD_REFERENCES is refused in CI: references are accepted on a "
                       "developer's machine only.";
      return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(reference.parent_path(), ignored);
    ASSERT_TRUE(WritePng(actual, reference)) << reference;
    std::cerr << "LCD reference candidate written: " << reference.string()
              << " (check it against the page's layout before committing it)\n";
    return;
  }
  const juce::Image expected = ReadPng(reference);
  const int different = CountDifferentPixels(actual, expected);
  if (different == 0) return;
  const std::filesystem::path out = OutputFolder();
  WritePng(actual, out / (name + ".actual.png"));
  WritePng(DifferenceImage(actual, expected), out / (name + ".diff.png"));
  if (!expected.isValid())
    ADD_FAILURE() << "No LCD reference " << reference << "; the canvas is in "
                  << (out / (name + ".actual.png"));
  else
    ADD_FAILURE() << different << " pixels differ from " << reference << "; see "
                  << (out / (name + ".actual.png")) << " and " << (out / (name + ".diff.png"));
}

// Writes the canvas to <output folder>/<suite>.<test>.png and says where.
inline void KeepCanvasAsPng(ALcdCanvas& canvas) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + ".png";
  for (char& c : name)
    if (c == '/') c = '_';
  const std::filesystem::path path = OutputFolder() / name;
  if (WritePng(canvas.GetImage(), path))
    std::cerr << "LCD canvas of the failed test: " << path.string() << "\n";
}

// A pixel that must show a palette colour, with what it belongs to.
struct PixelProbe {
  int x;
  int y;
  int colour;
  const char* what;
};

inline void ExpectPixels(ALcdCanvas& canvas, std::initializer_list<PixelProbe> probes) {
  for (const PixelProbe& p : probes)
    EXPECT_EQ(PaletteIndexAt(canvas, p.x, p.y), p.colour) << p.what << " at (" << p.x << ", " << p.y << ")";
}

// Paints the screen in full, makes the change, and paints again: the LCD changes only inside the rectangles
// the change announced (and the band above the soft keys, drawn on every paint) and ends as a full paint
// of the changed screen. The page is painted over its last full paint, as on the LCD: pixels that belong to
// no widget (the gaps between table cells) keep what the last full paint left there.
template <class Change>
void ExpectPartialPaintMatchesFull(AScreen& screen, ALcdCanvas& canvas, Change change) {
  PaintScreen(screen, canvas);
  const juce::Image before = canvas.GetImage().createCopy();
  DirtyRects dirty;
  change();
  std::vector<ALcdRect> allowed = dirty.Take();
  ASSERT_FALSE(allowed.empty()) << "the change announced nothing";
  PaintScreen(screen, canvas);
  allowed.push_back({0, kLcdHeight - AScreen::kSoftKeyRowHeight - AScreen::kSoftKeySeparatorHeight, kLcdWidth,
                     AScreen::kSoftKeySeparatorHeight});
  int changedOutside = 0;
  const ALcdSize size = canvas.GetSize();
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x)
      if (!InsideAny(x, y, allowed) && Pixel(canvas, x, y) != before.getPixelAt(x, y)) ++changedOutside;
  EXPECT_EQ(changedOutside, 0) << "drawn outside what changed";
  ALcdCanvas full;
  screen.InvalidateTree();
  PaintScreen(screen, full);
  EXPECT_EQ(CountDifferentPixels(canvas.GetImage(), full.GetImage()), 0)
      << "a partial paint differs from a full one";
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
