#pragma once

namespace Modes {

// Hands the mode table a factory for each sequencing mode (Pattern, Song, Jamm, Export, Browse).
// Runs once, before the firmware starts, so that its start event finds the start mode.
void RegisterSequencingModes();

}  // namespace Modes
