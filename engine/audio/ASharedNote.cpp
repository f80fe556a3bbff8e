// Shared note pointers and message envelopes with pooled reference counts.
#include "engine/audio/ASharedNote.h"

#include <boost/pool/pool_alloc.hpp>

namespace SoundCore {

NotePtr ShareNote(Note* note) {
  // On failure the constructor itself hands the note to the deleter.
  return NotePtr(note, ADeleteNote(), boost::pool_allocator<Note>());
}

ControlEventPtr ShareControlEvent(AControlEvent* event) {
  return ControlEventPtr(event, std::default_delete<AControlEvent>(), boost::pool_allocator<AControlEvent>());
}

AEnvelope ShareMessage(AMessage* message) {
  return AEnvelope(std::shared_ptr<const AMessage>(message, std::default_delete<const AMessage>(),
                                                   boost::pool_allocator<AMessage>()));
}

}  // namespace SoundCore
