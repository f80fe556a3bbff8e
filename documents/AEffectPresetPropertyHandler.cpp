/*
 * Wraps live engine parameters as page properties. A plain handler serves integer and toggle
 * parameters, a float handler continuous ones, and a tempo-sync handler shows note lengths;
 * non-properties and soft keys without a parameter are made once as function-local statics. Every
 * reading method goes through ReadValue, which turns a missing parameter or a throwing read into a
 * fallback. Every move goes through GetSpan, which rejects an empty or non-finite range before
 * anything divides by it. Writes go straight to the engine parameter's SetValue, and Clone copies
 * a handler's kind together with its parameter.
 */
#include "documents/AEffectPresetPropertyHandler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include "engine/audio/AEffectProperty.h"

namespace {

// A whole wheel step moves a float handler by this much per unit of amount: an amount of 3 adds
// 0.03.
constexpr float kIntegralFloatStep = 0.01f;
// Share of the float range used as a float handler's step: a range of 0..0.5 gives a step of 0.05.
constexpr float kStepShareOfRange = 0.1f;
// Added to one unit of the range in AtLeastOneStep, so that a small fractional move of an integer
// parameter still rounds to the next whole value.
constexpr float kMinimumStepMargin = 0.0001f;
// "-" for a handler with no readable value; "bad value" for a toggle or note-length index outside
// its names.
constexpr const char* kNoValueText = "-";
constexpr const char* kBadValueText = "bad value";

// A float truncated toward zero into the int range (0 for a non-number).
int TruncateToInt(float value) {
  // Non-numbers give 0, and values beyond the int range saturate instead of being cast; e.g. -2.7
  // gives -2 and 3e10 gives INT_MAX. static_cast<float>(INT_MAX) rounds up to 2147483648, so >=
  // catches the first value that does not fit.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<float>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<float>(INT_MIN)) return INT_MIN;
  return static_cast<int>(std::trunc(value));
}

// The text of a whole number or a float with two decimals, each in a buffer of its own call.
std::string FormatInt(int value) {
  char text[16];
  // 16 bytes hold the longest int, "-2147483648", with its terminator.
  std::snprintf(text, sizeof text, "%d", value);
  return text;
}

std::string FormatTwoDecimals(float value) {
  char text[64];
  // Precision 2 always prints two decimals, e.g. 0.5 gives "0.50" and -3 gives "-3.00"; 64 bytes
  // hold even the largest finite float.
  std::snprintf(text, sizeof text, "%2.*f", 2, static_cast<double>(value));
  return text;
}

}  // namespace

// --- AEffectPresetPropertyHandler -----------------------------------------------------------

AEffectPresetPropertyHandler::AEffectPresetPropertyHandler(
    std::shared_ptr<EffectsApi::AEffectProperty> parameter, const std::string& effectName, bool selectable)
    : AProperty(parameter ? parameter->GetName() : std::string(),
                parameter ? TruncateToInt(parameter->GetMinimum()) : 0,
                parameter ? TruncateToInt(parameter->GetMaximum()) : 0, kKind),
      effectProperty_(std::move(parameter)),
      selectable_(selectable),
      effectName_(effectName) {}

// Without a parameter, every reading method falls back (value 0, fraction 0, text "-"), and Adjust
// and SetValue change nothing.
AEffectPresetPropertyHandler::AEffectPresetPropertyHandler(const std::string& name, int minimum, int maximum,
                                                           int kind, bool selectable)
    : AProperty(name, minimum, maximum, kind), selectable_(selectable), effectName_(kNoEffect) {}

// minimum and span are written before the check. A missing parameter, a non-finite bound or a span
// of 0 or less gives false, which keeps callers from dividing by the span.
bool AEffectPresetPropertyHandler::GetSpan(float& minimum, float& span) const {
  if (!effectProperty_) return false;
  minimum = effectProperty_->GetMinimum();
  span = effectProperty_->GetMaximum() - minimum;
  return std::isfinite(minimum) && std::isfinite(span) && span > 0.0f;
}

// least is one unit of the range as a share of the span, plus the margin. For span 8 it is 0.1251,
// so amount 0.05 becomes 0.1251, -0.05 becomes -0.1251 and 0 becomes +0.1251, while 0.5 stays 0.5.
float AEffectPresetPropertyHandler::AtLeastOneStep(float amount, float span) {
  const float least = 1.0f / span + kMinimumStepMargin;
  if (std::fabs(amount) < least) return amount < 0.0f ? -least : least;
  return amount;
}

bool AEffectPresetPropertyHandler::ReadValue(float& value) const {
  if (!effectProperty_) return false;
  // Only std::exception is caught; the value argument is left as it was on failure.
  try {
    value = effectProperty_->GetValue();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void AEffectPresetPropertyHandler::Adjust(bool integral, float amount) {
  float minimum = 0.0f;
  float span = 0.0f;
  float value = 0.0f;
  if (!GetSpan(minimum, span) || !ReadValue(value)) return;
  // The value is truncated before moving, so 3.7 moves from 3.
  const int current = TruncateToInt(value);
  const bool toggle = effectProperty_->IsToggle();
  // Any positive value flips to 0; zero or a negative value flips to 1.
  const int flipped = current > 0 ? 0 : 1;
  if (integral) {
    // The amount is truncated, so 2.9 moves two steps and 0.5 moves none, not even on a toggle.
    // The sum is taken in long long so that INT_MAX plus a step cannot overflow.
    const int steps = TruncateToInt(amount);
    int next = toggle && steps != 0 ? flipped
                                    : static_cast<int>(std::clamp<long long>(
                                          static_cast<long long>(current) + steps, INT_MIN, INT_MAX));
    Clamp(next);
    effectProperty_->SetValue(static_cast<float>(next));
    return;
  }
  // A non-number is "not 0" for a toggle, and moves nothing else.
  if (toggle && amount != 0.0f) {
    effectProperty_->SetValue(static_cast<float>(flipped));
    return;
  }
  if (std::isnan(amount)) return;
  // e.g. range 0..10, value 3: amount 0.25 gives position 0.55 and value round(5.5) = 6; amount
  // 0.01 is raised to 0.1001, giving 4.001 and so 4.
  float position = (static_cast<float>(current) - minimum) / span + AtLeastOneStep(amount, span);
  position = std::clamp(position, 0.0f, 1.0f);
  // Rounded because plain handlers serve integer and toggle parameters; clamping the position
  // keeps the result inside the float range.
  effectProperty_->SetValue(std::round(minimum + position * span));
}

float AEffectPresetPropertyHandler::GetValue() const {
  float value = 0.0f;
  return ReadValue(value) ? value : 0.0f;
}

std::string AEffectPresetPropertyHandler::GetValueText() const {
  float value = 0.0f;
  if (!ReadValue(value)) return kNoValueText;
  const int whole = TruncateToInt(value);
  // A toggle is shown by its truncated value, so 0.9 reads as "off".
  if (effectProperty_->IsToggle()) {
    if (whole == 0) return "off";
    if (whole == 1) return "on";
    return kBadValueText;
  }
  return FormatInt(whole);
}

bool AEffectPresetPropertyHandler::IsTempoSyncable() const {
  return effectProperty_ && effectProperty_->IsTempoSyncable();
}

void AEffectPresetPropertyHandler::OnTempoChanged(float bpm) {
  if (effectProperty_) effectProperty_->OnTempoChanged(bpm);
}

void AEffectPresetPropertyHandler::SetValue(float value) {
  if (effectProperty_) effectProperty_->SetValue(value);
}

// e.g. range 20..100 and value 60 give 0.5; values outside the range clamp to 0 or 1.
float AEffectPresetPropertyHandler::GetFraction() const {
  float minimum = 0.0f;
  float span = 0.0f;
  float value = 0.0f;
  if (!GetSpan(minimum, span) || !ReadValue(value)) return 0.0f;
  return std::clamp((value - minimum) / span, 0.0f, 1.0f);
}

std::unique_ptr<AEffectPresetPropertyHandler> AEffectPresetPropertyHandler::MakeParameterHandler(
    std::shared_ptr<EffectsApi::AEffectProperty> parameter, const std::string& effectName) {
  // A null parameter gets a plain handler, which then behaves as one without a parameter;
  // tempo-sync handlers are not made here.
  if (parameter && !parameter->IsInteger() && !parameter->IsToggle())
    return std::make_unique<AEffectPresetFloatPropertyHandler>(std::move(parameter), effectName);
  return std::make_unique<AEffectPresetPropertyHandler>(std::move(parameter), effectName, true);
}

std::unique_ptr<AEffectPresetPropertyHandler> AEffectPresetPropertyHandler::Clone() const {
  // The copy shares the same engine parameter, so changes through either handler reach the same
  // value.
  return std::make_unique<AEffectPresetPropertyHandler>(*this);
}

// --- AEffectPresetFloatPropertyHandler ------------------------------------------------------

AEffectPresetFloatPropertyHandler::AEffectPresetFloatPropertyHandler(
    std::shared_ptr<EffectsApi::AEffectProperty> parameter, const std::string& effectName)
    : AEffectPresetPropertyHandler(std::move(parameter), effectName, true), step_(0.0f) {
  float minimum = 0.0f;
  float span = 0.0f;
  // step_ stays 0 for an empty range, where Adjust returns before using it.
  if (GetSpan(minimum, span)) step_ = span * kStepShareOfRange;
}

void AEffectPresetFloatPropertyHandler::Adjust(bool integral, float amount) {
  float minimum = 0.0f;
  float span = 0.0f;
  float value = 0.0f;
  if (!GetSpan(minimum, span) || !ReadValue(value)) return;
  // The sum is not rounded. e.g. range 0..1 gives step 0.1, so a fractional amount of -2 moves by
  // -0.2 and an integral amount of 5 moves by 0.05.
  const float change = integral ? amount * kIntegralFloatStep : amount * step_;
  SetValue(value + change);
}

std::string AEffectPresetFloatPropertyHandler::GetValueText() const {
  float value = 0.0f;
  if (!ReadValue(value)) return kNoValueText;
  return FormatTwoDecimals(value);
}

std::unique_ptr<AEffectPresetPropertyHandler> AEffectPresetFloatPropertyHandler::Clone() const {
  return std::make_unique<AEffectPresetFloatPropertyHandler>(*this);
}

// --- AEffectPresetTempoSyncPropertyHandler --------------------------------------------------

AEffectPresetTempoSyncPropertyHandler::AEffectPresetTempoSyncPropertyHandler(
    std::shared_ptr<EffectsApi::ATempoSyncProperty> syncProperty, const std::string& effectName)
    : AEffectPresetFloatPropertyHandler(std::move(syncProperty), effectName) {}

void AEffectPresetTempoSyncPropertyHandler::Adjust(bool integral, float amount) {
  float minimum = 0.0f;
  float span = 0.0f;
  float value = 0.0f;
  if (!GetSpan(minimum, span) || !ReadValue(value)) return;
  // An integral amount is added as it is; otherwise the share is scaled back by the span, so with
  // span 8, amount 0.5 moves four note lengths and amount 0.05 moves 1.0008.
  const float change = integral ? amount : span * AtLeastOneStep(amount, span);
  SetValue(value + change);
}

std::string AEffectPresetTempoSyncPropertyHandler::GetValueText() const {
  float value = 0.0f;
  if (!ReadValue(value)) return kNoValueText;
  // The stored value is truncated, so 2.7 shows "1/8".
  return DivisionName(TruncateToInt(value));
}

std::string AEffectPresetTempoSyncPropertyHandler::DivisionName(int index) {
  if (index < 0 || index >= kDivisionCount) return kBadValueText;
  return kDivisionNames[index];
}

std::unique_ptr<AEffectPresetPropertyHandler> AEffectPresetTempoSyncPropertyHandler::Clone() const {
  const auto* sync = dynamic_cast<const EffectsApi::ATempoSyncProperty*>(GetEffectProperty().get());
  // A parameter that is not a tempo-sync one, or no parameter, is copied as it is and shared, as
  // with the other kinds.
  if (sync == nullptr) return std::make_unique<AEffectPresetTempoSyncPropertyHandler>(*this);
  // The note length lives in the wrapped parameter, so the new "Sync" starts where this one is.
  return std::make_unique<AEffectPresetTempoSyncPropertyHandler>(
      std::make_shared<EffectsApi::ATempoSyncProperty>(sync->GetWrapped()), GetEffectName());
}

// --- the non-properties ------------------------------------------------------------------------

AEffectPresetNonProperty::AEffectPresetNonProperty(const std::string& name, std::string text)
    : AEffectPresetPropertyHandler(name, 0, 0, kKind, false), text_(std::move(text)) {}

std::unique_ptr<AEffectPresetPropertyHandler> AEffectPresetNonProperty::Clone() const {
  return std::make_unique<AEffectPresetNonProperty>(*this);
}

AEffectPresetNonProperty& AEffectPresetNonProperty::Blank() {
  // Function-local statics are built on the first call and shared by every caller for the rest of
  // the run; a non-property is never selectable.
  static AEffectPresetNonProperty blank("", "");
  return blank;
}

std::unique_ptr<AEffectPresetPropertyHandler> AEffectPresetSoftKeyFunction::Clone() const {
  return std::make_unique<AEffectPresetSoftKeyFunction>(*this);
}

AEffectPresetSoftKeyFunction& AEffectPresetSoftKeyFunction::More() {
  // More is the only soft key with a text.
  static AEffectPresetSoftKeyFunction more("More", "-->");
  return more;
}

AEffectPresetSoftKeyFunction& AEffectPresetSoftKeyFunction::File() {
  static AEffectPresetSoftKeyFunction file("File", "");
  return file;
}

AEffectPresetSoftKeyFunction& AEffectPresetSoftKeyFunction::Edit() {
  static AEffectPresetSoftKeyFunction edit("Edit", "");
  return edit;
}

AEffectPresetSoftKeyFunction& AEffectPresetSoftKeyFunction::New() {
  static AEffectPresetSoftKeyFunction newPreset("New", "");
  return newPreset;
}

AEffectPresetSoftKeyFunction& AEffectPresetSoftKeyFunction::OnOff() {
  static AEffectPresetSoftKeyFunction onOff("On/Off", "");
  return onOff;
}
