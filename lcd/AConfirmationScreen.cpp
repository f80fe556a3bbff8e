// The question and wait alerts: their frame and message, their keys, and dismissing them.
#include "lcd/AConfirmationScreen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include "core/AFirmwareEventSink.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"

namespace {

constexpr unsigned kShortestTimedMessage = 1;
constexpr unsigned kLongestTimedMessage = 10;

void SleepForSeconds(unsigned seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

// Atomic so that a test swapping the sleep on one thread and ShowTimedMessage reading it on
// another never see a torn pointer; it starts as the real sleep.
std::atomic<ATimedMessageSleep> g_timedMessageSleep{&SleepForSeconds};

}  // namespace

AConfirmationScreen::AConfirmationScreen() : frame_(*this, kDefaultMessage) { SetAllSoftKeysLabelOnly(true); }

void AConfirmationScreen::SetMessage(const std::string& text) { frame_.SetMessage(text); }

std::string AConfirmationScreen::GetMessage() const { return frame_.GetMessage(); }

// Only F3 and F4 change; F1 and F2 keep whatever labels they had, which is why ShowConfirmation
// empties them itself.
void AConfirmationScreen::SetAnswerLabels(const std::string& noLabel, const std::string& yesLabel) {
  SetSoftKeyLabel(noLabel, kNoKey);
  SetSoftKeyLabel(yesLabel, kYesKey);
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

// Order matters: the screen leaves the stack before the callback runs, and delete comes last
// because InvokeCallback and ClearCallback still use the members.
void AConfirmationScreen::Dismiss() {
  Close();
  dismissed_ = true;
  InvokeCallback();
  ClearCallback();
  delete this;
}

void AConfirmationScreen::Abandon() {
  ResetAnswer();
  Dismiss();
}

bool AConfirmationScreen::HandleKeyEvent(const AFirmwareEvent& event) {
  const bool softKey = event.type == kEventSoftKey;
  if (!softKey && event.type != kEventDataButton && event.type != kEventAudition) return false;
  const int key = softKey ? event.IntParam() : -1;
  // Worked cases: F4 gives yes and F3 gives no; the data button gives yes because its key is -1
  // but its type matches; the audition event gives no; all four dismiss.
  answer_ = key == static_cast<int>(kYesKey) || event.type == kEventDataButton;
  if (key == static_cast<int>(kYesKey) || key == static_cast<int>(kNoKey) || !softKey) Dismiss();
  // True even for F1 and F2, which set the answer to no but do not dismiss, so those keys are
  // swallowed rather than passed on.
  return true;
}

void AConfirmationScreen::Paint(ALcdCanvas& canvas) {
  // Clean before BeginDraw, so the page below stays visible around the frame.
  SetDirty(false);
  // The frame covers the top of the soft-key row and the band above it, which BeginDraw draws on
  // every paint: where those were drawn again, so is the frame.
  std::vector<ALcdRect> drawnAgain = AreasBeginDrawDrawsOver();
  BeginDraw(canvas);
  frame_.Draw(canvas, drawnAgain, true);
  EndDraw(canvas);
}

void AWaitScreen::SetUp(const std::string& text, std::uint32_t closeEventType) {
  // Clearing answer and dismissed lets a reused screen start each showing afresh instead of
  // carrying the previous showing's state.
  ResetAnswer();
  closeEventType_ = closeEventType;
  SetMessage(text);
  ClearSoftKeyLabels();
}

bool AWaitScreen::HandleKeyEvent(const AFirmwareEvent& event) {
  if (event.type != closeEventType_) return false;
  Dismiss();
  return true;
}

void AWaitScreen::Dismiss() {
  // The reusable screen is a function-local static, so it must only close and never reach the base
  // Dismiss, which deletes.
  if (standalone_) {
    AConfirmationScreen::Dismiss();
    return;
  }
  Close();
  SetDismissed(true);
  InvokeCallback();
  ClearCallback();
}

AWaitScreen& AWaitScreen::Reusable() {
  static AWaitScreen screen;
  return screen;
}

bool ShowConfirmation(const std::string& message, const std::string& noLabel, const std::string& yesLabel,
                      AConfirmationScreen::Callback callback, void* target, void* argument) {
  try {
    auto screen = std::make_unique<AConfirmationScreen>();
    screen->ResetAnswer();
    screen->SetMessage(message);
    // F1 and F2 are emptied so they show no label and, being neither answer key, never dismiss.
    screen->SetSoftKeyLabel(std::string(), 0);
    screen->SetSoftKeyLabel(std::string(), 1);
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
  // The broadcast runs whether or not showing worked, since a failed allocation is caught above
  // instead of leaving the function.
  ANotificationCenter::Broadcast(kMessageQueueDrained);
  return shown;
}

ATimedMessageSleep SetTimedMessageSleep(ATimedMessageSleep sleep) {
  // Null is replaced by the real sleep, so the stored pointer is never null, which
  // ShowTimedMessage relies on when it calls it unchecked.
  return g_timedMessageSleep.exchange(sleep != nullptr ? sleep : &SleepForSeconds);
}

bool ShowTimedMessage(const std::string& text, int seconds) {
  // The int is cast before clamping, so a negative count wraps to a huge unsigned value: -1 gives
  // 10, 0 gives 1, 30 gives 10.
  const unsigned wait =
      std::clamp(static_cast<unsigned>(seconds), kShortestTimedMessage, kLongestTimedMessage);
  if (!ShowWaitScreen(text, kEventCloseTimedMessage)) return false;
  g_timedMessageSleep.load()(wait);
  AFirmwareEvent close;
  close.type = kEventCloseTimedMessage;
  // The posted close event is what dismisses and deletes the standalone wait screen once the event
  // reaches it.
  return PostFirmwareEvent(close);
}
