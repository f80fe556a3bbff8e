// The display texts of property values.
#include "core/AValueTexts.h"

#include <locale.h>

#include <cstdio>
#include <cstdlib>

#include "core/ATimeSignatureNames.h"
#include "core/AUtilities.h"

namespace {

// Used in place of kBadValueText by the two lists that choose it.
constexpr const char* kUnknownText = "???";
constexpr int kDecibelFloor = -120;
// The displays of the device have room for four and for two characters.
constexpr std::size_t kThreeDigitsWidth = 4;
constexpr std::size_t kTwoDigitsWidth = 2;
// snprintf cuts longer output to fit this buffer, terminator included.
constexpr std::size_t kNumberBuffer = 64;

// The text of a list at the value; indexes are unsigned, so negative values are outside.
template <std::size_t N>
std::string FromList(int value, const std::array<const char*, N>& texts,
                     const char* outside = kBadValueText) {
  // A negative value cast to unsigned becomes at least N (-1 turns into the largest unsigned), so
  // one comparison rejects both ends of the range.
  const auto index = static_cast<unsigned>(value);
  return index < N ? texts[index] : outside;
}

// The "C" locale, made once: a decimal point whatever the process locale is.
locale_t CLocale() {
  // Made on the first call and kept for the rest of the process; the static's initialisation runs
  // only once across threads.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The C library's formatted print in the "C" locale.
template <class... Args>
std::string Print(const char* format, Args... args) {
  char buffer[kNumberBuffer];
  // uselocale changes only the calling thread's locale, so other threads keep theirs while this
  // one prints.
  const locale_t previous = uselocale(CLocale());
  std::snprintf(buffer, sizeof buffer, format, args...);
  // Restoring the previous locale leaves the caller's thread as it was, whatever it had set
  // before.
  uselocale(previous);
  // The characters are copied into the returned string before the stack buffer goes away.
  return buffer;
}

}  // namespace

std::string FormatDecibels(int value, int floor) {
  // With floor -120: 3 gives "+3 dB", 0 gives "0 dB", -6 gives "-6 dB", and -120 or less gives
  // "-inf.".
  if (value > 0) return "+" + ToString(value) + " dB";
  if (value <= floor) return "-inf.";
  return ToString(value) + " dB";
}

std::string FormatVolumeDecibels(int value) { return FormatDecibels(value, kDecibelFloor); }

std::string RecModeName(int value) { return value == 0 ? "replace" : "overdub"; }

std::string LineLevelName(int value) { return value == 0 ? "-10" : "+4"; }

std::string BoolName(int value) { return value == 0 ? "false" : "true"; }

std::string FormatFloatDigits(float value, int decimals) {
  // The precision comes from the decimals argument, and the width is at least 2, e.g. 1.5 with 3
  // gives "1.500".
  return Print("%2.*f", decimals, static_cast<double>(value));
}

std::string InputConfigName(int value) {
  static constexpr std::array<const char*, 4> kTexts{"Stereo", "Mono L", "Mono R", "Mono L+R"};
  return FromList(value, kTexts);
}

std::string FormatInt(int value) { return ToString(value); }

std::string ClickModeName(int value) {
  static constexpr std::array<const char*, 3> kTexts{"off", "rec only", "rec & play"};
  return FromList(value, kTexts);
}

std::string SendClockName(int value) {
  static constexpr std::array<const char*, 3> kTexts{"No", "MIDI Clock", "MTC"};
  return FromList(value, kTexts);
}

std::string MoreArrowText(int) { return "-->"; }

std::string FilterTypeName(int value) {
  static constexpr std::array<const char*, 8> kTexts{"off",   "low pass",   "high pass", "band pass",
                                                     "notch", "high shelf", "low shelf", "peaking"};
  return FromList(value, kTexts);
}

std::string NoteName(int value) {
  // There are 13 entries with C at both ends, so 12, an octave above 0, is named "C" again.
  static constexpr std::array<const char*, 13> kTexts{"C", "C#", "D", "D#", "E", "F", "F#",
                                                      "G", "G#", "A", "A#", "B", "C"};
  return FromList(value, kTexts);
}

std::string FormatPan(int value) {
  if (value == 0) return "0";
  // Taken as long long so that the lowest int has a magnitude that fits; -25 gives "L25" and 40
  // gives "R40".
  const long long magnitude = std::llabs(static_cast<long long>(value));
  return (value < 0 ? "L" : "R") + ToString(magnitude);
}

// The product is taken in double, e.g. 150 gives "1.50" and 5 gives "0.05".
std::string FormatHundredths(int value) { return Print("%2.2f", value * 0.01); }

std::string NoteDivisionName(int value) {
  static constexpr std::array<const char*, 9> kTexts{"off",  "1/4",  "1/8",  "1/12", "1/16",
                                                     "1/24", "1/32", "1/48", "1/64"};
  return FromList(value, kTexts);
}

std::string FormatBpm(float value) { return Print("BPM %.2f", static_cast<double>(value)); }

std::string TimeSignatureName(int value) { return FromList(value, kTimeSignatureNames); }

std::string OffOnName(int value) {
  static constexpr std::array<const char*, 2> kTexts{"off", "on"};
  return FromList(value, kTexts);
}

std::string TriggerModeName(int value) {
  static constexpr std::array<const char*, 4> kTexts{"retrigger", "one shot", "gate", "o.s. gate"};
  return FromList(value, kTexts);
}

std::string VoiceGroupName(int value) {
  if (value < 0) return "none";
  // Widened before adding 1 so that the largest int cannot overflow; 0 gives "M1".
  return "M" + ToString(static_cast<long long>(value) + 1);
}

std::string BeatIndicatorName(int value) {
  static constexpr std::array<const char*, 3> kTexts{"Play", "Tempo", "Off"};
  return FromList(value, kTexts, kUnknownText);
}

std::string LatencyName(int value) {
  static constexpr std::array<const char*, 8> kTexts{"3.63 ms",  "7.26 ms",  "14.51 ms", "29.02 ms",
                                                     "58.05 ms", "116.1 ms", "232.2 ms", "464.4 ms"};
  return FromList(value, kTexts);
}

std::string PpqName(int value) {
  const auto index = static_cast<unsigned>(value);
  // The same unsigned cast as FromList rejects negative indexes; index 2 gives "96".
  return index < kPpqTable.size() ? ToString(kPpqTable[index]) : kBadValueText;
}

std::string MidiChannelName(int value) { return value == 0 ? "Omni" : ToString(value); }

std::string PitchBendModeName(int value) {
  static constexpr std::array<const char*, 2> kTexts{"Track", "Global"};
  return FromList(value, kTexts, kUnknownText);
}

std::string RecConfigName(int value) {
  static constexpr std::array<const char*, 2> kTexts{"Stereo", "Mono"};
  return FromList(value, kTexts);
}

std::string ViewModeName(int value) {
  static constexpr std::array<const char*, 2> kTexts{"Full", "Preview"};
  return FromList(value, kTexts);
}

std::string FormatSignedThreeDigits(int value) {
  const std::string text =
      value < 0 ? Print("-%.3lld", std::llabs(static_cast<long long>(value))) : Print("%.3d", value);
  return text.substr(0, kThreeDigitsWidth);
}

// 7 gives "07", and 123 is cut to "12".
std::string FormatTwoDigits(int value) { return Print("%.2d", value).substr(0, kTwoDigitsWidth); }
