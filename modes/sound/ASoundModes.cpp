#include "modes/sound/ASoundModes.h"

#include "modes/sound/AEffectsModeController.h"

namespace Modes {

void RegisterSoundModes() {
  // Each mode adds its own registration call here as it is built.
  RegisterEffectsModes();
}

}  // namespace Modes
