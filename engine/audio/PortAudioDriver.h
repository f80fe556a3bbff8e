// The sound-card driver: a PortAudio callback stream of 32-bit float, non-interleaved stereo
// output with an optional input.
//
// Design note. Life cycle: construct (buffer size and rate from the engine preferences) ->
// init -> connectDevices or connect (PortAudio initialised, stream open and started) ->
// stopStream / startStream -> disconnect (stream stopped and closed, PortAudio released); the
// destructor disconnects a driver that is still connected. A rate or buffer-size change
// reopens the same devices.
//
// The stream callback runs on PortAudio's audio thread. It renders exactly the frame count
// PortAudio asks for, calling the engine in chunks of at most the buffer size into the
// driver's own block buffers (so the engine always sees the same buffers), copies them to
// the device and feeds a record tap. It allocates, prints and throws nothing: a late or
// overloaded callback is counted and reported on the control side when the stream stops, and
// an exception from the engine silences its chunk. Stopping is a handshake: stopStream raises
// a flag, the next callback writes silence and acknowledges, then the stream is stopped.
#pragma once

#include <portaudio.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/audio/ACallbackStatistics.h"
#include "engine/audio/APortAudioApi.h"
#include "engine/audio/ATappedOutput.h"

namespace SoundCore {

class PortAudioDriver : public ATappedOutput {
 public:
  static constexpr const char* kClassName = "PortAudioDriver";
  static constexpr const char* kNoneDevice = "none";
  static constexpr const char* kDefaultDevice = "default";

  // Results of connectDevices.
  enum ConnectStatus : int {
    kConnected = 0,      // both devices as named (or "none")
    kNotStarted = 1,     // PortAudio could not be initialised, or the stream did not start
    kDefaultInput = 2,   // the input name was not found; the default input was opened
    kDefaultOutput = 3,  // the same for the output
    kDefaultInputAndOutput = 4,
    kNotOpened = 5,  // the stream could not be opened
  };

  // `api` replaces PortAudio (tests); null uses the real one.
  PortAudioDriver(audioProcessCallback callback, void* argument, APortAudioApi* api = nullptr);
  ~PortAudioDriver() override;
  PortAudioDriver(const PortAudioDriver&) = delete;
  PortAudioDriver& operator=(const PortAudioDriver&) = delete;

  int init(unsigned bufferSize) override;
  int connectDevices(const std::string& inputDevice, const std::string& outputDevice) override;
  int connect() override;
  void disconnect() override;
  unsigned getBufferSize() override { return fBufferSize; }
  unsigned getSampleRate() override { return fSampleRate; }
  void setSampleRate(unsigned rate) override;
  void setBufferSize(unsigned frames) override;
  float* getOutL() override { return fOutL.empty() ? nullptr : fOutL.data(); }
  float* getOutR() override { return fOutR.empty() ? nullptr : fOutR.data(); }
  float* getInL() override;
  float* getInR() override;
  std::vector<std::string> getInputDeviceNames() override;
  std::vector<std::string> getOutputDeviceNames() override;
  std::vector<int> getSupportedSampleRates() override;
  void refreshTransport() override {}
  int startStream() override;
  int stopStream() override;

  // The default device of a direction, on `hostApi` (-1: any host API that also has a device
  // of the other direction, or any at all when the machine has none of the other direction).
  virtual PaDeviceIndex findInputDevice(PaHostApiIndex hostApi);
  virtual PaDeviceIndex findOutputDevice(PaHostApiIndex hostApi);
  virtual void resetStatistics();

  bool hasStream() const { return fStream != nullptr; }
  bool isRunning() const { return fRunning; }
  int getInputChannelCount() const { return fInputChannels; }
  int getOutputChannelCount() const { return fOutputChannels; }
  // The names of the opened devices ("none" for a side without one).
  const std::string& getInputDeviceName() const { return fInputDeviceName; }
  const std::string& getOutputDeviceName() const { return fOutputDeviceName; }
  const PaStreamParameters& getInputParameters() const { return fInputParameters; }
  const PaStreamParameters& getOutputParameters() const { return fOutputParameters; }
  double getNominalPeriodNs() const { return fNominalPeriodNs; }

  // PortAudio's stream callback; `userData` is the driver.
  static int StreamCallback(const void* input, void* output, unsigned long frameCount,
                            const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                            void* userData);

 private:
  enum class Direction { Input, Output };

  PaDeviceIndex FindDevice(Direction direction, PaHostApiIndex hostApi);
  PaDeviceIndex FindDeviceByName(Direction direction, const std::string& name);
  bool HasDevice(Direction direction);
  int ChannelCount(PaDeviceIndex device, Direction direction);
  std::vector<std::string> DeviceNames(Direction direction);
  // Reopens the devices now open with a new value of a stream setting (rate, buffer size).
  void Reopen(unsigned& setting, unsigned value);
  std::string DeviceName(PaDeviceIndex device);
  void MakeBuffers();
  void ReleasePortAudio();
  // Writes what the callbacks counted since the last report (control side only).
  void ReportCallbackTiming();

  int Process(const float* const* input, float* const* output, unsigned long frameCount);
  void RenderChunk(const float* const* input, float* const* output, unsigned long offset, unsigned frames);

  APortAudioApi& fApi;
  audioProcessCallback fCallback;
  void* fArgument;
  PaStream* fStream = nullptr;
  int fPortAudioInitialisations = 0;

  std::vector<float> fOutL, fOutR, fInL, fInR;  // the engine's block buffers
  unsigned fBufferSize;
  unsigned fSampleRate;

  std::atomic<bool> fProcessing{false};
  std::atomic<bool> fRunning{false};
  std::atomic<bool> fStopRequested{false};
  std::atomic<bool> fStopAcknowledged{false};

  int fInputChannels = 0;
  int fOutputChannels = 0;
  int fStreamInputChannels = 0;
  std::string fInputDeviceName = kNoneDevice;
  std::string fOutputDeviceName = kNoneDevice;
  PaStreamParameters fInputParameters{};
  PaStreamParameters fOutputParameters{};

  // Written by the callback only while a stream runs.
  ACallbackStatistics fLoadStatistics;
  ACallbackStatistics fIntervalStatistics;
  double fLastCallbackNs = 0.0;
  double fNominalPeriodNs = 0.0;
  std::atomic<unsigned> fLateCallbacks{0};
  std::atomic<unsigned> fOverloadedCallbacks{0};
  std::atomic<unsigned> fEngineFailures{0};
  double fLongestLateIntervalNs = 0.0;
  double fHighestLoad = 0.0;
};

}  // namespace SoundCore
