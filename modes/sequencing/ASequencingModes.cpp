#include "modes/sequencing/ASequencingModes.h"

namespace Modes {

void RegisterSequencingModes() {
  // Each mode adds its own registration call here as it is built.
}

}  // namespace Modes
