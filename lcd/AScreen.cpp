// The screen base: its place on the LCD and the paint protocol every page follows.
#include "lcd/AScreen.h"

AScreen::AScreen()
    : AScreenWidget({0, 0, GetLcdSize().width, GetLcdSize().height}, nullptr, LcdColour::kNavy,
                    LcdColour::kBlack, LcdColour::kWhite),
      size_(GetLcdSize()) {}

void AScreen::BeginDraw(ALcdCanvas& canvas) {
  savedState_ = canvas.GetDrawingState();
  if (IsDirty()) canvas.FillAll(GetFillColour());
  canvas.SetFillColour(LcdColour::kBlack);
  canvas.FillRect(
      {0, size_.height - kSoftKeyRowHeight - kSoftKeySeparatorHeight, size_.width, kSoftKeySeparatorHeight});
  canvas.SaveState();
  canvas.ReduceClip(SoftKeyRowBounds());
  // The soft keys and the arrow cells draw here once the page carries them.
  canvas.SetDrawingState(savedState_);
  canvas.RestoreState();
  SetDirty(false);
}

void AScreen::EndDraw(ALcdCanvas& canvas) { canvas.SetDrawingState(savedState_); }
