#include "modes/sound/ASoundModes.h"

#include "modes/sound/AEffectsModeController.h"
#include "modes/sound/AKitModeController.h"
#include "modes/sound/ASampleModeController.h"
#include "modes/sound/ASystemModeController.h"
#include "modes/sound/AVolumeModeController.h"

namespace Modes {

void RegisterSoundModes() {
  // Each mode adds its own registration call here as it is built.
  RegisterEffectsModes();
  RegisterSystemMode();
  RegisterVolumeMode();
  RegisterSampleMode();
  RegisterKitModes();
}

}  // namespace Modes
