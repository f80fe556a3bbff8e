// What every mode does with the data wheel, the cursor and the computer keyboard.
#include <cmath>
#include <cstdint>
#include <new>

#include "core/AProperty.h"
#include "firmware/AComputerKeyboard.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeController.h"

namespace {

// Either Shift or Alt makes a big step.
constexpr std::uint32_t kBigStepFlags = AFirmwareEventFlags::kShift | AFirmwareEventFlags::kAlt;
// An absolute wheel position of 1.0 selects the last row, not one past it.
constexpr float kAbsoluteMargin = 0.001f;
constexpr float kCursorOffset = 0.1f;

constexpr float kHundredth = 0.01f;
constexpr float kTenth = 0.1f;
constexpr float kStepsOfSix = 6.0f;
constexpr float kStepsOfTen = 10.0f;
constexpr float kStepsOfTwelve = 12.0f;
constexpr float kAcceleratedShiftFactor = 10.0f;
// The accelerated wheel: a turn slower than 250 ms between steps moves by 1/10000, one faster
// than 10 ms by whole steps, and the exponent falls linearly in between.
constexpr double kSlowestFactor = 0.0001;
constexpr std::uint32_t kSlowInterval = 250;
constexpr std::uint32_t kFastInterval = 10;
// 1/240, the span from 10 to 250 ms. The exponent is log10(0.0001) × (1 − (250 − interval) / 240):
// 0 at 10 ms, −2 at 130 ms, −4 at 250 ms.
constexpr float kIntervalSlope = 0.0041666669f;

constexpr const auto& kPadKeys = AComputerKeyboard::kPadKeys;
// sizeof counts the string's terminating null, so 13 letters give pads 0-12; bits 13 and 14 hold
// "9" and "8".
constexpr int kPadKeyCount = sizeof kPadKeys - 1;
constexpr int kKey9Bit = 13;
constexpr int kKey8Bit = 14;
constexpr std::uint16_t kFullVelocity = 127;

// Matches the flag values that CurrentModifierFlags is documented to return.
constexpr std::uint32_t kCtrlFlag = 16;
constexpr std::uint32_t kAltFlag = 32;
constexpr std::uint32_t kCtrlAltFlags = 48;
constexpr std::uint32_t kCtrlShiftFlags = 256;
constexpr std::uint32_t kCtrlShiftAltFlags = 288;

}  // namespace

void AModeController::ScaleDataWheelDeltaForSelection(DataInfo*, std::uint32_t, std::uint32_t, bool&) {}

void AModeController::ScaleDataWheelDelta(DataInfo* info, std::uint32_t flags, std::uint32_t interval,
                                          bool& relative, int kind, float value, bool keepRelative) {
  if (info == nullptr) return;
  const bool big = (flags & kBigStepFlags) != 0;
  const float sign = info->delta < 0.0f ? -1.0f : 1.0f;
  switch (kind) {
    // Free kinds change only on a big step, which becomes a relative ±1; otherwise the payload is
    // left as it came.
    case APropertyKind::kFree:
    case APropertyKind::kFreeList:
      if (big) {
        info->delta = sign;
        relative = true;
      }
      break;
    case APropertyKind::kStepsOfSix:
      info->delta = big ? sign * kStepsOfSix : sign;
      relative = true;
      break;
    case APropertyKind::kFractional: {
      // Fine steps go the way of the turn; a turn of 0 counts as down here.
      const float fineSign = info->delta > 0.0f ? 1.0f : -1.0f;
      if (big) {
        // A big step moves by a hundredth when relative and by a tenth otherwise.
        info->delta = fineSign * (relative ? kHundredth : kTenth);
      } else if (value == std::floor(value)) {
        info->delta = sign;
      } else {
        // This snaps to the next whole value in the turn's direction: value 2.3 with a positive
        // delta gives 0.7 (to 3), with a negative delta −0.3 (to 2).
        info->delta = info->delta >= 0.0f ? std::ceil(value) - value : std::floor(value) - value;
      }
      relative = keepRelative;
      break;
    }
    case APropertyKind::kAccelerated:
      // Only absolute payloads are scaled by speed. An interval of 0 or above 250 ms keeps the
      // factor at 0.0001, and 1-9 ms gives a factor of 1. The Shift/Alt factor of 10 then applies
      // in both modes.
      if (!relative) {
        double exponent = std::log10(kSlowestFactor);
        if (interval >= 1 && interval < kFastInterval) {
          exponent = 0.0;
        } else if (interval >= kFastInterval && interval <= kSlowInterval) {
          exponent = std::log10(kSlowestFactor) *
                     (1.0f - static_cast<float>(kSlowInterval - interval) * kIntervalSlope);
        }
        info->delta = static_cast<float>(info->delta * std::pow(10.0, exponent));
      }
      if (big) info->delta *= kAcceleratedShiftFactor;
      break;
    case APropertyKind::kStepsOfTen:
      info->delta = big ? sign * kStepsOfTen : sign;
      relative = true;
      break;
    case APropertyKind::kStepsOfTwelve:
      info->delta = big ? sign * kStepsOfTwelve : sign;
      relative = true;
      break;
    default:
      break;
  }
}

int AModeController::IndexFromDataWheel(int current, int count, const DataInfo* info, bool relative,
                                        bool wrap) {
  if (count <= 0) return -1;
  const DataInfo none{};
  const DataInfo& p = info != nullptr ? *info : none;
  // In 64 bits: a wild step must not overflow before it is wrapped or held.
  long long index = 0;
  if (relative) {
    // The step truncates toward zero, so 2.7 moves two rows; it is held within ±1e15 before the
    // cast, since converting an out-of-range double to an integer is undefined.
    const double step = std::trunc(static_cast<double>(p.delta));
    index =
        current + (std::isfinite(step) ? static_cast<long long>(std::fmax(std::fmin(step, 1e15), -1e15)) : 0);
  } else {
    // Absolute 1.0 over 4 rows gives 0.999 × 4 = 3.996, which selects row 3; absolute 0 gives
    // −0.004, which truncates to row 0.
    const float row = (p.absolute - kAbsoluteMargin) * static_cast<float>(count);
    index = std::isfinite(row) ? static_cast<long long>(std::fmax(std::fmin(row, 1e15f), -1e15f)) : 0;
  }
  if (wrap) {
    index %= count;
    // C++ % keeps the dividend's sign: −1 % 4 is −1, which becomes 3 here.
    if (index < 0) index += count;
  } else if (index < 0) {
    index = 0;
  } else if (index >= count) {
    index = count - 1;
  }
  return static_cast<int>(index);
}

bool AModeController::HandleDataWheelEvent(const AFirmwareEvent& event) {
  if (event.type != kEventDataWheelPosition && event.type != kEventDataWheelStep) return false;
  DataInfo* info = event.Payload<DataInfo>();
  if (info == nullptr) return false;
  bool relative = event.type == kEventDataWheelStep;
  // Absolute positions always wrap; steps wrap only with the wrap flag. event.arg is passed on as
  // the interval between steps.
  const bool wrap = (event.flags & AFirmwareEventFlags::kWrapSelection) != 0 || !relative;
  ScaleDataWheelDeltaForSelection(info, event.flags, event.arg, relative);
  const bool used = ApplyDataWheel(info, relative, wrap);
  if (used) AFirmwareEvent::FreePayload(event);
  return used;
}

bool AModeController::HandleCursorEvent(const AFirmwareEvent& event) {
  int index = 0;
  if (event.type == kEventCursorPosition) {
    const float* position = event.Payload<float>();
    if (position == nullptr) return false;
    const int first = GetFirstSelectableIndex();
    const int last = GetLastSelectableIndex();
    // Example with first −4 and last 3: position 0.5 gives int(0.6 × 7) = 4, then 4 − 4 − 1 = −1.
    // The index goes to SelectPagePropertyAtIndex without clamping.
    index = static_cast<int>((*position + kCursorOffset) * static_cast<float>(last - first)) + first - 1;
    AFirmwareEvent::FreePayload(event);
  } else if (event.type == kEventCursorStep) {
    // The step is a signed count added to the current selection.
    index = GetSelectedIndex() + event.IntParam();
  } else {
    return false;
  }
  SelectPagePropertyAtIndex(index);
  return true;
}

std::uint32_t AModeController::CurrentModifierFlags() {
  const AComputerKeyboard& keyboard = AComputerKeyboard::Current();
  const bool ctrl = keyboard.IsCtrlDown();
  const bool alt = keyboard.IsAltDown();
  const bool shift = keyboard.IsShiftDown();
  if (ctrl && shift) return alt ? kCtrlShiftAltFlags : kCtrlShiftFlags;
  if (ctrl) return alt ? kCtrlAltFlags : kCtrlFlag;
  // Shift alone yields 0, so pad letters still play while only Shift is held.
  if (alt && !shift) return kAltFlag;
  return 0;
}

namespace {

// One held-key bit against the keyboard: the event type posted when the key went down or up.
bool PollKey(std::atomic<std::uint32_t>& held, int bit, bool down, std::uint32_t downType,
             std::uint32_t upType) {
  // An edge detector: the event is posted only when the key's state differs from its held bit, and
  // that bit is updated first.
  const std::uint32_t mask = 1u << bit;
  const bool wasDown = (held & mask) != 0;
  if (down == wasDown) return false;
  if (down) {
    held |= mask;
  } else {
    held &= ~mask;
  }
  AFirmware::Instance().PostEvent(AFirmwareEvent{down ? downType : upType});
  return true;
}

}  // namespace

bool AModeController::PollComputerKeyboard() {
  const AComputerKeyboard& keyboard = AComputerKeyboard::Current();
  bool posted = false;
  // Either character counts as the key being down.
  posted |= PollKey(heldKeys_, kKey9Bit, keyboard.IsKeyDown('9') || keyboard.IsKeyDown('('), kEventKey9Down,
                    kEventKey9Up);
  posted |= PollKey(heldKeys_, kKey8Bit, keyboard.IsKeyDown('8') || keyboard.IsKeyDown('*'), kEventKey8Down,
                    kEventKey8Up);
  // While a modifier is held, the pad bits stay untouched, so a pad released meanwhile gets its
  // pad-up on a later poll.
  if (CurrentModifierFlags() != 0) return posted;
  // Lower pad indexes are handled first, and the call returns after the first pad that changed.
  for (int pad = 0; pad < kPadKeyCount; ++pad) {
    const std::uint32_t mask = 1u << pad;
    const bool down = keyboard.IsKeyDown(kPadKeys[pad]);
    const bool wasDown = (heldKeys_ & mask) != 0;
    if (down == wasDown) continue;
    // One pad per poll: the next poll (the panel polls again while keys change) takes the next.
    if (down) {
      heldKeys_ |= mask;
      PostPadEvent(static_cast<std::uint16_t>(pad), kFullVelocity, kEventPadDown, 0);
    } else {
      heldKeys_ &= ~mask;
      PostPadEvent(static_cast<std::uint16_t>(pad), 0, kEventPadUp, 0);
    }
    return true;
  }
  return posted;
}

void PostPadEvent(std::uint16_t pad, std::uint16_t velocity, std::uint32_t type, std::uint32_t arg) {
  // Each path needs its own payload because each receiver may free the one it gets. If the first
  // allocation fails, nothing is sent; if only the second fails, only the queued event goes out.
  auto* queued = new (std::nothrow) PadInfo{pad, velocity};
  if (queued == nullptr) return;
  auto* offered = new (std::nothrow) PadInfo{pad, velocity};
  AFirmware& firmware = AFirmware::Instance();
  if (offered != nullptr) {
    const AFirmwareEvent now{type, arg, reinterpret_cast<std::uintptr_t>(offered)};
    // A payload that the offer or the queue does not take is freed on that path alone.
    if (!firmware.SendRealtimeEvent(now)) AFirmwareEvent::FreePayload(now);
  }
  const AFirmwareEvent later{type, arg, reinterpret_cast<std::uintptr_t>(queued)};
  if (!firmware.PostEvent(later)) AFirmwareEvent::FreePayload(later);
}
