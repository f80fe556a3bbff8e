// The firmware event: the one record every input of the device travels in, with its type codes and flags.
//
// Design note
// - An event is copied by value (into the firmware queue, into handlers). Its param field carries either
//   a 32-bit integer (soft-key index, signed step, key code, widget id, button number) or a pointer to a
//   heap payload, by type; it is pointer-wide so that the pointer fits.
// - Ownership of a payload: a queued event owns it from the moment it is posted; whoever takes the
//   event (returns true from HandleEvent) frees it, otherwise the dispatcher calls FreePayload. A
//   realtime offer never shares its payload with the queue: a sender that does both allocates two.
// - Plain payloads (PadInfo, DataInfo, float, the MIDI record) are trivially destructible single objects
//   made with `new` or taken from the payload pool (what the 1 ms timer thread makes); they are released
//   as plain memory, to the pool or the heap they came from. Object payloads are AMessage subclasses,
//   deleted through the virtual destructor. The effect-bus name is a constant text and never freed.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/APayloadPool.h"

class AMessage;

// The pad and its velocity (0-127; 0 for a release) of events 48 and 49.
struct PadInfo {
  std::uint16_t pad = 0;
  std::uint16_t velocity = 0;
};

// The data wheel of events 44 and 45: an absolute position 0..1 and a signed step count.
struct DataInfo {
  float absolute = 0.0f;
  float delta = 0.0f;
};

// Type codes. Codes without a sender keep their numbers.
enum AFirmwareEventType : std::uint32_t {
  kEventPlay = 0,
  kEventStop = 1,
  kEventRecord = 2,
  kEventMmcRecordStrobe = 3,
  kEventMmcRecordExit = 4,
  kEventBackToStart = 5,
  kEventBackOneBeat = 6,
  kEventForwardOneBeat = 7,
  kEventSongPosition = 8,  // realtime only; AFloatMessage with the position in ticks
  kEventNoteOff = 10,
  kEventNoteOn = 11,
  kEventPolyPressure = 12,
  kEventControlChange = 13,
  kEventProgramChange = 14,
  kEventChannelPressure = 15,
  kEventPitchBend = 16,  // realtime only
  kEventMidiClockStarted = 17,
  kEventSoftKey = 18,
  kEventEffectBusButton = 19,  // param: constant bus name
  kEventKitButton = 20,
  kEventInstrumentButton = 21,
  kEventPatternButton = 22,
  kEventSongButton = 23,
  kEventJammButton = 24,
  kEventSampleButton = 25,
  kEventExportButton = 26,
  kEventSystemButton = 27,
  kEventBrowseButton = 28,
  kEventBrowseSamplesButton = 29,
  kEventCloseTimedMessage = 32,
  kEventSampleDroppedOnPad = 33,
  kEventFileChosen = 34,
  kEventVolumeButton = 35,
  kEventBankDown = 36,
  kEventBankUp = 37,
  kEventMuteButton = 38,
  kEventSoloButton = 39,
  kEventCursorPosition = 40,
  kEventCursorStep = 41,
  kEventCursorButton = 42,
  kEventDataWheelPosition = 44,
  kEventDataWheelStep = 45,
  kEventDataButton = 46,
  kEventPadDown = 48,
  kEventPadUp = 49,
  kEventShiftState = 50,
  kEventDelete = 51,
  kEventEdit = 52,
  kEventAudition = 53,
  kEventDuplicate = 54,
  kEventSave = 55,
  kEventUndo = 56,
  kEventFile = 57,
  kEventNew = 58,
  kEventParameterButton = 59,
  kEventParameterButtonShifted = 60,
  kEventParameterButtonShiftedUp = 61,
  kEventQuit = 62,
  kEventPlainPayload = 63,
  kEventPitchBendWheel = 64,
  kEventModulationWheel = 65,
  kEventMasterLevel = 66,
  kEventKey8Down = 67,
  kEventKey8Up = 68,
  kEventKey9Down = 69,
  kEventKey9Up = 70,
  kEventControl71On = 71,
  kEventControl71Off = 72,
  kEventModeControllerLeft = 73,
  kEventRefresh = 74,
  kEventDataFolderChanged = 76,
  kEventTransportReachedEnd = 77,
  kEventPassesDialogs = 79,
  kEventCloseWaitScreen = 80,
  kEventExportFinished = 81,
  kEventKeyPress = 82,
  kEventKeyboardStateChanged = 83,
  kEventTapTempo = 84,
  kEventLcdTap = 85,
  kEventObjectPayload86 = 86,
  kEventObjectPayload87 = 87,
  kEventObjectPayload88 = 88,
  kEventObjectPayload89 = 89,
  kEventMidiClockTempo = 90,
  kEventAnnounce2510 = 91,
  kEventShutdownRequest = 92,  // the firmware's own: a quit request handed to the firmware thread
  kEventNone = 93,             // never dispatched
};

inline constexpr std::uint32_t kFirmwareEventTypeCount = 94;

// Modifier flags. A bit's meaning depends on the sender.
namespace AFirmwareEventFlags {
inline constexpr std::uint32_t kAlt = 0x1;  // key press Alt alone; controller mode: cursor button held
inline constexpr std::uint32_t kDataButtonHeld = 0x2;
inline constexpr std::uint32_t kQuick = 0x4;  // quick variant of a mode or effect-bus button
inline constexpr std::uint32_t kCtrl = 0x10;
inline constexpr std::uint32_t kAltKey = 0x20;
inline constexpr std::uint32_t kCtrlShift = 0x40;
inline constexpr std::uint32_t kAltShift = 0x80;
inline constexpr std::uint32_t kShiftHeld = 0x100;
inline constexpr std::uint32_t kShift = 0x200;
inline constexpr std::uint32_t kCursorFromDataWheel = 0x400;
inline constexpr std::uint32_t kWrapSelection = 0x800;
inline constexpr int kFirstHeldPadBit = 12;
inline constexpr int kPadCount = 13;
inline constexpr std::uint32_t kHeldPadsMask = 0x1FFF000;
// On Edit (52) from the Edit/Audition command: it becomes Audition (53) when the top mode is editing
// by the time its turn in the queue comes, so that it follows the events posted before it.
inline constexpr std::uint32_t kEditOrAudition = 0x2000000;

// The flag that says pad 0-12 was held.
constexpr std::uint32_t HeldPad(int pad) { return 0x1000u << pad; }
}  // namespace AFirmwareEventFlags

// What the param field of a type points to, and so how an untaken payload is released.
enum class APayloadKind {
  kNone,          // param is an integer (or unused)
  kPlain,         // a trivially destructible object made with new
  kMessage,       // an AMessage subclass, deleted through its virtual destructor
  kConstantText,  // a constant text that is never freed (the effect-bus name)
};

struct AFirmwareEvent {
  std::uint32_t type = kEventNone;
  std::uint32_t arg = 0;
  std::uintptr_t param = 0;
  std::uint32_t aux = 0;
  std::uint32_t flags = 0;

  // Releases the payload of an event nobody took, by its type; a null param is skipped.
  static void FreePayload(const AFirmwareEvent& event);
  static APayloadKind PayloadKindOf(std::uint32_t type);

  // The integer uses of param are 32-bit values; a step or a property row may be negative.
  std::int32_t IntParam() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(param)); }
  static std::uintptr_t ParamFromInt(std::int32_t value) {
    return static_cast<std::uintptr_t>(static_cast<std::uint32_t>(value));
  }

  template <class T>
  T* Payload() const {
    return reinterpret_cast<T*>(param);
  }
  const char* BusName() const { return reinterpret_cast<const char*>(param); }

  // A new plain payload holding the value, as a param. The event that carries it owns it.
  template <class T>
  static std::uintptr_t NewPlainPayload(const T& value) {
    static_assert(std::is_trivially_destructible_v<T>, "plain payloads are released as plain memory");
    return reinterpret_cast<std::uintptr_t>(new T(value));
  }
  // The same from the payload pool, for senders that must not call the heap (the timer thread).
  template <class T>
  static std::uintptr_t NewPooledPayload(const T& value);
  // A message payload as a param: the pointer to the AMessage part, as FreePayload expects.
  static std::uintptr_t MessageParam(AMessage* message) { return reinterpret_cast<std::uintptr_t>(message); }
  static std::uintptr_t TextParam(const char* text) { return reinterpret_cast<std::uintptr_t>(text); }

  bool HasHeldPads() const { return (flags & AFirmwareEventFlags::kHeldPadsMask) != 0; }
};

template <class T>
std::uintptr_t AFirmwareEvent::NewPooledPayload(const T& value) {
  static_assert(std::is_trivially_destructible_v<T>, "plain payloads are released as plain memory");
  return reinterpret_cast<std::uintptr_t>(APayloadPool::New(value));
}
