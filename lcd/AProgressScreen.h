// The progress screen of a long operation: a title, a bar that follows the operation's progress
// messages, and, when the operation can be cancelled, "Cancel" on F4.
//
// Design note
// - Listens to one message id (2516 kit loading, 2517 time stretch) from construction to destruction;
//   each AFloatMessage sets the bar and asks the LCD to repaint, on the broadcasting thread, under the
//   LCD lock.
// - The screen never closes or deletes itself on the broadcasting thread (the firmware thread may be
//   offering it an event at that moment): a progress of 1.0 or more queues event 79 (which passes
//   every dialog) with the screen's own number, and on the firmware thread that event closes the
//   screen, calls back (cancelled false) and deletes it. F4 on a cancellable screen does the same with
//   cancelled true. The destructor stops listening first and waits for a broadcast under way.
// - Layout (500 x 240): title bar (0, 29, 500, 45) colour 7 with a bevel, the title centred in it in
//   white, 18 high; body (0, 74, 500, 106) colour 7 with a white border; "Progress" at (8, 112, 67, 30)
//   in colour 18, 14 high; the bar (75, 115, 417, 26) in colour 5. A new progress screen clears the
//   whole LCD.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/ANotificationCenter.h"
#include "lcd/AModalDialog.h"
#include "lcd/widgets/AScreenGauge.h"
#include "lcd/widgets/AScreenText.h"

class AProgressScreen : public AAlertDialog, public AListener {
 public:
  using Callback = void (*)(bool cancelled, void* target, void* argument);

  static constexpr int kPanelColour = LcdColour::kDarkBlue;
  static constexpr int kLabelColour = LcdColour::kPaleGreyBlue;
  static constexpr int kGaugeColour = LcdColour::kMidBlue;
  static constexpr int kTitleFontHeight = 18;
  static constexpr int kLabelFontHeight = 14;
  static constexpr unsigned kCancelKey = 3;  // F4
  static constexpr const char* kDefaultTitle = "<none>";
  static constexpr const char* kLabelText = "Progress";
  static constexpr const char* kCancelText = "Cancel";
  // The queued event that finishes a completed screen on the firmware thread.
  static constexpr std::uint32_t kFinishEvent = kEventPassesDialogs;

  // Listens to messageId from now on.
  explicit AProgressScreen(int messageId);
  ~AProgressScreen() override;

  void SetTitle(const std::string& title);
  std::string GetTitle() const;
  void SetCallback(Callback callback, void* target, void* argument);
  // F4 reads "Cancel" and cancels; otherwise F4 is empty and does nothing.
  void SetCancellable(bool cancellable);
  bool IsCancellable() const { return cancellable_; }
  int GetMessageId() const { return messageId_; }
  float GetProgress() const;

  // Sets the bar; at 1.0 or more queues the screen's finish for the firmware thread (once).
  void SetProgress(float fraction);

  // The listened id: the AFloatMessage's value to SetProgress, then an LCD refresh (2201); another
  // message type throws AImplementationException. Other ids are ignored.
  void HandleMessage(const ANotification& notification) override;
  // Finished as cancelled.
  void Abandon() override;
  // Its own finish event, and F4 when cancellable; other soft keys are taken without effect.
  bool HandleKeyEvent(const AFirmwareEvent& event) override;
  void Paint(ALcdCanvas& canvas) override;

 private:
  // Closes, calls back with (cancelled, target, argument) and deletes the screen.
  void Finish(bool cancelled);

  Callback callback_ = nullptr;
  void* target_ = nullptr;
  void* argument_ = nullptr;
  const int messageId_;
  const std::int32_t finishToken_;
  std::atomic<bool> finishQueued_{false};
  AScreenRect titleBar_;
  AScreenText title_;
  AScreenRect body_;
  AScreenText label_;
  AScreenGauge gauge_;
  bool cancellable_ = false;
};

// Shows a new progress screen with the title that follows messageId's progress; the callback (may be
// null) hears (cancelled, target, argument) once the screen has left the stack. Soft keys label-only
// when asked; F4 "Cancel" when cancellable. Call it from the firmware thread; the operation then
// broadcasts its progress from any thread, and no other completion call is needed. False when the
// screen could not be made or shown.
bool ShowProgressScreen(const std::string& title, int messageId, AProgressScreen::Callback callback,
                        void* target, void* argument, bool labelOnly, bool cancellable);
