// The PortAudio functions the sound-card driver uses, behind an interface tests can replace.
//
// Design note. The program's implementation forwards every call to the process-wide PortAudio
// binding; a test hands the driver its own implementation with invented devices and a stream
// it runs itself, so the driver's device choice, stream handling and callback can be checked
// on a machine without a sound card. Calls come from the driver's control thread only.
#pragma once

#include <portaudio.h>

namespace SoundCore {

class APortAudioApi {
 public:
  virtual ~APortAudioApi() = default;

  virtual PaError Pa_Initialize() = 0;
  virtual PaError Pa_Terminate() = 0;
  virtual PaDeviceIndex Pa_GetDeviceCount() = 0;
  virtual const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex device) = 0;
  virtual PaDeviceIndex Pa_GetDefaultInputDevice() = 0;
  virtual PaDeviceIndex Pa_GetDefaultOutputDevice() = 0;
  virtual PaError Pa_IsFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                                       double sampleRate) = 0;
  virtual PaError Pa_OpenStream(PaStream** stream, const PaStreamParameters* input,
                                const PaStreamParameters* output, double sampleRate,
                                unsigned long framesPerBuffer, PaStreamFlags flags,
                                PaStreamCallback* callback, void* userData) = 0;
  virtual PaError Pa_StartStream(PaStream* stream) = 0;
  virtual PaError Pa_StopStream(PaStream* stream) = 0;
  virtual PaError Pa_CloseStream(PaStream* stream) = 0;

  // The real PortAudio, through the program's binding; lives for the whole run. While a test
  // has installed its own, that one.
  static APortAudioApi& System();
  // Makes the drivers the engine creates use the test's PortAudio (null: the real one again).
  // The test keeps it alive while drivers made with it exist.
  static void InstallForTesting(APortAudioApi* api);
};

}  // namespace SoundCore
