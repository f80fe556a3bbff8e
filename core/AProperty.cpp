// The range rules every property shares.
#include "core/AProperty.h"

#include <cmath>

namespace {

// A little more than one step, so that a move of one step never rounds back to the same value.
constexpr float kStepMargin = 0.0001f;

}  // namespace

AProperty::AProperty(const std::string& name, int minimum, int maximum, int kind)
    : name_(name.substr(0, kMaxNameLength)), minimum_(minimum), maximum_(maximum), kind_(kind) {}

void AProperty::SetName(const std::string& name) { name_ = name.substr(0, kMaxNameLength); }

int AProperty::Clamp(int& value) const {
  if (value > GetMaximum()) {
    value = GetMaximum();
  } else if (value < GetMinimum()) {
    value = GetMinimum();
  }
  return value;
}

int AProperty::ValueAfterFraction(int value, float delta) const {
  const int minimum = GetMinimum();
  const int maximum = GetMaximum();
  if (maximum <= minimum) return minimum;
  const float range = static_cast<float>(maximum - minimum);
  const float step = 1.0f / range + kStepMargin;
  if (std::fabs(delta) < step) delta = std::copysign(step, delta);
  float position = static_cast<float>(value - minimum) / range + delta;
  ClampUnit(position);
  if (std::isnan(position)) return value;  // a move that is not a number moves nothing
  return minimum + static_cast<int>(std::lround(position * range));
}

float ClampUnit(float& value) {
  if (value > 1.0f) {
    value = 1.0f;
  } else if (value < 0.0f) {
    value = 0.0f;
  }
  return value;
}
