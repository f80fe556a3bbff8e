// Controller mode: control changes 98, 38, 6 and 1 become the front panel's firmware events.
#include "firmware/AControllerModeMidiConsumer.h"

#include <array>

#include "firmware/AFirmware.h"

namespace {

// Controls chosen with CC 98 and fired by CC 6 that map straight to one event with no parameter;
// FindControl searches it in order.
constexpr std::array<AControllerModeMidiConsumer::ControlEvent, 19> kControlTable{{
    {14, kEventBankDown},      {15, kEventBankUp},         {16, kEventBackToStart},
    {17, kEventBackOneBeat},   {18, kEventForwardOneBeat}, {19, kEventRecord},
    {20, kEventStop},          {21, kEventPlay},           {22, kEventSongButton},
    {23, kEventPatternButton}, {24, kEventKitButton},      {25, kEventInstrumentButton},
    {47, kEventSampleButton},  {43, kEventJammButton},     {53, kEventSave},
    {54, kEventAudition},      {55, kEventUndo},           {56, kEventDuplicate},
    {58, kEventExportButton},
}};

// Controls 1 to 13 are pads 0 to 12, and controls 31 to 40 are parameter buttons 1 to 10.
constexpr int kFirstPad = 1;
constexpr int kLastPad = 13;
constexpr int kFirstParameterButton = 31;
constexpr int kLastParameterButton = 40;
constexpr int kFirstSwitched = 26;
constexpr int kLastSwitched = 71;
constexpr int kWheelControl = 49;
constexpr int kModifierClearControl = 67;

// Bits kept in modifierFlags_ and sent with most queued events; control 67 and CC 38 can clear any
// of them.
constexpr std::uint32_t kFlagCursorHeld = 0x1;
constexpr std::uint32_t kFlagDataHeld = 0x2;
constexpr std::uint32_t kFlagQuick = 0x4;
constexpr std::uint32_t kFlagMute = 0x10;
constexpr std::uint32_t kFlagSolo = 0x20;
constexpr std::uint32_t kFlagShift = 0x100;
constexpr std::uint32_t kFlagFromWheel = 0x400;

// Reorders the arguments into AFirmwareEvent's fields and posts the event on the normal queue.
void Queue(std::uint32_t type, std::uintptr_t param = 0, std::uint32_t flags = 0, std::uint32_t arg = 0) {
  AFirmware::Instance().PostEvent(AFirmwareEvent{type, arg, param, 0, flags});
}

// Tries the realtime path; when that refuses the event, its payload is freed here so a pooled
// payload is not lost.
void Offer(const AFirmwareEvent& event) {
  if (!AFirmware::Instance().SendRealtimeEvent(event)) AFirmwareEvent::FreePayload(event);
}

// Value 0 steps back by one; any other value steps forward by one.
std::uintptr_t Step(int value) { return AFirmwareEvent::ParamFromInt(value != 0 ? 1 : -1); }

}  // namespace

// True for every controller except the four this mode reads.
bool AControllerModeMidiConsumer::IsNotControllerModeCc(int controller) {
  return controller != kSelectController && controller != kModulationController &&
         controller != kAuxiliaryController && controller != kValueController;
}

const AControllerModeMidiConsumer::ControlEvent* AControllerModeMidiConsumer::FindControl(int control) {
  for (const ControlEvent& entry : kControlTable) {
    if (entry.control == control) return &entry;
  }
  return nullptr;
}

void AControllerModeMidiConsumer::ConsumeMidiEvent(const PmEvent* event) {
  if (event == nullptr) return;
  // The status byte is the low byte, the controller bits 8 to 15 and the value bits 16 to 23:
  // 0x7F06B0 is CC 6, value 127, on channel 1.
  const auto message = static_cast<std::uint32_t>(event->message);
  if ((message & 0xF0) != 0xB0) return;  // control changes only, on any channel
  const int controller = static_cast<int>((message >> 8) & 0xFF);
  const int value = static_cast<int>((message >> 16) & 0xFF);
  switch (controller) {
    case kSelectController:
      // The selection stays until the next CC 98, so several CC 6 or CC 38 messages can act on one
      // control.
      selectedControl_ = value;
      break;
    case kModulationController:
      // The value is scaled to 0..1: 127 gives 1.0 and 64 about 0.504.
      Offer(AFirmwareEvent{kEventModulationWheel, 0,
                           AFirmwareEvent::NewPooledPayload(static_cast<float>(value) / 127.0f)});
      break;
    case kAuxiliaryController:
      if (selectedControl_ == kWheelControl) {
        // Kept for the next wheel event on control 49, which sends it as its argument.
        wheelStep_ = 2 * value;
      } else if (selectedControl_ == kModifierClearControl) {
        // With 16 stored by control 67 and then CC 38 value 2, the mask is 0x100 | 0x10, clearing
        // shift and mute; the stored bits are used once.
        modifierFlags_ &=
            ~((static_cast<std::uint32_t>(value) << 7) | static_cast<std::uint32_t>(pendingHighBits_));
        pendingHighBits_ = 0;
      }
      break;
    case kValueController:
      OnValue(selectedControl_, value);
      break;
    default:
      break;
  }
}

void AControllerModeMidiConsumer::OnValue(int control, int value) {
  if (control >= kFirstPad && control <= kLastPad) {
    // The value doubles as the pad's velocity; 0 means the pad is released.
    const PadInfo pad{static_cast<std::uint16_t>(control - kFirstPad), static_cast<std::uint16_t>(value)};
    const std::uint32_t type = value > 0 ? kEventPadDown : kEventPadUp;
    // The realtime and queued copies each get their own pooled payload, so each path frees only
    // its own.
    Offer(AFirmwareEvent{type, 0, AFirmwareEvent::NewPooledPayload(pad), 0, modifierFlags_});
    Queue(type, AFirmwareEvent::NewPooledPayload(pad), modifierFlags_);
    return;
  }
  if (control >= kFirstParameterButton && control <= kLastParameterButton) {
    Queue(kEventParameterButton, AFirmwareEvent::ParamFromInt(control - kFirstParameterButton + 1),
          modifierFlags_);
    return;
  }
  // The table is checked before the switched range, so 43, 47, 53 to 56 and 58 never reach
  // OnSwitchedControl.
  if (const ControlEvent* entry = FindControl(control)) {
    Queue(entry->event);
    return;
  }
  if (control >= kFirstSwitched && control <= kLastSwitched) OnSwitchedControl(control, value);
}

void AControllerModeMidiConsumer::OnSwitchedControl(int control, int value) {
  switch (control) {
    case 26:
      // Controls 26 to 29 select an effect bus by its text name and carry the current modifiers.
      Queue(kEventEffectBusButton, AFirmwareEvent::TextParam("freak"), modifierFlags_);
      break;
    case 27:
      Queue(kEventEffectBusButton, AFirmwareEvent::TextParam("delay"), modifierFlags_);
      break;
    case 28:
      Queue(kEventEffectBusButton, AFirmwareEvent::TextParam("reverb"), modifierFlags_);
      break;
    case 29:
      Queue(kEventEffectBusButton, AFirmwareEvent::TextParam("compEq"), modifierFlags_);
      break;
    case 41:
      // Control 41 ends the mute hold that control 50 set, then posts the mute button.
      modifierFlags_ &= ~kFlagMute;
      Queue(kEventMuteButton);
      break;
    case 42:
      modifierFlags_ &= ~kFlagSolo;
      Queue(kEventSoloButton);
      break;
    case 44:
      Offer(AFirmwareEvent{kEventTapTempo});
      break;
    case 45:
      Queue(value > 0 ? kEventKey8Down : kEventKey8Up);
      break;
    case 46:
      Queue(value > 0 ? kEventKey9Down : kEventKey9Up);
      break;
    case 48:
      // The same step as control 69, but marked as coming from the wheel.
      Queue(kEventCursorStep, Step(value), modifierFlags_ | kFlagFromWheel);
      break;
    case kWheelControl:
      Queue(kEventDataWheelPosition,
            AFirmwareEvent::NewPooledPayload(DataInfo{0.0f, value != 0 ? 0.05f : -0.05f}), modifierFlags_,
            static_cast<std::uint32_t>(wheelStep_));
      break;
    case 50:
      modifierFlags_ |= kFlagMute;
      break;
    case 51:
      modifierFlags_ |= kFlagSolo;
      break;
    case 52:
      modifierFlags_ &= ~kFlagQuick;
      Queue(kEventEdit);
      break;
    case 57:
      // Control 57 toggles: a nonzero value while shift is off sets shift and posts the new state;
      // any other message clears shift and posts delete.
      if (value != 0 && (modifierFlags_ & kFlagShift) == 0) {
        modifierFlags_ |= kFlagShift;
        Queue(kEventShiftState, 0, kFlagShift);
      } else {
        modifierFlags_ &= ~kFlagShift;
        Queue(kEventDelete);
      }
      break;
    case 61:
      Queue(kEventSoftKey, AFirmwareEvent::ParamFromInt(5));
      break;
    case 62:
      Queue(kEventSoftKey, AFirmwareEvent::ParamFromInt(6));
      break;
    case 65:
      // Control 65 holds the cursor flag while pressed and posts the cursor button only on the
      // press; control 66 does the same for the data button.
      if (value == 0) {
        modifierFlags_ &= ~kFlagCursorHeld;
      } else {
        modifierFlags_ |= kFlagCursorHeld;
        Queue(kEventCursorButton);
      }
      break;
    case 66:
      if (value == 0) {
        modifierFlags_ &= ~kFlagDataHeld;
      } else {
        modifierFlags_ |= kFlagDataHeld;
        Queue(kEventDataButton);
      }
      break;
    case kModifierClearControl:
      // Stored for the next CC 38 with control 67 selected, which merges it into the mask of flags
      // to clear.
      pendingHighBits_ = value;
      break;
    case 68:
      modifierFlags_ |= kFlagQuick;
      break;
    case 69:
      Queue(kEventCursorStep, Step(value), modifierFlags_);
      break;
    case 70:
      Queue(kEventDataWheelStep, AFirmwareEvent::NewPooledPayload(DataInfo{0.0f, value != 0 ? 1.0f : -1.0f}),
            modifierFlags_);
      break;
    case 71:
      Queue(value > 0 ? kEventControl71On : kEventControl71Off);
      break;
    default:  // 30, 59, 60, 63, 64 and the unused numbers
      break;
  }
}
