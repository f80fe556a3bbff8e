// The Sample mode lives in the sound modes' library, which builds on this one. The export mode opens
// a finished export in Sample mode through this seam, which Sample mode's registration fills.
#pragma once

class AHardwareFile;
class AModeController;

// Makes a Sample mode controller on the file with the parent and activates it; null when it cannot.
using ASampleModeOpener = AModeController* (*)(const AHardwareFile& file, AModeController* parent);

// Null removes it. Start-up, before the firmware runs (as the mode factories).
void SetSampleModeOpener(ASampleModeOpener opener);
// Null when no Sample mode is registered.
AModeController* OpenSampleMode(const AHardwareFile& file, AModeController* parent);
