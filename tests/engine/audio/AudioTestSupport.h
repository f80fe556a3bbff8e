// Signals, measurements, the Debian plug-in libraries and a log capture the audio tests share.
#pragma once

#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/ALog.h"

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

// Collects what is written through ALog while it exists (one stream, or both).
class LogCapture {
 public:
  explicit LogCapture(std::optional<ALog::Stream> only = std::nullopt) {
    ALog::SetSinkForTesting([this, only](ALog::Stream stream, const std::string& text) {
      if (only && stream != *only) return;
      std::lock_guard<std::mutex> lock(fMutex);
      fLines.push_back(text);
    });
  }
  ~LogCapture() { ALog::SetSinkForTesting(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fLines;
  }

 private:
  std::mutex fMutex;
  std::vector<std::string> fLines;
};

}  // namespace AudioTest
