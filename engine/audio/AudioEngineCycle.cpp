// The entry of the engine's processing cycle that every driver calls, and the wiring of the effect slots.
#include <algorithm>

#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/Effects.h"
#include "engine/audio/Engine.h"
#include "engine/audio/LadspaFX.h"

namespace SoundCore {

// Until the cycle renders (transport, note queue, sampler, effect slots, meters), a block
// leaves the driver's outputs silent.
int audioEngine_process(uint32_t frames, void* argument) {
  auto* state = static_cast<AudioEngineState*>(argument);
  // The fake driver passes no argument: it plays for the one engine there is.
  if (!state) state = Engine::Instance()->getAudioEngineState();
  if (!state) return 0;
  AudioOutput* driver = state->audioDriver;
  if (!driver || !driver->clearOutputs) return 0;
  for (float* out : {driver->getOutL(), driver->getOutR()}) {
    if (out) std::fill(out, out + frames, 0.0f);
  }
  return 0;
}

void audioEngine_connectEffects(AudioEngineState* state, bool reconnect, bool keepActive) {
  if (!reconnect) return;
  Effects* effects = Effects::Instance();
  for (int slot = 0; slot < Effects::kSlotCount; ++slot) {
    LadspaFX* left = effects->getLadspaFX(slot, 0);
    if (!left) continue;
    LadspaFX* right = effects->getLadspaFX(slot, 1);
    for (LadspaFX* fx : {left, right}) {
      if (!fx) continue;
      if (!keepActive) fx->deactivate();
      Effects::wireForSlot(*fx, slot, fx == left ? 0 : 1, state);
      if (!keepActive) fx->activate();
    }
  }
}

}  // namespace SoundCore
