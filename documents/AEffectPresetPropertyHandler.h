// The effect parameters as page properties: each handler is a view on one live parameter of the
// effects engine (EffectsApi::AEffectProperty), with a range, a step, a value text and the rule by
// which the data wheel and the touch gauges move it.
//
// Design note
// - Three kinds. A plain handler for integer and toggle parameters (whole steps, a toggle flips),
//   a float handler for continuous ones (a tenth of the range per fractional step, a hundredth per
//   whole wheel step) and the "Sync" handler of a tempo-syncable parameter, which chooses its note
//   length (an index 0..8 into "off", "1/4" ... "1/64") on a tempo-sync parameter of its own.
// - The integer range (AProperty) is the parameter's range truncated toward zero, as shown on the
//   pages. Steps, gauge fractions and fractional moves use the parameter's own float range, so a
//   parameter of 0..0.5 still moves; a parameter whose range is empty is never changed.
// - Handlers without a parameter stand for the soft-key functions of the effects mode ("More",
//   "File", "Edit", "New", "On/Off") and a blank place; they are made once for the whole run.
// - Value texts are new strings on every call. Reading a parameter that throws gives "-".
// - The engine owns its parameters (shared pointers); a handler keeps one alive but never
//   reaches a freed port (see AEffectProperty.h). Handlers are used on the firmware thread.
#pragma once

#include <memory>
#include <string>

#include "core/AProperty.h"

namespace EffectsApi {
class AEffectProperty;
class ATempoSyncProperty;
}  // namespace EffectsApi

class AEffectPresetPropertyHandler : public AProperty {
 public:
  static constexpr int kKind = APropertyKind::kStepsOfTen;
  static constexpr const char* kNoEffect = "N/A";

  // A view on the parameter: its name, its range truncated toward zero, kind 5.
  AEffectPresetPropertyHandler(std::shared_ptr<EffectsApi::AEffectProperty> parameter,
                               const std::string& effectName, bool selectable);
  // A handler without a parameter (effect name "N/A").
  AEffectPresetPropertyHandler(const std::string& name, int minimum, int maximum, int kind, bool selectable);
  AEffectPresetPropertyHandler(const AEffectPresetPropertyHandler& other) = default;
  AEffectPresetPropertyHandler& operator=(const AEffectPresetPropertyHandler&) = delete;
  ~AEffectPresetPropertyHandler() override = default;

  // Integral: whole steps (a toggle flips on any non-zero amount); otherwise a fraction of the
  // range, at least one step. Nothing without a parameter or with an empty range.
  virtual void Adjust(bool integral, float amount);
  // The parameter's value; 0 without one.
  virtual float GetValue() const;
  // "-" without a parameter; "off"/"on" for a toggle ("bad value" outside 0..1); else the
  // value as a whole number.
  virtual std::string GetValueText() const;
  virtual float GetStep() const { return 1.0f; }
  virtual bool IsTempoSyncable() const;
  virtual void OnTempoChanged(float bpm);
  virtual bool IsSelectable() const { return selectable_; }
  // The parameter's SetValue (which clamps to its range).
  virtual void SetValue(float value);

  // Where the value stands in the parameter's range, 0..1; 0 without a parameter or with an empty
  // range (the position of the page's gauges).
  float GetFraction() const;
  const std::string& GetEffectName() const { return effectName_; }
  const std::shared_ptr<EffectsApi::AEffectProperty>& GetEffectProperty() const { return effectProperty_; }

  // A float handler for a parameter that is neither integer nor toggle, else a plain one; both
  // selectable.
  static std::unique_ptr<AEffectPresetPropertyHandler> MakeParameterHandler(
      std::shared_ptr<EffectsApi::AEffectProperty> parameter, const std::string& effectName);
  // A handler of the same kind on the same engine parameter; a "Sync" handler gets a tempo-sync
  // parameter of its own for the same wrapped parameter.
  virtual std::unique_ptr<AEffectPresetPropertyHandler> Clone() const;

 protected:
  // The parameter's float range; false when there is no parameter or the range is empty.
  bool GetSpan(float& minimum, float& span) const;
  // The amount as a share of the range, at least one step of the span in magnitude (0 counts as
  // a step up).
  static float AtLeastOneStep(float amount, float span);
  // The parameter's value, or false when there is none or reading it throws.
  bool ReadValue(float& value) const;

 private:
  std::shared_ptr<EffectsApi::AEffectProperty> effectProperty_;
  bool selectable_;
  std::string effectName_;
};

class AEffectPresetFloatPropertyHandler : public AEffectPresetPropertyHandler {
 public:
  AEffectPresetFloatPropertyHandler(std::shared_ptr<EffectsApi::AEffectProperty> parameter,
                                    const std::string& effectName);

  // Integral: a hundredth per unit of the amount; otherwise the step per unit (the parameter
  // clamps).
  void Adjust(bool integral, float amount) override;
  // Two decimals.
  std::string GetValueText() const override;
  // A tenth of the parameter's range.
  float GetStep() const override { return step_; }
  std::unique_ptr<AEffectPresetPropertyHandler> Clone() const override;

 private:
  float step_;
};

class AEffectPresetTempoSyncPropertyHandler : public AEffectPresetFloatPropertyHandler {
 public:
  static constexpr int kDivisionCount = 9;
  // The note length of each index.
  static constexpr const char* kDivisionNames[kDivisionCount] = {"off",  "1/4",  "1/8",  "1/12", "1/16",
                                                                 "1/24", "1/32", "1/48", "1/64"};

  // "Sync" on its own tempo-sync parameter, which chooses the note length of `syncProperty`'s
  // wrapped parameter.
  AEffectPresetTempoSyncPropertyHandler(std::shared_ptr<EffectsApi::ATempoSyncProperty> syncProperty,
                                        const std::string& effectName);

  // Integral: whole note lengths; otherwise a share of the eight steps, at least one.
  void Adjust(bool integral, float amount) override;
  // The note length of the index ("bad value" outside 0..8).
  std::string GetValueText() const override;
  // A new tempo-sync parameter with the same note length, driving the same parameter.
  std::unique_ptr<AEffectPresetPropertyHandler> Clone() const override;

  // The note length of an index.
  static std::string DivisionName(int index);
};

// A soft-key place without a parameter: its value is 0, its text constant.
class AEffectPresetNonProperty : public AEffectPresetPropertyHandler {
 public:
  AEffectPresetNonProperty(const std::string& name, std::string text);

  std::string GetValueText() const override { return text_; }
  bool IsTempoSyncable() const override { return false; }
  void OnTempoChanged(float) override {}
  bool IsSelectable() const override { return false; }
  std::unique_ptr<AEffectPresetPropertyHandler> Clone() const override;

  // The blank place of the effects mode's pages.
  static AEffectPresetNonProperty& Blank();

 private:
  std::string text_;
};

// A soft key of the effects mode: a non-property that can be selected.
class AEffectPresetSoftKeyFunction : public AEffectPresetNonProperty {
 public:
  using AEffectPresetNonProperty::AEffectPresetNonProperty;

  bool IsSelectable() const override { return true; }
  std::unique_ptr<AEffectPresetPropertyHandler> Clone() const override;

  // "More" (text "-->"), "File", "Edit", "New" and "On/Off".
  static AEffectPresetSoftKeyFunction& More();
  static AEffectPresetSoftKeyFunction& File();
  static AEffectPresetSoftKeyFunction& Edit();
  static AEffectPresetSoftKeyFunction& New();
  static AEffectPresetSoftKeyFunction& OnOff();
};
