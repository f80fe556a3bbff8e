// Where notes and control events come from: the engine's fixed pools while it is initialised.
//
// The engine installs its note pool and control-event pool here when it initialises and
// removes them when it tears down, after the last note and event made from them has gone.
// Notes and events find their way back through this registration when they are deleted: a
// slot of an installed pool returns to it, anything else to the heap. While no pool is
// installed (before the engine exists, and in tests) notes and events come from the heap.
// The registration is an atomic word; the pools lock for themselves, so any thread may
// allocate and release.
#pragma once

#include <cstdint>

#include "engine/audio/ANoteFactory.h"
#include "engine/audio/AObjectPool.h"
#include "engine/sound/ControlEvent.h"
#include "engine/sound/Instrument.h"

namespace SoundCore {

class Note;
using AControlEventPool = AObjectPool<AControlEvent>;

// Installs the engine's pools (null removes them).
void SetEnginePools(ANoteFactory* notePool, AControlEventPool* controlEventPool);
ANoteFactory* GetNotePool();
AControlEventPool* GetControlEventPool();

// A note taken from the note pool and set up by Note::init; std::bad_alloc when the pool is
// exhausted. The caller owns it through a shared pointer with the deleter ADeleteNote.
Note* AllocNote(const InstrumentPtr& instrument, const InstrumentLayerPtr& layer, int position, float velocity,
                float panL, float panR, int length, float pitch);
// A default control event from the control-event pool; std::bad_alloc when it is exhausted.
AControlEvent* AllocControlEvent();

// The release of a note's or an event's memory: to the installed pool that holds the address,
// else to the heap.
void ReleaseNoteMemory(void* address);
void ReleaseControlEventMemory(void* address);

}  // namespace SoundCore
