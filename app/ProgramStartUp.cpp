#include "app/ProgramStartUp.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ALog.h"
#include "firmware/AFirmware.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/audio/FakeDriver.h"
#include "engine/audio/PortAudioDriver.h"
#include "platform/Display.h"
#include "platform/QuitSignals.h"
#include "storage/AHardwareFileManager.h"

namespace {

// The device start-up's own line for a machine without any audio device.
bool SaysNoAudioDevice(const std::string& text) { return text.rfind("No audio device", 0) == 0; }

// The driver lists "none" (and a driver without devices "no device") beside the real ones.
bool HasOutputDevice() {
  try {
    const auto names = Core::GetOutputDeviceNames();
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
      return name != SoundCore::PortAudioDriver::kNoneDevice && name != SoundCore::AudioOutput::kNoDevice;
    });
  } catch (const std::exception&) {
    return false;
  }
}

// The fake driver renders into a file: the engine is heard there without any device.
bool RendersWithoutDevice() {
  const SoundCore::Engine* engine = SoundCore::Engine::InstanceIfAny();
  const SoundCore::AudioEngineState* state = engine != nullptr ? engine->getAudioEngineState() : nullptr;
  const SoundCore::AudioOutput* driver = state != nullptr ? state->audioDriver.load() : nullptr;
  return driver != nullptr && driver->GetClassName() == SoundCore::FakeDriver::kClassName;
}

}  // namespace

bool CheckDisplay() {
  std::string reason;
  if (Platform::CanOpenDisplay(reason)) return true;
  ALog::Err("no display: " + reason);
  return false;
}

void PrepareWindowSystem() {
  juce::Desktop::getInstance();
  // The window system has its own connection now: the display check's may go.
  Platform::ReleaseDisplayCheck();
  // Any face of the default font has the font list built; the menu bar's names need it first.
  juce::Font().getTypefacePtr();
}

void ReportStartUp(const AFirmware& firmware) {
  ALog::Err("Settings file: " + GetSettingsFilePath());
  const std::vector<std::string> errors = firmware.GetInitializationErrors();
  for (const auto& error : errors) ALog::Err(error);
  // A device that could not be opened is among the errors; that there is none at all, and what
  // it means, is said here unless the device start-up said it already.
  if (firmware.IsInitialised() && std::none_of(errors.begin(), errors.end(), SaysNoAudioDevice) &&
      !RendersWithoutDevice() && !HasOutputDevice())
    ALog::Err("No audio device: the engine runs silently");
}

QuitSignalWatcher::QuitSignalWatcher(std::function<void(int)> quitRequested)
    : fd_(Platform::InstallQuitSignalPipe()) {
  if (fd_ < 0) {
    ALog::Err(
        "SIGTERM, SIGHUP and SIGINT cannot be turned into quit requests; they end the program at once.");
    return;
  }
  juce::LinuxEventLoop::registerFdCallback(fd_, [quitRequested = std::move(quitRequested)](int fd) {
    if (const int signalNumber = Platform::TakeQuitSignal(fd); signalNumber != 0) quitRequested(signalNumber);
  });
}

QuitSignalWatcher::~QuitSignalWatcher() {
  if (fd_ >= 0) juce::LinuxEventLoop::unregisterFdCallback(fd_);
}
