// The message of a note-triggered engine event: the note that was played, shared with the engine.
//
// Taken from the engine's 64-slot note-message pool on the audio thread; the slot goes back
// to the pool when the last envelope that carries the message is dropped. Listeners of
// notification 2401 read the note's track, instrument and length through the getters.
#pragma once

#include <string>

#include "core/AMessage.h"
#include "engine/audio/APooledObject.h"
#include "engine/sound/Note.h"

class ANoteMessage : public AMessage, public SoundCore::APooledObject<ANoteMessage> {
 public:
  static constexpr std::uint32_t kKind = 10;

  ANoteMessage() : AMessage(kKind) {}
  explicit ANoteMessage(SoundCore::NotePtr note) : AMessage(kKind), fNote(std::move(note)) {}
  ANoteMessage(const ANoteMessage& other) = default;

  void SetNote(SoundCore::NotePtr note) { fNote = std::move(note); }

  // Each getter throws AImplementationException when there is no note.
  SoundCore::NotePtr GetNote() const;
  int GetDuration() const;
  // The id of the note's instrument read as a decimal number; -1 when the note has no instrument.
  int GetInstrumentId() const;
  int GetTrack() const;

  // "Note message = (track)<track>, (inst)<instrument id>, (duration)<length>"
  std::string ToString() const override;

 private:
  SoundCore::NotePtr fNote;
};
