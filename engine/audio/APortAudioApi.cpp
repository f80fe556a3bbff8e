// The real PortAudio behind the driver's interface: every call goes through the binding.
#include "engine/audio/APortAudioApi.h"

#include <atomic>

#include "engine/audio/APortAudioLib.h"
#include "platform/SoundLibraryNoise.h"

namespace SoundCore {
namespace {

class ASystemPortAudio final : public APortAudioApi {
 public:
  PaError Pa_Initialize() override {
    // ALSA and JACK would print dozens of lines about absent devices; the engine reports the
    // outcome itself.
    Platform::SilenceSoundLibraryProbing();
    return gPortAudioLib->Pa_Initialize();
  }
  PaError Pa_Terminate() override { return gPortAudioLib->Pa_Terminate(); }
  PaDeviceIndex Pa_GetDeviceCount() override { return gPortAudioLib->Pa_GetDeviceCount(); }
  const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex device) override {
    return gPortAudioLib->Pa_GetDeviceInfo(device);
  }
  PaDeviceIndex Pa_GetDefaultInputDevice() override { return gPortAudioLib->Pa_GetDefaultInputDevice(); }
  PaDeviceIndex Pa_GetDefaultOutputDevice() override { return gPortAudioLib->Pa_GetDefaultOutputDevice(); }
  PaError Pa_IsFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                               double sampleRate) override {
    return gPortAudioLib->Pa_IsFormatSupported(input, output, sampleRate);
  }
  PaError Pa_OpenStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                        double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags,
                        PaStreamCallback* callback, void* userData) override {
    return gPortAudioLib->Pa_OpenStream(stream, input, output, sampleRate, framesPerBuffer, flags, callback,
                                        userData);
  }
  PaError Pa_StartStream(PaStream* stream) override { return gPortAudioLib->Pa_StartStream(stream); }
  PaError Pa_StopStream(PaStream* stream) override { return gPortAudioLib->Pa_StopStream(stream); }
  PaError Pa_CloseStream(PaStream* stream) override { return gPortAudioLib->Pa_CloseStream(stream); }
};

std::atomic<APortAudioApi*> g_installed{nullptr};

}  // namespace

APortAudioApi& APortAudioApi::System() {
  if (APortAudioApi* installed = g_installed.load()) return *installed;
  // Never destroyed: the engine, and with it its driver, goes at process exit after every
  // function-local static made later than the firmware object.
  static ASystemPortAudio* const api = new ASystemPortAudio;
  return *api;
}

void APortAudioApi::InstallForTesting(APortAudioApi* api) { g_installed = api; }

}  // namespace SoundCore
