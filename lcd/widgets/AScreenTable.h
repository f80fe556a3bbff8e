// A grid of widgets of one type: the rows of the settings, volume, song and browse pages.
//
// Design note
// - The table owns Rows x Cols cells, made with the cell type's default constructor. Layout places
//   them row by row from a template cell (each cell takes the template's appearance through the cell
//   type's assignment) and makes them the table's children; Layout may run again to move them.
// - Rows are the template's height; a template of height 0 shares the table's height out among the
//   rows, and the remainder of that division moves later rows down by a pixel now and then.
// - The table draws its cells clipped to itself and, when asked, a crosshair through the selected
//   cell in colour 15. It stays dirty, so every paint of its page draws the crosshair again over the
//   cells that were drawn again; the cells themselves draw only when they are dirty.
// - With cell hit testing on (the default) a tap reports the cell under it, not the cell's parts.
// - Built and changed on the firmware thread under the LCD lock; drawn on the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>

#include "core/ATamboroException.h"
#include "lcd/ALcdLock.h"
#include "lcd/AScreenWidget.h"
#include "lcd/widgets/AWidgetList.h"

inline constexpr const char* kNoSuchTableCell = "AScreenTable::Requested cell does not exist.";

// The float share of one row that the layout uses for the remainder (single precision, as 1/Rows).
template <unsigned Rows>
inline constexpr float kRowShare = 1.0f / static_cast<float>(Rows);

template <class T, unsigned Rows, unsigned Cols>
class AScreenTable : public AScreenWidget {
  static_assert(Rows > 0 && Cols > 0, "a table has at least one cell");

 public:
  static constexpr int kCrosshairColour = 15;

  struct Row {
    std::array<T, Cols> cells;
    std::int32_t spacing = 0;
  };

  AScreenTable(const ALcdRect& bounds, AScreenWidget* parent)
      : AScreenWidget(bounds, parent, LcdColour::kNavy, LcdColour::kBlack, LcdColour::kWhite) {}

  ~AScreenTable() override {
    const ALcdLock lock;
    for (AScreenWidget* cell : cells_) RemoveChild(cell);
  }

  static constexpr unsigned RowCount() { return Rows; }
  static constexpr unsigned ColumnCount() { return Cols; }

  // Throws AImplementationException for a row or column outside the grid.
  T& GetCell(unsigned row, unsigned column) {
    if (row >= Rows || column >= Cols) throw AImplementationException(kNoSuchTableCell);
    return rows_[row].cells[column];
  }
  const T& GetCell(unsigned row, unsigned column) const {
    if (row >= Rows || column >= Cols) throw AImplementationException(kNoSuchTableCell);
    return rows_[row].cells[column];
  }

  // Places every cell from the template (which takes the row height) and makes it a child of the table.
  void Layout(T& cellTemplate, const std::array<int, Cols>& widths, int spacing) {
    const ALcdLock lock;
    const ALcdRect table = GetBounds();
    ALcdRect t = cellTemplate.GetBounds();
    int h = t.height;
    float remainder = 0.0f;
    if (h == 0) {
      h = table.height / static_cast<int>(Rows);
      remainder = static_cast<float>(table.height) * kRowShare<Rows> - static_cast<float>(h);
    }
    t.height = h;
    cellTemplate.SetBounds(t);
    int y = table.y;
    float accumulated = 0.0f;
    for (Row& row : rows_) {
      accumulated += remainder;
      int advance = h;
      if (accumulated > 1.0f) {
        advance = h + 1;
        accumulated -= 1.0f;
      }
      int x = t.x;
      for (unsigned i = 0; i < Cols; ++i) {
        T& cell = row.cells[i];
        cell = cellTemplate;
        cell.SetBounds({x, y, widths[i], h});
        x += widths[i] + spacing;
      }
      row.spacing = spacing;
      y += advance;
    }
    for (Row& row : rows_) {
      for (T& cell : row.cells) {
        AddChild(&cell);
        AddWidgetOnce(cells_, &cell);
      }
    }
  }

  // The cell becomes the only selected one and the crosshair's cell.
  void SelectCell(unsigned row, unsigned column) {
    const ALcdLock lock;
    SelectOnlyWidget(cells_, &GetCell(row, column));
    selectedRow_ = static_cast<std::int32_t>(row);
    selectedColumn_ = static_cast<std::int32_t>(column);
    Invalidate();
  }
  void DeselectCell(unsigned row, unsigned column) {
    const ALcdLock lock;
    GetCell(row, column).SetSelected(false);
  }
  std::int32_t GetSelectedRow() const { return selectedRow_; }
  std::int32_t GetSelectedColumn() const { return selectedColumn_; }

  void SetShowSelectedCell(bool show) {
    const ALcdLock lock;
    showSelectedCell_ = show;
    Invalidate();
  }
  bool GetShowSelectedCell() const { return showSelectedCell_; }
  void SetHitTestCells(bool hitTestCells) {
    const ALcdLock lock;
    hitTestCells_ = hitTestCells;
  }
  bool GetHitTestCells() const { return hitTestCells_; }

  // Every cell, row by row, once Layout has run.
  const AWidgetList& GetCells() const { return cells_; }

  void Draw(ALcdCanvas& canvas) override {
    AScreenWidget::Draw(canvas);
    const ALcdRect& b = GetBounds();
    const ALcdClipScope clip(canvas, b);
    DrawWidgets(cells_, canvas);
    if (IsSelected()) DrawFrame(canvas, b, GetSelectionColour());
    if (showSelectedCell_ && selectedRow_ >= 0 && selectedColumn_ >= 0) {
      const T& cell = GetCell(static_cast<unsigned>(selectedRow_), static_cast<unsigned>(selectedColumn_));
      const ALcdRect& c = cell.GetBounds();
      const ALcdDrawingState saved = canvas.GetDrawingState();
      canvas.SetColour(kCrosshairColour);
      canvas.DrawRect({b.x, c.y, b.width - 1, c.height});
      canvas.DrawRect({c.x, b.y, c.width, b.height - 1});
      canvas.SetDrawingState(saved);
      // The cell's own frame lies under the crosshair: put it back on top.
      if (cell.IsSelected()) DrawFrame(canvas, c, cell.GetSelectionColour());
    }
    // Left dirty on purpose: the crosshair is drawn again over cells that were drawn again.
  }

  AScreenWidget* HitTest(ALcdPoint point) override {
    if (!hitTestCells_) return AScreenWidget::HitTest(point);
    if (!IsHitTestable() || !HitsRect(GetBounds(), point)) return nullptr;
    for (AScreenWidget* cell : cells_)
      if (cell->IsHitTestable() && HitsRect(cell->GetBounds(), point)) return cell;
    return this;
  }

 private:
  static void DrawFrame(ALcdCanvas& canvas, const ALcdRect& r, int colour) {
    const ALcdDrawingState saved = canvas.GetDrawingState();
    canvas.SetLineThickness(1);
    canvas.SetColour(colour);
    canvas.DrawRect(r);
    canvas.SetDrawingState(saved);
  }

  std::array<Row, Rows> rows_;
  AWidgetList cells_;
  std::int32_t selectedRow_ = 0;
  std::int32_t selectedColumn_ = 0;
  bool showSelectedCell_ = false;
  bool hitTestCells_ = true;
};
