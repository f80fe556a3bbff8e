// The question dialogs' frame: its layout and how it is drawn over what changed below it.
#include "lcd/AQuestionFrame.h"

#include <optional>

#include "lcd/ALayeredDrawing.h"
#include "lcd/ALcdLock.h"

namespace {

constexpr int kFrameTop = 29;
constexpr int kFrameBottomMargin = 34;  // the frame ends 34 pixels above the LCD's bottom
constexpr int kInset = 3;

ALcdRect FrameBounds() {
  const ALcdSize lcd = GetLcdSize();
  return {0, kFrameTop, lcd.width, lcd.height - kFrameTop - kFrameBottomMargin};
}

}  // namespace

AQuestionFrame::AQuestionFrame(AScreenWidget& screen, const std::string& message)
    : frame_(FrameBounds(), &screen, kFrameFillColour),
      innerFrame_(InsetRect(FrameBounds(), kInset), &screen, kInnerFrameFillColour),
      message_(InsetRect(InsetRect(FrameBounds(), kInset), kInset), message, &innerFrame_) {
  const ALcdLock lock;
  frame_.SetBevel(true);
  innerFrame_.SetBevel(true);
  innerFrame_.SetBorder(true, 1);
  innerFrame_.SetBorderColour(LcdColour::kBlack);
  message_.SetTextColour(kMessageTextColour);
  message_.SetFontHeight(kMessageFontHeight);
  // Filled like the inner frame it lies on, so a new message is drawn over its own area alone.
  message_.SetOpaque(true);
  message_.SetFillColour(kInnerFrameFillColour);
}

void AQuestionFrame::SetMessage(const std::string& text) { message_.SetText(text); }

std::string AQuestionFrame::GetMessage() const { return message_.GetText(); }

void AQuestionFrame::Draw(ALcdCanvas& canvas, const std::vector<ALcdRect>& drawnAgainBelow, bool clip) {
  std::optional<ALcdClipScope> frameClip;
  if (clip) frameClip.emplace(canvas, frame_.GetBounds());
  DrawStacked(canvas, {&frame_, &innerFrame_, &message_});
  RepaintInside(canvas, drawnAgainBelow, {&frame_, &innerFrame_, &message_});
}
