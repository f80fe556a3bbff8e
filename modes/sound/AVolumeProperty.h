// The rows of the Volume page: audio-input levels of the system settings, each bound to a getter and a
// setter of ASystemSettings, so that a change takes effect at once and is kept with the settings.
//
// Design note
// - AVolumeProperty is a level in whole decibels over a setting that keeps a linear gain; the integer
//   and float families show a setting as it is kept. The objects and the page are made once, on
//   first use, and never change; they hold no value, so any thread may read them.
// - GetValue answers kNoValue when the property has no getter (its text is then "bad value"); a gain
//   of 0 (or anything that is no gain at all) is minus infinity decibels, kMinusInfinity, shown as
//   "-inf.", and never goes through a float-to-int conversion of an infinity.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "core/AProperty.h"

class ASystemSettings;

class AVolumeProperty : public AProperty {
 public:
  using FloatGetter = float (ASystemSettings::*)() const;
  using FloatSetter = void (ASystemSettings::*)(float);

  static constexpr int kNoValue = 0x7fffffff;
  static constexpr int kMinusInfinity = INT_MIN;
  static constexpr int kNoRow = 0x7fffffff;

  AVolumeProperty(const std::string& name, int rowIndex, int minimum, int maximum, int kind,
                  FloatGetter getter, FloatSetter setter);

  // Moves the value by whole steps (integral) or by a fraction of the range, then hands the setter
  // the gain of the new level. Nothing without a getter or a setter.
  virtual void Adjust(ASystemSettings& settings, float amount, bool integral) const;
  virtual int GetValue(const ASystemSettings& settings) const;
  virtual std::string GetValueText(const ASystemSettings& settings) const;

  // Where the row's gauge stands: (value - minimum) / (maximum - minimum) held in 0..1; 0 for an
  // empty range, a value that cannot be had or a level of minus infinity.
  float GetPosition(const ASystemSettings& settings) const;

  // The property's place on its page; kNoRow for none.
  int GetRowIndex() const { return rowIndex_; }

 protected:
  // The value after a change: whole steps added and held in the range, or the fraction rule.
  int NewValue(int current, float amount, bool integral) const;
  bool HasFloatAccessors() const { return floatGetter_ != nullptr && floatSetter_ != nullptr; }
  float ReadFloat(const ASystemSettings& settings) const;
  void WriteFloat(ASystemSettings& settings, float value) const;
  bool HasFloatGetter() const { return floatGetter_ != nullptr; }

 private:
  int rowIndex_;
  FloatGetter floatGetter_;
  FloatSetter floatSetter_;
};

// An integer setting shown through a formatter.
class AIntVolumeProperty : public AVolumeProperty {
 public:
  using IntGetter = int (ASystemSettings::*)() const;
  using IntSetter = void (ASystemSettings::*)(int);
  using Formatter = std::string (*)(int value);

  AIntVolumeProperty(const std::string& name, int rowIndex, int minimum, int maximum, int kind,
                     IntGetter getter, IntSetter setter, Formatter formatter);

  void Adjust(ASystemSettings& settings, float amount, bool integral) const override;
  int GetValue(const ASystemSettings& settings) const override;
  std::string GetValueText(const ASystemSettings& settings) const override;

 private:
  IntGetter getter_;
  IntSetter setter_;
  Formatter formatter_;
};

// A float setting shown as a whole number; its setter holds the value in its own range.
class AFloatVolumeProperty : public AVolumeProperty {
 public:
  using Formatter = std::string (*)(int value);

  // The range is kept as whole numbers (truncated).
  AFloatVolumeProperty(const std::string& name, int rowIndex, float minimum, float maximum, int kind,
                       FloatGetter getter, FloatSetter setter, Formatter formatter);

  void Adjust(ASystemSettings& settings, float amount, bool integral) const override;
  int GetValue(const ASystemSettings& settings) const override;
  std::string GetValueText(const ASystemSettings& settings) const override;

 private:
  Formatter formatter_;
};

// The placeholder of an unused row: no name, no range, no row, no value and an empty text.
class ANonVolumeProperty : public AVolumeProperty {
 public:
  ANonVolumeProperty();

  std::string GetValueText(const ASystemSettings& settings) const override;

  static const ANonVolumeProperty& Instance();
};

// A page of the Volume mode: its properties in row order and its meter's caption and range.
struct AVolumePage {
  std::string caption;
  float meterLowDb = 0.0f;
  float meterHighDb = 0.0f;
  std::vector<const AVolumeProperty*> properties;

  // The first property of that name; null when there is none.
  const AVolumeProperty* Find(const std::string& name) const;

  // "Input": gain, configuration, pan and the three effect sends of the audio input.
  static const AVolumePage& Input();
};
