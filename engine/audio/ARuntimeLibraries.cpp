// The process-wide bindings of the thread, audio-device and sound-file libraries.
//
// They hold no state, so they are constant-initialised: usable by any static object,
// whatever the order of static construction.
#include "engine/audio/APortAudioLib.h"
#include "engine/audio/APthreadLib.h"
#include "engine/audio/ASndfileLib.h"

namespace {
constinit APthreadLib sPthreadLib;
constinit APortAudioLib sPortAudioLib;
constinit ASndfileLib sSndfileLib;
}  // namespace

APthreadLib* const gPthreadLib = &sPthreadLib;
APortAudioLib* const gPortAudioLib = &sPortAudioLib;
ASndfileLib* const gSndfileLib = &sSndfileLib;
