// The pool of the engine's notes: 256 slots the audio thread takes notes from.
#pragma once

#include "engine/audio/AObjectPool.h"

namespace SoundCore {

class Note;

// The note pool has the same scheme and operations as every other pool.
using ANoteFactory = AObjectPool<Note>;

// Capacities of the engine's four pools.
inline constexpr std::uint16_t kRtIntMessagePoolCapacity = 48;
inline constexpr std::uint16_t kNoteMessagePoolCapacity = 64;
inline constexpr std::uint16_t kControlEventPoolCapacity = 256;
inline constexpr std::uint16_t kNotePoolCapacity = 256;

}  // namespace SoundCore
