// A page property of the pattern mode bound to a setting of the pattern or of one of its tracks.
//
// Design note. The pattern keeps two lists of these (its own settings and the track mixer), made
// once and kept for the run; the pattern screens show them on the soft keys (name, value text,
// dial) and the pattern file stores the pattern settings under their names. Each handler binds a
// getter and a setter of APattern that take a track index (the pattern-wide ones ignore it) and a
// formatter of the value. Operations take the pattern they act on; without one, or without the
// binding they need, they throw APropertyHandlerException. An invalid track index reaches the
// caller as the getter's AImplementationException. Editing thread only.
#pragma once

#include <functional>
#include <string>

#include "core/AProperty.h"

class APattern;

class APatternPropertyHandler : public AProperty {
 public:
  using Formatter = std::string (*)(int value);
  using Getter = std::function<int(const APattern& pattern, int track)>;
  using Setter = std::function<void(APattern& pattern, int track, int value, bool notify)>;

  APatternPropertyHandler(const std::string& name, int minimum, int maximum, int kind, Formatter formatter,
                          Getter getter, Setter setter, bool selectable);
  // Only the property part goes: the bindings are plain values.
  ~APatternPropertyHandler() override = default;

  // Integral amounts go to AdjustBy (truncated), others to AdjustByFraction.
  virtual void Adjust(APattern* pattern, int track, bool integral, float amount, bool notify);
  virtual int GetValue(const APattern* pattern, int track) const;
  // The formatter's text of the value ("" without a formatter).
  virtual std::string GetValueText(const APattern* pattern, int track) const;
  bool IsSelectable() const override { return selectable_; }
  // Moves by a share of the range (at least one step), rounded to a whole value.
  virtual void AdjustByFraction(APattern* pattern, int track, float amount, bool notify);
  // Moves by whole steps, held within the range.
  virtual void AdjustBy(APattern* pattern, int track, int amount, bool notify);

  // The setter with the value as given.
  void SetValue(APattern* pattern, int track, int value, bool notify);
  // The name shown for the property (the filter's second parameter is shown as "Q" or "Gain").
  void SetDisplayName(const std::string& name) { SetName(name); }
  Formatter GetFormatter() const { return formatter_; }

 private:
  Formatter formatter_;
  Getter getter_;
  Setter setter_;
  bool selectable_;
};
