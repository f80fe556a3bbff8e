// The yes/no question as an alert, and the wait message that closes on a given firmware event.
//
// Design note
// - Both show a framed message over the page below (they never clear the LCD) and keep the soft-key
//   labels visible under the frame: every key is label-only, the "no" label on F3, "yes" on F4.
// - A confirmation answers yes on F4 or the data button (46) and no on F3 or the no key (53);
//   dismissing it takes it off the stack, calls the callback with (answer, target, argument) and
//   deletes it, in that order, on the firmware thread.
// - A wait screen takes only its close event: a standalone one (made by ShowWaitScreen) then
//   dismisses as a confirmation and deletes itself; a reusable one only closes. The process keeps one
//   reusable wait screen (ReusableWaitScreen) for the kit loading's "Loading samples...".
// - Layout: the question frame (AQuestionFrame.h) and four label-only soft keys.
#pragma once

#include <cstdint>
#include <string>

#include "lcd/AModalDialog.h"
#include "lcd/AQuestionFrame.h"

class AConfirmationScreen : public AAlertDialog {
 public:
  using Callback = void (*)(bool answer, void* target, void* argument);

  static constexpr int kFrameFillColour = AQuestionFrame::kFrameFillColour;
  static constexpr int kInnerFrameFillColour = AQuestionFrame::kInnerFrameFillColour;
  static constexpr int kMessageTextColour = AQuestionFrame::kMessageTextColour;
  static constexpr unsigned kNoKey = 2;   // F3
  static constexpr unsigned kYesKey = 3;  // F4
  static constexpr const char* kDefaultMessage = "no message";

  AConfirmationScreen();

  void SetMessage(const std::string& text);
  std::string GetMessage() const;
  // The labels of soft keys F3 (no) and F4 (yes).
  void SetAnswerLabels(const std::string& noLabel, const std::string& yesLabel);
  std::string GetNoLabel() const { return GetSoftKeyLabel(kNoKey); }
  std::string GetYesLabel() const { return GetSoftKeyLabel(kYesKey); }
  void SetCallback(Callback callback, void* target, void* argument);
  void ResetAnswer();
  void SetDismissed(bool dismissed) { dismissed_ = dismissed; }
  bool GetAnswer() const { return answer_; }
  bool IsDismissed() const { return dismissed_; }
  // Calls the callback with (answer, target, argument) when one is set.
  void InvokeCallback();
  void ClearCallback();

  // Closes, marks dismissed, calls back, forgets the callback and deletes the screen.
  virtual void Dismiss();
  // Dismissed as answered "no".
  void Abandon() override;

  bool HandleKeyEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;

 protected:
  void SetAnswer(bool answer) { answer_ = answer; }

 private:
  Callback callback_ = nullptr;
  void* target_ = nullptr;
  void* argument_ = nullptr;
  bool answer_ = false;
  bool dismissed_ = false;
  AQuestionFrame frame_;
};

class AWaitScreen : public AConfirmationScreen {
 public:
  AWaitScreen() = default;

  // Answer and dismissed cleared, the close event, the message, all four soft-key labels empty.
  void SetUp(const std::string& text, std::uint32_t closeEventType);
  std::uint32_t GetCloseEventType() const { return closeEventType_; }
  // A standalone wait screen deletes itself when dismissed.
  void SetStandalone(bool standalone) { standalone_ = standalone; }
  bool IsStandalone() const { return standalone_; }

  // The close event dismisses the screen; every other event is left to the dialog base.
  bool HandleKeyEvent(const AFirmwareEvent& event) override;
  void Dismiss() override;

  // The process's reusable wait screen (not standalone), made on first use and kept for the run.
  // Set up, shown and closed again and again on the firmware thread.
  static AWaitScreen& Reusable();

 private:
  std::uint32_t closeEventType_ = kEventNone;
  bool standalone_ = false;
};

// Shows a new wait screen with the text that closes itself (and is deleted) when a firmware event
// of type closeEvent reaches it, then broadcasts message 2200 so that the LCD repaints at once
// (also when showing failed). False when the screen could not be made or shown.
bool ShowWaitScreen(const std::string& text, int closeEvent);

// Shows a wait screen with the text that closes on event 32, blocks the calling thread (the firmware
// thread) for the seconds taken as unsigned and held to 1..10, then posts event 32
// (PostFirmwareEvent) and returns whether posting worked. False at once when the screen could not be shown.
// Never call it while holding the LCD lock or the screen-stack lock: painting would stop for the whole wait.
bool ShowTimedMessage(const std::string& text, int seconds);

// How ShowTimedMessage waits; tests replace it. Returns the one it replaces; null restores the real
// sleep.
using ATimedMessageSleep = void (*)(unsigned seconds);
ATimedMessageSleep SetTimedMessageSleep(ATimedMessageSleep sleep);

// Shows a new confirmation screen with the message and the answer labels (F3 no, F4 yes; F1 and F2
// empty) that calls back with (answer, target, argument) when dismissed; the callback may be null.
// False when the screen could not be made or shown. Safe from any thread (alerts may come from the
// timer thread).
bool ShowConfirmation(const std::string& message, const std::string& noLabel, const std::string& yesLabel,
                      AConfirmationScreen::Callback callback, void* target, void* argument);
