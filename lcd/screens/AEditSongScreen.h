// Song mode's edit page: the song's name in the header band and six entry rows under their column
// titles, whose part, pattern and first loop cells can be selected and touched.
//
// Design note
// - One thing is selected at a time: a soft key, the song name or one cell of the entry table.
// - The controller gives the cells their ids; a cell with an id takes drags (a drag on it while it is
//   selected turns the data wheel).
// - The soft keys show their labels only; the sixth row reaches y = 204, over the keys' upper band.
#pragma once

#include <cstdint>
#include <string>

#include "lcd/screens/ASongScreen.h"
#include "lcd/widgets/AWidgetList.h"

class AEditSongScreen : public ASongScreen {
 public:
  static constexpr const char* kTitle = " EDIT";
  static constexpr int kVisibleRows = 6;
  using EntryTable = AScreenTable<AScreenText, 6, 4>;

  AEditSongScreen();

  void Paint(ALcdCanvas& canvas) override;
  // 0..3 (a soft key) deselect the song name and the selected cell first; then the soft-key selection.
  void SelectField(int index) override;

  void SetName(const std::string& text) override;
  int GetVisibleRowCount() const override { return kVisibleRows; }
  void SetEntryPartText(int row, const std::string& text) override;
  void SetEntryPatternText(int row, const std::string& text, bool available) override;
  void SetEntryLoopTexts(int row, const std::string& text1, const std::string& text2) override;
  void SetPosition(const std::string& bar, const std::string& beat) override;
  void SelectSongName(int unused, bool on) override;
  // On: the cell becomes the table's only selected cell (and its selected row and column), the soft keys
  // and the song name are deselected. Off: the cell is deselected.
  void SelectPartCell(int row, bool on) override;
  void SelectPatternCell(int row, bool on) override;
  void SelectLoopCell(int row, bool on) override;

  // The cell's id; it takes drags exactly when the id is not kNoWidgetId.
  void SetPartCellId(int row, std::int32_t id);
  void SetPatternCellId(int row, std::int32_t id);
  void SetLoopCellId(int row, std::int32_t id);

  const AScreenText& GetSongName() const { return songName_; }
  TitleRow& GetTitleRow() { return titles_; }
  EntryTable& GetEntryTable() { return entries_; }
  const AWidgetList& GetSelectionList() const { return selectable_; }
  const AWidgetList& GetDrawList() const { return drawList_; }

 private:
  void SelectCell(int row, int column, bool on);
  void SetCellId(int row, int column, std::int32_t id);
  void DeselectTableCell();

  AScreenText songName_;
  TitleRow titles_;
  EntryTable entries_;
  AWidgetList selectable_;
  AWidgetList drawList_;
};
