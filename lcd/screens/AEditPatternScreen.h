// Pattern mode's edit page: the pattern's name in the header band, the selected track's number, the
// tempo, the track's kit and kind, the pad bank, and the bar and beat counters.
//
// Design note
// - Five fields can be selected (name, track, tempo, kind, kit name), one at a time; selecting one
//   deselects the soft keys and the reverse. The controller gives the fields their ids; a field with an
//   id takes drags (a drag on it while selected turns the data wheel).
// - The name field lies on the header: the header is asked last in hit testing, so a tap on the name
//   field finds the field and reports its id.
// - The rows end at y = 180, above the soft keys, which keep their title-and-value display.
#pragma once

#include <cstdint>
#include <string>

#include "lcd/screens/APatternScreen.h"
#include "lcd/widgets/AWidgetList.h"

class AEditPatternScreen : public APatternScreen {
 public:
  static constexpr const char* kTitle = " EDIT";
  static constexpr const char* kTrackLabel = " Track";
  static constexpr const char* kTempoLabel = " BPM";
  static constexpr const char* kInitialTrack = "16";
  static constexpr const char* kInitialTempo = "120.00";

  AEditPatternScreen();

  void Paint(ALcdCanvas& canvas) override;
  // 0..3 (a soft key) deselect every field first; then the soft-key selection.
  void SelectField(int index) override;

  void SetName(const std::string& text) override;
  void SetBankText(const std::string& text) override;
  void SetTempoText(const std::string& text, bool externalClock) override;
  void SetTrackInfo(const std::string& track, const std::string& kitName, bool kitNameValid, int kind,
                    const AFilesystem& kitFilesystem) override;
  void SetKindText(int kind) override;
  void SetPositionText(const std::string& bar, const std::string& beat) override;
  void SetTotalsText(const std::string& bars, const std::string& beats) override;
  void SelectNameField(bool on) override;
  void SelectTrackField(bool on) override;
  void SelectKitField(bool on) override;
  void SelectTempoField(bool on) override;
  void SelectKindField(bool on) override;

  // The field's id; it takes drags exactly when the id is not kNoWidgetId.
  void SetNameFieldId(std::int32_t id);
  void SetTrackFieldId(std::int32_t id);
  void SetTempoFieldId(std::int32_t id);
  void SetKindFieldId(std::int32_t id);
  void SetKitFieldId(std::int32_t id);

  const AScreenText& GetNameField() const { return nameField_; }
  const AScreenText& GetTrackLabel() const { return trackLabel_; }
  const AScreenText& GetTrackNumber() const { return trackNumber_; }
  const AScreenText& GetTempoLabel() const { return tempoLabel_; }
  const AScreenText& GetTempo() const { return tempo_; }
  const APatternRows& GetRows() const { return rows_; }
  const AWidgetList& GetSelectionList() const { return selectable_; }
  const AWidgetList& GetDrawList() const { return drawList_; }

 private:
  void SelectOnly(AScreenText& field, bool on);
  static void SetFieldId(AScreenText& field, std::int32_t id);

  AScreenText nameField_;
  AScreenText trackLabel_;
  AScreenText trackNumber_;
  AScreenText tempoLabel_;
  AScreenText tempo_;
  APatternRows rows_;
  AWidgetList selectable_;
  AWidgetList drawList_;
};
