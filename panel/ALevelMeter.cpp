/*
 * Shows the engine's master output as two columns of 22 segments, and provides a slider that
 * reports signed changes across the wrap of an endless dial. Update polls the firmware's linear
 * levels and converts them to decibels. It then maps them to fractions of the meter height and
 * repaints only when the first lit segment of a level or peak moves. It also keeps each channel's
 * running maximum in decibels. ARelativeSlider records the value and pointer position before each
 * drag step, so that GetDelta can tell a wrap past an end from an ordinary move.
 */
#include "panel/ALevelMeter.h"

#include <algorithm>
#include <cmath>

#include "panel/APanelFirmware.h"

namespace {

float ToDecibels(float level) { return 20.0f * std::log10(level); }  // 0 gives minus infinity

}  // namespace

AStereoLevelMeter::AStereoLevelMeter(APanelFirmware& firmware) : firmware_(firmware) {
  setName("StereoLevelMeter");
  setSize(34, 178);
}

float AStereoLevelMeter::Fraction(float decibels) {
  // Shifts the clamped range to 0..55 and scales by about 1/52, so -26 dB gives 26 × 0.01923 ≈
  // 0.5.
  return (std::clamp(decibels, -52.0f, 3.0f) + 52.0f) * 0.01923077f;
}

int AStereoLevelMeter::FirstSegment(float fraction, int height) {
  // Maps the fraction to a pixel row with 2 pixels of margin at each end. Segments start every 8
  // pixels from row 2, with segment 0 at the top. At height 178 and fraction 0.5 the row is 89,
  // and the first segment at or below it is 11 (row 90), so 11 segments light. Fraction 0 gives
  // row 176, below segment 21's row 170, so the result is kSegments.
  const int line = static_cast<int>((1.0f - fraction) * static_cast<float>(height - 4) + 2.0f);
  for (int i = 0; i < kSegments; ++i)
    if (2 + 8 * i >= line) return i;
  return kSegments;
}

juce::Colour AStereoLevelMeter::SegmentColour(int index) {
  // Segment 0 (the top, 0 dB and above) and segment 1 each have a colour of their own. Segments 2
  // to 6 share one colour and the rest share another.
  if (index == 0) return juce::Colour(0xFFFF0000);
  if (index == 1) return juce::Colour(0xFFFFFF00);
  if (index <= 6) return juce::Colour(0xFFADFF2F);
  return juce::Colour(0xFF00FFFF);
}

std::array<int, 4> AStereoLevelMeter::LitSegments() const {
  const int h = getHeight();
  return {FirstSegment(levelLeft_, h), FirstSegment(levelRight_, h), FirstSegment(peakLeft_, h),
          FirstSegment(peakRight_, h)};
}

void AStereoLevelMeter::Update() {
  // Taken before any field changes, so the comparison below is against what paint last drew.
  const std::array<int, 4> before = LitSegments();
  const float peakL = ToDecibels(firmware_.GetPeakLevelL());
  const float peakR = ToDecibels(firmware_.GetPeakLevelR());
  peakLeft_ = Fraction(peakL);
  peakRight_ = Fraction(peakR);
  levelLeft_ = Fraction(ToDecibels(firmware_.GetLevelL()));
  levelRight_ = Fraction(ToDecibels(firmware_.GetLevelR()));
  // The maximum is kept in unclamped decibels, not as a fraction, so it can exceed +3 dB. A level
  // of 0 gives minus infinity, which never raises it.
  maxLeft_ = std::max(maxLeft_, peakL);
  maxRight_ = std::max(maxRight_, peakR);
  // What paint draws is the lit segments: a level that moves within a segment, or a silent
  // meter, draws nothing again.
  if (LitSegments() != before) repaint();
}

void AStereoLevelMeter::paint(juce::Graphics& g) {
  const auto segment = [](int column, int i) {
    // The left column is at x 2 and the right at x 18. Each segment is 14 by 6 pixels on an
    // 8-pixel pitch, leaving a 2-pixel gap.
    return juce::Rectangle<int>(column == 0 ? 2 : 18, 2 + 8 * i, 14, 6);
  };
  const float levels[2] = {levelLeft_, levelRight_};
  for (int c = 0; c < 2; ++c)
    for (int i = FirstSegment(levels[c], getHeight()); i < kSegments; ++i) {
      g.setColour(SegmentColour(i));
      g.fillRect(segment(c, i));
    }
  const float peaks[2] = {peakLeft_, peakRight_};
  for (int c = 0; c < 2; ++c) {
    // The peak lights a single segment, and none when it is below the meter.
    const int i = FirstSegment(peaks[c], getHeight());
    if (i >= kSegments) continue;
    g.setColour(SegmentColour(i));
    g.fillRect(segment(c, i));
  }
}

// --- ARelativeSlider ---------------------------------------------------------------------------------

ARelativeSlider::ARelativeSlider(const juce::String& name) : juce::Slider(name) {}

void ARelativeSlider::TrackPointer(int x, int y) {
  if (isHorizontal()) {
    // A drag to the right increases the value. In the vertical branch, a drag upwards, or one with
    // no vertical movement, increases it.
    increasing_ = x > lastMouseX_;
  } else if (isVertical()) {
    increasing_ = y <= lastMouseY_;
  } else {
    // Rotary case: angles are taken about the centre with y flipped so that up is positive. A
    // falling angle means the pointer moved clockwise.
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    const float px = static_cast<float>(lastMouseX_ - cx), py = static_cast<float>(cy - lastMouseY_);
    const float qx = static_cast<float>(x - cx), qy = static_cast<float>(cy - y);
    increasing_ = std::atan2(qy, qx) - std::atan2(py, px) < 0.0f;  // clockwise
    // On the left the angles jump from +pi to -pi: upwards there is clockwise.
    if ((static_cast<int>(py) == 0 || static_cast<int>(qy) == 0) && px < 0.0f && qx < 0.0f)
      increasing_ = static_cast<int>(py) < static_cast<int>(qy);
  }
  // Recorded before the base mouseDrag moves the value, so GetDelta compares against the value
  // before this drag step.
  lastValue_ = getValue();
  lastMouseX_ = x;
  lastMouseY_ = y;
}

void ARelativeSlider::mouseDrag(const juce::MouseEvent& e) {
  TrackPointer(e.x, e.y);
  juce::Slider::mouseDrag(e);
}

void ARelativeSlider::SetValueRecorded(double value, juce::NotificationType notification) {
  lastValue_ = getValue();
  setValue(value, notification);
}

double ARelativeSlider::GetDelta() const {
  const double v = getValue();
  if (v == lastValue_) return 0.0;
  // Going up but the value fell means it wrapped past the maximum. With range 0..100, a move from
  // 95 to 5 gives (100 − 95) + (5 − 0) = 10. The line below mirrors it: a fall from 5 to 95 gives
  // −10.
  if (increasing_ && v < lastValue_) return (getMaximum() - lastValue_) + (v - getMinimum());
  if (!increasing_ && v > lastValue_) return -((lastValue_ - getMinimum()) + (getMaximum() - v));
  return v - lastValue_;
}
