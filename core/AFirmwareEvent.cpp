// Who owns what an event points to: the payload table and its release.
#include "core/AFirmwareEvent.h"

#include <new>

#include "core/APayloadPool.h"

#include "core/AMessage.h"

APayloadKind AFirmwareEvent::PayloadKindOf(std::uint32_t type) {
  switch (type) {
    case kEventNoteOff:
    case kEventNoteOn:
    case kEventPolyPressure:
    case kEventControlChange:
    case kEventProgramChange:
    case kEventChannelPressure:
    case kEventPitchBend:
    case kEventCursorPosition:
    case kEventDataWheelPosition:
    case kEventDataWheelStep:
    case kEventPadDown:
    case kEventPadUp:
    case kEventPlainPayload:
    case kEventPitchBendWheel:
    case kEventModulationWheel:
    case kEventMasterLevel:
      return APayloadKind::kPlain;
    // The song position travels only on the realtime path, but a sender whose offer nobody took
    // releases it here like every other message payload.
    case kEventSongPosition:
    case kEventSampleDroppedOnPad:
    case kEventFileChosen:
    case kEventObjectPayload86:
    case kEventObjectPayload87:
    case kEventObjectPayload88:
    case kEventObjectPayload89:
    case kEventMidiClockTempo:
      return APayloadKind::kMessage;
    case kEventEffectBusButton:
      return APayloadKind::kConstantText;
    default:
      return APayloadKind::kNone;
  }
}

void AFirmwareEvent::FreePayload(const AFirmwareEvent& event) {
  if (event.param == 0) return;
  switch (PayloadKindOf(event.type)) {
    case APayloadKind::kPlain:
      // Every plain payload is one trivially destructible object, from the heap or the pool.
      APayloadPool::Release(reinterpret_cast<void*>(event.param));
      break;
    case APayloadKind::kMessage:
      delete event.Payload<AMessage>();
      break;
    case APayloadKind::kConstantText:
    case APayloadKind::kNone:
      break;
  }
}
