// The note-triggered message and its readings of the note.
#include "engine/audio/ANoteMessage.h"

#include <cstdlib>

#include "core/ATamboroException.h"

SoundCore::NotePtr ANoteMessage::GetNote() const {
  if (!fNote) throw AImplementationException("ANoteMessage: trying to get note when fNote is NULL.");
  return fNote;
}

int ANoteMessage::GetDuration() const {
  if (!fNote) throw AImplementationException("ANoteMessage: trying to get note duration when fNote is NULL.");
  return fNote->get_length();
}

int ANoteMessage::GetInstrumentId() const {
  if (!fNote)
    throw AImplementationException("ANoteMessage: trying to get note instrument id when fNote is NULL.");
  const SoundCore::InstrumentPtr& instrument = fNote->get_instrument();
  // The null check comes before get_id is read, so a note without an instrument gives -1 instead
  // of a read through a null pointer.
  if (!instrument) return -1;
  // An id that does not begin with digits reads as 0, and "12ab" reads as 12, so a result of 0 can
  // mean instrument 0 or an unreadable id.
  return static_cast<int>(std::strtol(instrument->get_id().c_str(), nullptr, 10));
}

int ANoteMessage::GetTrack() const {
  if (!fNote)
    throw AImplementationException("ANoteMessage: trying to get note track number when fNote is NULL.");
  return fNote->get_track();
}

// Throws through the getters when there is no note; the text shows track, then instrument, then
// duration.
std::string ANoteMessage::ToString() const {
  return "Note message = (track)" + std::to_string(GetTrack()) + ", (inst)" +
         std::to_string(GetInstrumentId()) + ", (duration)" + std::to_string(GetDuration());
}
