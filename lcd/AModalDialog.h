// Dialogs that sit on top of the screen stack and take the firmware's events while they are there.
//
// Design note
// - A modal dialog is a screen that owns itself on the screen stack: Show pushes it with its
//   own event-handler part as the owner; the layer keeps it above every page (1), an alert
//   above every dialog (2).
// - While on top it receives the queued events before the modes below: a tap on a widget with
//   an id acts as soft-key event 18 with that id; its own keys are handled by HandleKeyEvent;
//   the effect-bus button (19), the transport's end of a document (77) and events 79, 80 and 91
//   pass on to the owners below; every other event is swallowed. Real-time events are all taken, so pads stay silent.
// - A dialog takes the payload of every event it takes and frees it.
// - Threads: queued events, touches and dismissals on the firmware thread; real-time events
//   on the sender's thread; painting on the GUI thread. The screen stack keeps a dialog alive
//   while another thread is calling it, so a dialog may delete itself right after it has
//   taken itself off the stack.
#pragma once

#include <cstdint>

#include "core/AFirmwareEvent.h"
#include "core/AFirmwareEventHandler.h"
#include "lcd/AScreen.h"

class AModalDialog : public AScreen, public AFirmwareEventHandler {
 public:
  AModalDialog();
  // Takes the dialog off the stack if it is still there.
  ~AModalDialog() override;

  // Pushes the dialog on the process's screen stack; false when there is no stack.
  virtual bool Show();
  // Removes the dialog from the screen stack.
  void Close();
  // Takes the dialog away unanswered (the firmware's shut-down): it leaves the stack, its caller hears
  // the refusing answer, and a dialog made by a show function deletes itself. The base only closes.
  virtual void Abandon();

  // The dialog's own keys; true when taken.
  virtual bool HandleKeyEvent(const AFirmwareEvent& event) = 0;
  // A tap (event 85) on a widget with an id becomes soft-key event 18 with that id, handed
  // straight to HandleEvent; taps without an id are not taken.
  virtual bool HandleTouchEvent(const AFirmwareEvent& event);

  bool HandleEvent(const AFirmwareEvent& event) override;
  bool HandleRealtimeEvent(const AFirmwareEvent& event) override;
};

// A token for event 79 (which passes every dialog) that no other dialog of the process uses: a dialog
// posts 79 with its token to finish work on the firmware thread that began on another thread.
std::int32_t NextDialogEventToken();

// A dialog of the alert layer: above every other dialog.
class AAlertDialog : public AModalDialog {
 public:
  AAlertDialog();
};
