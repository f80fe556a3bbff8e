// The Volume page's properties and the "Input" page.
#include "modes/sound/AVolumeProperty.h"

#include <algorithm>
#include <cmath>

#include "core/ANumericHelpers.h"
#include "core/AUtilities.h"
#include "core/AValueTexts.h"
#include "firmware/ASystemSettings.h"

namespace {

using S = ASystemSettings;

// Far enough outside every range that the fraction rule still lands on the range's end, near enough
// that subtracting the minimum cannot overflow.
constexpr int kSafeLow = INT_MIN / 2;
constexpr int kSafeHigh = INT_MAX / 2;

// A float truncated to an int, held within the int range; NaN gives 0.
int TruncateSaturating(double value) {
  // NaN compares false with everything, so it has to be caught before the range tests below;
  // otherwise it would reach the cast.
  if (std::isnan(value)) return 0;
  // Converting a double at or beyond the int limits is undefined, so the ends are returned
  // directly. INT_MAX is exact as a double, so a value equal to it also takes this branch.
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  // Inside the range, trunc drops the fraction toward zero: -70.9 gives -70 and 18.5 gives 18.
  return static_cast<int>(std::trunc(value));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// AVolumeProperty

AVolumeProperty::AVolumeProperty(const std::string& name, int rowIndex, int minimum, int maximum, int kind,
                                 FloatGetter getter, FloatSetter setter)
    : AProperty(name, minimum, maximum, kind),
      rowIndex_(rowIndex),
      floatGetter_(getter),
      floatSetter_(setter) {}

int AVolumeProperty::NewValue(int current, float amount, bool integral) const {
  if (integral) {
    int value = RoundHalfAwayFromZero(static_cast<double>(current) + static_cast<double>(amount));
    return Clamp(value);
  }
  // Clamping first means kMinusInfinity (INT_MIN) or kNoValue enter the fraction rule as values
  // far outside every range, and the rule carries them to a range end.
  return ValueAfterFraction(std::clamp(current, kSafeLow, kSafeHigh), amount);
}

// Calls the bound member-function pointer on the given settings. Callers check HasFloatGetter or
// HasFloatAccessors before reaching this.
float AVolumeProperty::ReadFloat(const ASystemSettings& settings) const { return (settings.*floatGetter_)(); }

void AVolumeProperty::WriteFloat(ASystemSettings& settings, float value) const {
  (settings.*floatSetter_)(value);
}

// Works in decibels: it reads the level, moves it with NewValue and writes back the linear gain
// from DecibelsToGain.
void AVolumeProperty::Adjust(ASystemSettings& settings, float amount, bool integral) const {
  if (!HasFloatAccessors()) return;
  // A silent setting reads as kMinusInfinity. One whole step up gives INT_MIN + 1 in double
  // arithmetic, and Clamp lifts that to the range minimum, -60 on the gain row.
  const int level = NewValue(GetValue(settings), amount, integral);
  WriteFloat(settings, static_cast<float>(DecibelsToGain(level)));
}

int AVolumeProperty::GetValue(const ASystemSettings& settings) const {
  if (!HasFloatGetter()) return kNoValue;
  const double gain = ReadFloat(settings);
  // log10 of 0 is minus infinity and of a negative gain not a number: neither may become an int.
  if (!(gain > 0.0)) return kMinusInfinity;
  // The level is rounded half away from zero, so -6.5 dB reads as -7.
  return RoundHalfAwayFromZero(GainToDecibels(gain));
}

std::string AVolumeProperty::GetValueText(const ASystemSettings& settings) const {
  // The markers kNoValue and kMinusInfinity pass straight to the formatter unchanged.
  return FormatVolumeDecibels(GetValue(settings));
}

float AVolumeProperty::GetPosition(const ASystemSettings& settings) const {
  const int minimum = GetMinimum();
  const int maximum = GetMaximum();
  // An empty or inverted range would divide by zero or reverse the gauge, so the gauge stands at 0
  // instead.
  if (maximum <= minimum) return 0.0f;
  const int value = GetValue(settings);
  if (value == kNoValue || value == kMinusInfinity) return 0.0f;
  // Computed in double so that maximum minus minimum cannot overflow int. On the gain row, a value
  // of -21 gives (-21 + 60) / 78 = 0.5.
  const double position =
      (static_cast<double>(value) - minimum) / (static_cast<double>(maximum) - static_cast<double>(minimum));
  return static_cast<float>(std::clamp(position, 0.0, 1.0));
}

// ---------------------------------------------------------------------------------------------------
// AIntVolumeProperty

AIntVolumeProperty::AIntVolumeProperty(const std::string& name, int rowIndex, int minimum, int maximum,
                                       int kind, IntGetter getter, IntSetter setter, Formatter formatter)
    : AVolumeProperty(name, rowIndex, minimum, maximum, kind, nullptr, nullptr),
      getter_(getter),
      setter_(setter),
      formatter_(formatter) {}

// An integer setting is written directly, with no decibel step. Whole steps drop the fraction of
// the amount first: a send at 100 with an amount of 3.7 becomes 103, and with 30 it becomes 130,
// which Clamp holds at 127.
void AIntVolumeProperty::Adjust(ASystemSettings& settings, float amount, bool integral) const {
  // Without a getter the current value is unknown, and without a setter nothing can be written, so
  // both are required.
  if (getter_ == nullptr || setter_ == nullptr) return;
  // Whole steps are the amount truncated; the fraction rule is the one every level shares.
  const float step = integral ? std::trunc(amount) : amount;
  (settings.*setter_)(NewValue(GetValue(settings), step, integral));
}

int AIntVolumeProperty::GetValue(const ASystemSettings& settings) const {
  return getter_ != nullptr ? (settings.*getter_)() : kNoValue;
}

std::string AIntVolumeProperty::GetValueText(const ASystemSettings& settings) const {
  const int value = GetValue(settings);
  // Both a missing value and a missing formatter show kBadValueText, so a null function pointer is
  // never called.
  if (value == kNoValue || formatter_ == nullptr) return kBadValueText;
  return formatter_(value);
}

// ---------------------------------------------------------------------------------------------------
// AFloatVolumeProperty

AFloatVolumeProperty::AFloatVolumeProperty(const std::string& name, int rowIndex, float minimum,
                                           float maximum, int kind, FloatGetter getter, FloatSetter setter,
                                           Formatter formatter)
    : AVolumeProperty(name, rowIndex, TruncateSaturating(minimum), TruncateSaturating(maximum), kind, getter,
                      setter),
      formatter_(formatter) {}

// The current value is the setting truncated to a whole number, so a move starts from the
// whole-number reading and not from the stored float.
void AFloatVolumeProperty::Adjust(ASystemSettings& settings, float amount, bool integral) const {
  if (!HasFloatAccessors()) return;
  const int current = GetValue(settings);
  // Whole steps go to the setter as they are: it holds the value in the setting's own range.
  if (integral) {
    // The amount is added as it is, fraction included. For example, a pan of 12.8 reads as 12, so
    // a step of +1 writes 13.
    WriteFloat(settings, static_cast<float>(current) + amount);
    return;
  }
  // The fraction path always writes a whole number.
  WriteFloat(settings, static_cast<float>(NewValue(current, amount, false)));
}

int AFloatVolumeProperty::GetValue(const ASystemSettings& settings) const {
  // Truncates toward zero rather than rounding, so a pan of -3.9 reads as -3.
  return HasFloatGetter() ? TruncateSaturating(ReadFloat(settings)) : kNoValue;
}

std::string AFloatVolumeProperty::GetValueText(const ASystemSettings& settings) const {
  const int value = GetValue(settings);
  if (value == kNoValue || formatter_ == nullptr) return kBadValueText;
  return formatter_(value);
}

// ---------------------------------------------------------------------------------------------------
// ANonVolumeProperty

ANonVolumeProperty::ANonVolumeProperty()
    : AVolumeProperty(std::string(), kNoRow, 0, 0, APropertyKind::kStepsOfTen, nullptr, nullptr) {}

// Returns an empty text, so a blank row never reaches the decibel formatter. GetValue stays the
// base one and gives kNoValue, since this property has no getter.
std::string ANonVolumeProperty::GetValueText(const ASystemSettings&) const { return std::string(); }

const ANonVolumeProperty& ANonVolumeProperty::Instance() {
  // A function-local static is built once, is initialized in a thread-safe way, and lives until
  // exit, so rows may keep its address.
  static const ANonVolumeProperty none;
  return none;
}

// ---------------------------------------------------------------------------------------------------
// The pages

const AVolumeProperty* AVolumePage::Find(const std::string& name) const {
  // Names are compared exactly; if two rows share a name, the earlier one wins.
  for (const AVolumeProperty* property : properties)
    if (property->GetName() == name) return property;
  return nullptr;
}

namespace {

// Members of one static object keep fixed addresses for the page's pointer list. Row indexes 0 to
// 5 follow the same order as that list.
struct InputProperties {
  // A level in whole decibels, -60..18, over a setting that stores a linear gain.
  AVolumeProperty gain{"Input Gain",    0, -60, 18, APropertyKind::kStepsOfSix, &S::GetInputGain,
                       &S::SetInputGain};
  AIntVolumeProperty configuration{"Input Config",
                                   1,
                                   0,
                                   3,
                                   APropertyKind::kStepsOfTen,
                                   &S::GetInputConfiguration,
                                   &S::SetInputConfiguration,
                                   InputConfigName};
  // Its float range becomes the ints -70..70 through TruncateSaturating.
  AFloatVolumeProperty pan{
      "Input Pan", 2, -70.0f, 70.0f, APropertyKind::kFreeList, &S::GetInputPan, &S::SetInputPan, FormatPan};
  // The three sends are plain integers in 0..127 and are shown with FormatInt.
  AIntVolumeProperty freakSend{
      "Input Freak Send",    3,        0, 127, APropertyKind::kFree, &S::GetInputFreakSend,
      &S::SetInputFreakSend, FormatInt};
  AIntVolumeProperty delaySend{
      "Input Delay Send",    4,        0, 127, APropertyKind::kFree, &S::GetInputDelaySend,
      &S::SetInputDelaySend, FormatInt};
  AIntVolumeProperty verbSend{
      "Input Verb Send",    5,        0, 127, APropertyKind::kFree, &S::GetInputVerbSend,
      &S::SetInputVerbSend, FormatInt};
};

const InputProperties& TheInputProperties() {
  static const InputProperties properties;
  return properties;
}

}  // namespace

const AVolumePage& AVolumePage::Input() {
  // Built once by an immediately invoked lambda. Its pointers refer into the static
  // InputProperties, which also lives until program end.
  static const AVolumePage page = [] {
    const InputProperties& p = TheInputProperties();
    return AVolumePage{
        "Input", -60.0f, -9.0f, {&p.gain, &p.configuration, &p.pan, &p.freakSend, &p.delaySend, &p.verbSend}};
  }();
  return page;
}
