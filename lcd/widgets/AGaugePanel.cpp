// The gauge panel's layout and its bars.
#include "lcd/widgets/AGaugePanel.h"

#include <string>

#include "lcd/ALcdLock.h"

namespace {

constexpr int kLeftMargin = 4;
constexpr int kColumnGap = 2;
// This is 4 at the left plus 15 gaps of 2, which is 34, leaving 4 at the right.
constexpr int kReservedWidth = 38;  // the margins and the gaps between the columns
constexpr int kGaugeTop = 20;
// Each bar starts 20 pixels down and ends 10 pixels above the bottom: 20 + 10 = 30.
constexpr int kGaugeHeightReserve = 30;
constexpr int kLabelHeight = 20;

}  // namespace

AGaugePanel::AGaugePanel(const ALcdRect& bounds, AScreenWidget* parent)
    : AScreenWidget(bounds, parent, LcdColour::kNavy, LcdColour::kBlack, LcdColour::kWhite) {
  const ALcdLock lock;
  const ALcdRect& b = bounds;
  // A width of 358 gives c = (358 - 38) / 16 = 20. Bar 1 then starts at x + 26, and bar 15 spans x
  // + 334 to x + 354.
  const int c = (b.width - kReservedWidth) / kGaugeCount;
  for (int i = 0; i < kGaugeCount; ++i) {
    const int x = b.x + kLeftMargin + i * (c + kColumnGap);
    auto gauge = std::make_unique<AScreenGauge>(ALcdRect{x, b.y + kGaugeTop, c, b.height - kGaugeHeightReserve},
                                                true, this);
    gauge->SetOrientation(AScreenGauge::kVertical);
    // Each number's box is one pixel wider than its bar on both sides.
    auto label = std::make_unique<AScreenText>(ALcdRect{x - 1, b.y + 1, c + 2, kLabelHeight}, std::to_string(i + 1),
                                               LcdJustify::kHorizontallyCentred, this);
    label->SetFontHeight(kLabelFontHeight);
    label->SetTextColour(kLabelTextColour);
    // Opaque, so that a number drawn again replaces itself instead of thickening.
    label->SetOpaque(true);
    label->SetFillColour(kLabelFillColour);
    // widgets_ keeps non-owning pointers in drawing order, the bar before its number; the arrays
    // own the objects.
    widgets_.push_back(gauge.get());
    widgets_.push_back(label.get());
    gauges_[static_cast<std::size_t>(i)] = std::move(gauge);
    labels_[static_cast<std::size_t>(i)] = std::move(label);
  }
}

AGaugePanel::~AGaugePanel() {
  const ALcdLock lock;
  // This runs before the arrays destroy the children, so each child leaves the panel while it
  // still exists.
  for (AScreenWidget* w : widgets_) RemoveChild(w);
}

void AGaugePanel::InvalidateAll() {
  // Every bar and number is marked, not only the one that changed, so the whole panel is drawn
  // again.
  for (AScreenWidget* w : widgets_) w->Invalidate();
  Invalidate();
}

void AGaugePanel::SetGaugeValue(int index, float value) {
  if (!IsIndex(index)) return;
  const ALcdLock lock;
  gauges_[static_cast<std::size_t>(index)]->SetValue(value);
  InvalidateAll();
}

void AGaugePanel::SetGaugeSpan(int index, float start, float end) {
  if (!IsIndex(index)) return;
  const ALcdLock lock;
  gauges_[static_cast<std::size_t>(index)]->SetSpan(start, end);
  InvalidateAll();
}

void AGaugePanel::SetAllGaugeValues(float value) {
  const ALcdLock lock;
  // Unlike SetGaugeValue, no InvalidateAll follows; only what each gauge's SetValue does marks it
  // for drawing.
  for (auto& gauge : gauges_) gauge->SetValue(value);
}

void AGaugePanel::SetGaugeColour(int index, int colour) {
  if (!IsIndex(index)) return;
  gauges_[static_cast<std::size_t>(index)]->SetColour(colour);
}

void AGaugePanel::ResetGaugeColours() {
  const ALcdLock lock;
  for (auto& gauge : gauges_) gauge->SetColour(kDefaultGaugeColour);
}

void AGaugePanel::Draw(ALcdCanvas& canvas) {
  // There is no dirty check, so the panel's own background is drawn on every call and then the
  // children are drawn over it.
  AScreenWidget::Draw(canvas);
  const ALcdDrawingState saved = canvas.GetDrawingState();
  DrawWidgets(widgets_, canvas);
  canvas.SetDrawingState(saved);
  SetDirty(false);
}
