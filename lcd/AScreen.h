// One full page of the LCD: the base of every mode page, dialog and alert.
//
// Design note
// - A screen fills the LCD, owns the row of four soft keys at the bottom with an arrow cell at each
//   end, carries the stacking layer that orders it on the screen stack (0 pages, 1 modal dialogs and
//   the volume page, 2 alerts) and fixes the paint protocol: Paint begins with BeginDraw
//   (background when dirty, the band above the soft keys, the soft-key row) and ends with EndDraw
//   (the canvas drawing state put back).
// - Layout (W x H = 500 x 240): soft keys F1..F4 (ids 0..3) at x = 22, 136, 250, 364, each 114 wide,
//   from y = 182 to the bottom; arrow cells "<" (id 5) at (0, 182, 22, 58) and ">" (id 6) at
//   (478, 182, 22, 58). With every key label-only the arrow cells shrink to the keys' value band
//   (y 208, 32 high) and pages may use the title strip for their own content.
// - Built, changed, pushed and popped on the firmware thread; painted on the GUI thread while the
//   firmware's LCD lock and the screen-stack lock are held. Every soft-key setter holds the LCD lock.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdGeometry.h"
#include "lcd/AScreenWidget.h"
#include "lcd/widgets/AScreenButton.h"
#include "lcd/widgets/AScreenText.h"

class AScreen : public AScreenWidget {
 public:
  static constexpr int kLayerPage = 0;
  static constexpr int kLayerDialog = 1;
  static constexpr int kLayerAlert = 2;

  static constexpr unsigned kSoftKeyCount = 4;
  static constexpr int kLeftArrowId = 5;
  static constexpr int kRightArrowId = 6;
  // The soft-key row at the bottom and the two-pixel band directly above it.
  static constexpr int kSoftKeyRowHeight = 58;
  static constexpr int kSoftKeySeparatorHeight = 2;
  static constexpr int kArrowCellWidth = 22;
  static constexpr int kSoftKeyColour = LcdColour::kDarkGrey;
  static constexpr int kSoftKeyTextColour = LcdColour::kGrey;
  static constexpr int kSoftKeyFontHeight = 14;
  static constexpr int kArrowFontHeight = 20;

  AScreen();

  // Draws the whole page; the firmware's LCD painting calls it on the top screen.
  virtual void Paint(ALcdCanvas& canvas) = 0;
  // Deselects the four soft keys, then selects the widget when it is one of them.
  virtual void SelectSoftKey(AScreenWidget* widget);
  // 0..3 select that soft key; any other index deselects all four. Pages with fields of their own
  // override it and hand 0..3 to this one.
  virtual void SelectField(int index);

  // Soft-key setters: an index above 3 changes nothing.
  void SetSoftKeyLabel(const std::string& text, unsigned index);
  void SetSoftKeyValueText(const std::string& text, unsigned index);
  // The key's dial; what the dial returns (false for an index above 3).
  bool SetSoftKeyFloatValue(float value, unsigned index);
  void SetSoftKeyEnabled(bool enabled, unsigned index);
  void SetSoftKeyLabelOnly(bool labelOnly, unsigned index);
  // The key's title; "" outside 0..3.
  std::string GetSoftKeyLabel(int index) const;
  void SetSoftKeysFontHeight(int height);
  void ClearSoftKeyLabels();
  // Every key label-only (the arrow cells in the value band) or every key with title and value.
  void SetAllSoftKeysLabelOnly(bool labelOnly);
  // The key of an index 0..3, else null.
  AScreenButton* GetSoftKey(unsigned index);
  const AScreenText& GetLeftArrowCell() const { return leftArrow_; }
  const AScreenText& GetRightArrowCell() const { return rightArrow_; }

  void SetLayer(int layer) { layer_ = layer; }
  int GetLayer() const { return layer_; }
  ALcdSize GetScreenSize() const { return size_; }

 protected:
  // Saves the canvas drawing state, clears the LCD when the screen is dirty, draws the band above
  // the soft keys (on every paint) and the soft-key row, and leaves the screen clean. True when it
  // cleared the LCD: the page then draws every widget of its own again, dirty or not (the soft-key
  // row has been drawn in full already). Otherwise the band and the redrawn keys lie over whatever the
  // page has there: a page whose widgets reach over them draws those again inside
  // AreasBeginDrawDrawsOver (read before BeginDraw), or the band crosses them and a key cuts them off.
  bool BeginDraw(ALcdCanvas& canvas);
  // Puts back the drawing state that BeginDraw saved.
  void EndDraw(ALcdCanvas& canvas);

  ALcdRect SoftKeyRowBounds() const {
    return {0, size_.height - kSoftKeyRowHeight, size_.width, kSoftKeyRowHeight};
  }
  // The two-pixel band directly above the soft keys, drawn by every BeginDraw.
  ALcdRect SoftKeySeparatorBounds() const {
    return {0, size_.height - kSoftKeyRowHeight - kSoftKeySeparatorHeight, size_.width,
            kSoftKeySeparatorHeight};
  }
  // What the next BeginDraw draws over a page it does not clear: the band above the soft keys, and
  // the soft-key row's widgets that will be drawn again.
  std::vector<ALcdRect> AreasBeginDrawDrawsOver() const;

 private:
  ALcdSize size_;
  std::array<AScreenButton, kSoftKeyCount> keys_;
  AScreenText leftArrow_;
  AScreenText rightArrow_;
  std::array<AScreenButton*, kSoftKeyCount> softKeys_;
  ALcdDrawingState savedState_;
  ALcdRect leftArrowBounds_;
  ALcdRect rightArrowBounds_;
  int layer_ = kLayerPage;
};
