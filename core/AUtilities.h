// Small conversions shared by every subsystem: product version, texts, numbers and sample times.
//
// Pure functions, safe from any thread. Numbers are written in the "C" locale whatever the
// process locale, because the texts end up in files and on the LCD.
#pragma once

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

// The program's version text ("2.2.6b2" in this release); "error" when the build did not
// say which version it is.
std::string GetProductVersion();

// Replaces every occurrence of search in target, from left to right; the search goes on
// behind each inserted replacement, so a replacement that contains the search text is not
// replaced again. An empty search text leaves the target unchanged. Returns the target.
std::string& ReplaceAll(const std::string& search, const std::string& replacement, std::string& target);

// A copy of text in which every character of the set is replaced by the first character
// of replacement; an empty replacement leaves the text unchanged.
std::string ReplaceCharacters(const std::string& text, const std::string& characterSet,
                              const std::string& replacement);

// Byte-wise through the C library's toupper / tolower.
std::string ToUpper(const std::string& text);
std::string ToLower(const std::string& text);

// The number as a default output string stream writes it (floats: six significant digits,
// no trailing zeros).
template <typename Number>
std::string ToString(Number value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}

// 20 x log10(gain).
double GainToDecibels(double gain);
// 10 to the power (decibels x 0.05), with 0.05 in single precision.
double DecibelsToGain(int decibels);
// Linear in the semitones: 1 + s / 12 upwards, 1 / (1 + |s| / 12) downwards.
float SemitonesToRateFactor(float semitones);
// byteCount / (bitsPerSample / 8) / channels, truncating at each step; 0 for a zero divisor.
int BytesToFrames(int byteCount, int channels, int bitsPerSample);
bool IsNaN(float value);

// "h:m:s.ss" of a sample count at a sample rate, hours and minutes without leading zeros
// ("0:0:1.00" for one second).
std::string FormatSampleTime(std::int64_t sampleCount, int sampleRate);
