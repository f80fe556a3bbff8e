// The values that Kit and Instrument mode edit: one property object per field of an instrument,
// of one of its layers or of a layer's sample, addressed on every call by (kit, note, layer).
//
// Design note. The objects are shared by every kit controller (KitProperties() holds them, built
// on first use and kept for the run), so they hold no target of their own: each call resolves
// the kit's instrument for the note without creating one, then the layer slot and its sample.
// A missing target or accessor throws APropertyHandlerException, which the controller catches per
// note of its edit scope; the layer classes read 0 for a missing layer, and GetValueText shows
// "-" for anything that cannot be read. Float properties (one template over their target, the
// instrument or the layer) keep a normalised 0..1 value in it (scaled ones store v^exponent x
// scale); integer and self-held properties move by at least one whole step. Limited properties
// (APropertyLimiter) read two other properties for the same (kit, note, layer) so that a start
// stays below its end. Soft-key functions and the empty placeholder are members of the family that
// hold no value.
//
// Threads: firmware thread only (the only editor of kits, which may read them without a scope).
// The setters write single 32-bit fields that the audio thread reads afresh in every block.
// GetValueText returns its own string (the device wrote into one shared 16-character buffer; the
// text is still cut to 15 characters).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/AProperty.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/Sample.h"

namespace Core {
class AEngineKit;
}

class AKitPropertyHandler : public AProperty {
 public:
  using Formatter = std::string (*)(int value);
  // The longest value text a page shows.
  static constexpr std::size_t kMaxValueTextLength = 15;

  AKitPropertyHandler(const std::string& name, int minimum, int maximum, int kind, Formatter formatter,
                      bool selectable);
  ~AKitPropertyHandler() override = default;

  int GetMinimum() const override { return minimum_.load(std::memory_order_relaxed); }
  int GetMaximum() const override { return maximum_.load(std::memory_order_relaxed); }

  virtual void AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) = 0;
  virtual void AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) = 0;
  // The typed accessors; a class without them throws AImplementationException.
  virtual double GetSampleValue(const SoundCore::SamplePtr& sample) const;
  virtual float GetLayerValue(const SoundCore::InstrumentLayerPtr& layer) const;
  virtual double GetInstrumentValue(const SoundCore::InstrumentPtr& instrument) const;
  virtual int GetValue(Core::AEngineKit* kit, int note, int layer) const = 0;
  // The formatter's text of GetValue; "-" when the value cannot be read.
  virtual std::string GetValueText(Core::AEngineKit* kit, int note, int layer) const;
  virtual void SetSampleValue(const SoundCore::SamplePtr& sample, double value);
  virtual void SetLayerValue(const SoundCore::InstrumentLayerPtr& layer, float value);
  virtual void SetInstrumentValue(const SoundCore::InstrumentPtr& instrument, float value);
  bool IsSelectable() const override { return selectable_; }
  // Where a soft key's dial stands for the value: (value - minimum) / (maximum - minimum), 0 for an
  // empty range. Throws as GetValue does.
  virtual float GetDialPosition(Core::AEngineKit* kit, int note, int layer) const;

  Formatter GetFormatter() const { return formatter_; }

  // The targets of (kit, note, layer): the kit's instrument for the note (never created), its
  // layer slot and that layer's sample; empty where missing.
  static SoundCore::InstrumentPtr InstrumentOf(Core::AEngineKit* kit, int note);
  static SoundCore::InstrumentLayerPtr LayerOf(Core::AEngineKit* kit, int note, int layer);
  static SoundCore::SamplePtr SampleOf(Core::AEngineKit* kit, int note, int layer);
  // Throws the family's "does not exist" exception.
  [[noreturn]] static void ThrowMissing();

 protected:
  void SetRangeValues(int minimum, int maximum);
  // The formatter's text of a value, cut to kMaxValueTextLength.
  std::string FormatValue(int value) const;

 private:
  std::atomic<int> minimum_;
  std::atomic<int> maximum_;
  Formatter formatter_;
  bool selectable_;
};

// Two properties that bound a third. Either may be missing; the lower bound is applied last.
class APropertyLimiter {
 public:
  APropertyLimiter() = default;
  APropertyLimiter(AKitPropertyHandler* upper, bool upperInclusive, AKitPropertyHandler* lower,
                   bool lowerInclusive);

  void SetUpperLimit(AKitPropertyHandler* property, bool inclusive);
  void SetLowerLimit(AKitPropertyHandler* property, bool inclusive);

  int ClampInt(int value, Core::AEngineKit* kit, int note, int layer) const;
  float ClampFloat(float value, Core::AEngineKit* kit, int note, int layer) const;
  // Upper value minus lower value (0 for a missing one), plus one per inclusive bound.
  int GetSpan(Core::AEngineKit* kit, int note, int layer) const;

 private:
  AKitPropertyHandler* upper_ = nullptr;
  bool upperInclusive_ = false;
  AKitPropertyHandler* lower_ = nullptr;
  bool lowerInclusive_ = false;
};

// A constant, used only as a limit.
class AConstIntKitProperty : public AKitPropertyHandler {
 public:
  AConstIntKitProperty(const std::string& name, int value);
  void AdjustByFraction(Core::AEngineKit*, int, int, float) override {}
  void AdjustBy(Core::AEngineKit*, int, int, int) override {}
  int GetValue(Core::AEngineKit*, int, int) const override { return value_; }

 private:
  int value_;
};

class AIntInstrumentProperty : public AKitPropertyHandler {
 public:
  using Setter = void (*)(SoundCore::Instrument& instrument, int value);
  using Getter = int (*)(const SoundCore::Instrument& instrument);

  AIntInstrumentProperty(const std::string& name, int minimum, int maximum, int kind, Formatter formatter,
                         Setter setter, Getter getter);
  void AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) override;
  void AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) override;
  double GetInstrumentValue(const SoundCore::InstrumentPtr& instrument) const override;
  int GetValue(Core::AEngineKit* kit, int note, int layer) const override;

 private:
  void Store(Core::AEngineKit* kit, int note, int value);
  Setter setter_;
  Getter getter_;
};

// The targets a float property reaches with its accessors: the note's instrument, or one of its
// layer slots. A missing instrument cannot be read (GetValue throws); a missing layer reads 0.
struct AKitInstrumentTarget {
  using Object = SoundCore::Instrument;
  using Pointer = SoundCore::InstrumentPtr;
  static constexpr bool kMissingReadsZero = false;
  static Pointer Find(Core::AEngineKit* kit, int note, int) {
    return AKitPropertyHandler::InstrumentOf(kit, note);
  }
};

struct AKitLayerTarget {
  using Object = SoundCore::InstrumentLayer;
  using Pointer = SoundCore::InstrumentLayerPtr;
  static constexpr bool kMissingReadsZero = true;
  static Pointer Find(Core::AEngineKit* kit, int note, int layer) {
    return AKitPropertyHandler::LayerOf(kit, note, layer);
  }
};

// A normalised 0..1 value of the target, shown over the range. Made with a scale and an exponent it
// stores v^exponent x scale (envelope times in frames, a layer's gain); without, v as it is. Of the
// typed accessors it answers those of its own target (GetInstrumentValue or GetLayerValue and their
// setters, through GetFloat and SetFloat); the others throw as the base's do.
template <typename Target>
class AFloatKitProperty : public AKitPropertyHandler {
 public:
  using Pointer = typename Target::Pointer;
  using Setter = void (*)(typename Target::Object& target, float value);
  using Getter = float (*)(const typename Target::Object& target);

  AFloatKitProperty(const std::string& name, int minimum, int maximum, int kind, Formatter formatter,
                    Setter setter, Getter getter);
  AFloatKitProperty(const std::string& name, int minimum, int maximum, int kind, Formatter formatter,
                    Setter setter, Getter getter, float scale, float exponent);
  void AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) override;
  void AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) override;
  int GetValue(Core::AEngineKit* kit, int note, int layer) const override;
  double GetInstrumentValue(const SoundCore::InstrumentPtr& instrument) const override;
  void SetInstrumentValue(const SoundCore::InstrumentPtr& instrument, float value) override;
  float GetLayerValue(const SoundCore::InstrumentLayerPtr& layer) const override;
  void SetLayerValue(const SoundCore::InstrumentLayerPtr& layer, float value) override;
  virtual void SetFloat(const Pointer& target, float value);
  virtual float GetFloat(const Pointer& target) const;

 protected:
  float Stored(const Pointer& target) const;
  void Store(const Pointer& target, float value);
  // The target, or the family's exception.
  static Pointer RequireTarget(Core::AEngineKit* kit, int note, int layer);

 private:
  // A typed accessor's float when it names this property's own target; another target's throws as
  // the base's accessors do.
  template <typename Other>
  float ReadTyped(const Other& target) const;
  template <typename Other>
  void WriteTyped(const Other& target, float value);

  struct Scaling {
    float scale;
    float exponent;
  };
  Setter setter_;
  Getter getter_;
  std::optional<Scaling> scaling_;
};

// Made once, in AKitPropertyHandler.cpp.
extern template class AFloatKitProperty<AKitInstrumentTarget>;
extern template class AFloatKitProperty<AKitLayerTarget>;

// The names the kit properties use: the scaled ones are the same classes, made with a scale.
using AFloatInstrumentProperty = AFloatKitProperty<AKitInstrumentTarget>;
using AScaledFloatInstrumentProperty = AFloatInstrumentProperty;
using AFloatLayerProperty = AFloatKitProperty<AKitLayerTarget>;
using AScaledFloatLayerProperty = AFloatLayerProperty;

// One of the instrument's effect send levels (0..1).
class AInstrumentEffectSendProperty : public AKitPropertyHandler {
 public:
  AInstrumentEffectSendProperty(const std::string& name, int minimum, int maximum, int kind,
                                Formatter formatter, int sendIndex);
  void AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) override;
  void AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) override;
  double GetInstrumentValue(const SoundCore::InstrumentPtr& instrument) const override;
  int GetValue(Core::AEngineKit* kit, int note, int layer) const override;
  void SetInstrumentValue(const SoundCore::InstrumentPtr& instrument, float value) override;

 private:
  int sendIndex_;
};

// The layer's pan: right level v, left level 1 - v.
class APanProperty : public AFloatLayerProperty {
 public:
  APanProperty(const std::string& name, int minimum, int maximum, int kind, Formatter formatter);
  void SetFloat(const SoundCore::InstrumentLayerPtr& layer, float value) override;
};

// The layer's pitch in semitones, held within its two limits; shown in hundredths.
class APitchProperty : public AFloatLayerProperty, public APropertyLimiter {
 public:
  APitchProperty(const std::string& name, int minimum, int maximum, int kind, Formatter formatter);
  void AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) override;
  void AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) override;
  // The pitch between its two limits: -24 semitones at 0, 24 at 1. (Its shown range is that of the
  // hundredths, which would put +12 semitones at 12.)
  float GetDialPosition(Core::AEngineKit* kit, int note, int layer) const override;

 private:
  void MoveBy(Core::AEngineKit* kit, int note, int layer, float semitones);
};

// A layer velocity 0..1 shown over the range; a null setter makes it read-only.
class ALayerVelocityProperty : public AKitPropertyHandler, public APropertyLimiter {
 public:
  using Setter = void (*)(SoundCore::InstrumentLayer& layer, float value);
  using Getter = float (*)(const SoundCore::InstrumentLayer& layer);

  ALayerVelocityProperty(const std::string& name, int minimum, int maximum, int kind, Formatter formatter,
                         Setter setter, Getter getter);
  void AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) override;
  void AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) override;
  float GetLayerValue(const SoundCore::InstrumentLayerPtr& layer) const override;
  int GetValue(Core::AEngineKit* kit, int note, int layer) const override;

 private:
  void MoveTo(Core::AEngineKit* kit, int note, int layer, const SoundCore::InstrumentLayerPtr& target,
              float position);
  Setter setter_;
  Getter getter_;
};

// A frame number of the layer's sample; a null setter makes it read-only.
class AKitSamplePointProperty : public AKitPropertyHandler, public APropertyLimiter {
 public:
  using Setter = void (*)(SoundCore::Sample& sample, std::uint32_t frame);
  using Getter = std::uint32_t (*)(const SoundCore::Sample& sample);

  AKitSamplePointProperty(const std::string& name, int minimum, int maximum, int kind, Formatter formatter,
                          Setter setter, Getter getter);
  void AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) override;
  void AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) override;
  double GetSampleValue(const SoundCore::SamplePtr& sample) const override;
  int GetValue(Core::AEngineKit* kit, int note, int layer) const override;
  // The kit controller follows the selected sample's length.
  void SetMaximum(int maximum) { SetRangeValues(GetMinimum(), maximum); }

 private:
  void MoveBy(Core::AEngineKit* kit, int note, int layer, int frames);
  Setter setter_;
  Getter getter_;
};

// The keyspan page's first or last note: a value of its own within a range the page sets.
class AKitKeyspanNoteIndex : public AKitPropertyHandler {
 public:
  explicit AKitKeyspanNoteIndex(const std::string& name);
  void AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) override;
  void AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) override;
  int GetValue(Core::AEngineKit* kit, int note, int layer) const override;
  // The note name and its octave number: "C#2" for 25.
  std::string GetValueText(Core::AEngineKit* kit, int note, int layer) const override;
  // Stores a value within the range (true); outside it, false and the value is kept.
  bool SetValue(int value);
  void SetRange(int minimum, int maximum) { SetRangeValues(minimum, maximum); }

 private:
  std::atomic<int> value_{0};
};

// The autochop page's chop bounds: a value of its own, held by its limits.
class AAutochopDataProperty : public AKitPropertyHandler, public APropertyLimiter {
 public:
  explicit AAutochopDataProperty(const std::string& name);
  void AdjustByFraction(Core::AEngineKit* kit, int note, int layer, float fraction) override;
  void AdjustBy(Core::AEngineKit* kit, int note, int layer, int delta) override;
  int GetValue(Core::AEngineKit* kit, int note, int layer) const override;
  // Within the range: clamped by the limits, stored, true. Outside it: false, value kept.
  bool SetValue(int value);
  void SetRange(int minimum, int maximum) { SetRangeValues(minimum, maximum); }

 private:
  std::atomic<int> value_{0};
};

// The empty placeholder of a page: no value, not selectable.
class AKitNonProperty : public AKitPropertyHandler {
 public:
  AKitNonProperty(const std::string& name, Formatter formatter);
  void AdjustByFraction(Core::AEngineKit*, int, int, float) override {}
  void AdjustBy(Core::AEngineKit*, int, int, int) override {}
  int GetValue(Core::AEngineKit*, int, int) const override { return 0; }
  std::string GetValueText(Core::AEngineKit*, int, int) const override { return FormatValue(0); }
  bool IsSelectable() const override { return false; }
};

// A soft-key function ("File", "More" ...): no value, selectable.
class AKitSoftKeyFunction : public AKitNonProperty {
 public:
  using AKitNonProperty::AKitNonProperty;
  bool IsSelectable() const override { return true; }
};
