// The browse page.
#include "lcd/screens/ACategorizedBrowseScreen.h"

#include <algorithm>
#include <vector>

#include "core/AUtilities.h"
#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"

namespace {

constexpr int kCategoryTop = AScreenHeader::kHeight;
constexpr int kFilesTop = kCategoryTop + ACategorizedBrowseScreen::kRowHeight;
// Above the soft keys' value band, which the label-only keys leave to the page.
constexpr int kBottomMargin = 34;
constexpr int kFontHeight = 18;
constexpr int kFileIndent = 10;

ALcdRect CategoryBounds() {
  return {0, kCategoryTop, GetLcdSize().width, ACategorizedBrowseScreen::kRowHeight};
}

ALcdRect FilesBounds() {
  const ALcdSize lcd = GetLcdSize();
  return {0, kFilesTop, lcd.width, lcd.height - kFilesTop - kBottomMargin};
}

}  // namespace

ACategorizedBrowseScreen::ACategorizedBrowseScreen()
    : AScreenHeaderMixin(GetLcdSize().width, this),
      categoryRow_(CategoryBounds(), this),
      fileRows_(FilesBounds(), this) {
  // The LCD lock is held while the header and both tables are styled and laid out, so the GUI
  // thread cannot paint a half-built page.
  const ALcdLock lock;
  SetAllSoftKeysLabelOnly(true);

  AIconAndText category(CategoryBounds(), nullptr);
  category.SetOpaque(true);
  category.SetFillColour(LcdColour::kDarkBlue);
  category.SetFontHeight(kFontHeight);
  category.SetBevel(true);
  category.SetTextColour(LcdColour::kWhite);
  // The category table has one cell spanning the full width, styled from this prototype cell.
  categoryRow_.Layout(category, {CategoryBounds().width}, 0);

  // Rows share the table out evenly when they can; otherwise six rows of the sixth and one spare.
  const ALcdRect files = FilesBounds();
  // Example: a table 175 high gives seven rows of 25 with no spare. One 170 high leaves 170 % 7 =
  // 2, so rows become 170 / 6 = 28 high and the seventh row is spare.
  int rowHeight = files.height / static_cast<int>(kFileRows);
  if (files.height % static_cast<int>(kFileRows) != 0) {
    rowHeight = files.height / (static_cast<int>(kFileRows) - 1);
    spareRows_ = 1;
  }
  AFileWidget row({files.x, files.y, files.width, rowHeight}, nullptr);
  row.SetOpaque(true);
  row.SetFillColour(LcdColour::kSlateBlue);
  row.SetFontHeight(kFontHeight);
  row.SetBevel(true);
  row.SetIndent(kFileIndent);
  fileRows_.Layout(row, {files.width}, 0);
}

int ACategorizedBrowseScreen::GroupCount() const {
  return listing_ != nullptr ? listing_->GetCount(AFileListView::Range::Group) : 0;
}

void ACategorizedBrowseScreen::SetFirstVisible(int n) {
  const int count = GroupCount();
  // Example with one spare row, so six rows in use: a group of 10 gives largest 10 + 1 - 7 = 4,
  // and n = 8 clamps to 4. A group of 3 gives -3, so largest becomes 3 and the first visible entry
  // may go as far as the group's last entry.
  int largest = count + spareRows_ - static_cast<int>(kFileRows);
  if (largest < 0) largest = count;
  firstVisible_ = std::min(std::max(n, 0), largest);
}

void ACategorizedBrowseScreen::SetFileList(AFileListView* view) {
  listing_ = view;
  SetFirstVisible(listing_ != nullptr ? listing_->GetIndex() : 0);
  RefreshRows();
}

void ACategorizedBrowseScreen::ResetScroll() {
  SetFirstVisible(0);
  RefreshRows();
}

void ACategorizedBrowseScreen::Scroll(int count) {
  const int before = firstVisible_;
  // When clamping leaves the first visible entry where it was, nothing is redrawn and the
  // listing's cursor is not moved; otherwise the cursor follows the first visible entry.
  SetFirstVisible(firstVisible_ + count);
  if (firstVisible_ == before || listing_ == nullptr) return;
  listing_->SetIndex(firstVisible_);
  RefreshRows();
}

int ACategorizedBrowseScreen::SelectEntry(int n) {
  // An n outside the group leaves the view and the selection as they are. Example: in a group of
  // 10, n = 8 clamps the first visible entry to 4, so row 8 - 4 + 1 = 5 is selected.
  if (listing_ == nullptr || n < 0 || n >= GroupCount()) return selectedRow_;
  SetFirstVisible(n);
  RefreshRows();
  SetRowSelected(n - firstVisible_ + 1, true);
  return selectedRow_;
}

void ACategorizedBrowseScreen::RefreshRows() {
  if (listing_ == nullptr) return;
  SetStorageLocation(listing_->GetFilesystemFilter());
  const std::string category = listing_->GetCurrentCategory();
  // The rows come from the group by the cursor, which is put back: the group need not start the view.
  const int usedRows = static_cast<int>(kFileRows) - spareRows_;
  const int cursor = listing_->GetIndex();
  std::vector<AHardwareFile> files;
  for (int i = 0; i < usedRows; ++i) {
    // SetIndex fails once it passes the group's end; from there the rows get the null file, so a
    // short group leaves empty rows.
    if (!listing_->SetIndex(firstVisible_ + i)) break;
    files.push_back(listing_->GetCurrentFile());
  }
  // The cursor is restored because the loop above moved it across every visible entry.
  listing_->SetIndex(cursor);

  const ALcdLock lock;
  AIconAndText& cell = GetCategoryCell();
  cell.SetTextColour(LcdColour::kWhite);
  cell.SetText(kGroupPrefix + category);
  cell.SetIconName(ToLower(category));
  for (int i = 0; i < usedRows; ++i)
    GetFileRow(i + 1).SetFile(i < static_cast<int>(files.size()) ? files[static_cast<std::size_t>(i)]
                                                                 : AHardwareFile::Null());
}

bool ACategorizedBrowseScreen::SetRowSelected(int row, bool selected) {
  // Rows run from 0 to the count the page can show, so the spare row can never be selected.
  if (row < 0 || row >= GetFreeRowCount()) return false;
  const ALcdLock lock;
  if (row == 0) {
    GetCategoryCell().SetSelected(selected);
    // Selecting the category row clears the file row that held the selection, so at most one row
    // looks selected. Row 0 always returns true, even when selected is false.
    if (selectedRow_ > 0) GetFileRow(selectedRow_).SetSelected(false);
    selectedRow_ = 0;
    return true;
  }
  AFileWidget& cell = GetFileRow(row);
  // Only a row showing a file name can be selected. Deselecting a named row also takes the else
  // branch and still returns true; an empty row always returns false.
  const bool named = !cell.GetText().empty();
  if (selected && named) {
    fileRows_.SelectCell(static_cast<unsigned>(row - 1), 0);
    GetCategoryCell().SetSelected(false);
    selectedRow_ = row;
  } else {
    cell.SetSelected(false);
  }
  return named;
}

AHardwareFile ACategorizedBrowseScreen::GetSelectedFile() {
  // A null listing also counts as an empty group, so the listing is only dereferenced below when
  // one is set.
  if (GroupCount() == 0) return AHardwareFile::Null();
  const int offset = selectedRow_ > 0 ? selectedRow_ - 1 : 0;
  // The listing's cursor is left on the returned entry; the category row maps to the first visible
  // one.
  listing_->SetIndex(firstVisible_ + offset);
  return listing_->GetCurrentFile();
}

void ACategorizedBrowseScreen::SetRowId(int row, std::int32_t id) {
  if (row == 0) {
    GetCategoryCell().SetId(id);
    return;
  }
  // Rows 1 to 7 include the spare row, which can take an id even though it is never selected.
  if (row < 0 || row > static_cast<int>(kFileRows)) throw AImplementationException(kNoSuchTableCell);
  GetFileRow(row).SetId(id);
}

void ACategorizedBrowseScreen::Paint(ALcdCanvas& canvas) {
  // The file rows reach over the band above the soft keys and the keys' upper band, which BeginDraw
  // draws again: where it did, the rows are drawn again on top.
  std::vector<ALcdRect> drawnBefore = AreasBeginDrawDrawsOver();
  // The areas are collected before BeginDraw because BeginDraw is the call that draws over them.
  // When it clears the canvas, everything is drawn anyway.
  const bool cleared = BeginDraw(canvas);
  DrawLayered(canvas, {&GetHeader(), &categoryRow_, &fileRows_}, std::move(drawnBefore), cleared);
  EndDraw(canvas);
}
