#include "modes/sequencing/ASequencingModes.h"

#include "modes/sequencing/ABrowseModeController.h"
#include "modes/sequencing/AExportModeController.h"
#include "modes/sequencing/AJammModeController.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/ASongModeController.h"

namespace Modes {

void RegisterSequencingModes() {
  // Each mode adds its own registration call here as it is built.
  RegisterBrowseMode();
  RegisterExportMode();
  RegisterPatternMode();
  RegisterSongMode();
  RegisterJammMode();
}

}  // namespace Modes
