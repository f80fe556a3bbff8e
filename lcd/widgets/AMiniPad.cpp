// Mini pads: their parts, notes and drawing.
#include "lcd/widgets/AMiniPad.h"

#include "lcd/ALcdLock.h"

namespace {

constexpr int kNumberWidth = 20;
constexpr int kNumberTopWithTipBelow = 2;
// Measured up from the bottom: on a pad 60 high with its tip below, the note spans y + 43 to y +
// 53, where the tile ends.
constexpr int kNoteBottomWithTipBelow = 17;
// With the tip above, the note spans y + 48 to y + 58 on a 60-high pad.
constexpr int kNoteBottomWithTipAbove = 12;
constexpr int kIconWidth = 29;
constexpr int kIconHeight = 22;
constexpr int kIconIndent = 2;

ALcdRect NumberBounds(const ALcdRect& b, bool tipBelow) {
  return {b.x, b.y + (tipBelow ? kNumberTopWithTipBelow : AMiniPad::kTipHeight), kNumberWidth,
          AMiniPad::kFontHeight};
}

ALcdRect NoteBounds(const ALcdRect& b, bool tipBelow) {
  return {b.x, b.y + b.height - (tipBelow ? kNoteBottomWithTipBelow : kNoteBottomWithTipAbove), b.width,
          AMiniPad::kFontHeight};
}

// The icon hangs two pixels under the number: at y + 14 with the tip below and y + 19 with it
// above, always indented two pixels from the left.
ALcdRect IconBounds(const ALcdRect& b, bool tipBelow) {
  const ALcdRect number = NumberBounds(b, tipBelow);
  return {b.x + kIconIndent, number.y + number.height + kIconIndent, kIconWidth, kIconHeight};
}

}  // namespace

// The parts get no parent, so they are not children and hit tests land on the pad; the number is
// opaque in the tile colour so its box blends into the tile.
AMiniPad::AMiniPad(const ALcdRect& bounds, int number, bool tipBelow, AScreenWidget* parent)
    : AScreenWidget(bounds, parent, LcdColour::kNavy, LcdColour::kBlack, LcdColour::kWhite),
      numberText_(NumberBounds(bounds, tipBelow), std::string(), nullptr),
      noteText_(NoteBounds(bounds, tipBelow), std::string(), LcdJustify::kRight, nullptr),
      tipBelow_(tipBelow),
      icon_(IconBounds(bounds, tipBelow), kDefaultIcon, nullptr) {
  const ALcdLock lock;
  numberText_.SetFontHeight(kFontHeight);
  numberText_.SetTextColour(kTextColour);
  numberText_.SetOpaque(true);
  numberText_.SetFillColour(kDefaultTileColour);
  noteText_.SetFontHeight(kFontHeight);
  noteText_.SetTextColour(kTextColour);
  SetNote(number);
}

void AMiniPad::SetNote(int number) {
  const ALcdLock lock;
  numberText_.SetText(std::to_string(number));
  // A number outside 0..12 changes only the number text; the note keeps whatever it showed before,
  // empty at first.
  if (number >= 0 && number <= 12) noteText_.SetText(kNoteNames[number]);
  Invalidate();
}

void AMiniPad::SetTileColour(int colour) {
  const ALcdLock lock;
  tileColour_ = colour;
  // The number's opaque fill follows the tile so its box keeps matching the tile.
  numberText_.SetFillColour(colour);
  Invalidate();
}

int AMiniPad::GetTileColour() const {
  const ALcdLock lock;
  return tileColour_;
}

void AMiniPad::SetImage(const std::string& registryName) {
  const ALcdLock lock;
  icon_.SetImage(registryName);
  numberText_.Invalidate();
  Invalidate();
}

void AMiniPad::SetShowNote(bool show) {
  const ALcdLock lock;
  showNote_ = show;
}

// The tip takes the top 7 pixels of the rectangle or its bottom 7, so the tile is always 7 pixels
// shorter than the pad.
ALcdRect AMiniPad::GetTileBounds() const {
  const ALcdRect& b = GetBounds();
  return {b.x, tipBelow_ ? b.y : b.y + kTipHeight, b.width, b.height - kTipHeight};
}

void AMiniPad::Draw(ALcdCanvas& canvas) {
  if (!IsDirty()) return;
  AScreenWidget::Draw(canvas);
  const ALcdRect& b = GetBounds();
  const ALcdDrawingState saved = canvas.GetDrawingState();
  {
    // The clip keeps the tile, tip and parts inside the pad's rectangle.
    const ALcdClipScope clip(canvas, b);
    canvas.SetColour(tileColour_);
    canvas.FillRectWithColour(GetTileBounds());
    const float x = static_cast<float>(b.x);
    const float w = static_cast<float>(b.width);
    // The apex sits at the integer half of the width: a pad 45 wide has its tip at x + 22.
    const float middle = x + static_cast<float>(b.width / 2);
    const float top = static_cast<float>(b.y);
    const float bottom = static_cast<float>(b.y + b.height);
    const float tip = static_cast<float>(kTipHeight);
    if (tipBelow_)
      canvas.FillTriangle(x, bottom - tip, middle, bottom, x + w, bottom - tip);
    else
      canvas.FillTriangle(x, top + tip, middle, top, x + w, top + tip);
    // The tile has just been filled over the parts: each is drawn in full.
    numberText_.Repaint(canvas);
    icon_.Repaint(canvas);
    if (showNote_) noteText_.Repaint(canvas);
  }
  // The saved state is restored after the clip scope has closed, so neither the clip nor the
  // colours leak into later drawing.
  canvas.SetDrawingState(saved);
  SetDirty(false);
}
