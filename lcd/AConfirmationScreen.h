// The yes/no question as an alert, and the wait message that closes on a given firmware event.
//
// Design note
// - Both show a framed message over the page below (they never clear the LCD) and keep the
//   page's soft-key band visible under the frame.
// - A confirmation answers yes on F4 or the data button (46) and no on F3 or the no key (53);
//   dismissing it takes it off the stack, calls the callback with (answer, target, argument)
//   and deletes it, in that order, on the firmware thread.
// - A wait screen takes only its close event: a standalone one (made by ShowWaitScreen) then
//   dismisses as a confirmation and deletes itself; a reusable one only closes.
#pragma once

#include <string>

#include "lcd/AModalDialog.h"
#include "lcd/AScreenWidget.h"

class AConfirmationScreen : public AAlertDialog {
 public:
  using Callback = void (*)(bool answer, void* target, void* argument);

  static constexpr int kFrameFillColour = LcdColour::kDeepBlue;
  static constexpr int kInnerFrameFillColour = LcdColour::kSlateBlue;
  static constexpr int kMessageTextColour = LcdColour::kPaleGreyBlue;
  static constexpr int kMessageFontHeight = 16;
  static constexpr const char* kDefaultMessage = "no message";

  AConfirmationScreen();

  void SetMessage(const std::string& text);
  const std::string& GetMessage() const { return message_; }
  // The labels of soft keys F3 (no) and F4 (yes).
  void SetAnswerLabels(const std::string& noLabel, const std::string& yesLabel);
  const std::string& GetNoLabel() const { return noLabel_; }
  const std::string& GetYesLabel() const { return yesLabel_; }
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

  bool HandleKeyEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;

 protected:
  void SetAnswer(bool answer) { answer_ = answer; }

 private:
  void DrawMessage(ALcdCanvas& canvas) const;

  Callback callback_ = nullptr;
  void* target_ = nullptr;
  void* argument_ = nullptr;
  bool answer_ = false;
  bool dismissed_ = false;
  AScreenRect frame_;
  AScreenRect innerFrame_;
  std::string message_ = kDefaultMessage;
  std::string noLabel_;
  std::string yesLabel_;
  ALcdRect messageBounds_;
};

class AWaitScreen : public AConfirmationScreen {
 public:
  AWaitScreen() = default;

  // Answer and dismissed cleared, the close event and the message set.
  void SetUp(const std::string& text, std::uint32_t closeEventType);
  std::uint32_t GetCloseEventType() const { return closeEventType_; }
  // A standalone wait screen deletes itself when dismissed.
  void SetStandalone(bool standalone) { standalone_ = standalone; }
  bool IsStandalone() const { return standalone_; }

  // The close event dismisses the screen; every other event is left to the dialog base.
  bool HandleKeyEvent(const AFirmwareEvent& event) override;
  void Dismiss() override;

 private:
  std::uint32_t closeEventType_ = kEventNone;
  bool standalone_ = false;
};

// Shows a new wait screen with the text that closes itself (and is deleted) when a firmware event
// of type closeEvent reaches it, then broadcasts message 2200 so that the LCD repaints at once
// (also when showing failed). False when the screen could not be made or shown.
bool ShowWaitScreen(const std::string& text, int closeEvent);

// Shows a new confirmation screen with the message and the answer labels (F3 no, F4 yes) that calls
// back with (answer, target, argument) when dismissed; the callback may be null. False when the
// screen could not be made or shown. Safe from any thread (alerts may come from the timer thread).
bool ShowConfirmation(const std::string& message, const std::string& noLabel, const std::string& yesLabel,
                      AConfirmationScreen::Callback callback, void* target, void* argument);
