// The note envelope's stepping and release.
#include "engine/sound/ADSR.h"

namespace SoundCore {

ADSR::ADSR(float attack, float decay, float sustain, float release)
    : attack_(attack), decay_(decay), sustain_(sustain), release_(release) {}

ADSR::ADSR(const ADSR& other)
    : Object(other),
      attack_(other.attack_),
      decay_(other.decay_),
      sustain_(other.sustain_),
      release_(other.release_),
      state_(other.state_),
      ticks_(other.ticks_),
      value_(other.value_),
      frameCounter_(other.frameCounter_),
      scheduledRelease_(other.scheduledRelease_) {}

ADSR& ADSR::operator=(const ADSR& other) {
  if (this == &other) return *this;
  Object::operator=(other);
  attack_ = other.attack_;
  decay_ = other.decay_;
  sustain_ = other.sustain_;
  release_ = other.release_;
  state_ = other.state_;
  ticks_ = other.ticks_;
  value_ = other.value_;
  releaseValue_ = other.releaseValue_;
  frameCounter_ = other.frameCounter_;
  scheduledRelease_ = other.scheduledRelease_;
  return *this;
}

float ADSR::release(float delay) {
  if (state_ == kAdsrIdle) return 0.0f;
  if (delay != 0.0f) {
    // Only the first delayed release is kept; a later call leaves the due frame as it is. For
    // example, at frame counter 100 a delay of 50 sets 150, and get_value calls release(0) once
    // the counter reaches 150.
    if (scheduledRelease_ == 0.0) scheduledRelease_ = frameCounter_ + delay;
    return value_;
  }
  // Begins the release from the current level, so get_value ramps from releaseValue_ down to 0
  // over release_ frames.
  if (state_ != kAdsrRelease) {
    releaseValue_ = value_;
    state_ = kAdsrRelease;
    ticks_ = 0.0f;
    return releaseValue_;
  }
  // A running release is not restarted.
  return 1.0f;
}

void ADSR::restart() {
  state_ = kAdsrAttack;
  value_ = 0.0f;
  ticks_ = 0.0f;
  frameCounter_ = 0.0;
  // Clears any pending schedule, so a release set during the previous run cannot cut into the new
  // attack.
  scheduledRelease_ = 0.0;
}

}  // namespace SoundCore
