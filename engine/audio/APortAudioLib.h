// The engine's binding of the audio-device library: the PortAudio functions it uses, under their own names.
//
// PortAudio is linked when the program is built; each member forwards to the function of
// the same name and returns its result unchanged. `gPortAudioLib` is constant-initialised.
#pragma once

#include <portaudio.h>

class APortAudioLib {
 public:
  PaError Pa_OpenStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                        double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags,
                        PaStreamCallback* callback, void* userData) const {
    return ::Pa_OpenStream(stream, input, output, sampleRate, framesPerBuffer, flags, callback, userData);
  }
  PaDeviceIndex Pa_GetDefaultInputDevice() const { return ::Pa_GetDefaultInputDevice(); }
  PaDeviceIndex Pa_GetDefaultOutputDevice() const { return ::Pa_GetDefaultOutputDevice(); }
  PaError Pa_Initialize() const { return ::Pa_Initialize(); }
  const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex device) const { return ::Pa_GetDeviceInfo(device); }
  PaDeviceIndex Pa_GetDeviceCount() const { return ::Pa_GetDeviceCount(); }
  PaError Pa_Terminate() const { return ::Pa_Terminate(); }
  PaError Pa_CloseStream(PaStream* stream) const { return ::Pa_CloseStream(stream); }
  PaError Pa_IsFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                               double sampleRate) const {
    return ::Pa_IsFormatSupported(input, output, sampleRate);
  }
  PaError Pa_StartStream(PaStream* stream) const { return ::Pa_StartStream(stream); }
  PaError Pa_StopStream(PaStream* stream) const { return ::Pa_StopStream(stream); }
};

// The process-wide binding; never null, never deleted.
extern APortAudioLib* const gPortAudioLib;
