// The volume page: three property rows with gauges beside a stereo level meter with a caption.
//
// Design note
// - Shown above other pages (layer 1). The volume mode controller fills the rows, listens to their
//   gauges (by the row's label, which is the gauge's name) and drives the meter.
// - Row setters take rows 0..2; another row throws AImplementationException
//   "AScreenTable::Requested cell does not exist.".
// - Built and changed on the firmware thread (the setters hold the LCD lock); painted on the GUI thread.
#pragma once

#include <string>

#include "core/AScreenControlListener.h"
#include "lcd/AScreen.h"
#include "lcd/widgets/ALevelMeter.h"
#include "lcd/widgets/APropertyWidget.h"
#include "lcd/widgets/AScreenHeader.h"
#include "lcd/widgets/AScreenTable.h"
#include "lcd/widgets/AScreenText.h"

class AVolumeScreen : public AScreen, public AScreenHeaderMixin {
 public:
  static constexpr unsigned kRows = 3;

  AVolumeScreen();

  // The row's label and its gauge's name.
  void SetRowLabel(int row, const std::string& text);
  // The value text and, when the gauge is shown, its position 0..1.
  void SetRowValue(int row, const std::string& text, float fraction);
  void SetRowShowsGauge(int row, bool shows);
  void SetRowSteps(int row, int steps);
  // Selecting makes the row the only selected one, deselecting deselects it; the soft keys are
  // deselected afterwards either way.
  void SelectRow(int row, bool select);
  // The listener hears the gauges of all three rows.
  void AddControlListener(AScreenControlListener* listener);
  void SetMeterLevels(float left, float right, float leftPeak, float rightPeak);
  void SetMeterRange(float lowDb, float highDb);
  void SetMeterCaption(const std::string& text);

  void Paint(ALcdCanvas& canvas) override;

  AScreenTable<APropertyWidget, kRows, 1>& GetRowTable() { return rows_; }
  APropertyWidget& GetRow(int row) { return rows_.GetCell(static_cast<unsigned>(row), 0); }
  const AScreenRect& GetMeterBox() const { return meterBox_; }
  const AScreenText& GetCaption() const { return caption_; }
  const ALevelMeter& GetMeter() const { return meter_; }

 private:
  AScreenTable<APropertyWidget, kRows, 1> rows_;
  AScreenRect meterBox_;
  AScreenText caption_;
  ALevelMeter meter_;
};
