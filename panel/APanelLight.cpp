/*
 * Keeps a control's light in one atomic word that any thread may change, and turns it into a
 * framework timer and a shown light on the GUI thread. The three setters rewrite the word by
 * compare-and-swap with the next request number, then trigger an asynchronous update;
 * handleAsyncUpdate starts or stops the timer only for a new number and always shows the lit bit,
 * and timer ticks blink or end a flash without a new number.
 */
#include "panel/APanelLight.h"

#include <algorithm>

std::uint64_t APanelLight::Pack(bool lit, bool steady, int periodMs, std::uint32_t request) {
  // The clamp keeps the period within its 30 bits so it cannot spill into the request half; e.g.
  // lit, steady, 250 ms, request 3 packs to 3 + 1000 + (3 << 32).
  const auto period = static_cast<std::uint64_t>(std::clamp(periodMs, 0, 0x3FFFFFFF));
  return (lit ? kLitBit : 0) | (steady ? kSteadyBit : 0) | (period << 2) |
         (static_cast<std::uint64_t>(request) << 32);
}

// Starts dark, steady and timerless with request 0, the same as appliedRequest_, so an update
// before any change leaves the timer alone.
APanelLight::APanelLight(std::string ledName)
    : ledName_(std::move(ledName)), state_(Pack(false, true, 0, 0)) {
  if (ALedManager* leds = ALedManager::Instance()) {
    leds->RegisterLed(ledName_, this);
    registered_ = true;
  }
}

APanelLight::~APanelLight() {
  UnregisterLight();
  stopTimer();
}

void APanelLight::UnregisterLight() {
  // The exchange makes a second call do nothing, and only a light that did register leaves the
  // registry.
  if (registered_.exchange(false)) {
    if (ALedManager* leds = ALedManager::Instance()) leds->UnregisterLed(this);
  }
  cancelPendingUpdate();
}

void APanelLight::SetLit(bool on, int flashMs) {
  std::uint64_t old = state_.load();
  for (;;) {
    // Only a lit light with a positive flashMs gets a period; it is then not steady, so its first
    // tick ends it.
    const bool flash = on && flashMs > 0;
    // A steady set also ends a blink or a pending flash.
    const std::uint64_t next = Pack(on, flashMs <= 0, flash ? flashMs : 0, RequestOf(old) + 1);
    if (state_.compare_exchange_weak(old, next)) break;
  }
  triggerAsyncUpdate();
}

void APanelLight::StopFlash() {
  std::uint64_t old = state_.load();
  for (;;) {
    const std::uint64_t next = Pack((old & kLitBit) != 0, (old & kSteadyBit) != 0, 0, RequestOf(old) + 1);
    if (state_.compare_exchange_weak(old, next)) break;
  }
  triggerAsyncUpdate();
}

void APanelLight::StartBlinkTimer(int periodMs) {
  std::uint64_t old = state_.load();
  for (;;) {
    // At least 1 ms, so a zero or negative period still reads as a running blink, not as stopped.
    const std::uint64_t next =
        Pack((old & kLitBit) != 0, (old & kSteadyBit) != 0, std::max(1, periodMs), RequestOf(old) + 1);
    if (state_.compare_exchange_weak(old, next)) break;
  }
  triggerAsyncUpdate();
}

bool APanelLight::IsActive() const {
  const std::uint64_t state = state_.load();
  return (state & kLitBit) != 0 || PeriodOf(state) > 0;
}

bool APanelLight::IsLit() const { return (state_.load() & kLitBit) != 0; }

void APanelLight::handleAsyncUpdate() {
  const std::uint64_t state = state_.load();
  // Only a new request number touches the timer, so an update for a request already applied leaves
  // a running timer alone.
  if (RequestOf(state) != appliedRequest_) {
    appliedRequest_ = RequestOf(state);
    if (PeriodOf(state) > 0)
      startTimer(PeriodOf(state));  // restarts a running one
    else
      stopTimer();
  }
  ShowLit((state & kLitBit) != 0);
}

void APanelLight::timerCallback() {
  std::uint64_t old = state_.load();
  std::uint64_t next = 0;
  for (;;) {
    if (PeriodOf(old) == 0 || RequestOf(old) != appliedRequest_) return;  // a newer request is on its way
    if ((old & kSteadyBit) == 0)
      next = Pack(false, true, 0, RequestOf(old));  // the flash ends dark
    else
      next = old ^ kLitBit;  // blinking
    if (state_.compare_exchange_weak(old, next)) break;
  }
  // An ended flash keeps its request number, so no later update would stop the timer for it: the
  // tick stops it here.
  if (PeriodOf(next) == 0) stopTimer();
  ShowLit((next & kLitBit) != 0);
}
