// The soft keys' dial: wrapping its value and placing its needle.
#include "lcd/widgets/AScreenDial.h"

#include <cmath>

#include "lcd/ALcdLock.h"

namespace {

// The needle starts 20 degrees past straight down and turns through 320 degrees over the range.
constexpr float kStartAngle = 0.34906584f;
constexpr float kSweep = 5.5850534f;

}  // namespace

AScreenDial::AScreenDial(const ALcdRect& bounds, const ALcdRect& circle, AScreenWidget* parent)
    : AScreenControl(bounds, 0, 1, 0, parent) {
  const ALcdLock lock;
  SetCircle(circle);
  dialValue_ = Wrap(0.0f, 0.0f, 1.0f);
  ComputeNeedle();
  Invalidate();
  SetOpaque(true);
}

float AScreenDial::Wrap(float value, float minimum, float maximum) {
  const double range = static_cast<double>(maximum) - minimum;
  if (!std::isfinite(value) || !(range > 0.0)) return 0.0f;
  double v = value;
  // Whole turns at once: one turn at a time would take for ever on a large value.
  if (v < minimum) v += range * std::ceil((minimum - v) / range);
  if (v > maximum) v -= range * std::ceil((v - maximum) / range);
  if (v < minimum) v = minimum;
  if (v > maximum) v = maximum;
  return static_cast<float>(v);
}

bool AScreenDial::SetValue(float value) {
  const ALcdLock lock;
  dialValue_ = Wrap(value, static_cast<float>(Minimum()), static_cast<float>(Maximum()));
  ComputeNeedle();
  Invalidate();
  return true;
}

void AScreenDial::SetCircle(const ALcdRect& circle) {
  const ALcdLock lock;
  circle_ = circle;
  circle_.height = circle_.width;
  centre_ = {circle_.x + circle_.width / 2, circle_.y + circle_.height / 2};
  ComputeNeedle();
  Invalidate();
}

void AScreenDial::ComputeNeedle() {
  const float a = -(dialValue_ + kStartAngle) * kSweep;
  const int r = circle_.width / 2;
  needleEnd_ = {
      static_cast<std::int32_t>(static_cast<float>(centre_.x) - static_cast<float>(r) * std::sin(a)),
      static_cast<std::int32_t>(static_cast<float>(centre_.y) - static_cast<float>(r) * std::cos(a))};
}

float AScreenDial::GetDialValue() const {
  const ALcdLock lock;
  return dialValue_;
}

ALcdRect AScreenDial::GetCircle() const {
  const ALcdLock lock;
  return circle_;
}

ALcdPoint AScreenDial::GetCentre() const {
  const ALcdLock lock;
  return centre_;
}

ALcdPoint AScreenDial::GetNeedleEnd() const {
  const ALcdLock lock;
  return needleEnd_;
}

void AScreenDial::Draw(ALcdCanvas& canvas) {
  if (!IsDirty()) return;
  AScreenWidget::Draw(canvas);
  ApplyColours(canvas);
  {
    // A thick outline is stroked half outside the circle.
    const ALcdClipScope clip(canvas, GetBounds());
    canvas.DrawEllipse(circle_);
    canvas.MoveTo(centre_.x, centre_.y);
    canvas.LineTo(needleEnd_.x, needleEnd_.y);
  }
  SetDirty(false);
}
