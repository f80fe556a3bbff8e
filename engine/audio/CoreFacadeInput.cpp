// The engine facade's audio-input settings, until the sampler mixes the audio input.
//
// The input monitor (the audio input mixed into the output and the effect sends) is not part
// of this build yet. These functions keep what they are given, so that the settings read back
// what was set, and say once on standard output that the input is not heard.
#include <array>
#include <atomic>

#include "core/ALog.h"
#include "engine/audio/CoreFacade.h"

namespace Core {
namespace {

constexpr int kInputSendCount = 3;  // 0 reverb, 1 delay, 2 freak

struct InputSettings {
  std::atomic<bool> monitoring{false};
  std::atomic<float> gain{1.0f};
  std::atomic<int> configuration{0};
  std::atomic<float> pan{0.5f};
  std::array<std::atomic<float>, kInputSendCount> sends{};
};

InputSettings& Settings() {
  static InputSettings settings;
  return settings;
}

void SayInputIsNotMixed() {
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    ALog::Out("Audio input monitoring is not available in this version: the input is not heard.");
}

}  // namespace

void SetInputMonitoring(bool on) {
  Settings().monitoring = on;
  if (on) SayInputIsNotMixed();
}

void SetInputGain(float gain) { Settings().gain = gain; }

float GetInputGain() { return Settings().gain.load(); }

void SetInputConfiguration(int configuration) { Settings().configuration = configuration; }

void SetInputPan(float pan) { Settings().pan = pan; }

void SetInputSendLevel(int send, float level) {
  if (send >= 0 && send < kInputSendCount) Settings().sends[static_cast<std::size_t>(send)] = level;
}

}  // namespace Core
