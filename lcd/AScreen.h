// One full page of the LCD: the base of every mode page, dialog and alert.
//
// Design note
// - A screen fills the LCD, carries the stacking layer that orders it on the screen stack
//   (0 pages, 1 modal dialogs and the volume page, 2 alerts) and fixes the paint protocol:
//   Paint begins with BeginDraw (background when dirty, the band above the soft keys,
//   the soft-key row) and ends with EndDraw (the canvas drawing state put back).
// - Built, changed, pushed and popped on the firmware thread; painted on the GUI thread
//   while the firmware's LCD lock and the screen-stack lock are held.
#pragma once

#include "lcd/ALcdCanvas.h"
#include "lcd/ALcdGeometry.h"
#include "lcd/AScreenWidget.h"

class AScreen : public AScreenWidget {
 public:
  static constexpr int kLayerPage = 0;
  static constexpr int kLayerDialog = 1;
  static constexpr int kLayerAlert = 2;

  // The soft-key row at the bottom and the two-pixel band directly above it.
  static constexpr int kSoftKeyRowHeight = 58;
  static constexpr int kSoftKeySeparatorHeight = 2;

  AScreen();

  // Draws the whole page; the firmware's LCD painting calls it on the top screen.
  virtual void Paint(ALcdCanvas& canvas) = 0;

  void SetLayer(int layer) { layer_ = layer; }
  int GetLayer() const { return layer_; }
  ALcdSize GetScreenSize() const { return size_; }

 protected:
  // Saves the canvas drawing state, clears the LCD when the screen is dirty, draws the band
  // above the soft keys (on every paint) and the soft-key row, and leaves the screen clean.
  void BeginDraw(ALcdCanvas& canvas);
  // Puts back the drawing state that BeginDraw saved.
  void EndDraw(ALcdCanvas& canvas);

  ALcdRect SoftKeyRowBounds() const {
    return {0, size_.height - kSoftKeyRowHeight, size_.width, kSoftKeyRowHeight};
  }

 private:
  ALcdSize size_;
  ALcdDrawingState savedState_;
  int layer_ = kLayerPage;
};
