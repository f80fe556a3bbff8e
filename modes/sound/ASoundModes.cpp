#include "modes/sound/ASoundModes.h"

namespace Modes {

void RegisterSoundModes() {
  // Each mode adds its own registration call here as it is built.
}

}  // namespace Modes
