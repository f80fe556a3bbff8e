// The system settings page: six rows of a label and a value, under a "Setting" / "Value" title row.
//
// Design note
// - The system mode controller fills the rows (label, value text, row id) and selects one; a value is
//   never changed through the page: the controller adjusts the setting (ASystemPropertyHandler::Adjust)
//   and writes the visible rows again.
// - Every soft key is label-only, so the rows reach into the soft keys' empty title band.
// - Row setters take rows 0..5; another row throws AImplementationException
//   "AScreenTable::Requested cell does not exist.".
// - Built and changed on the firmware thread (the setters hold the LCD lock); painted on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "lcd/AScreen.h"
#include "lcd/widgets/APropertyWidget.h"
#include "lcd/widgets/AScreenHeader.h"
#include "lcd/widgets/AScreenTable.h"
#include "lcd/widgets/AScreenText.h"

class ASystemScreen : public AScreen, public AScreenHeaderMixin {
 public:
  static constexpr unsigned kRows = 6;
  static constexpr const char* kTitle = " SYSTEM";
  static constexpr const char* kModeIcon = "settings mode";

  ASystemScreen();

  void SetRowLabel(int row, const std::string& text);
  void SetRowId(int row, std::int32_t id);
  void SetRowValue(int row, const std::string& text);
  // Selecting deselects the soft keys and makes the row the only selected one; deselecting only
  // deselects the row.
  void SelectRow(int row, bool select);

  void Paint(ALcdCanvas& canvas) override;

  AScreenTable<AScreenText, 1, 2>& GetTitleTable() { return titles_; }
  AScreenTable<APropertyWidget, kRows, 1>& GetRowTable() { return rows_; }
  APropertyWidget& GetRow(int row) { return rows_.GetCell(static_cast<unsigned>(row), 0); }

 private:
  AScreenTable<AScreenText, 1, 2> titles_;
  AScreenTable<APropertyWidget, kRows, 1> rows_;
};
