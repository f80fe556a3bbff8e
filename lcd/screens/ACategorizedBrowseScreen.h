// The browse page: one group (category) of a listing at a time, a category row above six file rows.
//
// Design note
// - The browse mode controller owns the page and its listing; the page only points to the listing and
//   must be given another one (or none) before that view is deleted.
// - The file table has room for seven rows of 25 pixels but only six fit above the soft keys: the
//   seventh is spare and never filled or selected.
// - The first visible entry is clamped so that a long group always shows a full last page, while a group
//   that fits may be moved down to its end.
// - Built and changed on the firmware thread; painted on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "lcd/AScreen.h"
#include "lcd/widgets/AFileWidget.h"
#include "lcd/widgets/AIconAndText.h"
#include "lcd/widgets/AScreenFilesystem.h"
#include "lcd/widgets/AScreenHeader.h"
#include "lcd/widgets/AScreenTable.h"
#include "storage/AFileList.h"
#include "storage/AHardwareFile.h"

class ACategorizedBrowseScreen : public AScreen, public AScreenHeaderMixin {
 public:
  static constexpr unsigned kFileRows = 7;
  static constexpr int kRowHeight = 25;
  static constexpr const char* kGroupPrefix = "Group: ";

  ACategorizedBrowseScreen();

  // The listing (not owned; null for none), scrolled to its cursor.
  void SetFileList(AFileListView* view);
  AFileListView* GetFileList() const { return listing_; }
  void ResetScroll();
  void Scroll(int count);
  // Shows entry n of the group on the row it lands on and selects that row; the selected row.
  int SelectEntry(int n);
  // Row 0 the category row, 1.. the file rows; false for a row that cannot be selected.
  bool SetRowSelected(int row, bool selected);
  int GetSelectedRow() const { return selectedRow_; }
  int GetFirstVisible() const { return firstVisible_; }
  // The rows the page can show (the category row and the used file rows).
  int GetFreeRowCount() const { return static_cast<int>(kFileRows) + 1 - spareRows_; }
  // The entry of the selected row (the first visible one for the category row); the cursor stays on it.
  // The null file when the group is empty or there is no listing.
  AHardwareFile GetSelectedFile();
  // Row 0 the category cell, 1 to 7 the file rows; any other row throws AImplementationException.
  void SetRowId(int row, std::int32_t id);

  void SetModeIcon(const std::string& registryName) { AScreenHeaderMixin::SetModeIcon(registryName); }
  AScreenFilesystem& GetStorageLocationField() { return GetHeader().GetStorageLocationField(); }
  void SelectStorageLocation(bool selected) { GetHeader().SelectStorageLocation(selected); }

  void Paint(ALcdCanvas& canvas) override;

  AIconAndText& GetCategoryCell() { return categoryRow_.GetCell(0, 0); }
  AFileWidget& GetFileRow(int row) { return fileRows_.GetCell(static_cast<unsigned>(row - 1), 0); }
  AScreenTable<AIconAndText, 1, 1>& GetCategoryTable() { return categoryRow_; }
  AScreenTable<AFileWidget, kFileRows, 1>& GetFileTable() { return fileRows_; }

 private:
  int GroupCount() const;
  void SetFirstVisible(int n);
  void RefreshRows();

  AFileListView* listing_ = nullptr;
  AScreenTable<AIconAndText, 1, 1> categoryRow_;
  AScreenTable<AFileWidget, kFileRows, 1> fileRows_;
  int firstVisible_ = 0;
  int selectedRow_ = 0;
  int spareRows_ = 0;
};
