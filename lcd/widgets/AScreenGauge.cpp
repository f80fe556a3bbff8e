// Gauges: bar geometry, drawing, and where the user points.
#include "lcd/widgets/AScreenGauge.h"

#include <algorithm>
#include <cmath>

#include "lcd/ALcdLock.h"

namespace {

constexpr ALcdRect kDefaultBounds{0, 0, 30, 16};
constexpr float kDefaultGaugeValue = 0.5f;
constexpr float kMiddle = 0.5f;
constexpr float kStepTolerance = 0.01f;
// Outermost first.
constexpr int kHandleColours[] = {5, 9, 3, 9, 6};

// NaN is caught before std::clamp. Otherwise -0.2 gives 0 and 150 gives 100.
float ClampValue(float v) {
  if (std::isnan(v)) return 0.0f;
  return std::clamp(v, 0.0f, AScreenGauge::kLargestValue);
}

}  // namespace

// Delegates for everything else, then overrides the gauge value that constructor leaves at 0.
AScreenGauge::AScreenGauge() : AScreenGauge(kDefaultBounds, true, nullptr) {
  const ALcdLock lock;
  gaugeValue_ = kDefaultGaugeValue;
}

AScreenGauge::AScreenGauge(const ALcdRect& bounds, bool filled, AScreenWidget* parent)
    : AScreenControl(bounds, 0, 1, 0, parent), filled_(filled) {
  const ALcdLock lock;
  SetColour(LcdColour::kNavy);
  SetOpaque(true);
  SetBorder(false, GetBorderThickness());
}

AScreenGauge& AScreenGauge::operator=(const AScreenGauge& other) {
  if (&other == this) return *this;
  const ALcdLock lock;
  SetRange(other.Minimum(), other.Maximum());
  handle_ = other.handle_;
  filled_ = other.filled_;
  SetBipolar(other.bipolar_);
  orientation_ = other.orientation_;
  // Through SetSpan, so the other gauge's start and value are clamped again to 0..100.
  SetSpan(other.start_, other.gaugeValue_);
  CopyAppearance(other);
  InvalidateTree();
  return *this;
}

bool AScreenGauge::SetValue(float value) {
  const ALcdLock lock;
  gaugeValue_ = ClampValue(value);
  Invalidate();
  return true;
}

// With the range 0..1, 1 is stored and the gauge value becomes 1.0, a full bar. 2 returns false
// and changes nothing.
bool AScreenGauge::SetValue(int value) {
  const ALcdLock lock;
  if (value < Minimum() || value > Maximum()) return false;
  StoreValue(value);
  Invalidate();
  SetValue(static_cast<float>(value));
  return true;
}

double AScreenGauge::GetValue() const {
  const ALcdLock lock;
  return gaugeValue_;
}

void AScreenGauge::SetSpan(float start, float end) {
  const ALcdLock lock;
  start_ = ClampValue(start);
  gaugeValue_ = ClampValue(end);
  Invalidate();
}

void AScreenGauge::SetHandle(bool handle) {
  const ALcdLock lock;
  handle_ = handle;
}

void AScreenGauge::SetOrientation(int orientation) {
  const ALcdLock lock;
  orientation_ = orientation;
}

void AScreenGauge::SetBipolar(bool bipolar) {
  const ALcdLock lock;
  bipolar_ = bipolar;
  Invalidate();
}

void AScreenGauge::SetSteps(int steps) {
  const ALcdLock lock;
  steps_ = steps;
}

float AScreenGauge::GetStart() const {
  const ALcdLock lock;
  return start_;
}

int AScreenGauge::GetSteps() const {
  const ALcdLock lock;
  return steps_;
}

ALcdRect AScreenGauge::GetBarBounds(int dx, int dy) const {
  const ALcdLock lock;
  const ALcdRect& g = GetBounds();
  ALcdRect r{g.x + dx, g.y + dy, g.width - 2 * dx, g.height - 2 * dy};
  const bool vertical = orientation_ == kVertical;
  const bool lowerHalf = bipolar_ && gaugeValue_ < kMiddle;
  // Keeps 5 pixels free at the end where the handle is drawn. For the lower half of a bipolar bar,
  // that room moves to the other end: the left, or the bottom when vertical.
  if (handle_) {
    if (vertical) {
      r.y += kHandleReserve;
      r.height -= kHandleReserve;
      if (lowerHalf) r.y -= kHandleReserve;
    } else {
      r.width -= kHandleReserve;
      if (lowerHalf) r.x += kHandleReserve;
    }
  }
  float lower = std::min(gaugeValue_, start_);
  float upper = std::max(gaugeValue_, start_);
  // Above the middle, upper stays the larger of the value and start, while lower is fixed at the
  // middle.
  if (bipolar_) {
    if (gaugeValue_ < kMiddle) {
      lower = gaugeValue_;
      upper = kMiddle;
    } else {
      lower = kMiddle;
    }
  }
  // Stored values may reach 100; the bar ends at the gauge's far end.
  lower = std::clamp(lower, 0.0f, 1.0f);
  upper = std::clamp(upper, 0.0f, 1.0f);
  // Vertical bars grow upward from the bottom. With height 10, lower 0 and upper 0.5: t = 5, y
  // moves down 5, and the height is 5.
  if (vertical) {
    const int t = static_cast<int>(static_cast<float>(r.height) * upper);
    r.y += r.height - t;
    r.height = t - static_cast<int>(static_cast<float>(r.height) * lower);
  } else {
    const int a = static_cast<int>(static_cast<float>(r.width) * lower);
    r.x += a;
    r.width = static_cast<int>(static_cast<float>(r.width) * upper) - a;
  }
  // A bar whose start equals its value still shows one pixel.
  r.width = std::max(r.width, 1);
  r.height = std::max(r.height, 1);
  return r;
}

bool AScreenGauge::UsesOwnDragRange() const {
  const ALcdLock lock;
  return handle_;
}

int AScreenGauge::GetDragRange() const {
  const ALcdLock lock;
  return orientation_ == kVertical ? GetBounds().height : GetBounds().width;
}

// Vertical positions are inverted: on a gauge 16 high, y = 4 gives 1 - 4/16 = 0.75. Horizontally,
// x = 15 on a gauge 30 wide gives 0.5. Points beyond either end clamp to 0 or 1.
float AScreenGauge::PositionOf(ALcdPoint p) const {
  const ALcdLock lock;
  const ALcdRect& g = GetBounds();
  if (orientation_ == kVertical) {
    if (p.y < 1) return 1.0f;
    if (p.y < g.height) return 1.0f - static_cast<float>(p.y) / static_cast<float>(g.height);
    return 0.0f;
  }
  if (p.x <= 0) return 0.0f;
  if (p.x >= g.width) return 1.0f;
  return static_cast<float>(p.x) / static_cast<float>(g.width);
}

// Always notifies, with the change measured from the current gauge value. The gauge itself does
// not move.
bool AScreenGauge::MouseDown(ALcdPoint point) {
  const ALcdLock lock;
  const float f = PositionOf(point);
  NotifyListeners(f, f - gaugeValue_);
  return true;
}

// With steps 4, the step is 0.25. A drag at 0.505 notifies, since fmod gives 0.005 < 0.01. A drag
// at 0.6 from 0.5 does not: fmod gives 0.1 and the distance 0.1 is under a step. atFarEnd stops
// repeated notices at 1 when already at 1. Steps 0 notifies even there.
bool AScreenGauge::MouseDrag(ALcdPoint point) {
  const ALcdLock lock;
  const float f = PositionOf(point);
  const bool atFarEnd = f == 1.0f && gaugeValue_ == 1.0f;
  bool notify = false;
  if (steps_ == 0) {
    notify = true;
  } else if (steps_ > 0) {
    const float step = 1.0f / static_cast<float>(steps_);
    notify = (std::fmod(f, step) < kStepTolerance || std::fabs(f - gaugeValue_) > step) && !atFarEnd;
  } else {
    notify = !atFarEnd;
  }
  if (notify) NotifyListeners(f, f - gaugeValue_);
  return true;
}

// Clipped to the gauge because the handle lines lie outside the bar. An unfilled gauge without a
// handle draws a single mark at the bar's far edge: its top when vertical, its right end when
// horizontal.
void AScreenGauge::Draw(ALcdCanvas& canvas) {
  if (!IsDirty()) return;
  AScreenWidget::Draw(canvas);
  {
    const ALcdClipScope clip(canvas, GetBounds());
    const ALcdRect bar = GetBarBounds(kBarInset, kBarInset);
    canvas.SetColour(GetColour());
    const int right = bar.x + bar.width;
    const int bottom = bar.y + bar.height;
    if (filled_) {
      canvas.FillRectWithColour(bar);
    } else if (!handle_) {
      // A level mark: one line at the bar's end.
      if (orientation_ == kVertical) {
        canvas.MoveTo(bar.x, bar.y + 1);
        canvas.LineTo(right, bar.y + 1);
      } else {
        canvas.MoveTo(right, bar.y + 1);
        canvas.LineTo(right, bottom - 1);
      }
    }
    if (handle_) DrawHandle(canvas);
  }
  SetDirty(false);
}

// The bar is inset only 1 pixel across the axis, so the handle lines are wider than the bar, which
// is inset 3. They sit in the 5 reserved pixels beyond the bar's end, at offsets 5 down to 1, each
// in kHandleColours[i].
void AScreenGauge::DrawHandle(ALcdCanvas& canvas) const {
  const ALcdDrawingState saved = canvas.GetDrawingState();
  canvas.SetLineThickness(1);
  const bool vertical = orientation_ == kVertical;
  const bool lowerHalf = bipolar_ && gaugeValue_ < kMiddle;
  const ALcdRect bar = vertical ? GetBarBounds(1, kBarInset) : GetBarBounds(kBarInset, 1);
  const int right = bar.x + bar.width;
  const int bottom = bar.y + bar.height;
  for (int i = 0; i < kHandleReserve; ++i) {
    const int offset = kHandleReserve - i;  // 5, 4, 3, 2, 1
    canvas.SetColour(kHandleColours[i]);
    if (vertical) {
      const int y = lowerHalf ? bottom + offset : bar.y - offset;
      canvas.MoveTo(bar.x, y);
      canvas.LineTo(right, y);
    } else {
      const int x = lowerHalf ? bar.x - offset : right + offset;
      canvas.MoveTo(x, bar.y);
      canvas.LineTo(x, bottom);
    }
  }
  canvas.SetDrawingState(saved);
}
