#include "platform/SoundLibraryNoise.h"

#include <dlfcn.h>

namespace Platform {
namespace {

// The libraries are those PortAudio was linked with; they are looked up in the running process
// only, never loaded for this.
extern "C" void SilentAlsaHandler(const char*, int, const char*, int, const char*, ...) {}
extern "C" void SilentJackHandler(const char*) {}

using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using AlsaSetHandler = int (*)(AlsaHandler);
using JackHandler = void (*)(const char*);
using JackSetHandler = void (*)(JackHandler);

template <typename Function>
Function Find(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void SilenceSoundLibraryProbing() {
  if (const auto setAlsa = Find<AlsaSetHandler>("snd_lib_error_set_handler")) setAlsa(SilentAlsaHandler);
  if (const auto setJackError = Find<JackSetHandler>("jack_set_error_function"))
    setJackError(SilentJackHandler);
  if (const auto setJackInfo = Find<JackSetHandler>("jack_set_info_function")) setJackInfo(SilentJackHandler);
}

}  // namespace Platform
