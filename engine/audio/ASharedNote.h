// Shared pointers to the engine's notes, and envelopes of the engine's messages, whose reference
// counts come from a pool, not the heap.
//
// Live notes (Core::NoteOn), metronome clicks and the notes and control events a pattern queues
// are wrapped here; the deleter returns the note or event to the engine's pool when the last
// pointer goes, on whichever thread that happens. The count blocks come from a thread-safe pool
// allocator that grows in chunks and then recycles, so steady playing does not call the heap for
// them.
#pragma once

#include "core/AEnvelope.h"
#include "engine/sound/ControlEvent.h"
#include "engine/sound/Note.h"

namespace SoundCore {

// Owns the note from now on; when making the pointer fails the note is released and the
// failure (std::bad_alloc) passes on.
NotePtr ShareNote(Note* note);

// The same for a control event of the engine's pool: the last pointer gives it back.
ControlEventPtr ShareControlEvent(AControlEvent* event);

// An envelope for a message posted from the audio thread; owns the message from now on (on
// failure it is deleted and std::bad_alloc passes on).
AEnvelope ShareMessage(AMessage* message);

}  // namespace SoundCore
