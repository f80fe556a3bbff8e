// Pattern mode's audition page: the pattern's name in a banner, the track's kit and the pad bank, and the
// bar and beat being played in big counters with the pattern's length beside them.
//
// Design note
// - The soft keys show their labels only; the counter boxes reach down to y = 206 over the keys' upper
//   band, so a paint that drew the keys again draws the boxes again over that band.
// - The tempo, the track number and the kind are not shown here: their setters do nothing, and only
//   the name banner can be selected.
#pragma once

#include <string>

#include "lcd/screens/APatternScreen.h"
#include "lcd/widgets/AWidgetList.h"

class AAuditionPatternScreen : public APatternScreen {
 public:
  static constexpr const char* kTitle = " AUDITION PATTERN";

  AAuditionPatternScreen();

  void Paint(ALcdCanvas& canvas) override;
  // 0..3 (a soft key) deselect the name banner first; then the soft-key selection.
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

  const AScreenText& GetNameBanner() const { return nameBanner_; }
  const APatternRows& GetRows() const { return rows_; }
  const AWidgetList& GetDrawList() const { return drawList_; }

 private:
  AScreenText nameBanner_;
  APatternRows rows_;
  AWidgetList drawList_;
};
