// Level meters: decibels to fractions, segment layout and drawing.
#include "lcd/widgets/ALevelMeter.h"

#include <algorithm>
#include <cmath>

#include "lcd/ALcdLock.h"

namespace {

constexpr int kColumnGaps = 3;    // left edge, between the columns, right edge
constexpr int kSegmentGaps = 19;  // a pixel above each of the 18 segments, and one below
constexpr int kPeakColour = 14;
constexpr int kWarningColour = 13;
constexpr int kGoodColour = 15;
constexpr int kLowColour = 16;
// Indices 2 through this one take the good colour; every index after it, lower on the meter, takes
// the low colour.
constexpr int kLastGoodSegment = 5;

}  // namespace

ALevelMeter::ALevelMeter(const ALcdRect& bounds, AScreenWidget* parent)
    : AScreenWidget(bounds, parent, LcdColour::kNavy, LcdColour::kBlack, LcdColour::kWhite) {
  LayOutSegments();
}

int ALevelMeter::SegmentColour(int index) {
  if (index == 0) return kPeakColour;
  if (index == 1) return kWarningColour;
  if (index <= kLastGoodSegment) return kGoodColour;
  return kLowColour;
}

// Integer division drops the remainder, so spare pixels stay at the right and bottom; for a 43 x
// 109 meter, c = 20 and s = 5, left segments start at x + 1 and right ones at x + 22, tops at y +
// 1, y + 7 and so on up to y + 103.
void ALevelMeter::LayOutSegments() {
  const ALcdRect& b = GetBounds();
  const int c = (b.width - kColumnGaps) / 2;
  const int s = (b.height - kSegmentGaps) / kSegmentCount;
  for (int i = 0; i < kSegmentCount; ++i) {
    const int y = b.y + 1 + i * (s + 1);
    left_[static_cast<std::size_t>(i)] = {b.x + 1, y, c, s};
    right_[static_cast<std::size_t>(i)] = {b.x + c + 2, y, c, s};
  }
}

// Draw reads both the bounds and the segment tops, so the new layout is built under the same lock
// that changes the bounds.
void ALevelMeter::SetBounds(const ALcdRect& bounds) {
  const ALcdLock lock;
  AScreenWidget::SetBounds(bounds);
  LayOutSegments();
}

// Stored fractions are neither converted nor redrawn here; the new range takes effect at the next
// SetLevels.
void ALevelMeter::SetRange(float minimumDb, float maximumDb) {
  const ALcdLock lock;
  minimumDb_ = minimumDb;
  maximumDb_ = maximumDb;
}

// With the default range the span is 57 dB: gain 1.0 is 0 dB and gives 54 / 57, about 0.947; gain
// 0.5 is about -6 dB and gives about 0.842; gain 2 is about +6 dB, clamped to +3, and gives 1.
float ALevelMeter::ToFraction(float gain) const {
  const float span = std::fabs(maximumDb_ - minimumDb_);
  // The negated test also catches a NaN span as well as a zero one.
  if (!(span > 0.0f)) return 0.0f;
  // A gain of 0 (or below, or not a number) is minus infinity in decibels: the bottom of the range.
  const float db = gain > 0.0f ? 20.0f * std::log10(gain) : minimumDb_;
  const float clamped = std::clamp(std::isnan(db) ? minimumDb_ : db, std::min(minimumDb_, maximumDb_),
                                   std::max(minimumDb_, maximumDb_));
  return (clamped - minimumDb_) / span;
}

// All four fractions change under one lock, so a draw never mixes old and new levels.
void ALevelMeter::SetLevels(float left, float right, float leftPeak, float rightPeak) {
  const ALcdLock lock;
  leftLevel_ = ToFraction(left);
  rightLevel_ = ToFraction(right);
  leftPeak_ = ToFraction(leftPeak);
  rightPeak_ = ToFraction(rightPeak);
  Invalidate();
}

float ALevelMeter::GetLeftLevel() const {
  const ALcdLock lock;
  return leftLevel_;
}

float ALevelMeter::GetRightLevel() const {
  const ALcdLock lock;
  return rightLevel_;
}

float ALevelMeter::GetLeftPeak() const {
  const ALcdLock lock;
  return leftPeak_;
}

float ALevelMeter::GetRightPeak() const {
  const ALcdLock lock;
  return rightPeak_;
}

// For a meter 109 high at y and level 0.842: (1 - 0.842) x 107 + 1 truncates to 17, so the row is
// y + 17 and the first top at or below it is segment 3 at y + 19; level 0 gives y + 108, below
// every top, so the result is 18 and nothing is lit.
int ALevelMeter::FirstLitSegment(const Column& column, float level) const {
  const ALcdRect& b = GetBounds();
  const int row = b.y + static_cast<int>((1.0f - level) * static_cast<float>(b.height - 2) + 1.0f);
  for (int i = 0; i < kSegmentCount; ++i)
    if (column[static_cast<std::size_t>(i)].y >= row) return i;
  return kSegmentCount;
}

// Only a whole redraw happens here: a clean meter returns at once, and a dirty one redraws every
// outline and every lit segment.
void ALevelMeter::Draw(ALcdCanvas& canvas) {
  if (!IsDirty()) return;
  AScreenWidget::Draw(canvas);
  const ALcdDrawingState saved = canvas.GetDrawingState();
  canvas.SetColour(GetColour());
  for (const Column* column : {&left_, &right_})
    for (const ALcdRect& s : *column) canvas.DrawRect({s.x - 1, s.y - 1, s.width + 2, s.height + 2});
  const struct {
    const Column& column;
    float level;
    float peak;
  } columns[] = {{left_, leftLevel_, leftPeak_}, {right_, rightLevel_, rightPeak_}};
  for (const auto& c : columns) {
    for (int i = FirstLitSegment(c.column, c.level); i < kSegmentCount; ++i) {
      canvas.SetColour(SegmentColour(i));
      canvas.FillRectWithColour(c.column[static_cast<std::size_t>(i)]);
    }
    // The peak segment is filled even when the level already lit it, which changes nothing; a peak
    // at or below the bottom lights nothing.
    const int peak = FirstLitSegment(c.column, c.peak);
    if (peak < kSegmentCount) {
      canvas.SetColour(SegmentColour(peak));
      canvas.FillRectWithColour(c.column[static_cast<std::size_t>(peak)]);
    }
  }
  canvas.SetDrawingState(saved);
  SetDirty(false);
}
