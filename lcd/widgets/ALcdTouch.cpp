// Touches on the LCD: taps, followed drags and releases turned into widget calls and firmware events.
#include "lcd/widgets/ALcdTouch.h"

#include <cmath>
#include <cstdlib>

#include "core/AFirmwareEvent.h"
#include "core/AFirmwareEventSink.h"
#include "lcd/ALcdLock.h"
#include "lcd/AScreen.h"
#include "lcd/AScreenManager.h"

namespace {

// Faster drags move the wheel more: twice the pixels below 25, then one more for every 25 pixels.
constexpr int kAccelerationStep = 25;
// This is 1/25, so floor(0.04·|dy|) counts the whole 25-pixel steps.
constexpr float kAccelerationPerPixel = 0.04f;

// Screen coordinates become widget-local by subtracting the bounds' origin.
ALcdPoint Relative(const AScreenWidget& widget, ALcdPoint point) {
  const ALcdRect& b = widget.GetBounds();
  return {point.x - b.x, point.y - b.y};
}

// The followed widget on the top screen, found again by its id; null when the page has gone.
AScreenWidget* FindFollowed(AScreen* top, std::int32_t id) {
  if (top == nullptr || id == kNoWidgetId) return nullptr;
  return top->FindWidgetById(id);
}

}  // namespace

ALcdTouch::ALcdTouch(AScreenManager& screens) : screens_(screens) {}

// The widget under the point gets its MouseDown here. hit is true when it has an id or wants the
// mouse, so hit can be true while the id is kNoWidgetId.
std::int32_t ALcdTouch::FindWidgetAt(ALcdPoint point, bool& hit) {
  hit = false;
  std::int32_t id = kNoWidgetId;
  const ALcdLock lcd;
  screens_.WithTopScreen([&](AScreen* top) {
    if (top == nullptr) return;
    AScreenWidget* widget = top->HitTest(point);
    if (widget == nullptr) return;
    widget->MouseDown(Relative(*widget, point));
    id = widget->GetId();
    hit = id != kNoWidgetId || widget->WantsMouse();
  });
  return id;
}

bool ALcdTouch::PostTap(std::int32_t id) {
  AFirmwareEvent tap;
  tap.type = kEventLcdTap;
  tap.param = AFirmwareEvent::ParamFromInt(id);
  return PostFirmwareEvent(tap);
}

void ALcdTouch::Forget() {
  touchHit_ = false;
  touchedId_ = kNoWidgetId;
}

void ALcdTouch::MouseDown(ALcdPoint point) {
  // touchHit_ is set through the reference.
  const std::int32_t id = FindWidgetAt(point, touchHit_);
  touchedId_ = id;
  // The drag baseline and the tap event are set only for a hit, and the tap carries kNoWidgetId
  // when the widget has no id.
  if (touchHit_) {
    lastDragY_ = point.y;
    downY_ = point.y;
    PostTap(id);
  }
  if (id == kNoWidgetId) return;
  // The widget is looked up again by id. Unless it wants the mouse, touchedId_ is cleared, so
  // MouseDrag ignores the touch and MouseUp only clears the hit.
  bool follow = false;
  {
    const ALcdLock lcd;
    screens_.WithTopScreen([&](AScreen* top) {
      const AScreenWidget* widget = FindFollowed(top, id);
      follow = widget != nullptr && widget->WantsMouse();
    });
  }
  if (!follow) touchedId_ = kNoWidgetId;
}

void ALcdTouch::MouseDrag(ALcdPoint point, std::uint32_t flags) {
  if (touchedId_ == kNoWidgetId || !touchHit_) return;
  bool turn = false;
  float range = static_cast<float>(kDefaultDragRange);
  {
    const ALcdLock lcd;
    screens_.WithTopScreen([&](AScreen* top) {
      AScreenWidget* widget = FindFollowed(top, touchedId_);
      // A widget whose MouseDrag returns true has used the drag itself and no wheel event is
      // posted; otherwise only a selected widget turns the wheel.
      if (widget == nullptr || widget->MouseDrag(Relative(*widget, point))) return;
      if (!widget->IsSelected()) return;
      turn = true;
      if (widget->UsesOwnDragRange()) range = static_cast<float>(widget->GetDragRange());
    });
  }
  // A widget without a range has nothing to turn through.
  if (!turn || !(range >= 1.0f)) return;
  const float dy = static_cast<float>(point.y - lastDragY_);
  const float magnitude = std::fabs(dy);
  // For example, dy = -10 gives d = -20. dy = -60 gives floor(2.4) + 2 = 4, so d = -240.
  float d =
      magnitude < kAccelerationStep ? 2.0f * dy : (std::floor(kAccelerationPerPixel * magnitude) + 2.0f) * dy;
  // fmod keeps the sign and keeps |d| below the range: with a range of 128, -240 becomes -112.
  d = std::fmod(d, range);
  lastDragY_ = point.y;
  const int wholeRange = static_cast<int>(range);
  // Screen y grows downward, so upward travel since the touch began is positive.
  const int travelled = -(point.y - downY_);
  DataInfo wheel;
  // wholeRange is at least 1 here. For example, travelled 300 with a range of 128 gives 44 / 128 =
  // 0.34375; travel downward gives a negative value.
  wheel.absolute = static_cast<float>(travelled % wholeRange) / range;
  // Negated so that an upward drag gives a positive delta: -(-112) / 128 = 0.875.
  wheel.delta = -d / range;
  // lastDragY_ has already moved, so a zero step is simply skipped and no event is posted.
  if (d == 0.0f) return;
  AFirmwareEvent event;
  event.type = kEventDataWheelPosition;
  event.param = AFirmwareEvent::NewPlainPayload(wheel);
  event.flags = flags;
  PostFirmwareEvent(event);
}

void ALcdTouch::MouseUp(ALcdPoint point) {
  // With no followed widget, only the hit flag needs clearing.
  if (touchedId_ == kNoWidgetId) {
    touchHit_ = false;
    return;
  }
  bool released = false;
  {
    const ALcdLock lcd;
    screens_.WithTopScreen([&](AScreen* top) {
      AScreenWidget* widget = FindFollowed(top, touchedId_);
      if (widget == nullptr) return;
      widget->MouseUp(Relative(*widget, point));
      released = true;
    });
  }
  // The refresh is posted only when the followed widget was still on the top screen.
  if (released) {
    AFirmwareEvent refresh;
    refresh.type = kEventRefresh;
    PostFirmwareEvent(refresh);
  }
  // Forget clears the id, so drags are ignored until the next MouseDown.
  Forget();
}
