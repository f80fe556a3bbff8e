// What Pattern mode shows on its soft keys: labelled functions without a value ("File", "Edit", ...),
// the empty placeholder, the tempo of the tempo row, and the two page sets of the audition and edit
// screens.
//
// Design note
// - The items are process-wide objects made on first use and kept for the run; every pattern
//   controller shares them (a page set only points at them).
// - A function key has no value: it adjusts nothing and reads 0; its value text is its text
//   function's text. The placeholder is a function key that the cursor skips.
// - The tempo is a float: its whole-number reading cuts toward zero, a fractional move keeps
//   fractions of a BPM. Without a pattern it throws as the other pattern properties do.
#pragma once

#include <string>

#include "documents/APatternPropertyHandler.h"

class APattern;
class ASoftKeyPageSet;

class APatternNonProperty : public APatternPropertyHandler {
 public:
  APatternNonProperty(const std::string& label, Formatter text);

  void Adjust(APattern* pattern, int track, bool integral, float amount, bool notify) override;
  int GetValue(const APattern* pattern, int track) const override;
  std::string GetValueText(const APattern* pattern, int track) const override;
  bool IsSelectable() const override { return false; }
  void AdjustByFraction(APattern* pattern, int track, float amount, bool notify) override;
  void AdjustBy(APattern* pattern, int track, int amount, bool notify) override;
};

class APatternSoftKeyFunction : public APatternNonProperty {
 public:
  using APatternNonProperty::APatternNonProperty;
  bool IsSelectable() const override { return true; }
};

class APatternTempoPropertyHandler : public APatternPropertyHandler {
 public:
  APatternTempoPropertyHandler(int minimum, int maximum);

  // Whole steps are held within the range; other amounts move by a share of it.
  void Adjust(APattern* pattern, int track, bool integral, float amount, bool notify) override;
  int GetValue(const APattern* pattern, int track) const override;
  // "BPM %.2f".
  std::string GetValueText(const APattern* pattern, int track) const override;
  void AdjustByFraction(APattern* pattern, int track, float amount, bool notify) override;
  void AdjustBy(APattern* pattern, int track, int amount, bool notify) override;
};

namespace PatternPageItems {

inline constexpr int kMinimumTempo = 1;
inline constexpr int kMaximumTempo = 240;

// Not const: the property operations are not const members, although no item holds state.
APatternNonProperty& Placeholder();
APatternSoftKeyFunction& More();
APatternSoftKeyFunction& File();
APatternSoftKeyFunction& New();
APatternSoftKeyFunction& Browse();
APatternSoftKeyFunction& Edit();
APatternSoftKeyFunction& StepEdit();
APatternTempoPropertyHandler& Tempo();

// "-->": the value text of "More".
std::string MoreArrowText(int value);

// "File", "Edit", "New", "Browse".
void FillAuditionPageSet(ASoftKeyPageSet& set);
// The pattern's own properties in list order, without "Step Div" (two pages).
void FillEditPageSet(ASoftKeyPageSet& set);

}  // namespace PatternPageItems
