// Drawing operations of the LCD canvas, all clipped to its image.
#include "lcd/ALcdCanvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "TamboroResources.h"
#include "lcd/ALcdImage.h"

namespace {

// Coordinates are pinned to this range before they reach the graphics library: its edge
// tables work in 24.8 fixed point, so larger values would overflow. Anything this far out
// is far off any canvas anyway.
constexpr std::int64_t kCoordinateLimit = 1 << 20;

// Clamps to plus or minus 2^20 before narrowing to int, so a 64-bit sum such as INT32_MAX +
// INT32_MAX becomes 1048576 instead of wrapping to a negative int.
int Pin(std::int64_t v) { return static_cast<int>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)); }

// std::clamp passes NaN through unchanged, so FillTriangle rejects non-finite values before they
// reach this.
float PinF(float v) {
  constexpr auto limit = static_cast<float>(kCoordinateLimit);
  return std::clamp(v, -limit, limit);
}

// The rectangle with its corners pinned; width and height stay non-negative.
juce::Rectangle<int> Pinned(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  // Each edge is pinned on its own and the size is taken afterwards: x = 1048566 with width 100
  // gives right 1048576 and width 10; x = 5 with width -3 gives right 2, so the width becomes 0.
  const int left = Pin(x);
  const int top = Pin(y);
  const int right = Pin(x + width);
  const int bottom = Pin(y + height);
  return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

juce::Rectangle<int> Pinned(const ALcdRect& r) { return Pinned(r.x, r.y, r.width, r.height); }

// Both faces are made once, on the first call (function-local statics), and every later font
// shares them.
const juce::Typeface::Ptr& EmbeddedTypeface(bool bold) {
  static const juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor(
      TamboroResources::LiberationSansRegular_ttf,
      static_cast<size_t>(TamboroResources::LiberationSansRegular_ttfSize));
  static const juce::Typeface::Ptr boldFace = juce::Typeface::createSystemTypefaceFor(
      TamboroResources::LiberationSansBold_ttf,
      static_cast<size_t>(TamboroResources::LiberationSansBold_ttfSize));
  return bold ? boldFace : regular;
}

// The default or empty name picks the embedded face, regular or bold; the italic flag does not
// reach that path. Any other name is asked for by name, with every style flag except underline,
// which both paths apply through setUnderline.
juce::Font MakeLcdFont(const std::string& name, int height, int style) {
  const bool bold = (style & LcdFontStyle::kBold) != 0;
  const bool underlined = (style & LcdFontStyle::kUnderlined) != 0;
  // Only the upright faces are embedded; no page asks for italics.
  juce::Font font = (name.empty() || name == kLcdDefaultFontName)
                        ? juce::Font(EmbeddedTypeface(bold))
                        : juce::Font(juce::String::fromUTF8(name.c_str()), static_cast<float>(height),
                                     style & ~LcdFontStyle::kUnderlined);
  // The typeface constructor takes no height, so the height is set here for both paths.
  font.setHeight(static_cast<float>(height));
  font.setUnderline(underlined);
  return font;
}

juce::String ToJuce(const std::string& text) {
  return juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
}

// Text without top or bottom placement is centred vertically.
juce::Justification TextJustification(int flags) {
  // For example, kLeft alone (1) becomes 33, left and vertically centred, while kTop | kLeft (9)
  // is kept as it is.
  if ((flags & (LcdJustify::kTop | LcdJustify::kBottom | LcdJustify::kVerticallyCentred)) == 0)
    flags |= LcdJustify::kVerticallyCentred;
  return juce::Justification(flags);
}

}  // namespace

// Delegates with the fixed LCD size, so the LCD canvas is 500 x 240.
ALcdCanvas::ALcdCanvas() : ALcdCanvas(GetLcdSize()) {}

// The image is cleared when it is made, and each side is raised to at least 1 pixel.
ALcdCanvas::ALcdCanvas(ALcdSize size)
    : image_(juce::Image::RGB, std::max(1, size.width), std::max(1, size.height), true,
             juce::SoftwareImageType()),
      graphics_(std::make_unique<juce::Graphics>(image_)) {}

// The graphics context is released before the image it draws into.
ALcdCanvas::~ALcdCanvas() { graphics_.reset(); }

// An index outside the palette draws in the palette's white entry.
void ALcdCanvas::UseColour(int index) { graphics_->setColour(GetLcdPaletteColour(index)); }

juce::Rectangle<int> ALcdCanvas::ClipToImage(const ALcdRect& rect) const {
  return Pinned(rect).getIntersection(image_.getBounds());
}

// A rectangle with no area returns before it is pinned or intersected.
void ALcdCanvas::FillClipped(const ALcdRect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  const auto area = ClipToImage(rect);
  if (!area.isEmpty()) graphics_->fillRect(area);
}

void ALcdCanvas::LineTo(int x, int y) {
  // The colour is set even when nothing ends up drawn, and SetPixel draws in whatever colour was
  // set last.
  UseColour(state_.colour);
  const int t = state_.lineThickness;
  if (t < 1) return;
  const int px = state_.penX;
  const int py = state_.penY;
  // Lines one pixel thick along a row use the single-row call. A line of zero length, or one on a
  // row outside the image, draws nothing. On a 500-wide image, pen (-50,10) to (600,10) is drawn
  // from -1 to 501.
  if (t == 1 && y == py) {
    if (x == px || y < 0 || y >= image_.getHeight()) return;
    const float limit = static_cast<float>(image_.getWidth() + 1);
    graphics_->drawHorizontalLine(y, std::clamp(static_cast<float>(std::min(x, px)), -1.0f, limit),
                                  std::clamp(static_cast<float>(std::max(x, px)), -1.0f, limit));
    return;
  }
  if (t == 1 && x == px) {
    if (x < 0 || x >= image_.getWidth()) return;
    const float limit = static_cast<float>(image_.getHeight() + 1);
    graphics_->drawVerticalLine(x, std::clamp(static_cast<float>(std::min(y, py)), -1.0f, limit),
                                std::clamp(static_cast<float>(std::max(y, py)), -1.0f, limit));
    return;
  }
  // Every other line goes through the general call, with its ends and thickness pinned.
  graphics_->drawLine(static_cast<float>(Pin(px)), static_cast<float>(Pin(py)), static_cast<float>(Pin(x)),
                      static_cast<float>(Pin(y)), static_cast<float>(Pin(t)));
}

void ALcdCanvas::DrawRect(const ALcdRect& r) {
  UseColour(state_.colour);
  const std::int64_t t = state_.lineThickness;
  const std::int64_t x = r.x, y = r.y, w = r.width, h = r.height;
  // The four bars may overlap on a small rectangle; together they never leave it.
  const auto bar = [this](std::int64_t bx, std::int64_t by, std::int64_t bw, std::int64_t bh) {
    if (bw <= 0 || bh <= 0) return;
    const auto area = Pinned(bx, by, bw, bh).getIntersection(image_.getBounds());
    if (!area.isEmpty()) graphics_->fillRect(area);
  };
  // Rect 10,10,20,6 with thickness 2 gives a top bar 10,10,20,2, sides 10,12,2,2 and 28,12,2,2,
  // and a bottom bar 10,14,20,2. If 2t exceeds h, the side bars are skipped and only top and
  // bottom remain, overlapping.
  if (t < 1 || w <= 0 || h <= 0) return;
  bar(x, y, w, t);
  bar(x, y + t, t, h - 2 * t);
  bar(x + w - t, y + t, t, h - 2 * t);
  bar(x, y + h - t, w, t);
}

// Only this shape reads the fill colour; FillRectWithColour fills with the line colour instead.
void ALcdCanvas::FillRect(const ALcdRect& rect) {
  UseColour(state_.fillColour);
  FillClipped(rect);
}

void ALcdCanvas::FillRectWithColour(const ALcdRect& rect) {
  UseColour(state_.colour);
  FillClipped(rect);
}

void ALcdCanvas::DrawEllipse(const ALcdRect& rect) {
  UseColour(state_.colour);
  const auto area = Pinned(rect);
  // The raw size is checked because Pinned turns a negative size into 0. The empty test then
  // catches a rectangle pinned flat at the limit.
  if (rect.width <= 0 || rect.height <= 0 || state_.lineThickness < 1 || area.isEmpty()) return;
  graphics_->drawEllipse(area.toFloat(), static_cast<float>(Pin(state_.lineThickness)));
}

void ALcdCanvas::FillEllipse(const ALcdRect& rect) {
  UseColour(state_.colour);
  const auto area = Pinned(rect);
  if (rect.width <= 0 || rect.height <= 0 || area.isEmpty()) return;
  graphics_->fillEllipse(area.toFloat());
}

void ALcdCanvas::FillTriangle(float x1, float y1, float x2, float y2, float x3, float y3) {
  UseColour(state_.colour);
  // One infinite or NaN corner drops the whole triangle, although the colour has already been set.
  for (float v : {x1, y1, x2, y2, x3, y3})
    if (!std::isfinite(v)) return;
  juce::Path triangle;
  triangle.addTriangle(PinF(x1), PinF(y1), PinF(x2), PinF(y2), PinF(x3), PinF(y3));
  graphics_->fillPath(triangle);
}

// Fills only what the current clip leaves, which is the whole image when no clip has been reduced.
void ALcdCanvas::FillAll(int index) { graphics_->fillAll(GetLcdPaletteColour(index)); }

void ALcdCanvas::SetPixel(int x, int y) {
  if (!image_.getBounds().contains(x, y)) return;
  graphics_->fillRect(x, y, 1, 1);
}

void ALcdCanvas::ApplyTextAttributes() {
  // A new font is made on each call from the name, height and style fields.
  graphics_->setFont(MakeLcdFont(state_.fontName, state_.fontHeight, state_.fontStyle));
  UseColour(state_.textColour);
}

void ALcdCanvas::DrawText(const ALcdRect& rect, const std::string& text) {
  ApplyTextAttributes();
  const auto area = Pinned(rect);
  if (area.isEmpty()) return;
  // The final true puts an ellipsis on text that does not fit on its one line.
  graphics_->drawText(ToJuce(text), area, TextJustification(state_.justification), true);
}

void ALcdCanvas::DrawFittedText(const ALcdRect& rect, const std::string& text) {
  ApplyTextAttributes();
  const auto area = Pinned(rect);
  if (area.isEmpty()) return;
  graphics_->drawFittedText(ToJuce(text), area, TextJustification(state_.justification), kFittedTextMaxLines,
                            kFittedTextMinScale);
}

int ALcdCanvas::GetTextWidth(const std::string& text) const {
  // Measures in the graphics context's current font, so the result follows the last
  // ApplyTextAttributes and not the state's fields.
  return juce::roundToInt(graphics_->getCurrentFont().getStringWidthFloat(ToJuce(text)));
}

void ALcdCanvas::DrawImageAt(const ALcdImage& image, ALcdPoint topLeft) {
  const juce::Image& source = image.GetImage();
  if (!source.isValid()) return;
  // The false keeps the image's own alpha rather than tinting it with the current colour.
  graphics_->drawImageAt(source, Pin(topLeft.x), Pin(topLeft.y), false);
}

void ALcdCanvas::DrawImage(const ALcdImage& image, const ALcdRect& rect) {
  const juce::Image& source = image.GetImage();
  const auto area = Pinned(rect);
  if (!source.isValid() || area.isEmpty()) return;
  // The whole source image is scaled into the pinned rectangle.
  graphics_->drawImage(source, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, 0,
                       source.getWidth(), source.getHeight(), false);
}

void ALcdCanvas::DrawImagePart(const juce::Image& image, const ALcdRect& source,
                               const ALcdRect& destination) {
  // Only the source rectangle is cut to the image's bounds. The destination is just pinned, and
  // the clip keeps drawing inside the canvas.
  const auto from = Pinned(source).getIntersection(image.getBounds());
  const auto to = Pinned(destination);
  if (!image.isValid() || from.isEmpty() || to.isEmpty()) return;
  graphics_->drawImage(image, to.getX(), to.getY(), to.getWidth(), to.getHeight(), from.getX(), from.getY(),
                       from.getWidth(), from.getHeight(), false);
}

void ALcdCanvas::SaveState() { graphics_->saveState(); }

void ALcdCanvas::RestoreState() { graphics_->restoreState(); }

// A rectangle with no area reduces the clip to nothing, so this returns false and everything drawn
// until RestoreState is discarded.
bool ALcdCanvas::ReduceClip(const ALcdRect& rect) {
  const auto area = (rect.width <= 0 || rect.height <= 0) ? juce::Rectangle<int>() : ClipToImage(rect);
  return graphics_->reduceClipRegion(area);
}
