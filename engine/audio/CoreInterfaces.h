// What the engine facade needs of the documents that sit above the engine: a kit, a track's mixer
// settings and a recorded control change.
//
// The documents layer builds on the engine, so the engine cannot name its classes. These small
// interfaces are the engine's side of the contract: the kit document (ADrumkit), the Jamm mixer
// settings of a pattern track (AJamm) and the recorded control event of a pattern
// (APatternControlEvent) implement them, and callers pass those objects to the Core:: functions
// unchanged. They are used on the caller's thread only (firmware, GUI or MIDI timer thread).
#pragma once

#include "engine/sound/ControlEvent.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/Note.h"

namespace Core {

// A kit document: its instruments by pad note, and its file.
class AEngineKit {
 public:
  virtual ~AEngineKit() = default;
  // The kit's instrument list, or null when the kit has none.
  virtual SoundCore::InstrumentList* GetInstrumentList() const = 0;
  // The kit's instrument for a note; empty when there is none and create is false. With
  // create, a missing instrument is made with the kit's defaults and stored under the note.
  virtual SoundCore::InstrumentPtr KitInstrumentForNote(int note, bool create) = 0;
  // Deletes the kit's file from the disk.
  virtual void DeleteKitFile() = 0;
};

// The mixer settings of a pattern track, applied to a note before it plays.
class AEngineMixer {
 public:
  virtual ~AEngineMixer() = default;
  // Scales the note's velocity and pans, sets its send scales and its track filter.
  virtual void ApplyToInstrument(SoundCore::Note& note) const = 0;
};

// A recorded control change of a pattern track.
class AEngineControlRecord {
 public:
  virtual ~AEngineControlRecord() = default;
  // A control event from the engine's pool (SoundCore::Engine::AllocControlEvent) with the
  // track, the recorded type, value and position; std::bad_alloc when the pool is exhausted.
  virtual SoundCore::AControlEvent* CreateEngineEvent(int track) const = 0;
};

}  // namespace Core
