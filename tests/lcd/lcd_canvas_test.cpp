// The LCD canvas: palette, shapes, clipping at the edges, text and images, checked on its pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdImage.h"
#include "lcd/ALcdPalette.h"
#include "tests/lcd/LcdTestSupport.h"

using LcdTest::CanvasTest;
using LcdTest::CountNot;
using LcdTest::IsPalette;
using LcdTest::Pixel;

namespace {

// The canvas starts filled with this colour, so "lit" in these tests means any pixel not equal to
// it.
const juce::Colour kBlack = GetLcdPaletteColour(LcdColour::kBlack);
// Palette index 14, used here as the drawing colour.
constexpr int kRed = 14;

// The part of a rectangle that lies on the LCD, computed without overflow.
juce::Rectangle<int> VisiblePart(const ALcdRect& r) {
  // A zero or negative width or height gives an empty rectangle.
  if (r.width <= 0 || r.height <= 0) return {};
  // The edges are computed in 64 bits so that x + width cannot overflow. For example, {INT_MAX -
  // 1, 0, 2, 2} gives right = INT_MAX + 1, clamped to 500, which is below left, so the part is
  // empty.
  const std::int64_t left = std::max<std::int64_t>(r.x, 0);
  const std::int64_t top = std::max<std::int64_t>(r.y, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{r.x} + r.width, kLcdWidth);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{r.y} + r.height, kLcdHeight);
  if (right <= left || bottom <= top) return {};
  return juce::Rectangle<int>::leftTopRightBottom(static_cast<int>(left), static_cast<int>(top),
                                                  static_cast<int>(right), static_cast<int>(bottom));
}

// Pixel count of the visible part. For example, {490, 230, 30, 30} → 10 × 10 = 100.
int VisibleArea(const ALcdRect& r) {
  const auto part = VisiblePart(r);
  return part.getWidth() * part.getHeight();
}

// Rows (or columns) that hold a pixel other than black.
struct LitExtent {
  // The sentinels stay in place when no pixel is lit. Averaging such an extent gives meaningless
  // numbers.
  int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
};

// Scans the whole canvas for pixels that are not black and keeps the smallest and largest x and y
// among them.
LitExtent Lit(ALcdCanvas& canvas) {
  LitExtent e;
  const auto& image = canvas.GetImage();
  for (int y = 0; y < image.getHeight(); ++y)
    for (int x = 0; x < image.getWidth(); ++x)
      if (Pixel(canvas, x, y) != kBlack) {
        e.minX = std::min(e.minX, x);
        e.maxX = std::max(e.maxX, x);
        e.minY = std::min(e.minY, y);
        e.maxY = std::max(e.maxY, y);
      }
  return e;
}

}  // namespace

// Indices 0..19 each have their own colour. Anything outside that range (20, 25, -1, INT_MIN)
// gives white, the same as index 0. Every result is opaque.
TEST(LcdPalette, EveryIndexHasItsColourAndOthersAreWhite) {
  const struct {
    int index;
    std::uint8_t r, g, b;
  } cases[] = {
      {0, 255, 255, 255},  {1, 0, 0, 0},        {2, 64, 64, 64},     {3, 203, 224, 241},
      {4, 142, 212, 239},  {5, 99, 120, 155},   {6, 37, 60, 97},     {7, 33, 60, 96},
      {8, 28, 45, 79},     {9, 77, 101, 134},   {10, 21, 23, 33},    {11, 102, 237, 96},
      {12, 253, 229, 109}, {13, 255, 232, 98},  {14, 222, 41, 50},   {15, 110, 255, 103},
      {16, 138, 228, 255}, {17, 138, 153, 167}, {18, 154, 165, 181}, {19, 145, 145, 145},
      {20, 255, 255, 255}, {25, 255, 255, 255}, {-1, 255, 255, 255}, {INT_MIN, 255, 255, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(GetLcdPaletteColour(c.index), juce::Colour(c.r, c.g, c.b));
    EXPECT_TRUE(GetLcdPaletteColour(c.index).isOpaque());
  }
}

TEST_F(CanvasTest, StartsBlackAtTheLcdSizeWithTheDefaultDrawingState) {
  EXPECT_EQ(canvas.GetSize(), (ALcdSize{500, 240}));
  EXPECT_EQ(GetLcdSize(), (ALcdSize{500, 240}));
  // The canvas image has no alpha channel.
  EXPECT_FALSE(canvas.GetImage().hasAlphaChannel());
  EXPECT_EQ(CountNot(canvas, kBlack), 0);

  const ALcdDrawingState s = canvas.GetDrawingState();
  EXPECT_EQ(s.penX, 0);
  EXPECT_EQ(s.penY, 0);
  EXPECT_EQ(s.lineThickness, 1);
  EXPECT_EQ(s.fillColour, 6);
  // The default colours are palette indices: outline 1, fill 6, text 0.
  EXPECT_EQ(s.colour, 1);
  EXPECT_EQ(s.textColour, 0);
  EXPECT_EQ(s.justification, 1);
  EXPECT_EQ(s.fontHeight, 12);
  EXPECT_EQ(s.fontName, "Arial");
  EXPECT_EQ(s.fontStyle, 1);

  // A canvas can also be made at a size other than the LCD's.
  ALcdCanvas offscreen({64, 900});
  EXPECT_EQ(offscreen.GetSize(), (ALcdSize{64, 900}));
}

TEST_F(CanvasTest, DrawingStateIsCopiedWholeAndPutBack) {
  const ALcdDrawingState before = canvas.GetDrawingState();
  canvas.SetColour(3);
  canvas.SetFillColour(4);
  canvas.SetTextColour(5);
  canvas.SetLineThickness(7);
  canvas.SetJustification(LcdJustify::kCentred);
  canvas.SetFontHeight(30);
  canvas.SetFontName("Other");
  canvas.SetFontStyle(LcdFontStyle::kPlain);
  canvas.MoveTo(11, 12);
  const ALcdDrawingState changed = canvas.GetDrawingState();
  EXPECT_EQ(changed.colour, 3);
  EXPECT_EQ(changed.fontName, "Other");
  EXPECT_EQ(changed.penY, 12);
  // Changing the state only records values. The canvas stays all black.
  EXPECT_EQ(CountNot(canvas, kBlack), 0) << "setters draw nothing";

  // SetDrawingState puts back every field at once, including the font name and the pen.
  canvas.SetDrawingState(before);
  const ALcdDrawingState after = canvas.GetDrawingState();
  EXPECT_EQ(after.colour, before.colour);
  EXPECT_EQ(after.lineThickness, before.lineThickness);
  EXPECT_EQ(after.fontName, before.fontName);
  EXPECT_EQ(after.penX, before.penX);
}

TEST_F(CanvasTest, FillRectUsesTheFillColourAndFillRectWithColourTheColour) {
  canvas.SetFillColour(11);
  canvas.SetColour(12);
  canvas.FillRect({10, 20, 30, 40});
  canvas.FillRectWithColour({100, 20, 5, 5});

  // The right and bottom edges are exclusive. {10, 20, 30, 40} covers x 10..39 and y 20..59, so
  // (40, 20) and (10, 60) stay black.
  EXPECT_TRUE(IsPalette(canvas, 10, 20, 11));
  EXPECT_TRUE(IsPalette(canvas, 39, 59, 11));
  EXPECT_TRUE(IsPalette(canvas, 9, 20, LcdColour::kBlack));
  EXPECT_TRUE(IsPalette(canvas, 40, 20, LcdColour::kBlack));
  EXPECT_TRUE(IsPalette(canvas, 10, 60, LcdColour::kBlack));
  EXPECT_TRUE(IsPalette(canvas, 104, 24, 12));
  // 30 × 40 + 5 × 5 = 1225 lit pixels.
  EXPECT_EQ(CountNot(canvas, kBlack), 30 * 40 + 5 * 5);
}

TEST_F(CanvasTest, FilledRectanglesAreClippedToTheCanvasWhateverTheirCoordinates) {
  const ALcdRect cases[] = {
      {-10, -10, 30, 30},
      {490, 230, 30, 30},
      {-5, 100, 1000, 3},
      {0, 0, 500, 240},
      {-100, -100, 700, 440},
      {500, 0, 10, 10},
      {0, 240, 10, 10},
      {-10, 0, 10, 10},
      {10, 10, -5, 20},
      {10, 10, 0, 20},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {INT_MIN, 5, INT_MAX, 10},
      {400, 100, INT_MAX, 10},
      {-1, -1, INT_MAX, INT_MAX},
      {INT_MAX - 1, 0, 2, 2},
  };
  for (const ALcdRect& r : cases) {
    SCOPED_TRACE(testing::Message() << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height
                                    << "}");
    // Each case starts from a black canvas, so only that case's pixels are counted.
    canvas.FillAll(LcdColour::kBlack);
    canvas.SetFillColour(kRed);
    canvas.FillRect(r);
    // The lit count equals the visible area. The second check also places all of those pixels
    // inside the visible part.
    EXPECT_EQ(CountNot(canvas, kBlack), VisibleArea(r));
    EXPECT_EQ(CountNot(canvas, kBlack, VisiblePart(r)), VisibleArea(r)) << "only the visible part is painted";
  }
}

TEST_F(CanvasTest, OtherShapesSurviveAbsurdCoordinatesAndStayInsideTheirRectangle) {
  const ALcdRect cases[] = {
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {-1000000000, -1000000000, 2000000000, 2000000000},
      {490, 230, 40, 40},
      {-20, -20, 40, 40},
      {10, 10, -3, -3},
  };
  for (const ALcdRect& r : cases) {
    SCOPED_TRACE(testing::Message() << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height
                                    << "}");
    canvas.FillAll(LcdColour::kBlack);
    canvas.SetColour(kRed);
    canvas.SetLineThickness(3);
    canvas.DrawRect(r);
    canvas.FillEllipse(r);
    canvas.SetJustification(LcdJustify::kCentred);
    canvas.DrawText(r, "Clipped");
    canvas.DrawFittedText(r, "Clipped text over lines");
    const auto visible = VisiblePart(r);
    // Every lit pixel lies inside the rectangle's visible part. Outlines, ellipses and text spill
    // nowhere.
    EXPECT_EQ(CountNot(canvas, kBlack), CountNot(canvas, kBlack, visible));

    // The calls from here on are only required not to fail, whatever the coordinates.
    canvas.DrawEllipse(r);
    canvas.MoveTo(r.x, r.y);
    canvas.LineTo(0, 0);
    canvas.LineTo(r.x, 0);
    canvas.FillTriangle(static_cast<float>(r.x), static_cast<float>(r.y), 1e30f, -1e30f, 250.0f, 120.0f);
    canvas.SetPixel(r.x, r.y);
    canvas.SaveState();
    // ReduceClip reports whether any of the rectangle is visible. SaveState and RestoreState keep
    // each case's clip from reaching the next case.
    EXPECT_EQ(canvas.ReduceClip(r), VisibleArea(r) > 0);
    canvas.RestoreState();
  }
  // A NaN or infinite vertex must not make the triangle fill fail.
  canvas.FillTriangle(std::numeric_limits<float>::quiet_NaN(), 0, 10, 10, 0, 10);
  canvas.FillTriangle(std::numeric_limits<float>::infinity(), 0, 10, 10, 0, 10);
}

TEST_F(CanvasTest, AThickOutlineOnASmallRectangleOverlapsButNeverLeavesIt) {
  canvas.SetColour(kRed);
  canvas.SetLineThickness(3);
  canvas.DrawRect({10, 10, 4, 4});
  // On a 4 × 4 rectangle, 3-pixel bars from each side overlap. All 16 pixels are lit and none
  // outside.
  EXPECT_EQ(CountNot(canvas, kBlack), 16);
  EXPECT_EQ(CountNot(canvas, kBlack, {10, 10, 4, 4}), 16);
}

TEST_F(CanvasTest, AnOutlineLiesInsideTheRectangleWithBarsOfTheLineThickness) {
  canvas.SetColour(kRed);
  canvas.SetLineThickness(2);
  canvas.DrawRect({100, 50, 20, 10});
  // The outline stays inside: 200 pixels minus an unlit 16 × 6 interior, from (102, 52) to (117,
  // 57), leaves 104.
  EXPECT_EQ(CountNot(canvas, kBlack), 20 * 10 - 16 * 6);
  EXPECT_TRUE(IsPalette(canvas, 100, 50, kRed));
  EXPECT_TRUE(IsPalette(canvas, 119, 59, kRed));
  EXPECT_TRUE(IsPalette(canvas, 101, 51, kRed));
  EXPECT_TRUE(IsPalette(canvas, 102, 52, LcdColour::kBlack));
  EXPECT_TRUE(IsPalette(canvas, 117, 57, LcdColour::kBlack));
}

TEST_F(CanvasTest, LinesStartAtThePenWhichDoesNotFollow) {
  canvas.SetColour(LcdColour::kWhite);
  canvas.MoveTo(10, 10);
  canvas.LineTo(20, 10);
  canvas.LineTo(10, 20);
  for (int i = 10; i < 20; ++i) {
    EXPECT_TRUE(IsPalette(canvas, i, 10, LcdColour::kWhite)) << i;
    EXPECT_TRUE(IsPalette(canvas, 10, i, LcdColour::kWhite)) << i;
  }
  // LineTo leaves out its end point and the pen stays at (10, 10). That gives 10 pixels along y =
  // 10 and 10 along x = 10, sharing (10, 10): 19.
  EXPECT_EQ(CountNot(canvas, kBlack), 19);

  canvas.LineTo(10, 10);
  EXPECT_EQ(CountNot(canvas, kBlack), 19) << "a line to the pen itself draws nothing";

  canvas.FillAll(LcdColour::kBlack);
  canvas.SetLineThickness(3);
  canvas.MoveTo(100, 100);
  canvas.LineTo(140, 130);
  EXPECT_FALSE(IsPalette(canvas, 120, 115, LcdColour::kBlack)) << "a thick slanted line";
  // A 3-pixel line starting at x = 100 lights nothing left of x = 95.
  EXPECT_EQ(CountNot(canvas, kBlack, {0, 0, 95, 240}), 0);
}

TEST_F(CanvasTest, APixelTakesTheColourOfTheLastDrawingOperation) {
  canvas.SetFillColour(LcdColour::kNavy);
  canvas.SetColour(kRed);
  canvas.FillRect({0, 0, 2, 2});
  canvas.SetPixel(300, 200);
  // FillRect was the last drawing operation, so SetPixel uses the fill colour (navy) rather than
  // red.
  EXPECT_TRUE(IsPalette(canvas, 300, 200, LcdColour::kNavy));
  canvas.SetPixel(-1, 5);
  canvas.SetPixel(500, 5);
  canvas.SetPixel(5, 240);
  // The off-canvas pixels are ignored: 4 pixels from the 2 × 2 fill plus the one pixel at (300,
  // 200).
  EXPECT_EQ(CountNot(canvas, kBlack), 4 + 1);
}

TEST_F(CanvasTest, FillAllFillsTheClipAndTheClipNestsBackOut) {
  canvas.SaveState();
  EXPECT_TRUE(canvas.ReduceClip({10, 10, 20, 20}));
  canvas.SaveState();
  EXPECT_TRUE(canvas.ReduceClip({20, 20, 100, 100}));
  canvas.FillAll(kRed);
  // The clips intersect: {10, 10, 20, 20} ∩ {20, 20, 100, 100} = {20, 20, 10, 10}, which is 100
  // pixels.
  EXPECT_EQ(CountNot(canvas, kBlack), 10 * 10);
  canvas.RestoreState();
  // After one restore the clip is {10, 10, 20, 20} again. Its 400 pixels cover the earlier 100.
  canvas.FillAll(12);
  EXPECT_EQ(CountNot(canvas, kBlack, {10, 10, 20, 20}), 400);
  EXPECT_EQ(CountNot(canvas, kBlack), 400);
  canvas.RestoreState();
  // With the clip fully restored, a rectangle beyond the right edge leaves nothing visible and
  // returns false.
  EXPECT_FALSE(canvas.ReduceClip({600, 0, 10, 10}));
}

TEST_F(CanvasTest, TextIsDrawnInTheEmbeddedFontInsideItsRectangle) {
  canvas.SetFontHeight(20);
  canvas.DrawText({20, 20, 200, 40}, "Tamboro");
  // Even with the state's font name, the graphics context uses the embedded Liberation Sans. With
  // the default style 1, the font is bold.
  EXPECT_EQ(canvas.GetGraphics().getCurrentFont().getTypefaceName(), "Liberation Sans");
  EXPECT_TRUE(canvas.GetGraphics().getCurrentFont().isBold());
  const int lit = CountNot(canvas, kBlack);
  EXPECT_GT(lit, 50);
  EXPECT_EQ(CountNot(canvas, kBlack, {20, 20, 200, 40}), lit);
  // Left-justified text stays in the left half: maxX < 20 + 100.
  EXPECT_TRUE(Lit(canvas).maxX < 20 + 200 / 2) << "left-justified";
}

TEST_F(CanvasTest, TextWithoutTopOrBottomIsCentredVertically) {
  const struct {
    int justification;
    // Mid of the rectangle {20, 20, 300, 100}: 70 when centred vertically, 30 with top
    // justification, 110 with bottom justification.
    int expectedMid;  // where the lit rows should centre, within a few pixels
  } cases[] = {
      {LcdJustify::kLeft, 20 + 50},
      {LcdJustify::kHorizontallyCentred, 20 + 50},
      {LcdJustify::kLeft | LcdJustify::kTop, 20 + 10},
      {LcdJustify::kLeft | LcdJustify::kBottom, 20 + 100 - 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.justification);
    canvas.FillAll(LcdColour::kBlack);
    canvas.SetJustification(c.justification);
    canvas.SetFontHeight(20);
    canvas.DrawText({20, 20, 300, 100}, "HHHH");
    const LitExtent e = Lit(canvas);
    // Averages the first and last lit rows and allows 5 pixels either way.
    EXPECT_NEAR((e.minY + e.maxY) / 2, c.expectedMid, 5);
  }
}

TEST_F(CanvasTest, RightAndCentredTextMoveAlongTheLine) {
  canvas.SetJustification(LcdJustify::kRight);
  canvas.DrawText({20, 20, 300, 40}, "HHHH");
  LitExtent e = Lit(canvas);
  // Right-justified text ends near x = 319, the last column of {20, 20, 300, 40}.
  EXPECT_NEAR(e.maxX, 319, 3);
  EXPECT_GT(e.minX, 200);

  canvas.FillAll(LcdColour::kBlack);
  canvas.SetJustification(LcdJustify::kCentred);
  canvas.DrawText({20, 20, 300, 40}, "HHHH");
  e = Lit(canvas);
  // Centred text's lit columns centre near 20 + 300 / 2 = 170.
  EXPECT_NEAR((e.minX + e.maxX) / 2, 170, 3);
}

TEST_F(CanvasTest, TooLongTextIsCutWithinTheRectangleAndFittedTextBreaksIntoLines) {
  const std::string longText = "A very long name that can never fit into the small field of this page";
  canvas.SetFontHeight(16);
  canvas.DrawText({10, 10, 80, 20}, longText);
  const int lit = CountNot(canvas, kBlack);
  EXPECT_GT(lit, 0);
  EXPECT_EQ(CountNot(canvas, kBlack, {10, 10, 80, 20}), lit);
  // DrawText keeps the cut text to one line, under 20 pixels tall.
  EXPECT_LT(Lit(canvas).maxY - Lit(canvas).minY, 20);

  canvas.FillAll(LcdColour::kBlack);
  canvas.SetJustification(LcdJustify::kLeft | LcdJustify::kTop);
  canvas.DrawFittedText({10, 10, 120, 200}, longText);
  const LitExtent e = Lit(canvas);
  // DrawFittedText wraps the text: the lit rows span more than three 16-pixel lines, and the
  // columns stay in x 10..129.
  EXPECT_GT(e.maxY - e.minY, 3 * 16) << "several lines";
  EXPECT_GE(e.minX, 10);
  EXPECT_LT(e.maxX, 130);
}

TEST_F(CanvasTest, TextWidthUsesTheFontOfTheLastTextOperation) {
  const int initial = canvas.GetTextWidth("Tamboro");
  // Before any text operation, the width is measured with the graphics context's own font.
  EXPECT_GT(initial, 0) << "the graphics context's own font before any text";

  canvas.SetFontHeight(12);
  // ApplyTextAttributes puts the state's font on the graphics context. GetTextWidth measures with
  // that font.
  canvas.ApplyTextAttributes();
  const int small = canvas.GetTextWidth("Tamboro");
  canvas.SetFontHeight(24);
  // Changing only the height in the state does not change the measurement.
  EXPECT_EQ(canvas.GetTextWidth("Tamboro"), small) << "the state's font is not applied";
  // A text draw applies the 24-pixel font, so "Tamboro" measures about twice the 12-pixel width,
  // within 2 pixels.
  canvas.DrawText({0, 0, 10, 10}, "x");
  const int large = canvas.GetTextWidth("Tamboro");
  EXPECT_NEAR(large, 2 * small, 2);
  EXPECT_EQ(canvas.GetTextWidth(""), 0);
}

TEST_F(CanvasTest, ImagesAreDrawnWithTheirAlphaAndReferencesWithoutImagesDrawNothing) {
  // A red square whose top-left pixel is transparent.
  juce::Image icon(juce::Image::ARGB, 4, 4, true);
  icon.clear(icon.getBounds(), GetLcdPaletteColour(kRed));
  icon.setPixelAt(0, 0, juce::Colours::transparentBlack);
  // The ALcdImage built from the 4 × 4 image is drawn below. The first three calls after the
  // background use empty or unknown images.
  const ALcdImage reference(icon);
  canvas.SetFillColour(LcdColour::kNavy);
  // A navy background makes both drawn pixels and transparent pixels countable.
  canvas.FillRect({0, 0, 500, 240});

  canvas.DrawImageAt(ALcdImage(), {50, 50});
  canvas.DrawImage(ALcdImage("no such icon"), {50, 50, 10, 10});
  canvas.DrawImagePart(juce::Image(), {0, 0, 4, 4}, {50, 50, 10, 10});
  // An empty reference, an unknown name and an empty juce::Image all draw nothing.
  EXPECT_EQ(CountNot(canvas, GetLcdPaletteColour(LcdColour::kNavy)), 0);

  canvas.DrawImageAt(reference, {50, 50});
  EXPECT_TRUE(IsPalette(canvas, 51, 51, kRed));
  EXPECT_TRUE(IsPalette(canvas, 50, 50, LcdColour::kNavy)) << "transparent pixels keep what was there";
  // 16 pixels minus the transparent one gives 15 red pixels.
  EXPECT_EQ(CountNot(canvas, GetLcdPaletteColour(LcdColour::kNavy)), 15);

  // A 4 × 4 image drawn into 40 × 40 is scaled by 10. (125, 125) falls in source pixel (2, 2),
  // which is red. (101, 101) falls in transparent pixel (0, 0), so navy stays.
  canvas.DrawImage(reference, {100, 100, 40, 40});
  EXPECT_TRUE(IsPalette(canvas, 125, 125, kRed)) << "scaled by 10";
  EXPECT_FALSE(IsPalette(canvas, 101, 101, kRed));
  EXPECT_TRUE(IsPalette(canvas, 141, 141, LcdColour::kNavy));

  // Source pixel (1, 1) is stretched over 200..207 in both directions. (209, 204) is outside it.
  canvas.DrawImagePart(icon, {1, 1, 1, 1}, {200, 200, 8, 8});
  EXPECT_TRUE(IsPalette(canvas, 204, 204, kRed));
  EXPECT_TRUE(IsPalette(canvas, 209, 204, LcdColour::kNavy));

  // Extreme positions and sizes are only required not to fail.
  canvas.DrawImageAt(reference, {INT_MAX, INT_MIN});
  canvas.DrawImage(reference, {INT_MIN, INT_MIN, INT_MAX, INT_MAX});
  canvas.DrawImagePart(icon, {INT_MIN, 0, INT_MAX, 4}, {0, 0, INT_MAX, INT_MAX});
}
