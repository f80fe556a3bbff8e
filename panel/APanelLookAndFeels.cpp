/*
 * Draws the panel's sliders and title bar from its embedded pictures, loaded once by each look's
 * constructor. The slider looks place their knob picture from the slider's pixel position; the
 * title-bar look paints a two-part bar and makes the panel's own window buttons.
 */
#include "panel/APanelLookAndFeels.h"

#include "panel/APanelButtons.h"
#include "panel/APanelImages.h"

AModSliderLookAndFeel::AModSliderLookAndFeel() : knob_(PanelImage("mod_knob")) {}

void AModSliderLookAndFeel::drawLinearSlider(juce::Graphics& g, int, int, int width, int height,
                                             float sliderPos, float, float, juce::Slider::SliderStyle,
                                             juce::Slider& slider) {
  if (!slider.isHorizontal() || width <= 0) return;
  // The knob moves over 80 % of the width, centred: width 100, travel 80, sliderPos 50 gives 50 /
  // 100 * 80 + 10 = 50, less half the knob's width.
  const int travel = static_cast<int>(static_cast<float>(width) * 0.8f);
  const int knobX = static_cast<int>((sliderPos / static_cast<float>(width)) * static_cast<float>(travel) +
                                     static_cast<float>((width - travel) / 2)) -
                    knob_.getWidth() / 2;
  // Centred vertically on the slider's height.
  const int knobY = height / 2 - knob_.getHeight() / 2;
  g.setColour(juce::Colours::black);
  g.drawImageAt(knob_, knobX, knobY);
}

AVolumeSliderLookAndFeel::AVolumeSliderLookAndFeel()
    : knob_(PanelImage("volume_knob")), track_(PanelImage("volume_track")) {}

void AVolumeSliderLookAndFeel::drawLinearSlider(juce::Graphics& g, int, int, int width, int, float sliderPos,
                                                float, float, juce::Slider::SliderStyle,
                                                juce::Slider& slider) {
  // Only vertical sliders are drawn.
  if (slider.isHorizontal()) return;
  const int centre = width / 2;
  const int trackX = centre - track_.getWidth() / 2;
  g.setColour(juce::Colours::black);
  g.drawImageAt(track_, trackX, 0);
  g.setColour(juce::Colour(0xFF000000));
  // sliderPos counts pixels from the top, so the black fill hides the part of the track above the
  // knob.
  g.fillRect(trackX, 0, track_.getWidth(), static_cast<int>(sliderPos));
  // The knob is centred on sliderPos, using the integer half of its height.
  g.drawImageAt(knob_, centre - knob_.getWidth() / 2,
                static_cast<int>(sliderPos - static_cast<float>(knob_.getHeight() / 2)));
}

void ATitleBarLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w,
                                                      int h, int, int, const juce::Image*, bool) {
  // E.g. h 25 gives half 12: the gradient runs from the darker grey at row 0 to the lighter at row
  // 12, and the rest takes the window's background colour.
  const int half = static_cast<int>(static_cast<float>(h) * 0.5f);
  g.setGradientFill(juce::ColourGradient(juce::Colour(17, 17, 17), 0.0f, 0.0f, juce::Colour(50, 50, 50), 0.0f,
                                         static_cast<float>(half), false));
  g.fillRect(0, 0, w, half);
  g.setColour(window.getBackgroundColour());
  g.fillRect(0, half, w, half);
}

juce::Button* ATitleBarLookAndFeel::createDocumentWindowButton(int buttonType) {
  switch (buttonType) {
    case juce::DocumentWindow::minimiseButton:
      return new ADocMinimizeButton();
    case juce::DocumentWindow::maximiseButton:
      return new ADocZoomButton();
    case juce::DocumentWindow::closeButton:
      return new ADocCloseButton();
    // Any other button type gives null.
    default:
      return nullptr;
  }
}
