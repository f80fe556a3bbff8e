// The properties of the System page: each binds a setting of ASystemSettings to a range, a
// data-wheel kind and a value text.
//
// Design note. The objects are made once, on first use, and never change; the System page and
// the settings window share them. Every operation takes the settings it reads and writes (the
// process's ASystemSettings::Instance() in the program) and throws APropertyHandlerException
// when there are none or the property has no getter or setter. Value texts are returned as new
// strings, so any thread may ask.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/AProperty.h"

class ASystemSettings;

class ASystemPropertyHandler : public AProperty {
 public:
  using Formatter = std::string (*)(int value);
  using Getter = std::function<int(ASystemSettings&)>;
  // Gives the setter's result (the new value for setters that report nothing else).
  using Setter = std::function<int(ASystemSettings&, int)>;

  ASystemPropertyHandler(const std::string& name, int minimum, int maximum, int kind, Formatter formatter,
                         Getter getter, Setter setter, bool softKeyEnabled);

  // With integral, AdjustBy the amount truncated; otherwise AdjustByFraction.
  virtual int Adjust(ASystemSettings* settings, bool integral, float amount);
  virtual int GetValue(ASystemSettings* settings) const;
  // The formatter's text of the value; "-" when the value cannot be had.
  virtual std::string GetValueText(ASystemSettings* settings) const;
  // Moves by a fraction of the range (at least one step, a fraction of 0 upwards), rounds the new
  // value half away from zero and sets it.
  virtual int AdjustByFraction(ASystemSettings* settings, float delta);
  // Moves by whole steps, held within the range, and sets the result.
  virtual int AdjustBy(ASystemSettings* settings, int delta);

  // When shown on a soft key: whether the key is enabled (false for every system property).
  bool IsSoftKeyEnabled() const { return softKeyEnabled_; }
  Formatter GetFormatter() const { return formatter_; }

  // The ten properties of the System page, in page order.
  using PageIterator = std::vector<ASystemPropertyHandler*>::const_iterator;
  static PageIterator PropertiesBegin();
  static PageIterator PropertiesEnd();
  static std::size_t PropertyCount();
  // "Input Should Transpose", which is on no page.
  static ASystemPropertyHandler& InputShouldTranspose();

 protected:
  int SetValue(ASystemSettings* settings, int value);

 private:
  Formatter formatter_;
  Getter getter_;
  Setter setter_;
  bool softKeyEnabled_;
};

// A labelled soft-key place without a value: its value is 0 and cannot be changed.
class ASystemNonProperty : public ASystemPropertyHandler {
 public:
  ASystemNonProperty(const std::string& label, Formatter formatter);

  int GetValue(ASystemSettings* settings) const override;
  std::string GetValueText(ASystemSettings* settings) const override;

  // The unlabelled place of the System page.
  static ASystemNonProperty& Empty();
};

// The empty text, for every ASystemNonProperty.
std::string EmptyValueText(int value);
