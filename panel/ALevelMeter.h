// The master output meter (two columns of 22 segments from -52 dB to 0 dB with a peak segment and a
// running maximum per channel) and the endless data dial that reports signed changes across its wrap.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class APanelFirmware;

class AStereoLevelMeter : public juce::Component {
 public:
  static constexpr int kSegments = 22;
  static constexpr float kNoMaximum = -176.0f;

  explicit AStereoLevelMeter(APanelFirmware& firmware);

  // Reads the engine's master levels (the view's 50 ms timer); repaints only when a lit segment
  // changes.
  void Update();
  float GetMaxLeftDb() const { return maxLeft_; }
  float GetMaxRightDb() const { return maxRight_; }
  void ResetMaxLeft() { maxLeft_ = kNoMaximum; }
  void ResetMaxRight() { maxRight_ = kNoMaximum; }

  void paint(juce::Graphics& g) override;

  // 0 at -52 dB and below, 1 at 0 dB, up to about 1.058 at +3 dB.
  static float Fraction(float decibels);
  // The first segment lit for a fraction at a height; kSegments when none.
  static int FirstSegment(float fraction, int height);
  static juce::Colour SegmentColour(int index);

 private:
  // The first lit segment of the levels and the peaks, as paint draws them.
  std::array<int, 4> LitSegments() const;

  APanelFirmware& firmware_;
  float peakLeft_ = 0.0f, peakRight_ = 0.0f, levelLeft_ = 0.0f, levelRight_ = 0.0f;
  float maxLeft_ = kNoMaximum, maxRight_ = kNoMaximum;
};

class ARelativeSlider : public juce::Slider {
 public:
  explicit ARelativeSlider(const juce::String& name);

  // The signed change since the last change, corrected when the value wrapped past an end.
  double GetDelta() const;

  void mouseDrag(const juce::MouseEvent& e) override;
  // Records the value before it changes.
  void SetValueRecorded(double value, juce::NotificationType notification);

  // For the direction's rules without a mouse (tests and the drag above).
  void TrackPointer(int x, int y);

 private:
  bool increasing_ = true;
  double lastValue_ = 0.0;
  int lastMouseX_ = 0;
  int lastMouseY_ = 0;
};
