// What a touch on the LCD does: the front panel's LCD component forwards its mouse presses, drags and
// releases here (in LCD pixels) and draws nothing itself.
//
// Design note
// - A press asks the top screen which widget lies under the point and hands it MouseDown with the
//   point relative to the widget; unless that widget has no id and does not want the mouse, the
//   press is a tap: event 85 goes to the firmware with the widget's id. A widget with an id that
//   wants the mouse is followed: each drag is offered to its MouseDrag, and a drag it leaves alone on
//   a selected widget turns the data wheel (event 44, scaled by the widget's drag range); the release
//   calls its MouseUp and posts event 74. A followed widget is found again by its id on the top
//   screen at every step, so a page that went away meanwhile is never touched.
// - GUI thread. Each step holds the LCD lock and then the screen-stack lock while it reads and calls
//   widgets, so the widget's screen stays on the stack and no setter runs half-way; the events are
//   posted after both are given back. Listeners that a widget calls from its mouse hooks (a gauge's)
//   run under both locks: they may change widgets and post events, never wait for another thread.
#pragma once

#include <cstdint>

#include "lcd/ALcdGeometry.h"

class AScreenManager;
class AScreenWidget;

class ALcdTouch {
 public:
  // The default drag range: pixels of vertical movement for the whole range of a value.
  static constexpr int kDefaultDragRange = 300;

  // Reads the stack's top screen; events go to the firmware queue (PostFirmwareEvent).
  explicit ALcdTouch(AScreenManager& screens);

  // flags are the data-wheel flags of the keys held (0x40 Ctrl+Shift, 0x80 Alt+Shift, 1 Alt, else 0).
  void MouseDown(ALcdPoint point);
  void MouseDrag(ALcdPoint point, std::uint32_t flags);
  void MouseUp(ALcdPoint point);

  // The widget under the point on the top screen gets MouseDown (also for a drop); its id, or no id
  // when there is none. hit: the widget has an id or wants the mouse.
  std::int32_t FindWidgetAt(ALcdPoint point, bool& hit);

  // The id of the followed widget; kNoWidgetId when none is followed.
  std::int32_t GetTouchedId() const { return touchedId_; }

 private:
  bool PostTap(std::int32_t id);
  void Forget();

  AScreenManager& screens_;
  std::int32_t touchedId_ = kNoWidgetId;
  bool touchHit_ = false;
  std::int32_t downY_ = 0;
  std::int32_t lastDragY_ = 0;
};
