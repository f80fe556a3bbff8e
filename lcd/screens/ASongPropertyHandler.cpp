// Song properties: reading, formatting and changing a target's value.
#include "lcd/screens/ASongPropertyHandler.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/ATamboroException.h"

namespace {
std::string FormatValue(ASongPropertyHandler::Formatter formatter, int value) {
  if (formatter == nullptr) return std::string();
  char buffer[ASongPropertyHandler::kValueTextSize] = {};
  const char* text = formatter(value, buffer, ASongPropertyHandler::kValueTextSize);
  return text != nullptr ? std::string(text) : std::string();
}
}  // namespace

ASongPropertyHandler::ASongPropertyHandler(const std::string& name, int minimum, int maximum, int kind,
                                           Formatter formatter, Getter getter, Setter setter, bool selectable)
    : AProperty(name, minimum, maximum, kind),
      formatter_(formatter),
      getter_(std::move(getter)),
      setter_(std::move(setter)),
      selectable_(selectable) {}

std::string ASongPropertyHandler::GetValueText(void* target) const {
  return FormatValue(formatter_, GetValue(target));
}

int ASongPropertyHandler::GetValueRaw(void* target) const {
  if (target == nullptr || !getter_) throw APropertyHandlerException(kMissingTargetText);
  return getter_(target);
}

int ASongPropertyHandler::SetValueRaw(void* target, int value) {
  if (target == nullptr || !setter_) throw APropertyHandlerException(kMissingTargetText);
  return setter_(target, value);
}

void ASongPropertyHandler::AdjustBy(void* target, int delta) {
  // In 64 bits, so a large step cannot wrap around past the other end of the range.
  const long long moved = static_cast<long long>(GetValueRaw(target)) + delta;
  int value = static_cast<int>(std::clamp<long long>(moved, GetMinimum(), GetMaximum()));
  SetValueRaw(target, value);
}

void ASongPropertyHandler::AdjustByFraction(void* target, float fraction) {
  // An empty range has no step to take (and would divide by zero).
  const int minimum = GetMinimum();
  const int maximum = GetMaximum();
  if (maximum <= minimum) return;
  const float span = static_cast<float>(maximum - minimum);
  const float step = 1.0f / span + kFractionMargin;
  if (std::fabs(fraction) < step) fraction = fraction < 0.0f ? -step : step;  // 0 moves up
  float position = static_cast<float>(GetValue(target) - minimum) / span + fraction;
  if (std::isnan(position)) return;  // a move that is not a number moves nothing
  ClampUnit(position);
  // The whole value nearest to the position, halves away from zero.
  const float value = static_cast<float>(minimum) + position * span;
  SetValueRaw(target, static_cast<int>(value < 0.0f ? value - 0.5f : value + 0.5f));
}

ASongNonProperty::ASongNonProperty(Formatter label)
    : ASongPropertyHandler(FormatValue(label, 0), 0, 0, APropertyKind::kStepsOfTen, label, Getter(), Setter(),
                           false) {}

int ASongNonProperty::GetValue(void*) const { return 0; }

std::string ASongNonProperty::GetLabel() const { return FormatValue(GetFormatter(), 0); }
