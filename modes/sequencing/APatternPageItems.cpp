/*
 * Property handlers behind Pattern mode's soft-key pages, and the builders that fill page sets
 * with them. APatternNonProperty stands for a function key: every adjuster is empty, and its text
 * is its formatter applied to 0. APatternTempoPropertyHandler reads the pattern's tempo and moves
 * it by whole BPM or by a fraction of its range, held inside the range. Each PatternPageItems
 * accessor returns one function-local static built on first call, so every page set holds the same
 * objects by address. The fill functions clear a set before adding items in a fixed order.
 */
#include "modes/sequencing/APatternPageItems.h"

#include <cmath>
#include <cstdio>

#include "core/ATamboroException.h"
#include "documents/APattern.h"
#include "modes/sequencing/ASoftKeyPageSet.h"

namespace {

// Every tempo handler method throws this when it is given a null pattern.
constexpr const char* kMissingTargetText = "The requested property object does not exist.";
// A property with exactly this name is left out of the edit page set.
constexpr const char* kStepDivisionName = "Step Div";

std::string EmptyText(int) { return std::string(); }

}  // namespace

// --- function keys -----------------------------------------------------------------------------

APatternNonProperty::APatternNonProperty(const std::string& label, Formatter text)
    : APatternPropertyHandler(label, 0, 0, APropertyKind::kStepsOfTen, text, nullptr, nullptr, false) {}

// No adjuster of a function key touches the pattern, whatever the arguments.
void APatternNonProperty::Adjust(APattern*, int, bool, float, bool) {}

int APatternNonProperty::GetValue(const APattern*, int) const { return 0; }

// A handler with no formatter shows empty text.
std::string APatternNonProperty::GetValueText(const APattern*, int) const {
  return GetFormatter() != nullptr ? GetFormatter()(0) : std::string();
}

void APatternNonProperty::AdjustByFraction(APattern*, int, float, bool) {}

void APatternNonProperty::AdjustBy(APattern*, int, int, bool) {}

// --- tempo -------------------------------------------------------------------------------------

APatternTempoPropertyHandler::APatternTempoPropertyHandler(int minimum, int maximum)
    : APatternPropertyHandler("Tempo", minimum, maximum, APropertyKind::kFractional, nullptr, nullptr, nullptr,
                              false) {}

void APatternTempoPropertyHandler::Adjust(APattern* pattern, int track, bool integral, float amount, bool notify) {
  if (integral) {
    // The float step is truncated toward zero, so 1.7 steps one BPM and 0.5 steps none, though
    // SetTempo is still called.
    AdjustBy(pattern, track, static_cast<int>(amount), notify);
  } else {
    AdjustByFraction(pattern, track, amount, notify);
  }
}

int APatternTempoPropertyHandler::GetValue(const APattern* pattern, int) const {
  if (pattern == nullptr) throw APropertyHandlerException(kMissingTargetText);
  // The shown value is truncated, so 120.75 BPM reads as 120.
  return static_cast<int>(pattern->GetTempo());
}

std::string APatternTempoPropertyHandler::GetValueText(const APattern* pattern, int) const {
  if (pattern == nullptr) throw APropertyHandlerException(kMissingTargetText);
  char text[16];
  std::snprintf(text, sizeof text, "BPM %.2f", static_cast<double>(pattern->GetTempo()));
  return text;
}

void APatternTempoPropertyHandler::AdjustBy(APattern* pattern, int, int amount, bool notify) {
  if (pattern == nullptr) throw APropertyHandlerException(kMissingTargetText);
  // In double: a wild step is held at the end of the range.
  const double wanted = static_cast<double>(pattern->GetTempo()) + amount;
  // A tempo at the maximum stepped by +5 stays at the maximum, and a huge amount cannot overflow
  // an int sum.
  const double tempo = std::fmin(std::fmax(wanted, GetMinimum()), GetMaximum());
  pattern->SetTempo(static_cast<float>(tempo), notify);
}

void APatternTempoPropertyHandler::AdjustByFraction(APattern* pattern, int, float amount, bool notify) {
  if (pattern == nullptr) throw APropertyHandlerException(kMissingTargetText);
  const float span = static_cast<float>(GetMaximum() - GetMinimum());
  // An empty or inverted range leaves the tempo untouched.
  if (span <= 0.0f) return;
  // The smallest move is one BPM's share of the range plus a small margin. Over a span of 200 that
  // is 0.0051, or 1.02 BPM. An amount of 0 becomes +smallest, so it moves the tempo up.
  const float smallest = 1.0f / span + 0.0001f;
  if (std::fabs(amount) < smallest) amount = std::copysign(smallest, amount);
  // The tempo becomes its position within the range, is moved and clamped, then is turned back
  // into BPM.
  float position = (pattern->GetTempo() - static_cast<float>(GetMinimum())) / span + amount;
  ClampUnit(position);
  pattern->SetTempo(position * span + static_cast<float>(GetMinimum()), notify);
}

// --- the shared items and page sets ------------------------------------------------------------

namespace PatternPageItems {

std::string MoreArrowText(int) { return "-->"; }

APatternNonProperty& Placeholder() {
  // The object is built on the first call and shared by every later caller and set.
  static APatternNonProperty item("", EmptyText);
  return item;
}

APatternSoftKeyFunction& More() {
  static APatternSoftKeyFunction item("More", MoreArrowText);
  return item;
}

APatternSoftKeyFunction& File() {
  static APatternSoftKeyFunction item("File", EmptyText);
  return item;
}

APatternSoftKeyFunction& New() {
  static APatternSoftKeyFunction item("New", EmptyText);
  return item;
}

APatternSoftKeyFunction& Browse() {
  static APatternSoftKeyFunction item("Browse", EmptyText);
  return item;
}

APatternSoftKeyFunction& Edit() {
  static APatternSoftKeyFunction item("Edit", EmptyText);
  return item;
}

APatternSoftKeyFunction& StepEdit() {
  static APatternSoftKeyFunction item("Step Edit", EmptyText);
  return item;
}

APatternTempoPropertyHandler& Tempo() {
  // The range is taken from kMinimumTempo and kMaximumTempo once, when the item is first built.
  static APatternTempoPropertyHandler item(kMinimumTempo, kMaximumTempo);
  return item;
}

// The audition page lists File, Edit, New, Browse, in that order.
void FillAuditionPageSet(ASoftKeyPageSet& set) {
  set.Clear();
  set.AddItem(&File());
  set.AddItem(&Edit());
  set.AddItem(&New());
  set.AddItem(&Browse());
}

void FillEditPageSet(ASoftKeyPageSet& set) {
  set.Clear();
  // The edit page follows the pattern's own property list and order, without Step Div.
  for (auto item = APattern::PatternPropertiesBegin(); item != APattern::PatternPropertiesEnd(); ++item) {
    if ((*item)->GetName() != kStepDivisionName) set.AddItem(*item);
  }
}

}  // namespace PatternPageItems
