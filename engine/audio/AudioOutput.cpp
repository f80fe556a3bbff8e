// What every audio driver does unless it knows better.
#include "engine/audio/AudioOutput.h"

namespace SoundCore {

int AudioOutput::connectDevices(const std::string&, const std::string&) { return 0; }

void AudioOutput::setSampleRate(unsigned) {}

void AudioOutput::setBufferSize(unsigned) {}

std::vector<std::string> AudioOutput::getInputDeviceNames() { return {kNoDevice}; }

std::vector<std::string> AudioOutput::getOutputDeviceNames() { return {kNoDevice}; }

std::vector<int> AudioOutput::getSupportedSampleRates() { return {kDefaultSampleRate}; }

}  // namespace SoundCore
