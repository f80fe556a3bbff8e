// The two pages of the effects mode: the audition page (the bus's preset, its effect and whether the
// bus is on, beside the pads and tracks it serves) and the edit page (two parameters of the effect on
// touch gauges).
//
// Design note
// - Both pages carry the header (mode icon "EffectsMode", title "AUDITION <BUS>" or "EDIT <BUS>"),
//   the preset name and the effect name, the two fields the cursor selects besides the soft keys.
// - The bus-state box shows "ON" on mid blue and "OFF" on dark blue; the audition page names the bus
//   above it.
// - The edit page's gauges take the shown parameter's name as their control name, so a touch reaches
//   the effects mode's listener with the parameter it moves. The gauges never move themselves: the
//   mode sets the new fraction.
// - A page repaints its panel as a whole when any widget on it changed (the shadow edges and
//   separator lines lie over several widgets). Changed on the firmware thread; painted under the LCD
//   lock.
#pragma once

#include <string>

#include "core/AScreenControlListener.h"
#include "lcd/AScreen.h"
#include "lcd/widgets/AScreenGauge.h"
#include "lcd/widgets/AScreenHeader.h"
#include "lcd/widgets/AScreenText.h"

class AEffectPresetScreen : public AScreen, public AScreenHeaderMixin {
 public:
  static constexpr const char* kModeIcon = "EffectsMode";
  static constexpr const char* kNoPreset = "<no preset>";
  static constexpr const char* kNoEffect = "<empty>";
  static constexpr const char* kEffectLabel = "Effect";
  static constexpr int kFieldColour = LcdColour::kDarkBlue;
  static constexpr int kLabelTextColour = LcdColour::kPaleGreyBlue;
  static constexpr int kBusOnColour = LcdColour::kMidBlue;
  static constexpr int kBusOffColour = LcdColour::kDarkBlue;
  static constexpr int kEdgeColour = LcdColour::kBlack;

  ~AEffectPresetScreen() override = default;

  void SetName(const std::string& name);
  void SetEffectName(const std::string& name);
  // The bus's display name and whether the bus is on: the title, the bus-state text and its fill.
  virtual void SetBusState(const std::string& busName, bool on) = 0;
  // True: the preset field alone is selected (the soft keys too are deselected); false: it is not.
  void SelectPresetField(bool selected);
  void SelectEffectField(bool selected);
  // 0..3: the soft key alone (neither field); negative: the soft keys deselected.
  void SelectField(int index) override;

  const AScreenText& GetPresetNameField() const { return presetName_; }
  const AScreenText& GetEffectNameField() const { return effectName_; }
  const AScreenText& GetEffectLabel() const { return effectLabel_; }
  virtual const AScreenMultilineText& GetBusStateField() const = 0;

 protected:
  // The header, the preset name (its height and font) and the effect label and name (their top and
  // height).
  AEffectPresetScreen(int presetHeight, int presetFontHeight, int effectTop, int effectHeight);

  static std::string UpperCase(const std::string& text);
  // The bus-state box's look: bevel-less, framed, 32 high; and its text and fill for the state.
  static void SetUpBusState(AScreenMultilineText& busState);
  static void ShowBusState(AScreenMultilineText& busState, const std::string& text, bool on);
  // A shadow edge under and right of the widget, one pixel wide.
  static void DrawShadowEdge(ALcdCanvas& canvas, const AScreenWidget& widget);
  // Whether any widget of the list needs drawing.
  static bool AnyDirty(std::initializer_list<const AScreenWidget*> widgets);

  AScreenText presetName_;
  AScreenText effectLabel_;
  AScreenText effectName_;
};

class AAuditionEffectPresetScreen : public AEffectPresetScreen {
 public:
  static constexpr const char* kTitlePrefix = "AUDITION ";

  AAuditionEffectPresetScreen();

  // "<BUS>\n" + "ON" or "OFF"; title "AUDITION <BUS>".
  void SetBusState(const std::string& busName, bool on) override;
  void Paint(ALcdCanvas& canvas) override;

  const AScreenMultilineText& GetBusStateField() const override { return busState_; }
  const AScreenRect& GetPanel() const { return panel_; }
  const AScreenRect& GetPadsBox() const { return padsBox_; }
  const AScreenRect& GetTracksBox() const { return tracksBox_; }
  const AScreenRect& GetPadsLight() const { return padsLight_; }
  const AScreenRect& GetTracksLight() const { return tracksLight_; }
  const AScreenText& GetKitWord() const { return kitWord_; }
  const AScreenText& GetPadsWord() const { return padsWord_; }
  const AScreenText& GetPatternWord() const { return patternWord_; }
  const AScreenText& GetTracksWord() const { return tracksWord_; }

 private:
  // The panel with its boxes, lights and shadow edges, in full (inside the canvas's clip).
  void DrawPanel(ALcdCanvas& canvas);

  AScreenRect panel_;
  AScreenMultilineText busState_;
  AScreenRect padsBox_;
  AScreenText kitWord_;
  AScreenText padsWord_;
  AScreenRect padsLight_;
  AScreenRect tracksBox_;
  AScreenText patternWord_;
  AScreenText tracksWord_;
  AScreenRect tracksLight_;
};

class AEditEffectPresetScreen : public AEffectPresetScreen {
 public:
  static constexpr const char* kTitlePrefix = "EDIT ";
  static constexpr int kSoftKeyFontHeight = 11;
  static constexpr int kSeparatorThickness = 2;

  AEditEffectPresetScreen();

  // "ON" or "OFF"; title "EDIT <BUS>".
  void SetBusState(const std::string& busName, bool on) override;
  void Paint(ALcdCanvas& canvas) override;

  void SetPresetNameFieldId(int id) { presetName_.SetId(id); }
  void SetEffectNameFieldId(int id) { effectName_.SetId(id); }
  void SetGaugeOneId(int id) { gaugeOne_.SetId(id); }
  void SetGaugeTwoId(int id) { gaugeTwo_.SetId(id); }
  // Both gauges tell the listener (not owned) where they are touched.
  void AddGaugeListener(AScreenControlListener* listener);
  // The parameter's name on the label and as the gauge's control name; the gauge at the fraction.
  void SetParamOneValue(const std::string& name, float fraction);
  void SetParamTwoValue(const std::string& name, float fraction);
  // Gauge two's steps (0: continuous; the note lengths of "Sync" take 8).
  void SetParamTwoSteps(int steps);

  const AScreenMultilineText& GetBusStateField() const override { return busState_; }
  const AScreenRect& GetPanel() const { return panel_; }
  const AScreenRect& GetCellOne() const { return cellOne_; }
  const AScreenRect& GetCellTwo() const { return cellTwo_; }
  const AScreenRect& GetCellThree() const { return cellThree_; }
  const AScreenText& GetLabelOne() const { return labelOne_; }
  const AScreenText& GetLabelTwo() const { return labelTwo_; }
  AScreenGauge& GetGaugeOne() { return gaugeOne_; }
  AScreenGauge& GetGaugeTwo() { return gaugeTwo_; }

 private:
  static void SetParam(AScreenText& label, AScreenGauge& gauge, const std::string& name, float fraction);

  AScreenRect panel_;
  AScreenRect cellOne_;
  AScreenText labelOne_;
  AScreenGauge gaugeOne_;
  AScreenRect cellTwo_;
  AScreenText labelTwo_;
  AScreenGauge gaugeTwo_;
  AScreenRect cellThree_;
  AScreenMultilineText busState_;
};
