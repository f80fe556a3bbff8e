// Property rows: layout, copying a row into a table cell, drawing.
#include "lcd/widgets/APropertyWidget.h"

#include "lcd/ALcdLock.h"

namespace {

constexpr ALcdRect kDefaultBounds{0, 0, 60, 44};
constexpr float kGaugeShare = 0.4f;
constexpr int kGaugeIndent = 15;
constexpr int kGaugeBottomMargin = 6;

}  // namespace

APropertyWidget::APropertyWidget() : APropertyWidget(kDefaultBounds, std::string(), kDefaultLabelFraction, std::string(), nullptr) {}

// The parts start with empty bounds and LayOut places them; only the gauge is built with this row
// as parent, and it stays out of hit tests until ShowGauge turns it on.
APropertyWidget::APropertyWidget(const ALcdRect& bounds, const std::string& label, float labelFraction,
                                 const std::string& value, AScreenWidget* parent)
    : AScreenWidget(bounds, parent, LcdColour::kNavy, LcdColour::kBlack, LcdColour::kWhite),
      label_({}, label, LcdJustify::kRight, nullptr),
      value_({}, value, LcdJustify::kHorizontallyCentred, nullptr),
      gauge_({}, true, this),
      labelFraction_(labelFraction) {
  const ALcdLock lock;
  label_.SetParent(this);
  value_.SetParent(this);
  gauge_.SetColour(kGaugeColour);
  gauge_.SetHandle(true);
  gauge_.SetId(kGaugeId);
  gauge_.SetHitTestable(false);
  LayOut();
}

// Copied parts carry the other row's parent, so they are re-parented here, and the gauge is added
// again with id 100 and hit-testable only if shown.
APropertyWidget& APropertyWidget::operator=(const APropertyWidget& other) {
  if (&other == this) return *this;
  const ALcdLock lock;
  labelFraction_ = other.labelFraction_;
  gaugeShown_ = other.gaugeShown_;
  label_ = other.label_;
  value_ = other.value_;
  gauge_ = other.gauge_;
  label_.SetParent(this);
  value_.SetParent(this);
  AddChild(&gauge_);
  gauge_.SetId(kGaugeId);
  gauge_.SetHitTestable(gaugeShown_);
  CopyAppearance(other);
  // LayOut uses this row's own bounds, so the copied parts are placed in this row's rectangle and
  // not in the other's.
  LayOut();
  InvalidateTree();
  return *this;
}

// Row (0, 0, 200, 44) with fraction 0.5: l = 100, value (105, 5, 90, 34); without the gauge the
// label is (5, 5, 90, 34); with it the label is (5, 5, 90, 17), g = 13 and the gauge is (15, 25,
// 80, 13).
void APropertyWidget::LayOut() {
  const ALcdRect& b = GetBounds();
  const int l = static_cast<int>(static_cast<float>(b.width) * labelFraction_);
  value_.SetBounds({b.x + l + kInset, b.y + kInset, b.width - l - 2 * kInset, b.height - 2 * kInset});
  if (gaugeShown_) {
    label_.SetBounds({b.x + kInset, b.y + kInset, l - 2 * kInset, (b.height - 2 * kInset) / 2});
    label_.SetJustification(LcdJustify::kLeft);
    const int g = static_cast<int>(static_cast<float>(b.height - 2 * kInset) * kGaugeShare);
    gauge_.SetBounds({b.x + kGaugeIndent, b.y + b.height - g - kGaugeBottomMargin, l - 20, g});
  } else {
    label_.SetBounds({b.x + kInset, b.y + kInset, l - 2 * kInset, b.height - 2 * kInset});
  }
}

void APropertyWidget::SetBounds(const ALcdRect& bounds) {
  const ALcdLock lock;
  AScreenWidget::SetBounds(bounds);
  LayOut();
}

// No lock is taken here; the parts are marked dirty so that even a partial Draw redraws them, and
// a hidden gauge is left alone.
void APropertyWidget::Invalidate() {
  AScreenWidget::Invalidate();
  label_.Invalidate();
  value_.Invalidate();
  if (gaugeShown_) gauge_.Invalidate();
}

void APropertyWidget::SetLabel(const std::string& text) {
  const ALcdLock lock;
  label_.SetText(text);
  Invalidate();
}

void APropertyWidget::SetLabelTextColour(int colour) {
  const ALcdLock lock;
  label_.SetTextColour(colour);
  Invalidate();
}

void APropertyWidget::SetLabelJustification(int flags) {
  const ALcdLock lock;
  label_.SetJustification(flags);
  Invalidate();
}

void APropertyWidget::SetValue(const std::string& text, float fraction) {
  const ALcdLock lock;
  value_.SetText(text);
  // With the gauge hidden the fraction is dropped, so a gauge shown later keeps its earlier value
  // until the next SetValue.
  if (gaugeShown_) gauge_.SetValue(fraction);
  Invalidate();
}

// Nothing is invalidated: the new height shows at the next redraw.
void APropertyWidget::SetFontHeight(int height) {
  const ALcdLock lock;
  label_.SetFontHeight(height);
  value_.SetFontHeight(height);
}

void APropertyWidget::SetValueFill(int colour) {
  const ALcdLock lock;
  value_.SetOpaque(true);
  value_.SetFillColour(colour);
}

// The gauge takes taps only while it is shown, and the label is laid out again because the gauge
// takes its lower half.
void APropertyWidget::ShowGauge(bool show) {
  const ALcdLock lock;
  gaugeShown_ = show;
  gauge_.SetHitTestable(show);
  LayOut();
  Invalidate();
}

void APropertyWidget::SetGaugeName(const std::string& name) { gauge_.SetName(name); }

void APropertyWidget::SetGaugeSteps(int steps) { gauge_.SetSteps(steps); }

void APropertyWidget::AddGaugeListener(AScreenControlListener* listener) { gauge_.AddListener(listener); }

bool APropertyWidget::IsGaugeShown() const {
  const ALcdLock lock;
  return gaugeShown_;
}

float APropertyWidget::GetLabelFraction() const {
  const ALcdLock lock;
  return labelFraction_;
}

// The label runs from x + 5 and is l - 10 wide in both layouts, so this is always x + l: 100 for
// the example row.
int APropertyWidget::GetSeparatorX() const {
  const ALcdLock lock;
  const ALcdRect& l = label_.GetBounds();
  return l.x + l.width + kInset;
}

void APropertyWidget::Draw(ALcdCanvas& canvas) {
  // A row drawn again as a whole has painted over its label and value: they are drawn again too.
  const bool whole = IsDirty();
  AScreenWidget::Draw(canvas);
  const auto draw = [&](AScreenWidget& part) { whole ? part.Repaint(canvas) : part.Draw(canvas); };
  draw(label_);
  if (gaugeShown_) draw(gauge_);
  const ALcdRect& b = GetBounds();
  if (whole || value_.IsDirty()) {
    const ALcdDrawingState saved = canvas.GetDrawingState();
    canvas.SetFillColour(value_.GetFillColour());
    // The value's background is filled from the separator to the right edge, leaving the top and
    // bottom pixel rows: (100, 1, 100, 42) for a 200-wide row at x 0 with fraction 0.5.
    canvas.FillRect({static_cast<int>(labelFraction_ * static_cast<float>(b.width) + static_cast<float>(b.x)),
                     b.y + 1, static_cast<int>((1.0f - labelFraction_) * static_cast<float>(b.width)),
                     b.height - 2});
    canvas.SetDrawingState(saved);
  }
  draw(value_);
  // The separator comes last, because the value fill above covers its column.
  const ALcdDrawingState saved = canvas.GetDrawingState();
  canvas.SetColour(kSeparatorColour);
  canvas.SetLineThickness(1);
  const int x = GetSeparatorX();
  // When the row is selected, the line stops one pixel short of the top and the bottom edge.
  const int shorten = IsSelected() ? 1 : 0;
  canvas.MoveTo(x, b.y + shorten);
  canvas.LineTo(x, b.y + b.height - shorten);
  canvas.SetDrawingState(saved);
  SetDirty(false);
}
