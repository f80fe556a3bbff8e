// PortAudio with invented devices, for the sound-card driver's tests and the engine's.
#pragma once

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/APortAudioApi.h"

namespace AudioTest {

// PortAudio with invented devices. A started stream is driven by a thread of its own, like a
// sound card, unless a test pumps callbacks itself; stopping waits for the callback in flight.
class FakePortAudio : public SoundCore::APortAudioApi {
 public:
  struct Device {
    std::string name;
    int inputs;
    int outputs;
    PaHostApiIndex hostApi;
  };

  explicit FakePortAudio(std::vector<Device> devices, PaDeviceIndex defaultInput, PaDeviceIndex defaultOutput)
      : fDevices(std::move(devices)), fDefaultInput(defaultInput), fDefaultOutput(defaultOutput) {
    // Each info's name points into the string held in fDevices, so fDevices must stay unchanged
    // for the object's life.
    for (const Device& d : fDevices) {
      PaDeviceInfo info{};
      info.name = d.name.c_str();
      info.maxInputChannels = d.inputs;
      info.maxOutputChannels = d.outputs;
      info.hostApi = d.hostApi;
      fInfos.push_back(info);
    }
  }
  ~FakePortAudio() override { StopDevice(); }

  // Counts Initialize calls minus Terminate calls; when initFails is set, the failing call is not
  // counted.
  PaError Pa_Initialize() override {
    if (initFails) return paInternalError;
    ++initialised;
    return paNoError;
  }
  PaError Pa_Terminate() override {
    --initialised;
    return paNoError;
  }
  PaDeviceIndex Pa_GetDeviceCount() override { return static_cast<PaDeviceIndex>(fInfos.size()); }
  const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex device) override {
    // An index outside the list gives nullptr; for example, index 3 with the three StudioDevices.
    return device >= 0 && device < Pa_GetDeviceCount() ? &fInfos[device] : nullptr;
  }
  PaDeviceIndex Pa_GetDefaultInputDevice() override { return fDefaultInput; }
  PaDeviceIndex Pa_GetDefaultOutputDevice() override { return fDefaultOutput; }
  // The rate is truncated to an int and looked up in supportedRates, so an empty set rejects every
  // rate.
  PaError Pa_IsFormatSupported(const PaStreamParameters*, const PaStreamParameters*, double rate) override {
    return supportedRates.count(static_cast<int>(rate)) ? paFormatIsSupported : paInvalidSampleRate;
  }
  PaError Pa_OpenStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                        double rate, unsigned long framesPerBuffer, PaStreamFlags, PaStreamCallback* callback,
                        void* userData) override {
    // Counted before openFails is checked, so failed opens count too and leave the previous
    // stream's parameters in place.
    ++opened;
    if (openFails) return paInvalidDevice;
    openedInput = input ? std::optional(*input) : std::nullopt;
    openedOutput = output ? std::optional(*output) : std::nullopt;
    openedRate = rate;
    openedFrames = framesPerBuffer;
    fCallback = callback;
    fUserData = userData;
    *stream = &fStream;
    return paNoError;
  }
  PaError Pa_StartStream(PaStream*) override {
    // A failing start leaves fStarted false, so Pump keeps returning filler.
    if (startFails) return paInternalError;
    {
      // Set under the mutex that Pump and the device thread read it under.
      std::lock_guard<std::mutex> lock(fCallbackMutex);
      fStarted = true;
    }
    if (runsItself) StartDevice();
    return paNoError;
  }
  PaError Pa_StopStream(PaStream*) override {
    ++stopped;
    StopDevice();
    return paNoError;
  }
  PaError Pa_CloseStream(PaStream*) override {
    ++closed;
    // After close, Pump returns filler even while fStarted is still true.
    fCallback = nullptr;
    return paNoError;
  }

  // One callback of `frames` frames with the given input; the output comes back.
  std::vector<std::vector<float>> Pump(unsigned long frames,
                                       const std::vector<std::vector<float>>& input = {}) {
    // The lock is held through the whole callback, so StopDevice cannot return while a callback is
    // in flight.
    std::lock_guard<std::mutex> lock(fCallbackMutex);
    // Samples the callback leaves untouched stay -9.0f, which makes them visible. There are as
    // many channels as the opened output asked for, or none.
    std::vector<std::vector<float>> out(openedOutput ? openedOutput->channelCount : 0,
                                        std::vector<float>(frames, -9.0f));
    // A pump before start or after close returns filler and does not count as a callback.
    if (!fStarted || !fCallback) return out;
    std::vector<float*> outPointers;
    for (auto& channel : out) outPointers.push_back(channel.data());
    std::vector<const float*> inPointers;
    // The test must give at least as many input channels, each `frames` long, as the engine reads;
    // an unopened input passes nullptr instead.
    for (const auto& channel : input) inPointers.push_back(channel.data());
    fCallback(openedInput ? inPointers.data() : nullptr, openedOutput ? outPointers.data() : nullptr, frames,
              nullptr, 0, fUserData);
    ++callbacks;
    return out;
  }

  // Runs callbacks on a thread of its own until the stream stops, as a sound card would.
  void StartDevice() {
    // While a device thread exists, another start is ignored. Once StopDevice joins the thread, a
    // new one can start.
    if (fDevice.joinable()) return;
    fDevice = std::thread([this] {
      while (true) {
        {
          std::lock_guard<std::mutex> lock(fCallbackMutex);
          // fStarted is read under the lock, which is then released because Pump takes it again.
          if (!fStarted) return;
        }
        // Each period feeds two silent input channels of deviceFrames frames.
        Pump(deviceFrames, std::vector<std::vector<float>>(2, std::vector<float>(deviceFrames, 0.0f)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the device's period
      }
    });
  }

  // Knobs a test sets before the matching call.
  bool initFails = false, openFails = false, startFails = false, runsItself = true;
  unsigned long deviceFrames = 64;
  std::set<int> supportedRates;
  int initialised = 0, opened = 0, stopped = 0, closed = 0;
  // Atomic because the device thread increments it while the test reads it.
  std::atomic<int> callbacks{0};
  std::optional<PaStreamParameters> openedInput, openedOutput;
  double openedRate = 0;
  unsigned long openedFrames = 0;

 private:
  void StopDevice() {
    {
      std::lock_guard<std::mutex> lock(fCallbackMutex);
      // Clearing fStarted ends the device loop after its current pump. The join then waits for
      // that pump, and the destructor relies on this.
      fStarted = false;
    }
    if (fDevice.joinable()) fDevice.join();
  }

  std::vector<Device> fDevices;
  std::vector<PaDeviceInfo> fInfos;
  PaDeviceIndex fDefaultInput, fDefaultOutput;
  int fStream = 0;
  std::mutex fCallbackMutex;
  bool fStarted = false;
  PaStreamCallback* fCallback = nullptr;
  void* fUserData = nullptr;
  std::thread fDevice;
};

// Makes the invented devices what the engine's sound-card drivers open, for the object's life.
class ScopedDefaultPortAudio {
 public:
  // The api must outlive this object, which uninstalls it on destruction.
  explicit ScopedDefaultPortAudio(SoundCore::APortAudioApi& api) {
    SoundCore::APortAudioApi::InstallForTesting(&api);
  }
  ~ScopedDefaultPortAudio() { SoundCore::APortAudioApi::InstallForTesting(nullptr); }
  ScopedDefaultPortAudio(const ScopedDefaultPortAudio&) = delete;
  ScopedDefaultPortAudio& operator=(const ScopedDefaultPortAudio&) = delete;
};

// A microphone and speakers on one host API, a mono-in headset on another.
inline std::vector<FakePortAudio::Device> StudioDevices() {
  // Mic and Speakers are on host API 0 and Headset on host API 1. Headset has one input channel
  // and two output channels.
  return {{"Mic", 2, 0, 0}, {"Speakers", 0, 2, 0}, {"Headset", 1, 2, 1}};
}

}  // namespace AudioTest
