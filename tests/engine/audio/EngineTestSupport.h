// What the engine tests share: a private environment for one engine, and the engine events it posted.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/AEnvelope.h"
#include "core/AMessage.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EventQueue.h"
#include "engine/sound/Preferences.h"
#include "storage/AHardwareFileManager.h"
#include "support/TestSupport.h"

namespace EngineTest {

// The driver the engine plays through now.
inline SoundCore::AudioOutput* Driver(SoundCore::Engine* engine) {
  return engine->getAudioEngineState()->audioDriver.load();
}

// One engine event as a test sees it: its type, and its number or its text.
struct Event {
  int type = 0;
  int value = 0;
  std::string text;

  bool operator==(const Event& other) const {
    return type == other.type && value == other.value && text == other.text;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Event& event) {
  return out << "{" << event.type << ", " << event.value << (event.text.empty() ? "" : ", " + event.text) << "}";
}

// Every event waiting in the engine's queue, oldest first; the queue is empty afterwards.
inline std::vector<Event> DrainEvents() {
  std::vector<Event> events;
  for (;;) {
    SoundCore::AEngineEvent popped = SoundCore::EventQueue::Instance()->PopEvent();
    if (popped.type == SoundCore::EVENT_NONE) break;
    Event event{popped.type, 0, {}};
    AIntMessage number;
    AErrorMessage error;
    if (popped.envelope.CopyMessageAs(number)) event.value = number.GetValue();
    else if (popped.envelope.CopyMessageAs(error)) event.text = error.GetText();
    events.push_back(event);
  }
  return events;
}

// The same without the error events that carry a text.
inline std::vector<Event> DrainNumberEvents() {
  std::vector<Event> events;
  for (const Event& event : DrainEvents()) {
    if (event.text.empty()) events.push_back(event);
  }
  return events;
}

// A private home (for the engine preferences), the build's install folder (for the factory
// click) and, on request, the storage service that finds it. Destroys the engine it leaves.
class Environment {
 public:
  enum class Factory { Absent, Mounted };

  // The install folder is the build's runtime folder unless the test names another.
  explicit Environment(const std::string& driverName, Factory factory = Factory::Mounted,
                       const std::string& installFolder = TAMBORO_RUNTIME_DIR)
      : home_("HOME", home.path().string()), install_("TAMBORO_INSTALL_DIR", installFolder) {
    SoundCore::Preferences::Instance().audioDriverName = driverName;
    if (factory == Factory::Mounted) AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
  }
  ~Environment() {
    SoundCore::Engine::DestroyInstance();
    AHardwareFileManager::SetInstance(nullptr);
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  TestSupport::TempDir home;

 private:
  TestSupport::ScopedEnv home_;
  TestSupport::ScopedEnv install_;
};

}  // namespace EngineTest
