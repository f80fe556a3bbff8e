// Song mode's audition page: the song's name in a banner, the bar and beat being played, and three entry
// rows under their column titles.
//
// Design note
// - The soft keys show their labels only; the entry table reaches y = 206 over the keys' upper band (its
//   fourth row, cut there, is never filled).
// - Only the song name can be selected; the cell operations do nothing here.
#pragma once

#include <string>

#include "lcd/screens/ASongScreen.h"
#include "lcd/widgets/AWidgetList.h"

class AAuditionSongScreen : public ASongScreen {
 public:
  static constexpr const char* kTitle = " AUDITION SONG";
  static constexpr int kVisibleRows = 3;
  using EntryTable = AScreenTable<AScreenText, 4, 4>;

  AAuditionSongScreen();

  void Paint(ALcdCanvas& canvas) override;
  // 0..3 (a soft key) deselect the song name first; then the soft-key selection.
  void SelectField(int index) override;

  void SetName(const std::string& text) override;
  int GetVisibleRowCount() const override { return kVisibleRows; }
  void SetEntryPartText(int row, const std::string& text) override;
  void SetEntryPatternText(int row, const std::string& text, bool available) override;
  void SetEntryLoopTexts(int row, const std::string& text1, const std::string& text2) override;
  void SetPosition(const std::string& bar, const std::string& beat) override;
  // On: the soft keys and the entry table's selected cell deselected, the song name selected.
  void SelectSongName(int unused, bool on) override;
  void SelectPartCell(int row, bool on) override;
  void SelectPatternCell(int row, bool on) override;
  void SelectLoopCell(int row, bool on) override;

  const AScreenText& GetSongName() const { return songName_; }
  const AScreenText& GetBarNumber() const { return barNumber_; }
  const AScreenText& GetBeatNumber() const { return beatNumber_; }
  const AScreenText& GetBarLabel() const { return barLabel_; }
  const AScreenText& GetBeatLabel() const { return beatLabel_; }
  TitleRow& GetTitleRow() { return titles_; }
  EntryTable& GetEntryTable() { return entries_; }
  const AWidgetList& GetDrawList() const { return drawList_; }

 private:
  AScreenText songName_;
  AScreenText barNumber_;
  AScreenText beatNumber_;
  AScreenText barLabel_;
  AScreenText beatLabel_;
  TitleRow titles_;
  EntryTable entries_;
  AWidgetList drawList_;
};
