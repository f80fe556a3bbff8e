// Choosing the audio driver by name, starting and stopping it, and changing devices, rate and buffer.
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/ALog.h"
#include "engine/audio/APluginDriver.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/DiskWriterDriver.h"
#include "engine/audio/Effects.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EventQueue.h"
#include "engine/audio/FakeDriver.h"
#include "engine/audio/NullDriver.h"
#include "engine/audio/PortAudioDriver.h"
#include "engine/sound/EngineSampleRate.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"

namespace SoundCore {
namespace {

constexpr std::string_view kAutoDriver = "Auto";
// What "Auto" tries, in order. The first three are other systems' drivers and never made
// here, and the PortAudio driver always initialises, so "Auto" ends with PortAudio.
constexpr std::array<const char*, 6> kAutoOrder = {"Jack", "Alsa", "CoreAudio", "PortAudio", "Oss", "APluginDriver"};

// The driver class a name stands for, not yet initialised; null for an unknown name.
std::unique_ptr<AudioOutput> MakeDriver(AudioEngineState* state, std::string_view name) {
  if (name == "PortAudio") return std::make_unique<PortAudioDriver>(audioEngine_process, state);
  if (name == "APluginDriver") {
    auto plugin = std::make_unique<APluginDriver>(audioEngine_process, state);
    // A host renders into the plug-in's buffers; the engine must not clear them.
    plugin->clearOutputs = false;
    return plugin;
  }
  if (name == "Fake") {
    auto fake = std::make_unique<FakeDriver>(audioEngine_process);
    fake->WriteTo(Preferences::Instance().fakeDriverOutputFile);
    return fake;
  }
  if (name == "Oss") return std::make_unique<OssDriver>(audioEngine_process, state);
  if (name == "Jack") return std::make_unique<JackOutput>(audioEngine_process, state);
  if (name == "Alsa") return std::make_unique<AlsaAudioDriver>(audioEngine_process, state);
  if (name == "CoreAudio") return std::make_unique<CoreAudioDriver>(audioEngine_process, state);
  return nullptr;
}

// The sampler renders for the driver, at its rate; the effects follow the rate.
void FollowDriver(AudioOutput* driver) {
  AudioEngine::Instance()->GetSampler()->set_audio_output(driver);
  const unsigned rate = driver ? driver->getSampleRate() : 0;
  // The null driver has no rate: keep the last one that sounded.
  if (rate > 0 && static_cast<float>(rate) != GetEngineSampleRate()) {
    SetEngineSampleRate(static_cast<float>(rate));
    Effects::Instance()->changeSampleRate(rate);
  }
}

}  // namespace

AudioOutput* audioEngine_createDriver(AudioEngineState* state, const std::string& driverName) {
  std::unique_ptr<AudioOutput> driver = MakeDriver(state, driverName);
  if (!driver) {
    audioEngine_raiseError(state, kErrorUnknownDriver);
    return nullptr;
  }
  // The stand-ins of other systems' drivers say by their name that they are no driver.
  if (driver->GetClassName() == NullDriver::kClassName) return nullptr;
  if (driver->init(Preferences::Instance().bufferSize) != 0) return nullptr;
  return driver.release();
}

int audioEngine_startAudioDrivers(AudioEngineState* state, const std::string& inputDevice,
                                  const std::string& outputDevice) {
  AEngineLockScope lock("audioEngine_startAudioDrivers");
  if (state->getState() != EngineState::Initialised) return 1;

  const std::string driverName = Preferences::Instance().audioDriverName;
  AudioOutput* driver = nullptr;
  if (driverName == kAutoDriver) {
    for (const char* name : kAutoOrder) {
      driver = audioEngine_createDriver(state, name);
      if (driver) break;
    }
  } else {
    driver = audioEngine_createDriver(state, driverName);
  }
  if (!driver) {
    // The engine runs silently; the rest of the program works.
    audioEngine_raiseError(state, kErrorNoDriver);
    driver = new NullDriver(audioEngine_process, state);
    driver->init(0);
  }
  state->audioDriver = driver;

  Song* song = state->song;
  state->setState(song ? EngineState::SongReady : EngineState::DriverReady, AudioEngineState::Announce::No);
  if (song) driver->setBpm(song->get_bpm());
  FollowDriver(driver);

  // A sound card that cannot be opened keeps its driver (without a stream): the caller learns
  // it from the result.
  const int result = driver->GetClassName() == PortAudioDriver::kClassName
                         ? driver->connectDevices(inputDevice, outputDevice)
                         : driver->connect();
  audioEngine_connectEffects(state, driver->getBufferSize() != 0, false);
  state->postEvent(EVENT_STATE, static_cast<int>(state->getState()));
  return result;
}

void audioEngine_stopAudioDrivers(AudioEngineState* state) {
  // Waits for a block that holds the lock: giving up here would leave the driver running and
  // a device change (or the engine's destruction) half done.
  if (state->getState() == EngineState::Playing) audioEngine_stop(state, true);
  const EngineState current = state->getState();
  if (current != EngineState::DriverReady && current != EngineState::SongReady) return;

  AEngineLockScope lock("audioEngine_stopAudioDrivers");
  FollowDriver(nullptr);
  if (AudioOutput* driver = state->audioDriver.exchange(nullptr)) {
    // Closed before deleted: no callback runs into a deleted driver.
    driver->disconnect();
    delete driver;
  }
  state->masterOutL = state->silenceBuffer.data();
  state->masterOutR = state->silenceBuffer.data();
  state->setState(EngineState::Initialised, AudioEngineState::Announce::Yes);
  // Overloads only blink a light while they happen: the count stays in the program's output.
  const AEngineStatistics counted = state->GetStatistics();
  ALog::Out("Audio engine: " + std::to_string(counted.blocks) + " blocks, " + std::to_string(counted.overloads) +
            " over their time budget, " + std::to_string(counted.busyBlocks) +
            " left silent while the engine was busy, " + std::to_string(counted.effectSlotsSkipped) +
            " effect slots skipped");
}

// --- The engine object's device operations --------------------------------------------

int Engine::setAudioDevices(const std::string& inputDevice, const std::string& outputDevice) {
  std::lock_guard<std::recursive_mutex> control(exportControl);
  inputDeviceName = inputDevice;
  outputDeviceName = outputDevice;
  // While an offline export renders the sound card is closed; the export's end opens it with
  // these names. Stopping the drivers now would delete the writer under the export.
  AudioOutput* current = driver();
  if (current && current->GetClassName() == DiskWriterDriver::kClassName) return 0;
  audioEngine_stopAudioDrivers(audioEngineState.get());
  return audioEngine_startAudioDrivers(audioEngineState.get(), inputDevice, outputDevice);
}

std::vector<std::string>& Engine::getInputDeviceNames(std::vector<std::string>& names) const {
  if (AudioOutput* out = driver()) names = out->getInputDeviceNames();
  return names;
}

std::vector<std::string>& Engine::getOutputDeviceNames(std::vector<std::string>& names) const {
  if (AudioOutput* out = driver()) names = out->getOutputDeviceNames();
  return names;
}

void Engine::setSampleRate(unsigned rate) {
  Preferences::Instance().sampleRate = rate;
  AudioOutput* out = driver();
  if (!out) return;
  out->setSampleRate(rate);
  FollowDriver(out);
  // The tick size follows the new rate; while playing, from the next tick boundary.
  if (Song* song = getSong()) {
    if (!applyTempo(song->get_bpm())) audioEngineState->pendingBpm = song->get_bpm();
  }
}

void Engine::setBufferSize(unsigned frames) {
  Preferences::Instance().bufferSize = frames;
  if (AudioOutput* out = driver()) out->setBufferSize(frames);
}

unsigned Engine::getSampleRate() const {
  AudioOutput* out = driver();
  return out ? out->getSampleRate() : 0;
}

}  // namespace SoundCore
