// Jamm mode's page: a live mixer over the tracks of the pattern being played. It shows the selected
// track's number and the pattern's name, a pan gauge, and six vertical gauges: level, the freak, delay
// and verb sends, and the two parameters of the track's filter.
//
// Design note
// - Passive: the Jamm mode controller names each gauge after the setting it edits, gives the gauges and
//   the track field their ids, listens to the gauges and sets every value; a gauge moved on the LCD
//   tells the listener its new position and its name.
// - The pan label lies under the pan gauge and is not hit-testable, so a press on the gauge reaches it.
// - Built and changed on the firmware thread; painted on the GUI thread under the LCD lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/AScreenControlListener.h"
#include "lcd/ALcdCanvas.h"
#include "lcd/AScreen.h"
#include "lcd/widgets/AScreenGauge.h"
#include "lcd/widgets/AScreenHeader.h"
#include "lcd/widgets/AScreenText.h"
#include "lcd/widgets/AWidgetList.h"

class AJammScreen : public AScreen, public AScreenHeaderMixin {
 public:
  static constexpr const char* kModeIcon = "PatternMode";
  static constexpr int kColumnCount = 6;
  static constexpr int kColumnWidth = 54;
  static constexpr int kPanRange = 70;
  // The columns, in order.
  static constexpr int kLevel = 0;
  static constexpr int kFreakSend = 1;
  static constexpr int kDelaySend = 2;
  static constexpr int kVerbSend = 3;
  static constexpr int kFilterFreq = 4;
  static constexpr int kFilterParam2 = 5;

  AJammScreen();

  void Paint(ALcdCanvas& canvas) override;
  // 0..3 (a soft key) deselect the track number first; then the soft-key selection.
  void SelectField(int index) override;

  // The track index + 1 in decimal, and the pattern's name.
  void SetTrackAndPattern(const std::string& track, const std::string& patternName);
  // -70 (left) .. 70 (right).
  void SetPan(int pan);
  // Fractions 0..1.
  void SetLevel(float value);
  void SetFreakSend(float value);
  void SetDelaySend(float value);
  void SetVerbSend(float value);
  void SetFilterFreq(float value);
  void SetFilterParam2(float value);
  // The filter columns' labels, and the names under which their gauges report.
  void SetFilterLabels(const std::string& label1, const std::string& label2);

  // The gauge's name (what its listener hears) and its widget id.
  void SetPanControl(const std::string& name, std::int32_t id);
  void SetLevelControl(const std::string& name, std::int32_t id);
  void SetFreakSendControl(const std::string& name, std::int32_t id);
  void SetDelaySendControl(const std::string& name, std::int32_t id);
  void SetVerbSendControl(const std::string& name, std::int32_t id);
  void SetFilterFreqControl(const std::string& name, std::int32_t id);
  void SetFilterParam2Control(const std::string& name, std::int32_t id);
  void SetTrackFieldId(std::int32_t id);
  // The pan gauge first, then the six column gauges in column order.
  void AddControlListener(AScreenControlListener* listener);
  // On: the soft keys deselected and the track number the only field selected; off: it is deselected.
  void SelectTrackField(bool on);

  const AScreenText& GetPatternName() const { return patternName_; }
  const AScreenText& GetTrackLabel() const { return trackLabel_; }
  const AScreenText& GetTrackNumber() const { return trackNumber_; }
  const AScreenText& GetPanLabel() const { return panLabel_; }
  const AScreenText& GetLeftLabel() const { return leftLabel_; }
  const AScreenGauge& GetPanGauge() const { return panGauge_; }
  const AScreenText& GetRightLabel() const { return rightLabel_; }
  const AScreenRect& GetMixerArea() const { return mixerArea_; }
  const AScreenGauge& GetGauge(int column) const { return gauges_.at(static_cast<std::size_t>(column)); }
  const AScreenText& GetLabel(int column) const { return labels_.at(static_cast<std::size_t>(column)); }
  const AWidgetList& GetSelectionList() const { return selectable_; }
  const AWidgetList& GetDrawList() const { return drawList_; }

 private:
  void SetGauge(int column, float value);
  static void SetControl(AScreenGauge& gauge, const std::string& name, std::int32_t id);

  AScreenText patternName_;
  AScreenText trackLabel_;
  AScreenText trackNumber_;
  AScreenText panLabel_;
  AScreenText leftLabel_;
  AScreenGauge panGauge_;
  AScreenText rightLabel_;
  AScreenRect mixerArea_;
  std::array<AScreenGauge, kColumnCount> gauges_;
  std::array<AScreenText, kColumnCount> labels_;
  AWidgetList selectable_;
  AWidgetList drawList_;
};
