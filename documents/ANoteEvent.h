// The events a pattern track records and stores: notes, their stored form with an end, and
// controller moves.
//
// Plain values. A recorded note-on waits (shared between the recorder and the pattern) until
// its note-off arrives; the track then stores the pair as one AStoredNote with a start and an
// end. The XML forms are the "NoteEvent" and "ControlEvent" elements of the pattern file.
#pragma once

#include <cstdint>

#include "engine/audio/CoreInterfaces.h"

class TiXmlElement;

class ANoteEvent {
 public:
  static constexpr std::int32_t kUnknownDuration = -1;
  static constexpr std::int32_t kNoTick = -1;
  static constexpr int kNoteCount = 128;  // note numbers 0..127; pads are 0..95

  ANoteEvent() = default;
  // position = when, offset 0, not muted.
  ANoteEvent(std::int32_t number, float volume, std::int32_t when, std::int32_t recordTick, std::int32_t noteTag,
             std::int32_t duration);

  // Where the note starts in the track's loop: position + offset.
  std::int32_t GetStart() const { return position + offset; }
  // A volume of 0 marks a note-off.
  bool IsNoteOff() const { return volume == 0.0f; }
  // The number, volume and start decide.
  bool operator==(const ANoteEvent& other) const {
    return number == other.number && volume == other.volume && GetStart() == other.GetStart();
  }

  // "Note", "Volume", "When", "Offset" and "Duration" into the element.
  static void WriteXml(TiXmlElement* element, const ANoteEvent& event);
  // The event becomes the defaults, then takes the element's values (position = when).
  static void ReadXml(const TiXmlElement* element, ANoteEvent& event);

  std::int32_t number = 0;
  float volume = 0.0f;
  std::int32_t offset = 0;
  std::int32_t duration = kUnknownDuration;
  bool muted = false;
  std::int32_t when = kNoTick;      // recorded or read, not quantized
  std::int32_t position = kNoTick;  // quantized, within the loop
  std::int32_t noteTag = 0;         // handed to the engine note unchanged
  std::int32_t recordTick = kNoTick;
};

// A note as a track stores it: the note-on with the end of its note-off.
class AStoredNote : public ANoteEvent {
 public:
  AStoredNote() = default;
  AStoredNote(const ANoteEvent& event, std::int32_t noteEnd) : ANoteEvent(event), rawEnd(noteEnd), end(noteEnd) {}

  // The matching note-off: the same number, volume 0, at the end.
  ANoteEvent BuildNoteOff() const;

  // The end as stored; re-quantizing reads it and never changes it.
  std::int32_t rawEnd = kNoTick;
  // The end the note plays to.
  std::int32_t end = kNoTick;
};

// A recorded controller move: 1 pitch bend, 2 modulation; value 0..1 at a tick.
class APatternControlEvent : public Core::AEngineControlRecord {
 public:
  static constexpr std::int32_t kPitchBend = 1;
  static constexpr std::int32_t kModulation = 2;

  APatternControlEvent() = default;
  APatternControlEvent(std::int32_t controllerNumber, float controllerValue, std::int32_t tick)
      : controller(controllerNumber), value(controllerValue), when(tick) {}
  APatternControlEvent(const APatternControlEvent&) = default;
  APatternControlEvent& operator=(const APatternControlEvent&) = default;
  ~APatternControlEvent() override = default;

  bool operator==(const APatternControlEvent& other) const {
    return controller == other.controller && value == other.value && when == other.when;
  }

  // An engine control event from the engine's pool set to (track, controller, value, when);
  // std::bad_alloc when the pool is exhausted.
  SoundCore::AControlEvent* CreateEngineEvent(int track) const override;

  // "Controller", "Value" and "When".
  static void WriteXml(TiXmlElement* element, const APatternControlEvent& event);
  static void ReadXml(const TiXmlElement* element, APatternControlEvent& event);

  std::int32_t controller = 0;
  float value = 0.0f;
  std::int32_t when = ANoteEvent::kNoTick;
};
