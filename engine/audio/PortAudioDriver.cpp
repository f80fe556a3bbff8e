// The PortAudio sound-card driver: device choice, stream life cycle and the stream callback.
#include "engine/audio/PortAudioDriver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/ALog.h"
#include "engine/sound/Preferences.h"

namespace SoundCore {
namespace {

constexpr double kNanosecondsPerSecond = 1e9;
constexpr double kNanosecondsPerMillisecond = 1e6;
// A callback later than this many nominal periods after the previous one counts as late.
constexpr double kLateIntervalFactor = 2.0;
// A callback that spends this share of its own duration in the engine counts as overloaded.
constexpr double kOverloadShare = 0.95;
// The output stream always has two channels; the input stream has two unless the device has
// exactly one.
constexpr int kStereo = 2;
// getSupportedSampleRates tries these rates in this order.
constexpr std::array<int, 5> kCandidateRates = {44100, 48000, 88200, 96000, 192000};
// How long stopStream waits for the callback to acknowledge the stop, and how often it looks.
constexpr auto kStopWaitLimit = std::chrono::seconds(1);
// stopStream polls every 5 ms for at most 1 s, which is about 200 checks.
constexpr auto kStopPollInterval = std::chrono::milliseconds(5);

// The steady clock is used so that callback intervals do not jump when the wall clock is changed.
double NowNs() {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Text is cut to 511 characters; snprintf always terminates it.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// The restrict qualifiers require that the two ranges never overlap.
void Copy(float* __restrict to, const float* __restrict from, unsigned frames) {
  std::copy(from, from + frames, to);
}

}  // namespace

// Buffer size and sample rate come from Preferences at construction. resetStatistics derives the
// nominal period from them.
PortAudioDriver::PortAudioDriver(audioProcessCallback callback, void* argument, APortAudioApi* api)
    : ATappedOutput(kClassName),
      fApi(api ? *api : APortAudioApi::System()),
      fCallback(callback),
      fArgument(argument),
      fBufferSize(Preferences::Instance().bufferSize),
      fSampleRate(Preferences::Instance().sampleRate) {
  resetStatistics();
}

PortAudioDriver::~PortAudioDriver() {
  // A stream left open would call back into a deleted driver.
  disconnect();
}

int PortAudioDriver::init(unsigned) {
  resetStatistics();
  return 0;
}

// Always opens the default devices in both directions.
int PortAudioDriver::connect() {
  resetStatistics();
  connectDevices(kDefaultDevice, kDefaultDevice);
  return startStream();
}

// Every buffer holds fBufferSize frames, and RenderChunk never copies more than that per chunk.
void PortAudioDriver::MakeBuffers() {
  fOutL.assign(fBufferSize, 0.0f);
  fOutR.assign(fBufferSize, 0.0f);
  fInL.assign(fBufferSize, 0.0f);
  fInR.assign(fBufferSize, 0.0f);
}

// Each successful Pa_Initialize is counted, so that ReleasePortAudio can call Pa_Terminate the
// same number of times.
int PortAudioDriver::connectDevices(const std::string& inputName, const std::string& outputName) {
  if (fStream) disconnect();  // never leak an open stream
  resetStatistics();
  if (fApi.Pa_Initialize() != paNoError) return kNotStarted;
  ++fPortAudioInitialisations;

  // The status stays kConnected unless a named device was missing and a default replaced it. If
  // both names are unavailable, the result is kDefaultInputAndOutput.
  int status = kConnected;
  PaDeviceIndex output = paNoDevice;
  if (outputName != kNoneDevice) {
    output = FindDeviceByName(Direction::Output, outputName);
    if (output == paNoDevice) {
      if (outputName != kDefaultDevice) {
        status = kDefaultOutput;
        ALog::Out(Format("Audio output device name \"%s\" unavailable, opening default output device.",
                         outputName.c_str()));
      }
      // -1 accepts any host API.
      output = findOutputDevice(-1);
    } else {
      ALog::Out(Format("Opening output device \"%s\"", outputName.c_str()));
    }
  }
  PaDeviceIndex input = paNoDevice;
  if (inputName != kNoneDevice) {
    input = FindDeviceByName(Direction::Input, inputName);
    if (input == paNoDevice) {
      if (inputName != kDefaultDevice) {
        status = status == kDefaultOutput ? kDefaultInputAndOutput : kDefaultInput;
        ALog::Out(Format("Audio input device name \"%s\" unavailable, opening default input device.",
                         inputName.c_str()));
      }
      input = findInputDevice(-1);
    } else {
      ALog::Out(Format("Opening input device \"%s\"", inputName.c_str()));
    }
  }

  fInputChannels = ChannelCount(input, Direction::Input);
  fOutputChannels = ChannelCount(output, Direction::Output);
  fStreamInputChannels = fInputChannels == 1 ? 1 : kStereo;
  // One buffer expressed in seconds: 256 frames at 48000 Hz gives about 0.0053 s. A rate of 0
  // gives 0.
  const double latency = fSampleRate ? static_cast<double>(fBufferSize) / fSampleRate : 0.0;
  fOutputParameters = {output, kStereo, paFloat32 | paNonInterleaved, latency, nullptr};
  fInputParameters = {input, fStreamInputChannels, paFloat32 | paNonInterleaved, latency, nullptr};
  fInputDeviceName = input == paNoDevice ? kNoneDevice : DeviceName(input);
  fOutputDeviceName = output == paNoDevice ? kNoneDevice : DeviceName(output);
  // The buffers are made even when no stream opens, so the getters return pointers of the current
  // size.
  MakeBuffers();

  // A machine without any input still plays: a missing input leaves an output-only stream.
  // Without the output that was asked for there is nothing to play.
  const bool outputMissing = outputName != kNoneDevice && output == paNoDevice;
  if (!outputMissing && (output != paNoDevice || input != paNoDevice)) {
    const PaError error = fApi.Pa_OpenStream(&fStream, input != paNoDevice ? &fInputParameters : nullptr,
                                             output != paNoDevice ? &fOutputParameters : nullptr, fSampleRate,
                                             fBufferSize, paNoFlag, &PortAudioDriver::StreamCallback, this);
    if (error != paNoError) fStream = nullptr;
  }
  // The device-choice status is returned only when the stream also starts.
  if (fStream) return startStream() == kNotStarted ? kNotStarted : status;
  // Asking for no device in either direction counts as connected, even without a stream.
  return inputName == kNoneDevice && outputName == kNoneDevice ? kConnected : kNotOpened;
}

void PortAudioDriver::disconnect() {
  if (fStream) {
    // Stops first, so the callback has acknowledged the stop before the stream is closed.
    stopStream();
    fApi.Pa_CloseStream(fStream);
    fStream = nullptr;
  }
  ReleasePortAudio();
  resetStatistics();
}

void PortAudioDriver::ReleasePortAudio() {
  // Terminates once per recorded initialisation and leaves the counter at 0.
  for (; fPortAudioInitialisations > 0; --fPortAudioInitialisations) fApi.Pa_Terminate();
}

void PortAudioDriver::setSampleRate(unsigned rate) { Reopen(fSampleRate, rate); }

void PortAudioDriver::setBufferSize(unsigned frames) { Reopen(fBufferSize, frames); }

void PortAudioDriver::Reopen(unsigned& setting, unsigned value) {
  // Without a stream nothing changes, not even the stored value.
  if (!fStream || value == setting) return;
  // These are copies because connectDevices overwrites fInputDeviceName and fOutputDeviceName
  // while it still reads its name arguments.
  const std::string input = fInputDeviceName;
  const std::string output = fOutputDeviceName;
  disconnect();
  // Set between disconnect and connect, so both the new stream and resetStatistics use the new
  // value.
  setting = value;
  connectDevices(input, output);
}

// Null when no input device is open, even though the buffer exists.
float* PortAudioDriver::getInL() { return fInputChannels > 0 && !fInL.empty() ? fInL.data() : nullptr; }

float* PortAudioDriver::getInR() {
  // For a mono device both sides read the same left buffer.
  if (fInputChannels == 1) return getInL();
  return fInputChannels > 0 && !fInR.empty() ? fInR.data() : nullptr;
}

std::vector<std::string> PortAudioDriver::getOutputDeviceNames() { return DeviceNames(Direction::Output); }

std::vector<std::string> PortAudioDriver::getInputDeviceNames() { return DeviceNames(Direction::Input); }

// Lists only devices with channels in that direction, then appends kNoneDevice as the last choice.
std::vector<std::string> PortAudioDriver::DeviceNames(Direction direction) {
  std::vector<std::string> names;
  for (PaDeviceIndex i = 0; i < fApi.Pa_GetDeviceCount(); ++i) {
    if (ChannelCount(i, direction) > 0) names.push_back(DeviceName(i));
  }
  names.push_back(kNoneDevice);
  return names;
}

std::vector<int> PortAudioDriver::getSupportedSampleRates() {
  std::vector<int> rates;
  // Uses the parameters of the last connectDevices call. With no device in either direction, the
  // list is empty.
  const PaStreamParameters* input = fInputChannels > 0 ? &fInputParameters : nullptr;
  const PaStreamParameters* output = fOutputChannels > 0 ? &fOutputParameters : nullptr;
  if (!input && !output) return rates;
  for (int rate : kCandidateRates) {
    if (fApi.Pa_IsFormatSupported(input, output, rate) == paFormatIsSupported) {
      rates.push_back(rate);
      ALog::Out(Format("%d", rate));
    }
  }
  return rates;
}

int PortAudioDriver::startStream() {
  // A running stream is left untouched and counts as success.
  if (fRunning) return 0;
  if (!fStream) return kNotStarted;
  // Cleared before starting, so the callback does not see the stop request of the previous run.
  fStopRequested = false;
  fStopAcknowledged = false;
  if (fApi.Pa_StartStream(fStream) != paNoError) return kNotStarted;
  fRunning = true;
  return 0;
}

int PortAudioDriver::stopStream() {
  if (!fRunning || !fStream) return 0;
  // Handshake with Process: it sees the request, switches to silence and acknowledges it. If no
  // callback comes, the wait ends after about one second, and Pa_StopStream is called either way.
  fStopRequested = true;
  const auto deadline = std::chrono::steady_clock::now() + kStopWaitLimit;
  while (!fStopAcknowledged && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kStopPollInterval);
  fRunning = false;
  const PaError error = fApi.Pa_StopStream(fStream);
  // Reported before resetStatistics clears the counters.
  ReportCallbackTiming();
  resetStatistics();
  return error == paNoError ? 0 : 1;
}

void PortAudioDriver::resetStatistics() {
  fLoadStatistics.reset();
  fIntervalStatistics.reset();
  fLastCallbackNs = 0.0;
  fLongestLateIntervalNs = 0.0;
  fHighestLoad = 0.0;
  fLateCallbacks = 0;
  fOverloadedCallbacks = 0;
  fEngineFailures = 0;
  fProcessing = true;
  // Example: 256 frames at 48000 Hz give about 5,333,333 ns.
  fNominalPeriodNs = fSampleRate ? fBufferSize * kNanosecondsPerSecond / fSampleRate : 0.0;
  transport.blockLength = fBufferSize;
}

void PortAudioDriver::ReportCallbackTiming() {
  if (fLateCallbacks > 0) {
    ALog::Out(Format("Late port audio callback, this=%f, norm=%f, cnt=%f (%u late)",
                     fLongestLateIntervalNs / kNanosecondsPerMillisecond,
                     fNominalPeriodNs / kNanosecondsPerMillisecond, fIntervalStatistics.count,
                     fLateCallbacks.load()));
  }
  if (fOverloadedCallbacks > 0) {
    ALog::Out(Format("Audio callback using too much time, this=%f, min=%f, max=%f, avg=%f, cnt=%f (%u over)",
                     fHighestLoad, fLoadStatistics.minimum, fLoadStatistics.maximum, fLoadStatistics.average,
                     fLoadStatistics.count, fOverloadedCallbacks.load()));
  }
  if (fEngineFailures > 0) {
    ALog::Err(Format("Audio callback: the engine failed in %u blocks, which were silenced",
                     fEngineFailures.load()));
  }
}

PaDeviceIndex PortAudioDriver::findInputDevice(PaHostApiIndex hostApi) {
  return FindDevice(Direction::Input, hostApi);
}

PaDeviceIndex PortAudioDriver::findOutputDevice(PaHostApiIndex hostApi) {
  return FindDevice(Direction::Output, hostApi);
}

// With hostApi -1 any host API is allowed. The partner search passes a concrete host API, so it
// does not recurse further. The system default device is tried first, then devices in index order.
PaDeviceIndex PortAudioDriver::FindDevice(Direction direction, PaHostApiIndex hostApi) {
  const PaDeviceIndex preferred =
      direction == Direction::Input ? fApi.Pa_GetDefaultInputDevice() : fApi.Pa_GetDefaultOutputDevice();
  if (preferred == paNoDevice) return paNoDevice;
  const Direction partner = direction == Direction::Input ? Direction::Output : Direction::Input;
  // With any host API, a device must share its host API with a device of the other direction so
  // that one stream can hold both; a machine without any device of the other direction (a
  // headless box with only an output) accepts it alone.
  const bool partnerNeeded = hostApi == -1 && HasDevice(partner);
  auto accepts = [&](PaDeviceIndex device) {
    if (ChannelCount(device, direction) < 1) return false;
    // ChannelCount returned at least 1, which happens only when the device info exists.
    const PaHostApiIndex deviceApi = fApi.Pa_GetDeviceInfo(device)->hostApi;
    if (hostApi != -1) return deviceApi == hostApi;
    return !partnerNeeded || FindDevice(partner, deviceApi) != paNoDevice;
  };
  if (accepts(preferred)) return preferred;
  const PaDeviceIndex count = fApi.Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    if (accepts(i)) return i;
  }
  return paNoDevice;
}

// The first device with channels in that direction and an exactly equal name wins.
PaDeviceIndex PortAudioDriver::FindDeviceByName(Direction direction, const std::string& name) {
  const PaDeviceIndex count = fApi.Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    if (ChannelCount(i, direction) > 0 && DeviceName(i) == name) return i;
  }
  return paNoDevice;
}

bool PortAudioDriver::HasDevice(Direction direction) {
  const PaDeviceIndex count = fApi.Pa_GetDeviceCount();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    if (ChannelCount(i, direction) > 0) return true;
  }
  return false;
}

int PortAudioDriver::ChannelCount(PaDeviceIndex device, Direction direction) {
  // paNoDevice is negative, so it reports no channels.
  if (device < 0) return 0;
  const PaDeviceInfo* info = fApi.Pa_GetDeviceInfo(device);
  if (!info) return 0;
  return direction == Direction::Input ? info->maxInputChannels : info->maxOutputChannels;
}

std::string PortAudioDriver::DeviceName(PaDeviceIndex device) {
  const PaDeviceInfo* info = device >= 0 ? fApi.Pa_GetDeviceInfo(device) : nullptr;
  return info && info->name ? info->name : "";
}

// userData is the driver that connectDevices passed to Pa_OpenStream.
int PortAudioDriver::StreamCallback(const void* input, void* output, unsigned long frameCount,
                                    const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* userData) {
  auto* driver = static_cast<PortAudioDriver*>(userData);
  return driver->Process(static_cast<const float* const*>(input), static_cast<float* const*>(output),
                         frameCount);
}

int PortAudioDriver::Process(const float* const* input, float* const* output, unsigned long frameCount) {
  // From the stop request on, fProcessing stays false until the next resetStatistics, so every
  // later block is silent.
  if (fStopRequested) {
    fProcessing = false;
    fStopAcknowledged = true;
  }

  const double now = NowNs();
  // The first callback after a reset has no predecessor, so it yields no interval and adds nothing
  // to the statistics.
  const double interval = fLastCallbackNs == 0.0 ? 0.0 : now - fLastCallbackNs;
  if (fLastCallbackNs != 0.0) fIntervalStatistics.add(interval);
  fLastCallbackNs = now;
  // Example: with a nominal period of 5.33 ms, an interval of 12 ms exceeds 10.67 ms and counts as
  // late.
  if (interval > kLateIntervalFactor * fNominalPeriodNs) {
    fLongestLateIntervalNs = std::max(fLongestLateIntervalNs, interval);
    fLateCallbacks.fetch_add(1, std::memory_order_relaxed);
  }

  // A buffer size of 0 must also stop here: the chunk loop below would otherwise never advance its
  // offset.
  if (!fProcessing || fBufferSize == 0) {
    if (output) {
      std::fill(output[0], output[0] + frameCount, 0.0f);
      std::fill(output[1], output[1] + frameCount, 0.0f);
    }
    return paContinue;
  }

  // Large callbacks are split into engine blocks: 1000 frames with fBufferSize 256 render as 256,
  // 256, 256 and 232.
  for (unsigned long offset = 0; offset < frameCount; offset += fBufferSize) {
    const unsigned frames = static_cast<unsigned>(std::min<unsigned long>(fBufferSize, frameCount - offset));
    RenderChunk(input, output, offset, frames);
  }

  const double duration = frameCount * kNanosecondsPerSecond / fSampleRate;
  // The share of the block's playing time spent rendering it. Example: 1024 frames at 48000 Hz
  // last 21.33 ms, so 20.5 ms of work gives 0.96, which counts as overloaded.
  const double load = duration > 0.0 ? (NowNs() - now) / duration : 0.0;
  fLoadStatistics.add(load);
  if (load >= kOverloadShare) {
    fHighestLoad = std::max(fHighestLoad, load);
    fOverloadedCallbacks.fetch_add(1, std::memory_order_relaxed);
  }
  return paContinue;
}

void PortAudioDriver::RenderChunk(const float* const* input, float* const* output, unsigned long offset,
                                  unsigned frames) {
  if (input && fInputChannels > 0) {
    Copy(fInL.data(), input[0] + offset, frames);
    // For a mono device only the left buffer is filled; getInR then returns it.
    if (fStreamInputChannels > 1) Copy(fInR.data(), input[1] + offset, frames);
  }
  bool rendered = true;
  if (fCallback) {
    // No exception reaches PortAudio: a failing chunk is counted and its output is silenced.
    try {
      fCallback(frames, fArgument);
    } catch (...) {
      rendered = false;
      fEngineFailures.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (!rendered) {
    std::fill(fOutL.begin(), fOutL.begin() + frames, 0.0f);
    std::fill(fOutR.begin(), fOutR.begin() + frames, 0.0f);
  }
  // Output is null when the stream was opened without an output device.
  if (output) {
    Copy(output[0] + offset, fOutL.data(), frames);
    Copy(output[1] + offset, fOutR.data(), frames);
  }
  // The tap receives what was played, including the silence of a failed chunk.
  UseRecordTap([&](ARecordTap& tap) { tap.feed(fOutL.data(), fOutR.data(), frames); });
}

}  // namespace SoundCore
