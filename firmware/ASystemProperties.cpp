// The System page's property table and the operations every system property shares.
#include "firmware/ASystemProperties.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>

#include "core/ATamboroException.h"
#include "core/AValueTexts.h"
#include "firmware/ASystemSettings.h"

namespace {

// Thrown by GetValue and SetValue when no settings object is passed or the handler has no getter
// or setter.
constexpr const char* kMissingTargetText = "The requested property object does not exist.";
constexpr const char* kNoValueText = "-";
// Far beyond every range: a wilder step is held here before it becomes a whole number.
constexpr float kLargestStep = 1e9f;
// A little more than one step, so that the smallest move never rounds back to the same value.
constexpr float kFractionStepMargin = 0.0001f;

using S = ASystemSettings;

// A setter that reports nothing: its result is the value it was given.
ASystemPropertyHandler::Setter Keeps(void (S::*set)(int)) {
  // The lambda returns the requested value, not what was stored: SetLatencyIndex ignores index 9,
  // yet this still returns 9.
  return [set](S& s, int value) {
    (s.*set)(value);
    return value;
  };
}

// Passes on the setter's own result; SetPpqIndex returns the PPQ it chose from its table, not the
// index.
ASystemPropertyHandler::Setter Reports(int (S::*set)(int)) {
  return [set](S& s, int value) { return (s.*set)(value); };
}

ASystemPropertyHandler::Getter Reads(int (S::*get)() const) {
  return [get](S& s) { return (s.*get)(); };
}

// Members are built in declaration order, so every handler exists before page takes its address;
// inputShouldTranspose and empty are left out of page.
struct SystemProperties {
  // A lambda rather than Reads, because GetLatencyIndex is not const: it may reset an unknown
  // buffer size to the fallback entry.
  ASystemPropertyHandler latency{"Latency",
                                 0,
                                 7,
                                 APropertyKind::kStepsOfTen,
                                 LatencyName,
                                 [](S& s) { return s.GetLatencyIndex(); },
                                 Keeps(&S::SetLatencyIndex),
                                 false};
  ASystemPropertyHandler midiInChannel{"MIDI In Channel",
                                       0,
                                       16,
                                       APropertyKind::kStepsOfTen,
                                       MidiChannelName,
                                       Reads(&S::GetMidiInputChannel),
                                       Keeps(&S::SetMidiInputChannel),
                                       false};
  ASystemPropertyHandler multiTimbral{"Receive Multi-Timbral ",         0,        1,
                                      APropertyKind::kStepsOfTen,       BoolName, Reads(&S::GetMultiTimbral),
                                      Reports(&S::SetMultiTimbralFlag), false};
  ASystemPropertyHandler inputShouldTranspose{"Input Should Transpose",
                                              0,
                                              1,
                                              APropertyKind::kStepsOfTen,
                                              BoolName,
                                              Reads(&S::GetMidiInputShouldTransposeFlag),
                                              Reports(&S::SetMidiInputShouldTransposeFlag),
                                              false};
  // Reads GetMidiTranspose, which is 0 while transposing is off; SetMidiRootNote keeps the low
  // seven bits and turns transposing off when they are 0, so setting 0 and reading back agree.
  ASystemPropertyHandler midiRootNote{"MIDI Root Note",
                                      0,
                                      127,
                                      APropertyKind::kStepsOfTwelve,
                                      FormatInt,
                                      Reads(&S::GetMidiTranspose),
                                      Keeps(&S::SetMidiRootNote),
                                      false};
  // The lambda folds any stored non-zero value to 1, since SetMidiClockOut keeps the raw number (2
  // stays 2).
  ASystemPropertyHandler sendClock{"Send Clock",
                                   0,
                                   1,
                                   APropertyKind::kStepsOfTen,
                                   SendClockName,
                                   [](S& s) { return s.GetMidiClockOut() ? 1 : 0; },
                                   Keeps(&S::SetMidiClockOut),
                                   false};
  ASystemPropertyHandler slaveToMidiClock{
      "Slave To MIDI Clock",          0,        1,
      APropertyKind::kStepsOfTen,     BoolName, Reads(&S::GetSlaveToMidiClock),
      Keeps(&S::SetSlaveToMidiClock), false};
  // With Reports, Adjust on this property returns the PPQ value that SetPpqIndex reports, not the
  // page index 0 to 6.
  ASystemPropertyHandler newPatternPpq{"New Pattern PPQ",          0,       6,
                                       APropertyKind::kStepsOfTen, PpqName, Reads(&S::GetPpqIndex),
                                       Reports(&S::SetPpqIndex),   false};
  ASystemPropertyHandler pitchBendMode{"Pitch Bend Mode",
                                       0,
                                       1,
                                       APropertyKind::kStepsOfTen,
                                       PitchBendModeName,
                                       Reads(&S::GetPitchBendMode),
                                       Keeps(&S::SetPitchBendMode),
                                       false};
  ASystemPropertyHandler pitchBendRange{"Pitch Bend Range",
                                        0,
                                        24,
                                        APropertyKind::kStepsOfTwelve,
                                        FormatInt,
                                        Reads(&S::GetPitchBendRange),
                                        Keeps(&S::SetPitchBendRange),
                                        false};
  ASystemPropertyHandler beatIndicator{"Beat Indicator",
                                       0,
                                       2,
                                       APropertyKind::kStepsOfTen,
                                       BeatIndicatorName,
                                       Reads(&S::GetBeatIndicator),
                                       Keeps(&S::SetBeatIndicator),
                                       false};
  // Kept outside page and returned by ASystemNonProperty::Empty.
  ASystemNonProperty empty{"", EmptyValueText};

  // The System page, in page order.
  std::vector<ASystemPropertyHandler*> page{
      &multiTimbral, &midiInChannel, &midiRootNote,   &sendClock,     &slaveToMidiClock,
      &latency,      &newPatternPpq, &pitchBendRange, &pitchBendMode, &beatIndicator};
};

// Built on first use by any static accessor and never copied, so the pointers in page stay valid.
SystemProperties& Properties() {
  static SystemProperties properties;
  return properties;
}

}  // namespace

ASystemPropertyHandler::ASystemPropertyHandler(const std::string& name, int minimum, int maximum, int kind,
                                               Formatter formatter, Getter getter, Setter setter,
                                               bool softKeyEnabled)
    : AProperty(name, minimum, maximum, kind),
      formatter_(formatter),
      getter_(std::move(getter)),
      setter_(std::move(setter)),
      softKeyEnabled_(softKeyEnabled) {}

// Truncation toward zero, then clamping to plus or minus 1e9 before the int cast, which would be
// undefined for a float beyond int range: 2.7 gives 2, -2.7 gives -2, and 0.4 gives 0, which
// re-sets the current value.
int ASystemPropertyHandler::Adjust(ASystemSettings* settings, bool integral, float amount) {
  if (integral)
    return AdjustBy(settings, static_cast<int>(std::clamp(std::trunc(amount), -kLargestStep, kLargestStep)));
  return AdjustByFraction(settings, amount);
}

int ASystemPropertyHandler::GetValue(ASystemSettings* settings) const {
  if (settings == nullptr || !getter_) throw APropertyHandlerException(kMissingTargetText);
  return getter_(*settings);
}

int ASystemPropertyHandler::SetValue(ASystemSettings* settings, int value) {
  if (settings == nullptr || !setter_) throw APropertyHandlerException(kMissingTargetText);
  return setter_(*settings, value);
}

std::string ASystemPropertyHandler::GetValueText(ASystemSettings* settings) const {
  try {
    // Any std::exception from the getter or formatter becomes "-"; a handler without a formatter
    // gives an empty string.
    return formatter_ != nullptr ? formatter_(GetValue(settings)) : std::string();
  } catch (const std::exception&) {
    return kNoValueText;
  }
}

// Example on Latency, 0 to 7: span 7, step 1/7 + 0.0001, about 0.1430. From value 3 a delta of
// 0.05 is raised to 0.1430; position 3/7 + 0.1430 is about 0.5716; moved is about 4.001, rounded
// to 4. A zero-width range or a NaN delta just re-sets the current value.
int ASystemPropertyHandler::AdjustByFraction(ASystemSettings* settings, float delta) {
  const int value = GetValue(settings);
  const int minimum = GetMinimum();
  const float span = static_cast<float>(GetMaximum() - minimum);
  if (span <= 0.0f || std::isnan(delta)) return SetValue(settings, value);
  // At least one step in either direction; a move of 0 (or -0) counts as upward.
  const float step = 1.0f / span + kFractionStepMargin;
  if (std::fabs(delta) < step) delta = delta >= 0.0f ? step : -step;
  float position = static_cast<float>(value - minimum) / span + delta;
  ClampUnit(position);
  // The whole value is rounded half away from zero, so that ranges below zero round as those above.
  const float moved = static_cast<float>(minimum) + position * span;
  // Adding 0.5 with the sign, then truncating: 2.5 gives 3 and -2.5 gives -3.
  return SetValue(settings, static_cast<int>(moved < 0.0f ? moved - 0.5f : moved + 0.5f));
}

// Example: a value of 16 plus an INT_MAX delta would overflow int; in 64 bits it is held at
// INT_MAX, then Clamp brings it to the top of the range.
int ASystemPropertyHandler::AdjustBy(ASystemSettings* settings, int delta) {
  // In 64 bits, so that a large step is held at the end of the range instead of wrapping.
  const long long moved = static_cast<long long>(GetValue(settings)) + delta;
  int value = static_cast<int>(std::clamp<long long>(moved, INT_MIN, INT_MAX));
  Clamp(value);
  return SetValue(settings, value);
}

ASystemPropertyHandler::PageIterator ASystemPropertyHandler::PropertiesBegin() {
  return Properties().page.cbegin();
}

ASystemPropertyHandler::PageIterator ASystemPropertyHandler::PropertiesEnd() {
  return Properties().page.cend();
}

// Counts page alone; InputShouldTranspose and Empty are not in it, so this gives 10.
std::size_t ASystemPropertyHandler::PropertyCount() { return Properties().page.size(); }

ASystemPropertyHandler& ASystemPropertyHandler::InputShouldTranspose() {
  return Properties().inputShouldTranspose;
}

// A 0 to 0 range with no getter or setter: GetValue is overridden to 0, but any Adjust reaches
// SetValue and throws for the missing setter.
ASystemNonProperty::ASystemNonProperty(const std::string& label, Formatter formatter)
    : ASystemPropertyHandler(label, 0, 0, APropertyKind::kStepsOfTen, formatter, nullptr, nullptr, false) {}

int ASystemNonProperty::GetValue(ASystemSettings*) const { return 0; }

// Formats 0 directly, without the base class's catch, since GetValue here does not throw.
std::string ASystemNonProperty::GetValueText(ASystemSettings*) const {
  return GetFormatter() != nullptr ? GetFormatter()(0) : std::string();
}

ASystemNonProperty& ASystemNonProperty::Empty() { return Properties().empty; }

// Ignores its value, so the empty place shows an empty text.
std::string EmptyValueText(int) { return std::string(); }
