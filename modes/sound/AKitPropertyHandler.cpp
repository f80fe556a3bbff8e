// Kit properties: target lookup, limits, and the value rules of each class.
#include "modes/sound/AKitPropertyHandler.h"

#include <cmath>
#include <type_traits>

#include "core/ANumericHelpers.h"
#include "core/ATamboroException.h"
#include "core/AValueTexts.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/CoreInterfaces.h"

namespace {

// Gives each kit property its reads and writes on an instrument, layer or sample, and its limits.
// A property shows an integer between its minimum and maximum, while the float classes keep a
// position in the engine that ValueAtPosition turns into that integer, with optional power scaling
// between position and stored number. A missing target or accessor throws
// APropertyHandlerException through ThrowMissing; the base class's typed accessors throw
// AImplementationException unless a subclass overrides them, and GetValueText turns a throwing
// read into "-". APropertyLimiter holds a value against other properties read on the same note and
// layer, each bound inclusive or exclusive.
constexpr const char* kMissingTargetText = "The requested property object does not exist.";
constexpr const char* kNoGetterText = "Subclass must implement";
constexpr const char* kNoSetterText = "Subclass must implement.";
constexpr const char* kUnreadableText = "-";

// A copy of value passed through ClampUnit, for use inside an expression.
float ClampedUnit(float value) {
  ClampUnit(value);
  return value;
}

// minimum + (maximum - minimum) x position, to the nearest whole value.
int ValueAtPosition(const AProperty& property, double position) {
  const int minimum = property.GetMinimum();
  // Range 0..127 at 0.5 gives 63.5, which rounds to 64; pan -70..70 at 0.25 gives -35.
  return RoundHalfAwayFromZero(minimum + static_cast<double>(property.GetMaximum() - minimum) * position);
}

// Zero when minimum equals maximum, as for the constants.
float RangeOf(const AProperty& property) {
  return static_cast<float>(property.GetMaximum() - property.GetMinimum());
}

}  // namespace

// --- AKitPropertyHandler ---

AKitPropertyHandler::AKitPropertyHandler(const std::string& name, int minimum, int maximum, int kind,
                                         Formatter formatter, bool selectable)
    : AProperty(name, minimum, maximum, kind),
      minimum_(minimum),
      maximum_(maximum),
      formatter_(formatter),
      selectable_(selectable) {}

// Each subclass overrides the typed accessors it supports; the rest keep throwing.
double AKitPropertyHandler::GetSampleValue(const SoundCore::SamplePtr&) const {
  throw AImplementationException(kNoGetterText);
}

float AKitPropertyHandler::GetLayerValue(const SoundCore::InstrumentLayerPtr&) const {
  throw AImplementationException(kNoGetterText);
}

double AKitPropertyHandler::GetInstrumentValue(const SoundCore::InstrumentPtr&) const {
  throw AImplementationException(kNoGetterText);
}

void AKitPropertyHandler::SetSampleValue(const SoundCore::SamplePtr&, double) {
  throw AImplementationException(kNoSetterText);
}

void AKitPropertyHandler::SetLayerValue(const SoundCore::InstrumentLayerPtr&, float) {
  throw AImplementationException(kNoSetterText);
}

void AKitPropertyHandler::SetInstrumentValue(const SoundCore::InstrumentPtr&, float) {
  throw AImplementationException(kNoSetterText);
}

// A read that throws an ATamboroException shows "-".
std::string AKitPropertyHandler::GetValueText(Core::AEngineKit* kit, int note, int layer) const {
  try {
    return FormatValue(GetValue(kit, note, layer));
  } catch (const ATamboroException&) {
    return kUnreadableText;
  }
}

// Pan value 0 on -70..70 gives 0.5; a zero range returns 0 rather than divide.
float AKitPropertyHandler::GetDialPosition(Core::AEngineKit* kit, int note, int layer) const {
  const float range = RangeOf(*this);
  if (range <= 0.0f) return 0.0f;
  return static_cast<float>(GetValue(kit, note, layer) - GetMinimum()) / range;
}

// A null kit gives a null instrument, and LayerOf then gives a null layer.
SoundCore::InstrumentPtr AKitPropertyHandler::InstrumentOf(Core::AEngineKit* kit, int note) {
  return kit != nullptr ? kit->KitInstrumentForNote(note, false) : nullptr;
}

SoundCore::InstrumentLayerPtr AKitPropertyHandler::LayerOf(Core::AEngineKit* kit, int note, int layer) {
  const SoundCore::InstrumentPtr instrument = InstrumentOf(kit, note);
  return instrument ? instrument->get_layer(layer) : nullptr;
}

SoundCore::SamplePtr AKitPropertyHandler::SampleOf(Core::AEngineKit* kit, int note, int layer) {
  return Core::GetLayerSample(InstrumentOf(kit, note), layer);
}

void AKitPropertyHandler::ThrowMissing() { throw APropertyHandlerException(kMissingTargetText); }

// Each bound is stored atomically on its own with relaxed order, so another thread may briefly see
// the new minimum with the old maximum.
void AKitPropertyHandler::SetRangeValues(int minimum, int maximum) {
  minimum_.store(minimum, std::memory_order_relaxed);
  maximum_.store(maximum, std::memory_order_relaxed);
}

// Texts are cut to kMaxValueTextLength; with no formatter the text is empty.
std::string AKitPropertyHandler::FormatValue(int value) const {
  std::string text = formatter_ != nullptr ? formatter_(value) : std::string();
  if (text.size() > kMaxValueTextLength) text.resize(kMaxValueTextLength);
  return text;
}

// --- APropertyLimiter ---

APropertyLimiter::APropertyLimiter(AKitPropertyHandler* upper, bool upperInclusive,
                                   AKitPropertyHandler* lower, bool lowerInclusive)
    : upper_(upper), upperInclusive_(upperInclusive), lower_(lower), lowerInclusive_(lowerInclusive) {}

void APropertyLimiter::SetUpperLimit(AKitPropertyHandler* property, bool inclusive) {
  upper_ = property;
  upperInclusive_ = inclusive;
}

void APropertyLimiter::SetLowerLimit(AKitPropertyHandler* property, bool inclusive) {
  lower_ = property;
  lowerInclusive_ = inclusive;
}

// Upper bound first, then lower, so when the bounds cross the lower one wins. An exclusive bound
// moves the value one step inside: with an exclusive upper of 6, 7 becomes 5; with an exclusive
// lower of 0, 0 becomes 1. An unset bound does nothing.
int APropertyLimiter::ClampInt(int value, Core::AEngineKit* kit, int note, int layer) const {
  if (upper_ != nullptr) {
    const int upper = upper_->GetValue(kit, note, layer);
    if (upperInclusive_) {
      if (value > upper) value = upper;
    } else if (value >= upper) {
      value = upper - 1;
    }
  }
  if (lower_ != nullptr) {
    const int lower = lower_->GetValue(kit, note, layer);
    if (lowerInclusive_) {
      if (value < lower) value = lower;
    } else if (value <= lower) {
      value = lower + 1;
    }
  }
  return value;
}

// As ClampInt on floats; an exclusive bound still steps back a whole 1.0.
float APropertyLimiter::ClampFloat(float value, Core::AEngineKit* kit, int note, int layer) const {
  if (upper_ != nullptr) {
    const float upper = static_cast<float>(upper_->GetValue(kit, note, layer));
    if (upperInclusive_) {
      if (value > upper) value = upper;
    } else if (value >= upper) {
      value = upper - 1.0f;
    }
  }
  if (lower_ != nullptr) {
    const float lower = static_cast<float>(lower_->GetValue(kit, note, layer));
    if (lowerInclusive_) {
      if (value < lower) value = lower;
    } else if (value <= lower) {
      value = lower + 1.0f;
    }
  }
  return value;
}

// The distance between the two limits' values, an unset limit counting as 0, plus one for each
// inclusive end.
int APropertyLimiter::GetSpan(Core::AEngineKit* kit, int note, int layer) const {
  int span = (upper_ != nullptr ? upper_->GetValue(kit, note, layer) : 0) -
             (lower_ != nullptr ? lower_->GetValue(kit, note, layer) : 0);
  if (upperInclusive_) ++span;
  if (lowerInclusive_) ++span;
  return span;
}

// --- AConstIntKitProperty ---

AConstIntKitProperty::AConstIntKitProperty(const std::string& name, int value)
    : AKitPropertyHandler(name, value, value, APropertyKind::kStepsOfTen, FormatInt, false), value_(value) {}

// --- AIntInstrumentProperty ---

AIntInstrumentProperty::AIntInstrumentProperty(const std::string& name, int minimum, int maximum, int kind,
                                               Formatter formatter, Setter setter, Getter getter)
    : AKitPropertyHandler(name, minimum, maximum, kind, formatter, true), setter_(setter), getter_(getter) {}

// ValueAfterFraction works on the current value and the result is written as it comes; AdjustBy
// passes its sum through Clamp first.
void AIntInstrumentProperty::AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) {
  Store(kit, note, ValueAfterFraction(GetValue(kit, note, layer), fraction));
}

void AIntInstrumentProperty::AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) {
  int value = GetValue(kit, note, layer) + delta;
  Store(kit, note, Clamp(value));
}

// Throws when the instrument or getter is missing.
double AIntInstrumentProperty::GetInstrumentValue(const SoundCore::InstrumentPtr& instrument) const {
  if (!instrument || getter_ == nullptr) ThrowMissing();
  return getter_(*instrument);
}

// The layer is ignored: the value belongs to the whole instrument.
int AIntInstrumentProperty::GetValue(Core::AEngineKit* kit, int note, int) const {
  return static_cast<int>(GetInstrumentValue(InstrumentOf(kit, note)));
}

// No clamp of its own; both callers prepare the value first.
void AIntInstrumentProperty::Store(Core::AEngineKit* kit, int note, int value) {
  const SoundCore::InstrumentPtr instrument = InstrumentOf(kit, note);
  if (!instrument || setter_ == nullptr) ThrowMissing();
  setter_(*instrument, value);
}

// --- AFloatKitProperty ---

template <typename Target>
AFloatKitProperty<Target>::AFloatKitProperty(const std::string& name, int minimum, int maximum, int kind,
                                             Formatter formatter, Setter setter, Getter getter)
    : AKitPropertyHandler(name, minimum, maximum, kind, formatter, true), setter_(setter), getter_(getter) {}

// With scaling on, the engine stores position^exponent × scale instead of the position.
template <typename Target>
AFloatKitProperty<Target>::AFloatKitProperty(const std::string& name, int minimum, int maximum, int kind,
                                             Formatter formatter, Setter setter, Getter getter, float scale,
                                             float exponent)
    : AFloatKitProperty(name, minimum, maximum, kind, formatter, setter, getter) {
  scaling_ = Scaling{scale, exponent};
}

// Adds fraction to the position read back from the engine and writes the clamped sum; a missing
// target throws first.
template <typename Target>
void AFloatKitProperty<Target>::AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) {
  const Pointer target = RequireTarget(kit, note, layer);
  SetFloat(target, ClampedUnit(GetFloat(target) + fraction));
}

template <typename Target>
void AFloatKitProperty<Target>::AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) {
  const Pointer target = RequireTarget(kit, note, layer);
  // One step is one shown value: on 0..127, +1 moves the position by 1/127 ≈ 0.0079.
  SetFloat(target, ClampedUnit(GetFloat(target) + static_cast<float>(delta) / RangeOf(*this)));
}

template <typename Target>
int AFloatKitProperty<Target>::GetValue(Core::AEngineKit* kit, int note, int layer) const {
  // A missing target reads 0 where Target::kMissingReadsZero allows it; otherwise GetFloat throws
  // through Stored.
  const Pointer target = Target::Find(kit, note, layer);
  if (!target && Target::kMissingReadsZero) return 0;
  return ValueAtPosition(*this, GetFloat(target));
}

template <typename Target>
double AFloatKitProperty<Target>::GetInstrumentValue(const SoundCore::InstrumentPtr& instrument) const {
  return ReadTyped(instrument);
}

template <typename Target>
float AFloatKitProperty<Target>::GetLayerValue(const SoundCore::InstrumentLayerPtr& layer) const {
  return ReadTyped(layer);
}

template <typename Target>
void AFloatKitProperty<Target>::SetInstrumentValue(const SoundCore::InstrumentPtr& instrument, float value) {
  WriteTyped(instrument, value);
}

template <typename Target>
void AFloatKitProperty<Target>::SetLayerValue(const SoundCore::InstrumentLayerPtr& layer, float value) {
  WriteTyped(layer, value);
}

// Chosen at compile time: a layer property answers layer calls and throws from instrument calls,
// and an instrument property the reverse.
template <typename Target>
template <typename Other>
float AFloatKitProperty<Target>::ReadTyped(const Other& target) const {
  if constexpr (std::is_same_v<Other, Pointer>) {
    return GetFloat(target);
  } else {
    throw AImplementationException(kNoGetterText);
  }
}

template <typename Target>
template <typename Other>
void AFloatKitProperty<Target>::WriteTyped(const Other& target, float value) {
  if constexpr (std::is_same_v<Other, Pointer>) {
    SetFloat(target, value);
  } else {
    throw AImplementationException(kNoSetterText);
  }
}

// Volume (scale 5, exponent 1): 0.5 stores 2.5. Attack (441000, 2.5): 1.0 stores 441000.
template <typename Target>
void AFloatKitProperty<Target>::SetFloat(const Pointer& target, float value) {
  Store(target, scaling_ ? std::pow(value, scaling_->exponent) * scaling_->scale : value);
}

// The inverse of SetFloat: a stored attack of 77,960 gives (77,960 / 441000)^0.4 ≈ 0.5, shown as
// 64.
template <typename Target>
float AFloatKitProperty<Target>::GetFloat(const Pointer& target) const {
  if (!scaling_) return Stored(target);
  return std::pow(Stored(target) / scaling_->scale, 1.0f / scaling_->exponent);
}

template <typename Target>
float AFloatKitProperty<Target>::Stored(const Pointer& target) const {
  if (!target || getter_ == nullptr) ThrowMissing();
  return getter_(*target);
}

// Throws before calling the setter when target or setter is missing.
template <typename Target>
void AFloatKitProperty<Target>::Store(const Pointer& target, float value) {
  if (!target || setter_ == nullptr) ThrowMissing();
  setter_(*target, value);
}

// For writes, which cannot go ahead without a target.
template <typename Target>
typename AFloatKitProperty<Target>::Pointer AFloatKitProperty<Target>::RequireTarget(Core::AEngineKit* kit,
                                                                                     int note, int layer) {
  Pointer target = Target::Find(kit, note, layer);
  if (!target) ThrowMissing();
  return target;
}

// The template's members are defined in this file, so these two instantiations are what other
// files link against.
template class AFloatKitProperty<AKitInstrumentTarget>;
template class AFloatKitProperty<AKitLayerTarget>;

// --- AInstrumentEffectSendProperty ---

AInstrumentEffectSendProperty::AInstrumentEffectSendProperty(const std::string& name, int minimum,
                                                             int maximum, int kind, Formatter formatter,
                                                             int sendIndex)
    : AKitPropertyHandler(name, minimum, maximum, kind, formatter, true), sendIndex_(sendIndex) {}

// The send level is the position itself, written back clamped; the layer is unused since sends
// belong to the instrument. A missing instrument throws on the read before any write.
void AInstrumentEffectSendProperty::AdjustByFraction(Core::AEngineKit* kit, int note, int, float fraction) {
  const SoundCore::InstrumentPtr instrument = InstrumentOf(kit, note);
  SetInstrumentValue(instrument, ClampedUnit(static_cast<float>(GetInstrumentValue(instrument)) + fraction));
}

void AInstrumentEffectSendProperty::AdjustBy(Core::AEngineKit* kit, int note, int, int delta) {
  const SoundCore::InstrumentPtr instrument = InstrumentOf(kit, note);
  // On 0..127, +1 adds about 0.0079 to the level.
  SetInstrumentValue(instrument, ClampedUnit(static_cast<float>(GetInstrumentValue(instrument)) +
                                             static_cast<float>(delta) / RangeOf(*this)));
}

double AInstrumentEffectSendProperty::GetInstrumentValue(const SoundCore::InstrumentPtr& instrument) const {
  if (!instrument) ThrowMissing();
  return instrument->get_send_level(sendIndex_);
}

int AInstrumentEffectSendProperty::GetValue(Core::AEngineKit* kit, int note, int) const {
  // Level 0.5 on 0..127 shows as 64.
  return ValueAtPosition(*this, GetInstrumentValue(InstrumentOf(kit, note)));
}

void AInstrumentEffectSendProperty::SetInstrumentValue(const SoundCore::InstrumentPtr& instrument,
                                                       float value) {
  if (!instrument) ThrowMissing();
  instrument->set_send_level(sendIndex_, value);
}

// --- APanProperty ---

APanProperty::APanProperty(const std::string& name, int minimum, int maximum, int kind, Formatter formatter)
    : AFloatLayerProperty(
          name, minimum, maximum, kind, formatter,
          [](SoundCore::InstrumentLayer& layer, float value) { layer.set_pan_r(value); },
          [](const SoundCore::InstrumentLayer& layer) { return layer.get_pan_r(); }) {}

// The value is the right gain and its complement the left: 0.25 sets right 0.25 and left 0.75.
// Store runs first and throws on a null layer, so set_pan_l never runs without one.
void APanProperty::SetFloat(const SoundCore::InstrumentLayerPtr& layer, float value) {
  Store(layer, value);
  layer->set_pan_l(1.0f - value);
}

// --- APitchProperty ---

APitchProperty::APitchProperty(const std::string& name, int minimum, int maximum, int kind,
                               Formatter formatter)
    : AFloatLayerProperty(
          name, minimum, maximum, kind, formatter,
          [](SoundCore::InstrumentLayer& layer, float semitones) { layer.set_pitch(semitones); },
          [](const SoundCore::InstrumentLayer& layer) { return layer.get_pitch(); }) {}

// The fraction is added as semitones as it stands, held to the pitch limits.
void APitchProperty::AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) {
  MoveBy(kit, note, layer, fraction);
}

void APitchProperty::AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) {
  // The range is that of the hundredths shown, so a whole step is one semitone.
  MoveBy(kit, note, layer, static_cast<float>(delta) * 100.0f / RangeOf(*this));
}

// Clamping values far outside the range returns the limits themselves, -24 and 24, so pitch 0
// gives 0.5 and 12 gives 0.75. No layer, or limits with no gap between them, give 0.
float APitchProperty::GetDialPosition(Core::AEngineKit* kit, int note, int layer) const {
  const SoundCore::InstrumentLayerPtr target = LayerOf(kit, note, layer);
  if (!target) return 0.0f;
  // The limits themselves: whatever lies beyond them is brought back onto them.
  const float lower = ClampFloat(-1.0e9f, kit, note, layer);
  const float upper = ClampFloat(1.0e9f, kit, note, layer);
  if (upper <= lower) return 0.0f;
  return ClampedUnit((GetFloat(target) - lower) / (upper - lower));
}

// At 23.5 semitones, +1 is clamped to 24 before the write.
void APitchProperty::MoveBy(Core::AEngineKit* kit, int note, int layer, float semitones) {
  const SoundCore::InstrumentLayerPtr target = RequireTarget(kit, note, layer);
  SetFloat(target, ClampFloat(GetFloat(target) + semitones, kit, note, layer));
}

// --- ALayerVelocityProperty ---

ALayerVelocityProperty::ALayerVelocityProperty(const std::string& name, int minimum, int maximum, int kind,
                                               Formatter formatter, Setter setter, Getter getter)
    : AKitPropertyHandler(name, minimum, maximum, kind, formatter, true), setter_(setter), getter_(getter) {}

// A missing layer throws first; a property without a setter then leaves the value as it is.
void ALayerVelocityProperty::AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) {
  const SoundCore::InstrumentLayerPtr target = LayerOf(kit, note, layer);
  if (!target) ThrowMissing();
  if (setter_ == nullptr) return;
  MoveTo(kit, note, layer, target, GetLayerValue(target) + fraction);
}

void ALayerVelocityProperty::AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) {
  if (setter_ == nullptr) return;
  const SoundCore::InstrumentLayerPtr target = LayerOf(kit, note, layer);
  if (!target) ThrowMissing();
  MoveTo(kit, note, layer, target, GetLayerValue(target) + static_cast<float>(delta) / RangeOf(*this));
}

// The position becomes a shown value, the value is clamped, and only a changed value is turned
// back into a position. Example: start velocity with end velocity 100 (exclusive) and position
// 0.9: 0.9 × 127 = 114.3 gives 114, clamped to 99, written as 99/127 ≈ 0.78.
void ALayerVelocityProperty::MoveTo(Core::AEngineKit* kit, int note, int layer,
                                    const SoundCore::InstrumentLayerPtr& target, float position) {
  ClampUnit(position);
  const int value = ValueAtPosition(*this, position);
  const int clamped = ClampInt(value, kit, note, layer);
  if (clamped != value) position = ClampedUnit(static_cast<float>(clamped - GetMinimum()) / RangeOf(*this));
  setter_(*target, position);
}

float ALayerVelocityProperty::GetLayerValue(const SoundCore::InstrumentLayerPtr& layer) const {
  if (!layer || getter_ == nullptr) ThrowMissing();
  return getter_(*layer);
}

// Position 1.0 on 0..127 shows as 127.
int ALayerVelocityProperty::GetValue(Core::AEngineKit* kit, int note, int layer) const {
  return ValueAtPosition(*this, GetLayerValue(LayerOf(kit, note, layer)));
}

// --- AKitSamplePointProperty ---

AKitSamplePointProperty::AKitSamplePointProperty(const std::string& name, int minimum, int maximum, int kind,
                                                 Formatter formatter, Setter setter, Getter getter)
    : AKitPropertyHandler(name, minimum, maximum, kind, formatter, true), setter_(setter), getter_(getter) {}

// The range times fraction, truncated, in frames: on the default 0..23000, 0.01 moves 230 frames,
// while 0.00001 gives 0 and so one frame; signbit sends -0.0 backwards.
void AKitSamplePointProperty::AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) {
  int step = static_cast<int>(RangeOf(*this) * fraction);
  // A turn too small for one frame of this range still moves one frame its way.
  if (step == 0) step = std::signbit(fraction) ? -1 : 1;
  MoveBy(kit, note, layer, step);
}

void AKitSamplePointProperty::AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) {
  // Without a setter the point stays where it is.
  if (setter_ == nullptr) return;
  MoveBy(kit, note, layer, delta);
}

// Adds frames and clamps to the linked limits: a start point cannot reach the end frame, and an
// end point stays above the start and at most at the total.
void AKitSamplePointProperty::MoveBy(Core::AEngineKit* kit, int note, int layer, int frames) {
  const SoundCore::SamplePtr sample = SampleOf(kit, note, layer);
  if (!sample) ThrowMissing();
  if (setter_ == nullptr) return;
  const int value = ClampInt(static_cast<int>(GetSampleValue(sample)) + frames, kit, note, layer);
  if (value < 0) return;  // an empty sample has no frame to point at
  setter_(*sample, static_cast<std::uint32_t>(value));
}

double AKitSamplePointProperty::GetSampleValue(const SoundCore::SamplePtr& sample) const {
  if (!sample || getter_ == nullptr) ThrowMissing();
  return getter_(*sample);
}

int AKitSamplePointProperty::GetValue(Core::AEngineKit* kit, int note, int layer) const {
  // Frames are truncated to int for display and limits.
  return static_cast<int>(GetSampleValue(SampleOf(kit, note, layer)));
}

// --- AKitKeyspanNoteIndex ---

AKitKeyspanNoteIndex::AKitKeyspanNoteIndex(const std::string& name)
    : AKitPropertyHandler(name, 0, 0, APropertyKind::kStepsOfTwelve, FormatInt, true) {}

void AKitKeyspanNoteIndex::AdjustByFraction(Core::AEngineKit*, int, int, float fraction) {
  value_.store(ValueAfterFraction(value_.load(), fraction));
}

void AKitKeyspanNoteIndex::AdjustBy(Core::AEngineKit*, int, int, int delta) {
  int value = value_.load() + delta;
  value_.store(Clamp(value));
}

int AKitKeyspanNoteIndex::GetValue(Core::AEngineKit*, int, int) const { return value_.load(); }

std::string AKitKeyspanNoteIndex::GetValueText(Core::AEngineKit*, int, int) const {
  const int value = value_.load();
  // Pitch class then octave value / 12: note 61 gives NoteName(1) followed by 5.
  return NoteName(value % 12) + std::to_string(value / 12);
}

// Out-of-range values are refused with false and leave the value as it was.
bool AKitKeyspanNoteIndex::SetValue(int value) {
  if (value < GetMinimum() || value > GetMaximum()) return false;
  value_.store(value);
  return true;
}

// --- AAutochopDataProperty ---

AAutochopDataProperty::AAutochopDataProperty(const std::string& name)
    : AKitPropertyHandler(name, 0, 0, APropertyKind::kStepsOfTen, FormatInt, true) {}

void AAutochopDataProperty::AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) {
  // After its step the value is held against the other chop bound.
  value_.store(ClampInt(ValueAfterFraction(value_.load(), fraction), kit, note, layer));
}

void AAutochopDataProperty::AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) {
  int value = value_.load() + delta;
  value_.store(ClampInt(Clamp(value), kit, note, layer));
}

int AAutochopDataProperty::GetValue(Core::AEngineKit*, int, int) const { return value_.load(); }

// Range check first, then ClampInt against the other chop bound, whose value is its own, so the
// null kit and zero note and layer passed along are unused.
bool AAutochopDataProperty::SetValue(int value) {
  if (value < GetMinimum() || value > GetMaximum()) return false;
  value_.store(ClampInt(value, nullptr, 0, 0));
  return true;
}

// --- AKitNonProperty ---

AKitNonProperty::AKitNonProperty(const std::string& name, Formatter formatter)
    : AKitPropertyHandler(name, 0, 0, APropertyKind::kStepsOfTen, formatter, false) {}
