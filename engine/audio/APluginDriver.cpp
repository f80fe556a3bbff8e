// The host-driven driver: transport, record tap and statistics, no device.
#include "engine/audio/APluginDriver.h"

#include "engine/sound/Preferences.h"

namespace SoundCore {
namespace {
constexpr double kNanosecondsPerSecond = 1e9;
}  // namespace

// Buffer size and rate are read from the preferences only here; later changes arrive only through
// setBufferSize and setSampleRate.
APluginDriver::APluginDriver(audioProcessCallback callback, void* argument)
    : ATappedOutput(kClassName),
      fBufferSize(Preferences::Instance().bufferSize),
      fSampleRate(Preferences::Instance().sampleRate),
      fCallback(callback),
      fArgument(argument) {
  resetStatistics();
}

int APluginDriver::init(unsigned) {
  resetStatistics();
  return 0;
}

void APluginDriver::disconnect() {
  stopStream();
  resetStatistics();
}

void APluginDriver::setBufferSize(unsigned frames) {
  // The nominal period keeps its old value until resetStatistics runs again.
  fBufferSize = frames;
  transport.blockLength = frames;
}

int APluginDriver::startStream() {
  fRunning = true;
  return 0;
}

int APluginDriver::stopStream() {
  fRunning = false;
  return 0;
}

void APluginDriver::resetStatistics() {
  fIntervalStatistics.reset();
  fLoadStatistics.reset();
  fLastCallbackNs = 0.0;
  // One buffer's length in nanoseconds: 512 frames at 48000 Hz gives 512 × 1e9 / 48000 ≈ 10666667
  // ns; a rate of 0 gives 0 rather than a division by zero.
  fNominalPeriodNs = fSampleRate ? fBufferSize * kNanosecondsPerSecond / fSampleRate : 0.0;
  transport.blockLength = fBufferSize;
}

}  // namespace SoundCore
