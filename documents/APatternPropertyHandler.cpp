// Pattern page properties: value, text and adjustments through the bound getter and setter.
#include "documents/APatternPropertyHandler.h"

#include <utility>

#include "core/ATamboroException.h"

namespace {

// Text of the exception raised when an operation gets no pattern, or when the handler lacks the
// getter or setter it needs.
constexpr const char* kMissingTargetText = "The requested property object does not exist.";

}  // namespace

APatternPropertyHandler::APatternPropertyHandler(const std::string& name, int minimum, int maximum, int kind,
                                                 Formatter formatter, Getter getter, Setter setter, bool selectable)
    : AProperty(name, minimum, maximum, kind),
      formatter_(formatter),
      getter_(std::move(getter)),
      setter_(std::move(setter)),
      selectable_(selectable) {}

// Worked amounts: 2.9 moves by 2, -2.9 by -2, and 0.5 by nothing.
void APatternPropertyHandler::Adjust(APattern* pattern, int track, bool integral, float amount, bool notify) {
  if (integral) {
    AdjustBy(pattern, track, static_cast<int>(amount), notify);
  } else {
    AdjustByFraction(pattern, track, amount, notify);
  }
}

int APatternPropertyHandler::GetValue(const APattern* pattern, int track) const {
  // Checked first, because calling an empty std::function would otherwise throw
  // std::bad_function_call instead of the handler's own exception.
  if (pattern == nullptr || !getter_) throw APropertyHandlerException(kMissingTargetText);
  return getter_(*pattern, track);
}

std::string APatternPropertyHandler::GetValueText(const APattern* pattern, int track) const {
  const int value = GetValue(pattern, track);
  return formatter_ != nullptr ? formatter_(value) : std::string();
}

void APatternPropertyHandler::SetValue(APattern* pattern, int track, int value, bool notify) {
  if (pattern == nullptr || !setter_) throw APropertyHandlerException(kMissingTargetText);
  setter_(*pattern, track, value, notify);
}

void APatternPropertyHandler::AdjustByFraction(APattern* pattern, int track, float amount, bool notify) {
  // The read and the write both go through GetValue and SetValue, so a missing pattern or binding
  // throws before anything changes.
  SetValue(pattern, track, ValueAfterFraction(GetValue(pattern, track), amount), notify);
}

void APatternPropertyHandler::AdjustBy(APattern* pattern, int track, int amount, bool notify) {
  // In 64 bits: a wild step is held at the end of the range instead of overflowing.
  const long long wanted = static_cast<long long>(GetValue(pattern, track)) + amount;
  // Example, range 0..127: 120 plus 20 gives 140, which is held at 127. Adding INT_MIN to 5 stays
  // negative in 64 bits and is held at 0.
  int value = wanted > GetMaximum() ? GetMaximum() : wanted < GetMinimum() ? GetMinimum() : static_cast<int>(wanted);
  Clamp(value);
  SetValue(pattern, track, value, notify);
}
