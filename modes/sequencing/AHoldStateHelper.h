// Pad HOLD of the pattern and kit modes: latches the pads that are down so that their notes keep
// sounding after the fingers leave the pads.
//
// Design note. The helper holds no lock: the controllers call it under their own lock, from the
// threads their pad events arrive on (the panel's, the MIDI timer thread). It makes no heap call,
// so that a MIDI pad on the timer thread may pass through it: both collections live in storage
// sized for every note number. The shared reference is whatever the controller keeps alive for
// the pad's sound (Kit mode: the pad's instrument); the helper only holds and compares it.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <utility>

class AHoldStateHelper {
 public:
  using SoundReference = std::shared_ptr<void>;
  // Pads are note numbers of the banks; numbers from here on never take part in HOLD.
  static constexpr unsigned kPadLimit = 128;
  static constexpr const char* kHoldLed = "hold";

  AHoldStateHelper();
  // Leaves the "hold" light showing whether pads are latched.
  ~AHoldStateHelper();
  AHoldStateHelper(const AHoldStateHelper&) = delete;
  AHoldStateHelper& operator=(const AHoldStateHelper&) = delete;

  bool IsHoldOn() const { return hold_; }
  bool IsPadHeld(unsigned pad) const { return pad < kPadLimit && latched_[pad].has; }
  std::size_t GetHeldPadCount() const { return latchedCount_; }

  // A latched pad loses its latch and the result is false: the press only releases it and the
  // controller plays nothing. Any other pad is recorded as pressed and the result is true.
  bool HandlePadDown(unsigned pad, const SoundReference& sound);
  // Forgets the press; the result is whether the pad is latched (the controller then keeps the
  // note sounding and sends no note off).
  bool HandlePadUp(unsigned pad, const SoundReference& sound);
  // The HOLD button. Pads that are down become latched and HOLD is on (false). With no pad down,
  // HOLD on turns off (true: the controller clears the latches and redraws its pad lights) and
  // HOLD off stays off (false).
  bool ToggleHold();
  // Empties the latched pads and turns HOLD off.
  void ClearHeldPads();

 private:
  struct Latch {
    bool has = false;
    SoundReference sound;
  };
  void LatchPressedPads();
  void UpdateLed() const;

  bool hold_ = false;
  std::array<Latch, kPadLimit> latched_;
  std::size_t latchedCount_ = 0;
  // The pads down now, in the order they went down.
  std::array<std::pair<unsigned, SoundReference>, kPadLimit> pressed_;
  std::size_t pressedCount_ = 0;
};
