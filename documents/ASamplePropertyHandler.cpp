// Sample page properties: the handlers' arithmetic and the one table the sample mode shows.
#include "documents/ASamplePropertyHandler.h"

#include <cmath>
#include <utility>

#include "core/ATamboroException.h"
#include "core/AValueTexts.h"
#include "documents/ASample.h"
#include "documents/ASampleSettings.h"

namespace {

// Text of the APropertyHandlerException thrown when a handler gets a null target or lacks the
// getter or setter that the call needs.
constexpr const char* kMissingTargetText = "The requested property object does not exist.";
// The floor handed to FormatDecibels for every decibel text on the sample pages.
constexpr int kDecibelFloor = -120;
// The frame range each point property is built with; its fraction step always uses this span, so a
// fraction of 0.01 moves a point trunc(230) = 230 frames whatever the sample's length.
constexpr int kPositionSpan = 23000;
// Lowest input gain in decibels: a stored gain of 0 reads as -60, and any setting at or below -60
// stores gain 0.
constexpr int kInputGainFloor = -60;

// Takes a 64-bit value so that sums made in 64 bits are held at the range's end instead of
// wrapping; for example, 2147483647 + 1 against a maximum of 127 gives 127.
int ClampToRange(long long value, int minimum, int maximum) {
  return value > maximum ? maximum : value < minimum ? minimum : static_cast<int>(value);
}

// Only 1 names "16"; any other value reads as "24", matching the bit-depth getter, which returns 1
// only for exactly 16 bits.
std::string BitDepthName(int value) { return value == 1 ? "16" : "24"; }

// Linear gain to rounded decibels, 20·log10(gain): 2.0 gives 6.02, which rounds to 6. Zero is
// caught first because log10(0) is minus infinity. The sample argument is unused.
int InputGainDecibels(const ASample&) {
  const float gain = ASampleSettings::Current().GetInputGain();
  if (gain == 0.0f) return kInputGainFloor;
  return static_cast<int>(std::lround(20.0 * std::log10(static_cast<double>(gain))));
}

// Decibels to linear gain, 10^(dB/20): 6 gives about 1.995. Anything at or below the floor stores
// 0, so setting -60 reads back as -60.
void SetInputGainDecibels(ASample&, int decibels) {
  const float gain = decibels > kInputGainFloor ? static_cast<float>(std::pow(10.0, decibels * 0.05)) : 0.0f;
  ASampleSettings::Current().SetInputGain(gain);
}

// A record send level 0..127 kept in the sample.
ASamplePropertyHandler Send(const char* name, int (ASample::*getter)() const, void (ASample::*setter)(int)) {
  // The lambdas capture member-function pointers, so this one helper binds each of the three sends
  // to its own field of the sample.
  return ASamplePropertyHandler(
      name, 0, 127, APropertyKind::kFree, &FormatInt, [getter](const ASample& s) { return (s.*getter)(); },
      [setter](ASample& s, int value) { (s.*setter)(value); }, true);
}

// The table, made on first use and kept for the run.
struct SampleTable {
  // Range -60..18 dB; the value lives in the sample settings, not in the target.
  ASamplePropertyHandler inputGain{
      "Inp. Gain",        kInputGainFloor,       18,  APropertyKind::kStepsOfSix, &FormatSampleDecibels,
      &InputGainDecibels, &SetInputGainDecibels, true};
  // Value 1 means 16 bits and 0 means 24. Setting any value other than 1 stores 24.
  ASamplePropertyHandler bitDepth{
      "Bit Depth",
      0,
      1,
      APropertyKind::kStepsOfTen,
      &BitDepthName,
      [](const ASample&) { return ASampleSettings::Current().GetSamplingBitDepth() == 16 ? 1 : 0; },
      [](ASample&, int value) { ASampleSettings::Current().SetSamplingBitDepth(value == 1 ? 16 : 24); },
      true};
  // These send levels are kept per sample object, apart from the settings' input sends.
  ASamplePropertyHandler freakSend = Send("Freak Send", &ASample::GetFreakSend, &ASample::SetFreakSend);
  ASamplePropertyHandler delaySend = Send("Delay Send", &ASample::GetDelaySend, &ASample::SetDelaySend);
  ASamplePropertyHandler verbSend = Send("Verb Send", &ASample::GetVerbSend, &ASample::SetVerbSend);
  // The value passes straight through to the settings: 0 stereo, 1 mono.
  ASamplePropertyHandler recConfig{
      "Rec Config",
      0,
      1,
      APropertyKind::kStepsOfTen,
      &RecConfigName,
      [](const ASample&) { return ASampleSettings::Current().GetRecordConfiguration(); },
      [](ASample&, int value) { ASampleSettings::Current().SetRecordConfiguration(value); },
      true};
  // Constant 0 and not selectable; it serves as the start point's inclusive lower limit.
  AConstIntSampleProperty zero{"*Zero*", 0};
  // Reads the end frame and has no setter, so setting it throws. As the start point's exclusive
  // upper limit, it keeps start below end.
  ASamplePointProperty upperBound{"*Upper Bound*", 0,
                                  kPositionSpan,   APropertyKind::kAccelerated,
                                  &FormatInt,      [](const ASample& s) { return s.GetEndFrame(); },
                                  nullptr,         false,
                                  nullptr,         false,
                                  nullptr,         false};
  // Held at or above 0 and below the end frame. With end at 1000, start at 990 and a fraction of
  // 0.001, the step is 23, giving 1013, which is held to 999.
  ASamplePointProperty startPoint{"Start Point",
                                  0,
                                  kPositionSpan,
                                  APropertyKind::kAccelerated,
                                  &FormatInt,
                                  [](const ASample& s) { return s.GetStartFrame(); },
                                  [](ASample& s, int frame) { s.SetStartFrame(frame); },
                                  true,
                                  &zero,
                                  true,
                                  &upperBound,
                                  false};
  // The sample's frame count, used as the end point's inclusive upper limit.
  ASamplePointProperty totalFrames{"*Total Frames*", 0,
                                   kPositionSpan,    APropertyKind::kAccelerated,
                                   &FormatInt,       [](const ASample& s) { return s.GetFrameCount(); },
                                   nullptr,          false,
                                   nullptr,          false,
                                   nullptr,          false};
  // Held above the start frame (exclusive) and at or below the frame count (inclusive).
  ASamplePointProperty endPoint{"End Point",
                                0,
                                kPositionSpan,
                                APropertyKind::kAccelerated,
                                &FormatInt,
                                [](const ASample& s) { return s.GetEndFrame(); },
                                [](ASample& s, int frame) { s.SetEndFrame(frame); },
                                true,
                                &startPoint,
                                false,
                                &totalFrames,
                                true};
  // It has no limit properties, so only its range of -100..0 bounds it; -100 is kAutoTrimOff.
  ASamplePointProperty autoTrim{"Auto Trim",
                                ASample::kAutoTrimOff,
                                0,
                                APropertyKind::kStepsOfSix,
                                &FormatSampleDecibels,
                                [](const ASample& s) { return s.GetAutoTrimThreshold(); },
                                [](ASample& s, int decibels) { s.SetAutoTrimThreshold(decibels); },
                                true,
                                nullptr,
                                false,
                                nullptr,
                                false};
  ASamplePropertyHandler view{"View",
                              0,
                              1,
                              APropertyKind::kStepsOfTen,
                              &ViewModeName,
                              [](const ASample& s) { return s.GetView(); },
                              [](ASample& s, int value) { s.SetView(value); },
                              true};

  // Sets the order that SampleProperties returns. The entries point into this same struct, which
  // stays valid because the table is a static object that is never moved.
  std::vector<ASamplePropertyHandler*> all{&inputGain, &bitDepth, &freakSend,  &delaySend,  &verbSend,
                                           &recConfig, &zero,     &upperBound, &startPoint, &totalFrames,
                                           &endPoint,  &autoTrim, &view};
};

// Built on first call, with thread-safe initialization of a function-local static, and kept until
// the process exits.
SampleTable& Table() {
  static SampleTable table;
  return table;
}

}  // namespace

// --- ASamplePropertyHandler -------------------------------------------------------------

ASamplePropertyHandler::ASamplePropertyHandler(const std::string& name, int minimum, int maximum, int kind,
                                               Formatter formatter, Getter getter, Setter setter,
                                               bool selectable)
    : AProperty(name, minimum, maximum, kind),
      formatter_(formatter),
      getter_(std::move(getter)),
      setter_(std::move(setter)),
      selectable_(selectable) {}

// An integral amount is truncated toward zero: 2.7 becomes a step of 2, and -0.5 becomes 0.
void ASamplePropertyHandler::Adjust(ASample* target, bool integral, float amount) {
  if (integral) {
    AdjustBy(target, static_cast<int>(amount));
  } else {
    AdjustByFraction(target, amount);
  }
}

// Throws on a null target even for settings-bound getters that ignore it, so every caller must
// pass a sample.
int ASamplePropertyHandler::GetValue(const ASample* target) const {
  if (target == nullptr || !getter_) throw APropertyHandlerException(kMissingTargetText);
  return getter_(*target);
}

// Gives an empty text when there is no formatter. GetValue may throw before the formatter is
// reached.
std::string ASamplePropertyHandler::GetValueText(const ASample* target) const {
  const int value = GetValue(target);
  return formatter_ != nullptr ? formatter_(value) : std::string();
}

// No range check here; AdjustBy and the point properties clamp before they call this.
void ASamplePropertyHandler::SetValue(ASample* target, int value) {
  if (target == nullptr || !setter_) throw APropertyHandlerException(kMissingTargetText);
  setter_(*target, value);
}

// The arithmetic is AProperty's ValueAfterFraction; the result is set as returned, with no further
// clamp here.
void ASamplePropertyHandler::AdjustByFraction(ASample* target, float fraction) {
  SetValue(target, ValueAfterFraction(GetValue(target), fraction));
}

// For example, value 120 plus delta 50 against maximum 127 stores 127.
void ASamplePropertyHandler::AdjustBy(ASample* target, int delta) {
  // In 64 bits: a wild step is held at the end of the range instead of overflowing.
  SetValue(target,
           ClampToRange(static_cast<long long>(GetValue(target)) + delta, GetMinimum(), GetMaximum()));
}

// --- AConstIntSampleProperty --------------------------------------------------------------

AConstIntSampleProperty::AConstIntSampleProperty(const std::string& name, int value)
    : ASamplePropertyHandler(name, value, value, APropertyKind::kStepsOfTen, &FormatInt, nullptr, nullptr,
                             false),
      value_(value) {}

// Ignores the target, so unlike the base class it does not throw on null.
int AConstIntSampleProperty::GetValue(const ASample*) const { return value_; }

// --- ASamplePointProperty -----------------------------------------------------------------

ASamplePointProperty::ASamplePointProperty(const std::string& name, int minimum, int maximum, int kind,
                                           Formatter formatter, Getter getter, Setter setter, bool selectable,
                                           const ASamplePropertyHandler* lowerLimit, bool lowerInclusive,
                                           const ASamplePropertyHandler* upperLimit, bool upperInclusive)
    : ASamplePropertyHandler(name, minimum, maximum, kind, formatter, std::move(getter), std::move(setter),
                             selectable),
      ASamplePropertyLimiter{upperLimit, upperInclusive, lowerLimit, lowerInclusive},
      span_(maximum - minimum),
      maximum_(maximum) {}

void ASamplePointProperty::AdjustByFraction(ASample* target, float fraction) {
  // Truncated toward zero: 23000 × 0.0001 = 2.3 gives a step of 2, and fractions smaller than
  // 1/23000 move nothing.
  const double step = std::trunc(static_cast<double>(span_) * fraction);
  // A NaN fraction leaves the value untouched; the setter is not called.
  if (std::isnan(step)) return;
  long long value = static_cast<long long>(GetValue(target)) + static_cast<long long>(step);
  // The upper limit is applied first, so when the limits conflict the lower limit has the last
  // word.
  if (upperLimit != nullptr) {
    const long long upper = upperLimit->GetValue(target);
    if (upperInclusive) {
      if (value > upper) value = upper;
    } else if (value >= upper) {
      value = upper - 1;
    }
  }
  if (lowerLimit != nullptr) {
    const long long lower = lowerLimit->GetValue(target);
    if (lowerInclusive) {
      if (value < lower) value = lower;
    } else if (value <= lower) {
      value = lower + 1;
    }
  }
  // The limits keep start and end apart; the range keeps the auto-trim threshold within -100..0.
  SetValue(target, ClampToRange(value, GetMinimum(), GetMaximum()));
}

// --- Table ----------------------------------------------------------------------------------

std::string FormatSampleDecibels(int value) { return FormatDecibels(value, kDecibelFloor); }

const std::vector<ASamplePropertyHandler*>& SampleProperties() { return Table().all; }

// A linear search by exact name that returns the first match. Limit-only entries such as "*Zero*"
// can be found too.
ASamplePropertyHandler* FindSampleProperty(const std::string& name) {
  for (ASamplePropertyHandler* handler : SampleProperties())
    if (handler->GetName() == name) return handler;
  return nullptr;
}

// Only the maximum changes; the fraction step still uses the span of 23000. After a 48000-frame
// load, both points may reach 48000.
void SetSamplePointLimits(int frames) {
  Table().startPoint.SetFrameLimit(frames);
  Table().endPoint.SetFrameLimit(frames);
}

const char* GetRecordingFileExtension() { return "wav"; }
