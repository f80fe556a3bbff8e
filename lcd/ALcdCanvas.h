// The LCD frame buffer and its drawing context: every screen and widget draws through it.
//
// Design note
// - One canvas of the LCD's size (500 x 240) is made by the firmware first of all its
//   services and deleted at shut-down; screens may make off-screen canvases of any size.
// - The canvas owns an RGB image (black at creation) and a JUCE graphics context on it,
//   plus a small drawing state (pen, thickness, three palette colours, text layout and font)
//   that the drawing operations read. Colours are palette indices (see ALcdPalette.h).
// - Every operation clips to the image, whatever the coordinates: nothing is written
//   outside it, and absurd coordinates never overflow.
// - No lock of its own: drawing into the LCD canvas happens on the GUI thread while the
//   firmware's LCD lock and the screen-stack lock are held.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <string>

#include "lcd/ALcdGeometry.h"
#include "lcd/ALcdPalette.h"

class ALcdImage;

// Justification flags of the canvas's text operations (JUCE's values).
namespace LcdJustify {
inline constexpr int kLeft = 1;
inline constexpr int kRight = 2;
inline constexpr int kHorizontallyCentred = 4;
inline constexpr int kTop = 8;
inline constexpr int kBottom = 16;
inline constexpr int kVerticallyCentred = 32;
inline constexpr int kHorizontallyJustified = 64;
inline constexpr int kCentred = kHorizontallyCentred | kVerticallyCentred;
}  // namespace LcdJustify

// Font style flags (JUCE's values).
namespace LcdFontStyle {
inline constexpr int kPlain = 0;
inline constexpr int kBold = 1;
inline constexpr int kItalic = 2;
inline constexpr int kUnderlined = 4;
}  // namespace LcdFontStyle

// The font name that pages ask for; the canvas draws it with the embedded Liberation Sans,
// which has the same metrics.
inline constexpr const char* kLcdDefaultFontName = "Arial";

struct ALcdDrawingState {
  static constexpr int kDefaultLineThickness = 1;
  static constexpr int kDefaultFillColour = LcdColour::kNavy;
  static constexpr int kDefaultColour = LcdColour::kBlack;
  static constexpr int kDefaultTextColour = LcdColour::kWhite;
  static constexpr int kDefaultFontHeight = 12;

  std::int32_t penX = 0;
  std::int32_t penY = 0;
  std::int32_t lineThickness = kDefaultLineThickness;
  std::int32_t fillColour = kDefaultFillColour;  // FillRect only
  std::int32_t colour = kDefaultColour;          // lines, outlines, ellipses, triangles
  std::int32_t textColour = kDefaultTextColour;
  std::int32_t justification = LcdJustify::kLeft;
  std::int32_t fontHeight = kDefaultFontHeight;
  std::string fontName = kLcdDefaultFontName;
  std::int32_t fontStyle = LcdFontStyle::kBold;
};

class ALcdCanvas {
 public:
  // The LCD canvas, of GetLcdSize().
  ALcdCanvas();
  // An off-screen canvas; a size below 1 x 1 is raised to 1 pixel.
  explicit ALcdCanvas(ALcdSize size);
  ~ALcdCanvas();
  ALcdCanvas(const ALcdCanvas&) = delete;
  ALcdCanvas& operator=(const ALcdCanvas&) = delete;

  juce::Image& GetImage() { return image_; }
  juce::Graphics& GetGraphics() { return *graphics_; }
  ALcdSize GetSize() const { return {image_.getWidth(), image_.getHeight()}; }

  // Drawing state: each setter stores one field and draws nothing.
  void SetColour(int index) { state_.colour = index; }
  void SetFillColour(int index) { state_.fillColour = index; }
  void SetTextColour(int index) { state_.textColour = index; }
  void SetLineThickness(int pixels) { state_.lineThickness = pixels; }
  void SetJustification(int flags) { state_.justification = flags; }
  void SetFontHeight(int pixels) { state_.fontHeight = pixels; }
  void SetFontName(const std::string& name) { state_.fontName = name; }
  void SetFontStyle(int flags) { state_.fontStyle = flags; }
  void MoveTo(int x, int y) {
    state_.penX = x;
    state_.penY = y;
  }
  ALcdDrawingState GetDrawingState() const { return state_; }
  void SetDrawingState(const ALcdDrawingState& state) { state_ = state; }

  // Shapes. Each sets the graphics context's colour first (see each line).
  void LineTo(int x, int y);                      // colour, thickness; the pen stays
  void DrawRect(const ALcdRect& rect);            // colour, thickness; lies inside rect
  void FillRect(const ALcdRect& rect);            // fill colour
  void FillRectWithColour(const ALcdRect& rect);  // colour
  void DrawEllipse(const ALcdRect& rect);         // colour, thickness
  void FillEllipse(const ALcdRect& rect);         // colour
  void FillTriangle(float x1, float y1, float x2, float y2, float x3, float y3);  // colour
  // Fills the current clip with the palette colour of index (the state is not read).
  void FillAll(int index);
  // One pixel in the colour of the last drawing operation (the state is not read).
  void SetPixel(int x, int y);

  // Text: one line cut with an ellipsis, or fitted over at most 10 lines squeezed down
  // to 0.7 of its width. Without top or bottom justification the text is centred
  // vertically.
  void DrawText(const ALcdRect& rect, const std::string& text);
  void DrawFittedText(const ALcdRect& rect, const std::string& text);
  // Puts the state's font and text colour into the graphics context.
  void ApplyTextAttributes();
  // Width in whole pixels of the text in the font of the last text operation.
  int GetTextWidth(const std::string& text) const;

  // Images: drawn with their alpha; nothing is drawn for a reference without an image.
  void DrawImageAt(const ALcdImage& image, ALcdPoint topLeft);
  void DrawImage(const ALcdImage& image, const ALcdRect& rect);
  void DrawImagePart(const juce::Image& image, const ALcdRect& source, const ALcdRect& destination);

  // The graphics context's clip, colour and font; they nest. The drawing state is untouched.
  void SaveState();
  void RestoreState();
  // Intersects the clip with rect; true when something is left.
  bool ReduceClip(const ALcdRect& rect);

  static constexpr int kFittedTextMaxLines = 10;
  static constexpr float kFittedTextMinScale = 0.7f;

 private:
  void UseColour(int index);
  // The part of rect inside the image, empty when none.
  juce::Rectangle<int> ClipToImage(const ALcdRect& rect) const;
  void FillClipped(const ALcdRect& rect);

  ALcdDrawingState state_;
  juce::Image image_;
  std::unique_ptr<juce::Graphics> graphics_;  // declared after the image: destroyed first
};

// Saves the canvas's clip, reduces it to a rectangle, and restores it when the scope ends: a widget
// draws through one so that nothing it draws lands outside its bounds.
class ALcdClipScope {
 public:
  ALcdClipScope(ALcdCanvas& canvas, const ALcdRect& rect) : canvas_(canvas) {
    canvas_.SaveState();
    visible_ = canvas_.ReduceClip(rect);
  }
  ~ALcdClipScope() { canvas_.RestoreState(); }
  ALcdClipScope(const ALcdClipScope&) = delete;
  ALcdClipScope& operator=(const ALcdClipScope&) = delete;

  // False when nothing of the rectangle is left to draw in.
  bool IsVisible() const { return visible_; }

 private:
  ALcdCanvas& canvas_;
  bool visible_ = false;
};
