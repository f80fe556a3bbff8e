#include "modes/sequencing/ASequencingModes.h"

#include "modes/sequencing/ABrowseModeController.h"

namespace Modes {

void RegisterSequencingModes() {
  // Each mode adds its own registration call here as it is built.
  RegisterBrowseMode();
}

}  // namespace Modes
