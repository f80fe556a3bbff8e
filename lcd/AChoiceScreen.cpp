// Choice dialogs: their keys and their one callback.
#include "lcd/AChoiceScreen.h"

#include <memory>
#include <new>

#include "lcd/AConfirmationScreen.h"
#include "lcd/ALcdLock.h"

namespace {

constexpr int kFrameTop = 29;
constexpr int kFrameBottomMargin = 34;
constexpr int kInset = 3;

ALcdRect Inset(const ALcdRect& r, int by) {
  return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

ALcdRect FrameBounds() {
  const ALcdSize lcd = GetLcdSize();
  return {0, kFrameTop, lcd.width, lcd.height - kFrameTop - kFrameBottomMargin};
}

}  // namespace

AChoiceScreen::AChoiceScreen()
    : frame_(FrameBounds(), this, AConfirmationScreen::kFrameFillColour),
      innerFrame_(Inset(FrameBounds(), kInset), this, AConfirmationScreen::kInnerFrameFillColour),
      message_(Inset(Inset(FrameBounds(), kInset), kInset), kDefaultMessage, &innerFrame_) {
  const ALcdLock lock;
  frame_.SetBevel(true);
  innerFrame_.SetBevel(true);
  innerFrame_.SetBorder(true, 1);
  innerFrame_.SetBorderColour(LcdColour::kBlack);
  message_.SetTextColour(AConfirmationScreen::kMessageTextColour);
  message_.SetFontHeight(AConfirmationScreen::kMessageFontHeight);
  message_.SetOpaque(true);
  message_.SetFillColour(AConfirmationScreen::kInnerFrameFillColour);
  SetAllSoftKeysLabelOnly(true);
}

void AChoiceScreen::SetMessage(const std::string& text) { message_.SetText(text); }

std::string AChoiceScreen::GetMessage() const { return message_.GetText(); }

void AChoiceScreen::SetChoiceLabels(const std::array<std::string, kSoftKeyCount>& labels) {
  for (unsigned i = 0; i < kSoftKeyCount; ++i) SetSoftKeyLabel(labels[i], i);
}

void AChoiceScreen::SetCallback(Callback callback, void* target, void* argument) {
  callback_ = callback;
  target_ = target;
  argument_ = argument;
}

bool AChoiceScreen::HandleKeyEvent(const AFirmwareEvent& event) {
  if (event.type != kEventSoftKey) return false;
  const int key = event.IntParam();
  if (key < 0 || key >= static_cast<int>(kSoftKeyCount) || GetSoftKeyLabel(key).empty()) return false;
  choice_ = key;
  Finish();
  return true;
}

void AChoiceScreen::Abandon() {
  choice_ = kNoChoice;
  Finish();
}

void AChoiceScreen::Finish() {
  Close();
  done_ = true;
  if (callback_ != nullptr) callback_(choice_, target_, argument_);
  callback_ = nullptr;
  target_ = nullptr;
  argument_ = nullptr;
  delete this;
}

void AChoiceScreen::Paint(ALcdCanvas& canvas) {
  SetDirty(false);
  // The frame covers the top of the soft-key row and the band above it, which BeginDraw draws on
  // every paint: where those were drawn again, so is the frame.
  std::vector<ALcdRect> keyAreas = DirtySoftKeyRowAreas();
  keyAreas.push_back(SoftKeySeparatorBounds());
  BeginDraw(canvas);
  DrawStacked(canvas, {&frame_, &innerFrame_, &message_});
  RepaintInside(canvas, keyAreas, {&frame_, &innerFrame_, &message_});
  EndDraw(canvas);
}

bool ShowChoice(const std::string& message, const std::string& label0, const std::string& label1,
                const std::string& label2, const std::string& label3, AChoiceScreen::Callback callback,
                void* target, void* argument) {
  try {
    auto screen = std::make_unique<AChoiceScreen>();
    screen->SetMessage(message);
    screen->SetChoiceLabels({label0, label1, label2, label3});
    screen->SetCallback(callback, target, argument);
    if (!screen->Show()) return false;
    screen.release();  // it deletes itself once a choice is made
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
