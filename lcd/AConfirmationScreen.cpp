// The question and wait alerts: their frame and message, their keys, and dismissing them.
#include "lcd/AConfirmationScreen.h"

#include <memory>
#include <new>

#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"

namespace {

constexpr int kFrameTop = 29;
constexpr int kFrameBottomMargin = 34;  // the frame ends 34 pixels above the LCD's bottom
constexpr int kInset = 3;
constexpr int kSoftKeyNo = 2;   // F3
constexpr int kSoftKeyYes = 3;  // F4

ALcdRect Inset(const ALcdRect& r, int by) {
  return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

ALcdRect FrameBounds() {
  const ALcdSize lcd = GetLcdSize();
  return {0, kFrameTop, lcd.width, lcd.height - kFrameTop - kFrameBottomMargin};
}

}  // namespace

AConfirmationScreen::AConfirmationScreen()
    : frame_(FrameBounds(), this, kFrameFillColour),
      innerFrame_(Inset(FrameBounds(), kInset), this, kInnerFrameFillColour),
      messageBounds_(Inset(Inset(FrameBounds(), kInset), kInset)) {
  frame_.SetBevel(true);
  innerFrame_.SetBevel(true);
  innerFrame_.SetBorder(true, 1);
  innerFrame_.SetBorderColour(LcdColour::kBlack);
}

void AConfirmationScreen::SetMessage(const std::string& text) {
  message_ = text;
  // The text is drawn over a freshly filled inner frame.
  innerFrame_.Invalidate();
}

void AConfirmationScreen::SetCallback(Callback callback, void* target, void* argument) {
  callback_ = callback;
  target_ = target;
  argument_ = argument;
}

void AConfirmationScreen::ResetAnswer() {
  answer_ = false;
  dismissed_ = false;
}

void AConfirmationScreen::InvokeCallback() {
  if (callback_ != nullptr) callback_(answer_, target_, argument_);
}

void AConfirmationScreen::ClearCallback() { SetCallback(nullptr, nullptr, nullptr); }

void AConfirmationScreen::Dismiss() {
  Close();
  dismissed_ = true;
  InvokeCallback();
  ClearCallback();
  delete this;
}

bool AConfirmationScreen::HandleKeyEvent(const AFirmwareEvent& event) {
  const bool softKey = event.type == kEventSoftKey;
  if (!softKey && event.type != kEventDataButton && event.type != kEventAudition) return false;
  const int key = softKey ? event.IntParam() : -1;
  answer_ = key == kSoftKeyYes || event.type == kEventDataButton;
  if (key == kSoftKeyYes || key == kSoftKeyNo || !softKey) Dismiss();
  return true;
}

void AConfirmationScreen::Paint(ALcdCanvas& canvas) {
  // Clean before BeginDraw, so the page below stays visible around the frame.
  SetDirty(false);
  BeginDraw(canvas);
  canvas.SaveState();
  canvas.ReduceClip(frame_.GetBounds());
  frame_.Draw(canvas);
  const bool messageStale = innerFrame_.IsDirty();
  innerFrame_.Draw(canvas);
  if (messageStale) DrawMessage(canvas);
  canvas.RestoreState();
  EndDraw(canvas);
}

void AConfirmationScreen::DrawMessage(ALcdCanvas& canvas) const {
  const ALcdDrawingState saved = canvas.GetDrawingState();
  canvas.SetTextColour(kMessageTextColour);
  canvas.SetJustification(LcdJustify::kLeft);
  canvas.SetFontHeight(kMessageFontHeight);
  canvas.SetFontStyle(LcdFontStyle::kBold);
  canvas.DrawFittedText(Inset(messageBounds_, kInset), message_);
  canvas.SetDrawingState(saved);
}

void AWaitScreen::SetUp(const std::string& text, std::uint32_t closeEventType) {
  ResetAnswer();
  closeEventType_ = closeEventType;
  SetMessage(text);
}

bool AWaitScreen::HandleKeyEvent(const AFirmwareEvent& event) {
  if (event.type != closeEventType_) return false;
  Dismiss();
  return true;
}

void AWaitScreen::Dismiss() {
  if (standalone_) {
    AConfirmationScreen::Dismiss();
    return;
  }
  Close();
  SetDismissed(true);
  InvokeCallback();
  ClearCallback();
}

void AConfirmationScreen::SetAnswerLabels(const std::string& noLabel, const std::string& yesLabel) {
  noLabel_ = noLabel;
  yesLabel_ = yesLabel;
  Invalidate();
}

bool ShowConfirmation(const std::string& message, const std::string& noLabel, const std::string& yesLabel,
                      AConfirmationScreen::Callback callback, void* target, void* argument) {
  try {
    auto screen = std::make_unique<AConfirmationScreen>();
    screen->ResetAnswer();
    screen->SetMessage(message);
    screen->SetAnswerLabels(noLabel, yesLabel);
    screen->SetCallback(callback, target, argument);
    if (!screen->Show()) return false;
    screen.release();  // it deletes itself when dismissed
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ShowWaitScreen(const std::string& text, int closeEvent) {
  bool shown = false;
  try {
    auto screen = std::make_unique<AWaitScreen>();
    screen->SetStandalone(true);
    screen->SetUp(text, static_cast<std::uint32_t>(closeEvent));
    if (screen->Show()) {
      screen.release();  // it deletes itself when its close event reaches it
      shown = true;
    }
  } catch (const std::bad_alloc&) {
  }
  ANotificationCenter::Broadcast(kMessageQueueDrained);
  return shown;
}
