// The sound libraries' own diagnostics while PortAudio looks for devices.
#pragma once

namespace Platform {

// Turns off what ALSA and JACK print on their own while devices are probed (dozens of lines
// about absent cards and a JACK server that is not running), where their API allows it. The
// program reports the outcome itself. Safe to call more than once; before Pa_Initialize.
void SilenceSoundLibraryProbing();

}  // namespace Platform
