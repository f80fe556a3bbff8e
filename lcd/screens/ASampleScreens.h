// The sample mode's four pages: audition (name and instrument group), record (input level, gain and
// sends, recorded length and time left), edit (group, waveform, length) and trim (length, waveform
// with draggable start and end markers, start and end times).
//
// Design note
// - The pages are passive: the sample mode builds them, gives fields ids and control names, fills
//   them through the setters below and pushes the page it needs. A setter a page does not show
//   does nothing there.
// - Every page carries a header (" AUDITION SAMPLE", " REC", " EDIT", " TRIM") with the sample
//   mode's icon; the record, edit and trim pages show the sample's name in the header bar.
// - Setters run on the firmware thread and hold the LCD lock; painting runs on the GUI thread under
//   it. The wave displays guard their own sample.
#pragma once

#include <string>

#include "core/AScreenControlListener.h"
#include "engine/sound/Sample.h"
#include "lcd/AScreen.h"
#include "lcd/widgets/AImageWidget.h"
#include "lcd/widgets/ALevelMeter.h"
#include "lcd/widgets/AScreenGauge.h"
#include "lcd/widgets/AScreenHeader.h"
#include "lcd/widgets/AScreenText.h"
#include "lcd/widgets/AWaveDisplay.h"
#include "lcd/widgets/AWidgetList.h"

class ASampleScreen : public AScreen, public AScreenHeaderMixin {
 public:
  static constexpr const char* kModeIcon = "SampleMode";
  static constexpr const char* kNoSample = "no sample";
  static constexpr const char* kNoGroup = "no group";

  ASampleScreen();

  virtual void SetName(const std::string& text) = 0;
  virtual void SetGroup(const std::string& text) = 0;
  virtual void SetLengthText(const std::string& text) = 0;
  virtual void SelectName(bool on) = 0;
  virtual void SelectGroup(bool on) = 0;
  virtual void SetMeterLevels(float left, float right, float leftPeak, float rightPeak);
  virtual void SetInputGainValue(float value);
  virtual void SetFreakSendValue(float value);
  virtual void SetDelaySendValue(float value);
  virtual void SetVerbSendValue(float value);
  virtual void SetAvailableTimeText(const std::string& text);
  virtual void SetAvailableTimeValue(float value);
  // The page's wave display shows the sample; pages without one let it go.
  virtual void SetSample(SoundCore::SamplePtr sample);
  virtual void RefreshWave();
  virtual void SetViewMode(int mode);
  virtual void SetPointTexts(const std::string& start, const std::string& end);
  virtual void SetLoopMarkers(int first, int second);

 protected:
  // Draws the widgets in order, the lowest first: all of them after BeginDraw cleared the LCD, else the
  // dirty ones, and the clean ones again where something below them or the soft-key row was drawn.
  void PaintWidgets(ALcdCanvas& canvas, const AWidgetList& widgets);
};

class AAuditionSampleScreen : public ASampleScreen {
 public:
  static constexpr const char* kTitle = " AUDITION SAMPLE";

  AAuditionSampleScreen();

  void SetName(const std::string& text) override;
  void SetGroup(const std::string& text) override;
  void SetLengthText(const std::string&) override {}
  void SelectName(bool on) override;
  void SelectGroup(bool on) override;
  void SelectField(int id) override;
  void Paint(ALcdCanvas& canvas) override;

  void SetInfoFieldId(int id);

  const AScreenText& GetNameField() const { return name_; }
  const AScreenRect& GetBox() const { return box_; }
  const AScreenText& GetGroupLabel() const { return groupLabel_; }
  const AImageWidget& GetGroupIcon() const { return groupIcon_; }
  const AScreenText& GetGroupName() const { return groupName_; }

 private:
  AScreenText name_;
  AScreenRect box_;
  AScreenText groupLabel_;
  AImageWidget groupIcon_;
  AScreenText groupName_;
  AWidgetList selectable_;
};

class ARecordSampleScreen : public ASampleScreen {
 public:
  static constexpr const char* kTitle = " REC";
  static constexpr float kMeterFloorDb = -60.0f;
  static constexpr float kMeterTopDb = -9.0f;

  ARecordSampleScreen();

  void SetName(const std::string& text) override;
  void SetGroup(const std::string&) override {}
  void SetLengthText(const std::string& text) override;
  void SelectName(bool on) override;
  void SelectGroup(bool on) override;
  void SelectField(int id) override;
  void SetMeterLevels(float left, float right, float leftPeak, float rightPeak) override;
  void SetInputGainValue(float value) override;
  void SetFreakSendValue(float value) override;
  void SetDelaySendValue(float value) override;
  void SetVerbSendValue(float value) override;
  void SetAvailableTimeText(const std::string& text) override;
  void SetAvailableTimeValue(float value) override;
  void Paint(ALcdCanvas& canvas) override;

  // The listener hears the input-gain gauge and the three send gauges.
  void AddControlListener(AScreenControlListener* listener);
  void SetInputGainControl(const std::string& name, int id);
  void SetFreakSendControl(const std::string& name, int id);
  void SetDelaySendControl(const std::string& name, int id);
  void SetVerbSendControl(const std::string& name, int id);

  const AScreenText& GetNameField() const { return name_; }
  const AScreenText& GetLengthValue() const { return lengthValue_; }
  const AScreenText& GetTimeValue() const { return timeValue_; }
  AScreenGauge& GetInputGainGauge() { return inputGain_; }
  AScreenGauge& GetFreakGauge() { return freak_; }
  AScreenGauge& GetDelayGauge() { return delay_; }
  AScreenGauge& GetVerbGauge() { return verb_; }
  AScreenGauge& GetTimeBar() { return timeBar_; }
  const ALevelMeter& GetLevelMeter() const { return meter_; }

 private:
  AScreenText name_;
  AScreenRect box1_;
  AScreenRect box2_;
  AScreenGauge inputGain_;
  AScreenText inLabel_;
  ALevelMeter meter_;
  AScreenText lrLabel_;
  AScreenText lengthLabel_;
  AScreenText lengthValue_;
  AScreenRect box4_;
  AScreenGauge freak_;
  AScreenText freakLabel_;
  AScreenGauge delay_;
  AScreenText delayLabel_;
  AScreenGauge verb_;
  AScreenText verbLabel_;
  AScreenRect box5_;
  AScreenText timeLabel_;
  AScreenText availableLabel_;
  AScreenText timeValue_;
  AScreenGauge timeBar_;
  AWidgetList selectable_;
};

class AEditSampleScreen : public ASampleScreen {
 public:
  static constexpr const char* kTitle = " EDIT";

  AEditSampleScreen();

  void SetName(const std::string& text) override;
  void SetGroup(const std::string& text) override;
  void SetLengthText(const std::string& text) override;
  void SelectName(bool on) override;
  void SelectGroup(bool on) override;
  void SelectField(int id) override;
  void SetSample(SoundCore::SamplePtr sample) override;
  void SetLoopMarkers(int first, int second) override;
  void Paint(ALcdCanvas& canvas) override;

  void AddControlListener(AScreenControlListener* listener);
  void SetWaveDisplayId(int id);

  const AScreenText& GetNameField() const { return name_; }
  const AScreenText& GetGroupName() const { return groupName_; }
  const AImageWidget& GetGroupIcon() const { return groupIcon_; }
  const AScreenText& GetLengthValue() const { return lengthValue_; }
  AWaveDisplay& GetWaveDisplay() { return wave_; }

 private:
  AScreenText name_;
  AScreenText groupLabel_;
  AImageWidget groupIcon_;
  AScreenText groupName_;
  AWaveDisplay wave_;
  AScreenRect box_;
  AScreenText lengthLabel_;
  AScreenText lengthValue_;
};

class ATrimSampleScreen : public ASampleScreen {
 public:
  static constexpr const char* kTitle = " TRIM";
  static constexpr const char* kEndIndent = "   ";

  ATrimSampleScreen();

  void SetName(const std::string& text) override;
  void SetGroup(const std::string&) override {}
  void SetLengthText(const std::string& text) override;
  void SelectName(bool on) override;
  void SelectGroup(bool) override {}
  void SelectField(int id) override;
  void SetSample(SoundCore::SamplePtr sample) override;
  void RefreshWave() override;
  void SetViewMode(int mode) override;
  void SetPointTexts(const std::string& start, const std::string& end) override;
  void SetLoopMarkers(int first, int second) override;
  void Paint(ALcdCanvas& canvas) override;

  void AddControlListener(AScreenControlListener* listener);
  void SetWaveDisplayId(int id);

  const AScreenText& GetNameField() const { return name_; }
  const AScreenText& GetLengthValue() const { return lengthValue_; }
  const AScreenText& GetStartValue() const { return startValue_; }
  const AScreenText& GetEndValue() const { return endValue_; }
  AWaveDisplay& GetWaveDisplay() { return wave_; }

 private:
  AScreenText name_;
  AScreenText lengthLabel_;
  AScreenText lengthValue_;
  AWaveDisplay wave_;
  AScreenText startLabel_;
  AScreenText startValue_;
  AScreenText endLabel_;
  AScreenText endValue_;
};
