// The kit edit page: the selected pad's name, pad, sample, bank, group and layer fields over four
// sub-pages of its sound: 0 volume, pan, pitch, cutoff and resonance gauges; 1 delay and verb sends and
// the volume envelope; 2 the waveform with its start and end markers; 3 the velocity range and the
// velocity bars of the pad's layers.
//
// Design note
// - Fields (x, y, w, h): name (80, 0, 376, 29) over the header; "Pad" (0, 29, 40, 28) and the pad
//   number (40, 29, 40, 28); "Sample " (81, 29, 60, 28) and the sample (141, 29, 359, 28); "Bank"
//   (0, 57, 50, 24) and its number (50, 57, 30, 24); "Group" (81, 57, 60, 24) and the group (141, 57,
//   359, 24); the layer box (0, 81, 50, 100) with "Layer" and its number; the sub-page panel (51, 81,
//   450, 100). Layer box and panel lie in a page frame (0, 81, 500, 100) that is never drawn itself.
// - Only the shown sub-page is drawn and hit-testable. The page starts on sub-page 1 until the
//   controller picks one; SetPage also invalidates the widgets of the sub-page it shows, since the
//   panel drawn again covers whatever was there.
// - The gauges and the waveform are controls: the controller names them (the name its listener hears)
//   and gives them ids; AddControlListener reaches all eight.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/AScreenControlListener.h"
#include "engine/sound/Sample.h"
#include "lcd/screens/AKitScreen.h"
#include "lcd/widgets/AAdsrDisplay.h"
#include "lcd/widgets/AGaugePanel.h"
#include "lcd/widgets/AScreenGauge.h"
#include "lcd/widgets/AWaveDisplay.h"
#include "lcd/widgets/AWidgetList.h"

class AEditKitScreen : public AKitScreen {
 public:
  static constexpr int kPageCount = 4;
  static constexpr int kInitialPage = 1;
  static constexpr const char* kTitle = " EDIT";
  static constexpr int kVelocityColour = LcdColour::kMidBlue;
  static constexpr int kDefaultBarColour = LcdColour::kNavy;

  AEditKitScreen();

  void Paint(ALcdCanvas& canvas) override;
  // A soft key (0..3) deselects the five fields first.
  void SelectField(int index) override;

  void SetName(const std::string& name) override;
  void SetPadInfo(const std::string& pad, const std::string& group, const std::string& sample, bool sampleValid,
                  const std::string& layer) override;
  void SetBankNumber(int bank) override;
  void SelectNameField(bool selected) override;
  void SelectPadField(bool selected) override;
  void SelectGroupField(bool selected) override;
  void SelectSampleField(bool selected) override;
  void SelectLayerField(bool selected) override;
  void SetNameFieldId(std::int32_t id) override;
  void SetPadFieldId(std::int32_t id) override;
  void SetGroupFieldId(std::int32_t id) override;
  void SetSampleFieldId(std::int32_t id) override;
  void SetLayerFieldId(std::int32_t id) override;

  // Control names and ids of the gauges and the waveform.
  void SetVolumeControl(const std::string& name, std::int32_t id);
  void SetPanControl(const std::string& name, std::int32_t id);
  void SetPitchControl(const std::string& name, std::int32_t id);
  void SetCutoffControl(const std::string& name, std::int32_t id);
  void SetResonanceControl(const std::string& name, std::int32_t id);
  void SetDelaySendControl(const std::string& name, std::int32_t id);
  void SetVerbSendControl(const std::string& name, std::int32_t id);
  void SetWaveDisplayId(std::int32_t id);
  // Volume, pan, pitch, cutoff, resonance, delay, verb and the waveform, in this order.
  void AddControlListener(AScreenControlListener* listener);

  // Fractions 0..1, except the pitch: semitones -24..24.
  void SetVolume(float value);
  void SetPan(float value);
  void SetPitch(float semitones);
  void SetCutoff(float value);
  void SetResonance(float value);
  void SetDelaySend(float value);
  void SetVerbSend(float value);
  void SetAttack(float value);
  void SetDecay(float value);
  void SetSustain(float value);
  void SetRelease(float value);

  // Velocity fractions 0..1.
  void SetVelocityGauge(float start, float end);
  // One bar's span, coloured as a velocity range.
  void SetVelocityBarRange(int bar, float start, float end);
  void ResetVelocityBars();

  void SetWaveformSample(SoundCore::SamplePtr sample);
  void ClearWaveform();
  void RefreshWaveform();

  // 0..3; the sub-page shown and touched from now on.
  void SetPage(int page);
  int GetPage() const { return page_; }

  const AScreenText& GetNameField() const { return nameField_; }
  const AScreenText& GetPadNumber() const { return padNumber_; }
  const AScreenText& GetSampleName() const { return sampleName_; }
  const AScreenText& GetBankNumber() const { return bankNumber_; }
  const AScreenText& GetGroupName() const { return groupName_; }
  const AScreenText& GetLayerNumber() const { return layerNumber_; }
  const AScreenGauge& GetVolumeGauge() const { return volumeGauge_; }
  const AScreenGauge& GetPanGauge() const { return panGauge_; }
  const AScreenGauge& GetPitchGauge() const { return pitchGauge_; }
  const AScreenGauge& GetCutoffGauge() const { return cutoffGauge_; }
  const AScreenGauge& GetResonanceGauge() const { return resonanceGauge_; }
  const AScreenGauge& GetDelayGauge() const { return delayGauge_; }
  const AScreenGauge& GetVerbGauge() const { return verbGauge_; }
  const AScreenGauge& GetVelocityGauge() const { return velocityGauge_; }
  const AAdsrDisplay& GetEnvelope() const { return envelope_; }
  const AGaugePanel& GetVelocityBars() const { return velocityBars_; }
  AWaveDisplay& GetWaveform() { return waveform_; }
  // The widgets of a sub-page in drawing order; an empty list outside 0..3.
  const AWidgetList& GetPageWidgets(int page) const;

 private:
  // The five fields of slots 20-24, in that order.
  std::array<AScreenText*, 5> Fields();
  void SelectOneField(AScreenText& field, bool selected);
  static void NameControl(AScreenControl& control, const std::string& name, std::int32_t id);

  AScreenText nameField_;
  AScreenText padLabel_;
  AScreenText padNumber_;
  AScreenText sampleLabel_;
  AScreenText sampleName_;
  AScreenText bankLabel_;
  AScreenText bankNumber_;
  AScreenText groupLabel_;
  AScreenText groupName_;
  AScreenRect pageFrame_;
  AScreenRect layerBox_;
  AScreenText layerLabel_;
  AScreenText layerNumber_;
  AScreenRect pagePanel_;
  // Sub-page 0.
  AScreenRect volumeCell_;
  AScreenText volumeLabel_;
  AScreenGauge volumeGauge_;
  AScreenRect panCell_;
  AScreenText panLabel_;
  AScreenGauge panGauge_;
  AScreenRect pitchCell_;
  AScreenText pitchLabel_;
  AScreenGauge pitchGauge_;
  AScreenRect cutoffCell_;
  AScreenText cutoffLabel_;
  AScreenGauge cutoffGauge_;
  AScreenRect resonanceCell_;
  AScreenText resonanceLabel_;
  AScreenGauge resonanceGauge_;
  AScreenRect filler_;
  // Sub-page 1.
  AScreenRect delayCell_;
  AScreenText delayLabel_;
  AScreenGauge delayGauge_;
  AScreenRect verbCell_;
  AScreenText verbLabel_;
  AScreenGauge verbGauge_;
  AScreenRect envelopeCell_;
  AScreenText envelopeLabel_;
  AAdsrDisplay envelope_;
  // Sub-page 2.
  AWaveDisplay waveform_;
  // Sub-page 3.
  AScreenRect velocityCell_;
  AScreenText velocityLabel_;
  AScreenGauge velocityGauge_;
  AScreenText startLabel_;
  AScreenText endLabel_;
  AGaugePanel velocityBars_;

  std::array<AWidgetList, kPageCount> pages_;
  // The same widgets in groups that overlap within but not between them, each lowest first.
  std::array<std::vector<AWidgetList>, kPageCount> groups_;
  int page_ = kInitialPage;
};
