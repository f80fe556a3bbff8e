// The song mode's properties: a named, bounded value of a target object reached through a getter
// and a setter bound at construction, with a formatter for its text; and the value-less soft-key
// labels built on them.
//
// Design note. The song mode controller makes its property objects once and passes the object
// they act on (its song, its entry) as an untyped target with every call; MakeGetter and
// MakeSetter bind a member function of the target's class. A missing target, getter or setter
// throws APropertyHandlerException. Value texts are returned as new strings, so any thread may
// ask. The objects themselves never change after construction.
#pragma once

#include <functional>
#include <string>

#include "core/AProperty.h"

class ASongPropertyHandler : public AProperty {
 public:
  // Writes the value's text into the buffer (at most size bytes with the terminator) and returns it.
  using Formatter = const char* (*)(int value, char* buffer, unsigned size);
  using Getter = std::function<int(void* target)>;
  // Returns the setter's result (the value given, for setters that report nothing).
  using Setter = std::function<int(void* target, int value)>;

  // Value texts are at most this long, terminator included.
  static constexpr unsigned kValueTextSize = 16;
  // A fraction moves at least one step of the range and this much more.
  static constexpr float kFractionMargin = 0.0001f;
  static constexpr const char* kMissingTargetText = "The requested property object does not exist.";

  ASongPropertyHandler(const std::string& name, int minimum, int maximum, int kind, Formatter formatter,
                       Getter getter, Setter setter, bool selectable);
  ~ASongPropertyHandler() override = default;

  template <typename T>
  static Getter MakeGetter(int (T::*getter)() const) {
    return [getter](void* target) { return (static_cast<T*>(target)->*getter)(); };
  }
  template <typename T>
  static Setter MakeSetter(int (T::*setter)(int)) {
    return [setter](void* target, int value) { return (static_cast<T*>(target)->*setter)(value); };
  }
  template <typename T>
  static Setter MakeSetter(void (T::*setter)(int)) {
    return [setter](void* target, int value) {
      (static_cast<T*>(target)->*setter)(value);
      return value;
    };
  }

  virtual int GetValue(void* target) const { return GetValueRaw(target); }
  // The formatter's text of GetValue.
  virtual std::string GetValueText(void* target) const;
  virtual bool IsSelectable() const { return selectable_; }
  // Moves by a fraction of the range, at least one step, held within the range, and sets the
  // nearest whole value. An empty range changes nothing.
  virtual void AdjustByFraction(void* target, float fraction);
  // Moves by whole steps, held within the range, and sets the result.
  virtual void AdjustBy(void* target, int delta);
  virtual int GetValueRaw(void* target) const;
  virtual int SetValueRaw(void* target, int value);

  Formatter GetFormatter() const { return formatter_; }

 private:
  Formatter formatter_;
  Getter getter_;
  Setter setter_;
  bool selectable_;
};

// A soft key's label with no value: always 0, named and labelled by the label function's text.
class ASongNonProperty : public ASongPropertyHandler {
 public:
  explicit ASongNonProperty(Formatter label);

  int GetValue(void* target) const override;
  bool IsSelectable() const override { return true; }
  // The label function's text (for the value 0).
  std::string GetLabel() const;
};

// A soft key that runs a song-mode function; it only marks the label as a live key.
class ASongSoftKeyFunction : public ASongNonProperty {
 public:
  using ASongNonProperty::ASongNonProperty;
};
