// The user's texts of the numeric engine errors.
#include "engine/audio/EngineErrorCodes.h"

namespace SoundCore {

// Returns pointers to string literals, which stay valid for the program's whole run and are never
// freed by the caller, so no string is built here.
const char* EngineErrorText(unsigned code) {
  switch (code) {
    case kErrorUnknownDriver:
      return "The audio driver named in the engine settings is unknown.";
    case kErrorNoDriver:
      return "No audio driver could be started: the sound engine runs silently.";
    case kErrorNotePoolExhausted:
      return "Too many notes at once: some notes were not played.";
    case kErrorEffectFailed:
      return "An effect failed and was skipped.";
    case kErrorBlockFailed:
      return "The sound engine failed to render audio: a moment of silence was played.";
    // Any value outside 0 to 4, such as 5, ends up here.
    default:
      return "The sound engine reported an error.";
  }
}

}  // namespace SoundCore
