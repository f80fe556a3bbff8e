// Choice dialogs: their keys and their one callback.
#include "lcd/AChoiceScreen.h"

#include <memory>
#include <new>

// Every soft key is label-only from the start, and the frame shows kDefaultMessage until
// SetMessage replaces it.
AChoiceScreen::AChoiceScreen() : frame_(*this, kDefaultMessage) { SetAllSoftKeysLabelOnly(true); }

void AChoiceScreen::SetMessage(const std::string& text) { frame_.SetMessage(text); }

std::string AChoiceScreen::GetMessage() const { return frame_.GetMessage(); }

void AChoiceScreen::SetChoiceLabels(const std::array<std::string, kSoftKeyCount>& labels) {
  // Key i gets labels[i] for every key; an empty label makes that key unchoosable, because
  // HandleKeyEvent rejects keys whose label is empty.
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
  // The range test runs before the label lookup, so GetSoftKeyLabel only sees valid indexes; a key
  // of -1 or kSoftKeyCount returns false and the event stays unhandled.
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
  // The object is gone after this line, so callers of Finish touch no member afterwards and nobody
  // may keep a pointer to the screen.
  delete this;
}

void AChoiceScreen::Paint(ALcdCanvas& canvas) {
  SetDirty(false);
  std::vector<ALcdRect> drawnAgain = AreasBeginDrawDrawsOver();
  BeginDraw(canvas);
  frame_.Draw(canvas, drawnAgain, false);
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
    // On failure the unique_ptr deletes the screen, and the callback is never called.
    if (!screen->Show()) return false;
    screen.release();  // it deletes itself once a choice is made
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
