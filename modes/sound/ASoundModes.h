#pragma once

namespace Modes {

// Hands the mode table a factory for each sound mode (Kit, Instrument, Sample, the effect buses,
// Volume, System). Runs once, before the firmware starts.
void RegisterSoundModes();

}  // namespace Modes
