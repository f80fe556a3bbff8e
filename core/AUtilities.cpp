// Product version and the small text, number and time conversions.
#include "core/AUtilities.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace {
// 0.05 is 1/20, the inverse of the factor 20 in GainToDecibels.
constexpr float kDecibelFactor = 0.05f;
constexpr float kOneTwelfth = 1.0f / 12.0f;
constexpr int kBitsPerByte = 8;
constexpr double kSecondsPerMinute = 60.0;
constexpr std::int64_t kMinutesPerHour = 60;
}  // namespace

std::string GetProductVersion() {
#ifdef TAMBORO_PRODUCT_VERSION
  return TAMBORO_PRODUCT_VERSION;
#else
  return "error";
#endif
}

std::string& ReplaceAll(const std::string& search, const std::string& replacement, std::string& target) {
  if (search.empty()) return target;  // every position would match: nothing sensible to replace
  std::size_t at = 0;
  while ((at = target.find(search, at)) != std::string::npos) {
    target.replace(at, search.size(), replacement);
    // Searching resumes after the inserted text, so search "a" with replacement "aa" turns "a"
    // into "aa" and stops. Resuming at the insertion point would find "a" again and never end.
    at += replacement.size();
  }
  return target;
}

std::string ReplaceCharacters(const std::string& text, const std::string& characterSet,
                              const std::string& replacement) {
  std::string result = text;
  // front() on an empty replacement would be undefined, so that case returns the copy untouched.
  if (replacement.empty()) return result;
  for (char& c : result)
    if (characterSet.find(c) != std::string::npos) c = replacement.front();
  return result;
}

std::string ToUpper(const std::string& text) {
  std::string result = text;
  // Going through unsigned char keeps bytes above 127 from reaching toupper as negative values,
  // for which its behaviour is undefined.
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::string ToLower(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

double GainToDecibels(double gain) { return 20.0 * std::log10(gain); }

double DecibelsToGain(int decibels) {
  // The product is taken in float before widening, e.g. -6 dB gives 10^-0.3, about 0.501.
  return std::pow(10.0, static_cast<double>(static_cast<float>(decibels) * kDecibelFactor));
}

float SemitonesToRateFactor(float semitones) {
  // +12 gives 2.0, -12 gives 0.5, and +6 gives 1.5: linear, not 2^(s/12).
  if (semitones >= 0.0f) return 1.0f + semitones * kOneTwelfth;
  return 1.0f / (1.0f + std::fabs(semitones) * kOneTwelfth);
}

int BytesToFrames(int byteCount, int channels, int bitsPerSample) {
  const int bytesPerSample = bitsPerSample / kBitsPerByte;
  // Below 8 bits the integer division gives 0 bytes per sample, hence the guard. For example, 4096
  // bytes, 2 channels and 16 bits give 4096 / 2 / 2 = 1024 frames.
  if (bytesPerSample == 0 || channels == 0) return 0;
  return byteCount / bytesPerSample / channels;
}

bool IsNaN(float value) { return std::isnan(value); }

std::string FormatSampleTime(std::int64_t sampleCount, int sampleRate) {
  float seconds = sampleRate > 0 ? static_cast<float>(sampleCount) / static_cast<float>(sampleRate) : 0.0f;
  // A rate of 0, NaN, infinity or a negative count all come out as 0 seconds.
  if (!std::isfinite(seconds) || seconds < 0.0f) seconds = 0.0f;
  // Whole minutes taken off at once: repeated subtraction of 60 stalls on very long times.
  const auto totalMinutes = static_cast<std::int64_t>(std::floor(seconds / kSecondsPerMinute));
  seconds = static_cast<float>(static_cast<double>(seconds) -
                               static_cast<double>(totalMinutes) * kSecondsPerMinute);
  std::int64_t hours = 0;
  std::int64_t minutes = totalMinutes;
  // 3725 s gives 62 whole minutes, leaving 5 s; that splits into 1 hour and 2 minutes, "1:2:5.00".
  if (minutes >= kMinutesPerHour) {
    hours = minutes / kMinutesPerHour;
    minutes %= kMinutesPerHour;
  }
  char secondsText[32];
  std::snprintf(secondsText, sizeof secondsText, "%2.2f", static_cast<double>(seconds));
  return std::to_string(hours) + ":" + std::to_string(minutes) + ":" + secondsText;
}
