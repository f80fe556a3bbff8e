// Drawing and changing the LCD's texts.
#include "lcd/widgets/AScreenText.h"

#include <utility>

#include "lcd/ALcdLock.h"

namespace {

// Default size for texts built without bounds, such as table cells made by the default constructor
// before a layout gives them bounds.
constexpr ALcdRect kDefaultBounds{0, 0, 40, 16};

}  // namespace

AScreenText::AScreenText() : AScreenText(kDefaultBounds, std::string(), nullptr) {}

AScreenText::AScreenText(const ALcdRect& bounds, const std::string& text, AScreenWidget* parent)
    : AScreenText(bounds, text, LcdJustify::kLeft, parent) {}

AScreenText::AScreenText(const ALcdRect& bounds, const std::string& text, int justification,
                         AScreenWidget* parent)
    : AScreenWidget(bounds, parent, LcdColour::kNavy, LcdColour::kBlack, LcdColour::kWhite),
      text_(text),
      justification_(justification) {}

// Self-assignment returns early, before the lock is taken. Parent and children are not touched, so
// AScreenTable::Layout can copy a template into each of its cells; Invalidate makes the copy
// redraw.
AScreenText& AScreenText::operator=(const AScreenText& other) {
  if (&other == this) return *this;
  const ALcdLock lock;
  CopyAppearance(other);
  text_ = other.text_;
  justification_ = other.justification_;
  fontHeight_ = other.fontHeight_;
  fontName_ = other.fontName_;
  fontStyle_ = other.fontStyle_;
  takesDrags_ = other.takesDrags_;
  Invalidate();
  return *this;
}

void AScreenText::SetText(const std::string& text) {
  const ALcdLock lock;
  text_ = text;
  Invalidate();
}

std::string AScreenText::GetText() const {
  const ALcdLock lock;
  return text_;
}

void AScreenText::SetJustification(int justification) {
  const ALcdLock lock;
  justification_ = justification;
  Invalidate();
}

void AScreenText::SetFontHeight(int height) {
  const ALcdLock lock;
  fontHeight_ = height;
  Invalidate();
}

// No Invalidate: the flag changes only mouse handling, not what is drawn.
void AScreenText::SetTakesDrags(bool takesDrags) {
  const ALcdLock lock;
  takesDrags_ = takesDrags;
}

int AScreenText::GetJustification() const {
  const ALcdLock lock;
  return justification_;
}

int AScreenText::GetFontHeight() const {
  const ALcdLock lock;
  return fontHeight_;
}

std::string AScreenText::GetFontName() const {
  const ALcdLock lock;
  return fontName_;
}

int AScreenText::GetFontStyle() const {
  const ALcdLock lock;
  return fontStyle_;
}

bool AScreenText::WantsMouse() const {
  const ALcdLock lock;
  return takesDrags_;
}

// The caller saves the canvas state first, since every setting made here stays in the canvas;
// withName false keeps the canvas's current font name.
void AScreenText::ApplyFont(ALcdCanvas& canvas, bool withName) const {
  canvas.SetJustification(justification_);
  if (fontHeight_ != kFontHeightOfCanvas) canvas.SetFontHeight(fontHeight_);
  if (withName) canvas.SetFontName(fontName_);
  canvas.SetFontStyle(fontStyle_);
}

void AScreenText::Draw(ALcdCanvas& canvas) {
  if (!IsDirty()) return;
  AScreenWidget::Draw(canvas);
  const ALcdDrawingState saved = canvas.GetDrawingState();
  ApplyFont(canvas, true);
  const ALcdRect& b = GetBounds();
  // The text rectangle is inset by kTextInset (2) left and right, e.g. bounds {10, 20, 40, 16}
  // give {12, 20, 36, 16}; a bevel also takes 2 off top and bottom, giving {12, 22, 36, 12}.
  ALcdRect r{b.x + kTextInset, b.y, b.width - 2 * kTextInset, b.height};
  if (HasBevel()) {
    r.y += kTextInset;
    r.height -= 2 * kTextInset;
  }
  {
    const ALcdClipScope clip(canvas, b);
    canvas.DrawText(r, text_);
  }
  // Restored before the dirty flag is cleared, so the next widget of the same paint gets the
  // canvas as it was.
  canvas.SetDrawingState(saved);
  SetDirty(false);
}

AScreenMultilineText::AScreenMultilineText(const ALcdRect& bounds, const std::string& text,
                                           AScreenWidget* parent)
    : AScreenText(bounds, text, parent) {}

AScreenMultilineText::AScreenMultilineText(const ALcdRect& bounds, const std::string& text, int justification,
                                           AScreenWidget* parent)
    : AScreenText(bounds, text, justification, parent) {}

void AScreenMultilineText::Draw(ALcdCanvas& canvas) {
  if (!IsDirty()) return;
  AScreenWidget::Draw(canvas);
  // The font state is put back too: a later widget of the same paint must not look different
  // depending on whether this text was drawn again.
  const ALcdDrawingState saved = canvas.GetDrawingState();
  ApplyFont(canvas, false);
  ALcdRect r = GetBounds();
  // The insets stack: first the selection frame, by the saved line thickness, then the border,
  // then kTextInset, which inside this class is 3, not the base's 2.
  if (IsSelected()) r = InsetRect(r, saved.lineThickness);
  if (HasBorder()) r = InsetRect(r, GetBorderThickness());
  r = InsetRect(r, kTextInset);
  {
    const ALcdClipScope clip(canvas, GetBounds());
    // The stored text is drawn directly, not through the virtual GetText, so an override of
    // GetText does not change what is drawn.
    canvas.DrawFittedText(r, StoredText());
  }
  canvas.SetDrawingState(saved);
  SetDirty(false);
}
