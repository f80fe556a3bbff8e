// The looks of the panel's sliders and of the main window's title bar. The skin behind the panel
// shows the slider tracks, so the slider looks draw only what moves.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Pitch and modulation: the knob over the middle 80 % of a horizontal slider; vertical ones draw nothing.
class AModSliderLookAndFeel : public juce::LookAndFeel_V4 {
 public:
  AModSliderLookAndFeel();
  void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                        float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                        juce::Slider& slider) override;

 private:
  juce::Image knob_;
};

// The master level: the track, blacked out above the knob, and the knob; horizontal ones draw nothing.
class AVolumeSliderLookAndFeel : public juce::LookAndFeel_V4 {
 public:
  AVolumeSliderLookAndFeel();
  void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                        float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                        juce::Slider& slider) override;

 private:
  juce::Image knob_;
  juce::Image track_;
};

// The main window's title bar: a dark gradient over the top half, the window's colour below, no
// title or icon; the panel's own minimise, zoom and close buttons.
class ATitleBarLookAndFeel : public juce::LookAndFeel_V4 {
 public:
  void drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                  int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                  bool drawTitleTextOnLeft) override;
  juce::Button* createDocumentWindowButton(int buttonType) override;
};
