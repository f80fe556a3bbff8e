// Signals, measurements, the Debian plug-in libraries and a log capture the audio tests share.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/ALog.h"
#include "engine/audio/AudioEngine.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace AudioTest {

// The folder where Debian installs LADSPA plug-ins (tap, swh, mcp, cmt, fil, ladspa-sdk).
inline const std::string kDebianLadspaFolder = "/usr/lib/ladspa";

inline std::string DebianPlugin(const std::string& file) { return kDebianLadspaFolder + "/" + file; }

inline std::vector<float> Sine(double hz, double rate, std::size_t frames, float amplitude = 1.0f) {
  std::vector<float> s(frames);
  for (std::size_t i = 0; i < frames; ++i)
    s[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / rate));
  return s;
}

inline double Rms(const float* samples, std::size_t frames) {
  double sum = 0.0;
  for (std::size_t i = 0; i < frames; ++i) sum += double(samples[i]) * samples[i];
  return frames ? std::sqrt(sum / frames) : 0.0;
}

using LogCapture = TestSupport::LogCapture;

// Whether another thread can take the engine lock (within a few seconds: an audio thread may be
// holding it for a block). The lock is recursive, so a user that forgets to unlock goes unseen on
// its own thread; on any other thread the lock stays taken for ever.
inline bool EngineLockIsFree() {
  const auto takeAndGiveBack = [] {
    SoundCore::AudioEngine* engine = SoundCore::AudioEngine::Instance();
    if (!engine->tryLock("test: another thread")) return false;
    engine->unlock();
    return true;
  };
  auto onAnotherThread = [&] { return TestSupport::WaitFor(takeAndGiveBack, std::chrono::seconds(3)); };
  return std::async(std::launch::async, onAnotherThread).get();
}

}  // namespace AudioTest
