// A stereo level meter: two columns of 18 segments, lit from the bottom up to the level, with one
// segment lit alone at each column's peak. The system, volume and sample-record pages show it.
//
// Segments for the bounds (x, y, w, h): columns c = (w - 3) / 2 wide, segments s = (h - 19) / 18 high
// one pixel apart; left segment i at (x + 1, y + 1 + i (s + 1)), right at (x + c + 2, same y), index 0
// at the top. Colours by index: 0 red (14), 1 yellow (13), 2-5 green (15), 6-17 light blue (16). Each
// segment is outlined one pixel outside it in the meter's colour.
//
// Levels are linear gains turned into decibels inside the meter's range (-54 to +3 dB at first).
// The meter draws nothing under unlit segments: pages that lower the level make it opaque.
#pragma once

#include <array>

#include "lcd/AScreenWidget.h"

class ALevelMeter : public AScreenWidget {
 public:
  static constexpr int kSegmentCount = 18;
  static constexpr float kDefaultMinimumDb = -54.0f;
  static constexpr float kDefaultMaximumDb = 3.0f;

  ALevelMeter(const ALcdRect& bounds, AScreenWidget* parent);

  void SetRange(float minimumDb, float maximumDb);
  // Linear gains; each is stored as a fraction of the range and the meter invalidated.
  void SetLevels(float left, float right, float leftPeak, float rightPeak);

  // Fractions 0..1 of the range.
  float GetLeftLevel() const;
  float GetRightLevel() const;
  float GetLeftPeak() const;
  float GetRightPeak() const;
  const ALcdRect& GetLeftSegment(int index) const { return left_[static_cast<std::size_t>(index)]; }
  const ALcdRect& GetRightSegment(int index) const { return right_[static_cast<std::size_t>(index)]; }
  static int SegmentColour(int index);

  // Lays the segments out again.
  void SetBounds(const ALcdRect& bounds) override;
  void Draw(ALcdCanvas& canvas) override;

 private:
  using Column = std::array<ALcdRect, kSegmentCount>;

  float ToFraction(float gain) const;
  void LayOutSegments();
  // The first segment lit for a level: the first from the top whose top is at or below the level's row.
  int FirstLitSegment(const Column& column, float level) const;

  float leftLevel_ = 0.0f;
  float rightLevel_ = 0.0f;
  float leftPeak_ = 0.0f;
  float rightPeak_ = 0.0f;
  Column left_{};
  Column right_{};
  float minimumDb_ = kDefaultMinimumDb;
  float maximumDb_ = kDefaultMaximumDb;
};
