/*
 * Implements the HOLD latch: a press that isn't a release is recorded in pressed_ until the HOLD
 * button moves every recorded press into latched_, which is indexed by pad; a later press on a
 * latched pad releases it instead of playing. Each change ends with UpdateLed, so the hold light
 * follows latchedCount_.
 */
#include "modes/sequencing/AHoldStateHelper.h"

#include "core/ALedManager.h"

AHoldStateHelper::AHoldStateHelper() = default;

AHoldStateHelper::~AHoldStateHelper() { UpdateLed(); }

bool AHoldStateHelper::HandlePadDown(unsigned pad, const SoundReference& sound) {
  if (pad < kPadLimit && latched_[pad].has) {
    latched_[pad] = Latch{};
    --latchedCount_;
    // HOLD stays on while any other pad is still latched and turns off only when the last latch
    // goes.
    hold_ = latchedCount_ > 0;
    UpdateLed();
    return false;
  }
  // A pad beyond every note, or more presses than pads, is played without taking part.
  if (pad < kPadLimit && pressedCount_ < pressed_.size()) pressed_[pressedCount_++] = {pad, sound};
  UpdateLed();
  return true;
}

bool AHoldStateHelper::HandlePadUp(unsigned pad, const SoundReference& sound) {
  for (std::size_t i = 0; i < pressedCount_; ++i) {
    if (pressed_[i].first != pad || pressed_[i].second != sound) continue;
    // Shifting the later entries down keeps the press order; only the first entry that matches
    // both pad and sound is removed.
    for (std::size_t j = i + 1; j < pressedCount_; ++j) pressed_[j - 1] = std::move(pressed_[j]);
    pressed_[--pressedCount_] = {};
    break;
  }
  UpdateLed();
  return IsPadHeld(pad);
}

bool AHoldStateHelper::ToggleHold() {
  if (pressedCount_ > 0) {
    LatchPressedPads();
    hold_ = true;
    UpdateLed();
    return false;
  }
  if (!hold_) return false;
  hold_ = false;
  UpdateLed();
  return true;
}

void AHoldStateHelper::ClearHeldPads() {
  for (Latch& latch : latched_) latch = Latch{};
  latchedCount_ = 0;
  hold_ = false;
  UpdateLed();
}

void AHoldStateHelper::LatchPressedPads() {
  for (std::size_t i = 0; i < pressedCount_; ++i) {
    // Only pads below kPadLimit are recorded as pressed, so this index stays inside latched_;
    // latching a pad that is already latched replaces its sound without counting it twice.
    Latch& latch = latched_[pressed_[i].first];
    if (!latch.has) ++latchedCount_;
    latch.has = true;
    latch.sound = std::move(pressed_[i].second);
    pressed_[i] = {};
  }
  pressedCount_ = 0;
}

void AHoldStateHelper::UpdateLed() const {
  if (ALedManager* leds = ALedManager::Instance()) leds->SetLed(kHoldLed, latchedCount_ > 0, 0);
}
