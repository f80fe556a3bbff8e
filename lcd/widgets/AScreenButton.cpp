// Soft keys: their layout, label-only display, values and drawing.
#include "lcd/widgets/AScreenButton.h"

#include "lcd/ALcdLock.h"

namespace {

constexpr int kDialCircleSize = 24;

ALcdRect TitleBounds(const ALcdRect& b) {
  return {b.x, b.y, b.width - AScreenButton::kDialColumnWidth, AScreenButton::kTitleHeight};
}

ALcdRect ValueBounds(const ALcdRect& b) {
  return {b.x, b.y + AScreenButton::kTitleHeight, b.width - AScreenButton::kDialColumnWidth,
          b.height - AScreenButton::kTitleHeight};
}

// For a key (0, 0, 120, 60): title (0, 0, 89, 26), value (0, 26, 89, 34), dial (90, 1, 29, 58) and
// circle (91, 18, 24, 24), centred on row 30.
ALcdRect DialBounds(const ALcdRect& b) { return {b.x + b.width - 30, b.y + 1, 29, b.height - 2}; }

ALcdRect DialCircle(const ALcdRect& b) {
  return {b.x + b.width - 29, b.y + b.height / 2 - 12, kDialCircleSize, kDialCircleSize};
}

// Only the width changes; a negative amount narrows.
ALcdRect Wider(const ALcdRect& r, int by) { return {r.x, r.y, r.width + by, r.height}; }

}  // namespace

// The control's range is 0..1 with value 0. The parts are opaque in the parent's fill colour,
// black without a parent, so each redrawn part covers its old pixels.
AScreenButton::AScreenButton(const ALcdRect& bounds, std::string title, AScreenWidget* parent)
    : AScreenControl(bounds, 0, 1, 0, parent),
      title_(TitleBounds(bounds), title, LcdJustify::kHorizontallyCentred, this),
      valueText_(ValueBounds(bounds), std::string(), LcdJustify::kHorizontallyCentred, this),
      dial_(DialBounds(bounds), DialCircle(bounds), this) {
  const ALcdLock lock;
  SetBorder(false, GetBorderThickness());
  const int fill = parent != nullptr ? parent->GetFillColour() : LcdColour::kBlack;
  for (AScreenWidget* part : {static_cast<AScreenWidget*>(&title_), static_cast<AScreenWidget*>(&valueText_),
                              static_cast<AScreenWidget*>(&dial_)}) {
    part->SetOpaque(true);
    part->SetFillColour(fill);
  }
  title_.SetTextColour(LcdColour::kWhite);
  valueText_.SetTextColour(LcdColour::kWhite);
  dial_.SetColour(kDialColour);
  dial_.SetBorder(false, dial_.GetBorderThickness());
}

// Label-only, the value line mirrors the title so the one visible label stays in step.
void AScreenButton::SetTitle(const std::string& title) {
  const ALcdLock lock;
  title_.SetText(title);
  if (labelOnly_) valueText_.SetText(title);
  Invalidate();
}

std::string AScreenButton::GetTitle() const { return title_.GetText(); }

void AScreenButton::SetValueText(const std::string& text) {
  const ALcdLock lock;
  // Label-only keeps the title in the value line, so the text is dropped.
  if (labelOnly_) return;
  valueText_.SetText(text);
  Invalidate();
}

std::string AScreenButton::GetValueText() const { return valueText_.GetText(); }

void AScreenButton::SetLabelOnly(bool labelOnly) {
  const ALcdLock lock;
  // Widths change only when the mode flips, so calling twice does not widen twice; for the
  // 120-wide key the texts go from 89 to 120 wide and back.
  if (labelOnly != labelOnly_) {
    const int by = labelOnly ? kDialColumnWidth : -kDialColumnWidth;
    title_.SetBounds(Wider(title_.GetBounds(), by));
    valueText_.SetBounds(Wider(valueText_.GetBounds(), by));
  }
  labelOnly_ = labelOnly;
  // Leaving label-only keeps the title in the value line until SetValue or SetValueText replaces
  // it.
  if (labelOnly) valueText_.SetText(title_.GetText());
  Invalidate();
}

bool AScreenButton::IsLabelOnly() const {
  const ALcdLock lock;
  return labelOnly_;
}

bool AScreenButton::SetDialValue(float value) {
  const ALcdLock lock;
  // The key is invalidated whether or not the dial took the value.
  const bool taken = dial_.SetValue(value);
  Invalidate();
  return taken;
}

float AScreenButton::GetDialValue() const { return dial_.GetDialValue(); }

void AScreenButton::SetFontHeight(int height) {
  const ALcdLock lock;
  title_.SetFontHeight(height);
  valueText_.SetFontHeight(height);
  Invalidate();
}

bool AScreenButton::SetValue(int value) {
  const ALcdLock lock;
  if (labelOnly_) return false;
  // With range 0..1, SetValue(5) shows "5" but keeps the stored value and returns false.
  const bool inRange = value >= Minimum() && value <= Maximum();
  if (inRange) StoreValue(value);
  valueText_.SetText(std::to_string(value));
  Invalidate();
  return inRange;
}

bool AScreenButton::IsHighlighted() const {
  const ALcdLock lock;
  return IsEnabled() && IsSelected();
}

void AScreenButton::SetSelected(bool selected) {
  const ALcdLock lock;
  // Deselecting always goes through, even on a disabled key.
  if (selected && !IsEnabled()) return;
  AScreenControl::SetSelected(selected);
}

AScreenWidget* AScreenButton::HitTest(ALcdPoint point) {
  const ALcdLock lock;
  if (!IsHitTestable()) return nullptr;
  // Label-only, only the lower line counts, so a press on the empty strip above it misses the key.
  const ALcdRect area = labelOnly_ ? valueText_.GetBounds() : GetBounds();
  return HitsRect(area, point) ? this : nullptr;
}

bool AScreenButton::WantsMouse() const {
  const ALcdLock lock;
  // Label-only keys are never followed through drags by the touch handler; they tap only when they
  // have an id.
  return !labelOnly_;
}

void AScreenButton::Invalidate() {
  AScreenControl::Invalidate();
  title_.Invalidate();
  valueText_.Invalidate();
  dial_.Invalidate();
}

// A partial redraw updates just the texts; the background, frame, title underline and dial are
// painted only when the key itself is dirty.
void AScreenButton::Draw(ALcdCanvas& canvas) {
  const bool dirty = IsDirty();
  if (dirty) {
    ApplyColours(canvas);
    canvas.FillRect(GetBounds());
  }
  valueText_.Draw(canvas);
  // Label-only, the title is not drawn; its strip shows the key's background.
  if (!labelOnly_) title_.Draw(canvas);
  if (!dirty) return;
  // The frame takes the selection colour only while the key is both enabled and selected.
  canvas.SetColour(IsHighlighted() ? GetSelectionColour() : GetBorderColour());
  canvas.SetLineThickness(1);
  canvas.DrawRect(GetBounds());
  const ALcdRect& t = title_.GetBounds();
  canvas.MoveTo(t.x, t.y + t.height);
  canvas.LineTo(t.x + t.width, t.y + t.height);
  if (!labelOnly_) dial_.Draw(canvas);
  SetDirty(false);
}
