// The host-driven driver: transport, record tap and statistics, no device.
#include "engine/audio/APluginDriver.h"

#include "engine/sound/Preferences.h"

namespace SoundCore {
namespace {
constexpr double kNanosecondsPerSecond = 1e9;
}  // namespace

APluginDriver::APluginDriver(audioProcessCallback callback, void* argument)
    : AudioOutput(kClassName),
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
  fBufferSize = frames;
  transport.blockLength = frames;
}

void APluginDriver::play() {
  transport.status = TransportInfo::ROLLING;
  if (ARecordTap* tap = fRecordTap.load()) tap->play();
}

void APluginDriver::stop() {
  transport.status = TransportInfo::STOPPED;
  if (ARecordTap* tap = fRecordTap.load()) tap->stop();
}

int APluginDriver::startStream() {
  fRunning = true;
  return 0;
}

int APluginDriver::stopStream() {
  fRunning = false;
  return 0;
}

void APluginDriver::locate(uint32_t frame) {
  transport.locate(frame);
  if (ARecordTap* tap = fRecordTap.load()) tap->locate(frame);
}

void APluginDriver::setBpm(float bpm) {
  transport.bpm = bpm;
  if (ARecordTap* tap = fRecordTap.load()) tap->setBpm(bpm);
}

void APluginDriver::resetStatistics() {
  fIntervalStatistics.reset();
  fLoadStatistics.reset();
  fLastCallbackNs = 0.0;
  fNominalPeriodNs = fSampleRate ? fBufferSize * kNanosecondsPerSecond / fSampleRate : 0.0;
  transport.blockLength = fBufferSize;
}

}  // namespace SoundCore
