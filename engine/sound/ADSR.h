// The volume envelope of a note: attack, decay, sustain and release, stepped frame by frame.
//
// Every note carries its own copy of its instrument's envelope; the sampler steps it once per
// rendered frame on the audio thread (get_value(1.0)), tests it for silence with get_value(0.0)
// and releases it on note-offs and chokes. Plain arithmetic: no allocation, no lock.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/sound/Object.h"

namespace SoundCore {

enum AdsrState : std::int32_t {
  kAdsrAttack = 0,
  kAdsrDecay = 1,
  kAdsrSustain = 2,
  kAdsrRelease = 3,
  kAdsrIdle = 4,
};

class ADSR : public Object {
 public:
  // The envelope of a note before it has an instrument, of new kit instruments and of the
  // metronome: no attack, no decay, full sustain, 1000 frames of release.
  static constexpr float kDefaultAttack = 0.0f;
  static constexpr float kDefaultDecay = 0.0f;
  static constexpr float kDefaultSustain = 1.0f;
  static constexpr float kDefaultRelease = 1000.0f;

  // Stage lengths in frames, sustain as a level 0..1. Starts in attack.
  ADSR(float attack = kDefaultAttack, float decay = kDefaultDecay, float sustain = kDefaultSustain,
       float release = kDefaultRelease);
  // Copies the parameters and the running state, but not the level a release started from.
  ADSR(const ADSR& other);
  // Copies everything, the release start level included.
  ADSR& operator=(const ADSR& other);
  ~ADSR() override = default;

  // Advances the envelope by step frames and returns its level. The level of a step is computed
  // before the step's frames are added; a scheduled release fires after that. (Inline: the
  // sampler steps it once per frame in its attack, decay and release.)
  float get_value(float step) {
    switch (state_) {
      case kAdsrAttack:
        value_ = attack_ == 0.0f ? 1.0f : ticks_ / attack_;
        ticks_ += step;
        if (ticks_ > attack_) {
          state_ = kAdsrDecay;
          ticks_ = 0.0f;
        }
        break;
      case kAdsrDecay:
        value_ = decay_ == 0.0f ? sustain_ : 1.0f - (ticks_ / decay_) * (1.0f - sustain_);
        ticks_ += step;
        if (ticks_ > decay_) {
          state_ = kAdsrSustain;
          ticks_ = 0.0f;
        }
        break;
      case kAdsrSustain:
        value_ = sustain_;
        break;
      case kAdsrRelease:
        value_ = release_ == 0.0f ? 0.0f : (1.0f - ticks_ / release_) * releaseValue_;
        ticks_ += step;
        if (ticks_ > release_) {
          state_ = kAdsrIdle;
          ticks_ = 0.0f;
        }
        break;
      default:
        value_ = 0.0f;
        break;
    }

    // The level of this step stands; a release that falls due now shapes the next steps.
    const float value = value_;
    frameCounter_ += step;
    if (scheduledRelease_ != 0.0 && frameCounter_ >= scheduledRelease_) {
      scheduledRelease_ = 0.0;
      release(0.0f);
    }
    return value;
  }

  // Whether the level holds however far the envelope steps: sustain or idle, with no release
  // scheduled. Such an envelope may step by any number of frames at once with hold_for.
  bool is_steady() const {
    // No release scheduled: 0.0 (the only zero the field holds) has no bit set.
    return (state_ == kAdsrSustain || state_ == kAdsrIdle) &&
           std::bit_cast<std::uint64_t>(scheduledRelease_) == 0;
  }
  // get_value(step) of a steady envelope (see is_steady), without the other stages' tests.
  float hold_for(float step) {
    frameCounter_ += step;
    return hold_level();
  }
  // get_value(0.0) of a steady envelope: the frame counter, never -0.0, stays as it is.
  float hold_level() {
    value_ = state_ == kAdsrSustain ? sustain_ : 0.0f;
    return value_;
  }

  // Starts the release now (delay 0) or schedules it delay frames ahead; returns a level: 0 when
  // idle, the current level for a (kept) schedule, the start level of a release begun now, and
  // 1.0 when the release was already running.
  float release(float delay);

  // Starts the envelope over from the beginning of its attack (a held gate note repeating).
  void restart();

  float get_attack() const { return attack_; }
  float get_decay() const { return decay_; }
  float get_sustain() const { return sustain_; }
  float get_release() const { return release_; }
  void set_attack(float frames) { attack_ = frames; }
  void set_decay(float frames) { decay_ = frames; }
  void set_sustain(float level) { sustain_ = level; }
  void set_release(float frames) { release_ = frames; }

  AdsrState get_state() const { return state_; }
  bool is_idle() const { return state_ == kAdsrIdle; }
  float get_ticks() const { return ticks_; }
  float get_level() const { return value_; }
  // Frames stepped since the start, and the frame a scheduled release falls due (0: none).
  double get_frame_counter() const { return frameCounter_; }
  double get_scheduled_release() const { return scheduledRelease_; }

 private:
  float attack_;
  float decay_;
  float sustain_;
  float release_;
  AdsrState state_ = kAdsrAttack;
  float ticks_ = 0.0f;
  float value_ = 0.0f;
  float releaseValue_ = 0.0f;
  // In double precision: single precision stops counting whole frames at 2^24 (about 6 min
  // 20 s at 44.1 kHz), and a release scheduled beyond that would never fire.
  double frameCounter_ = 0.0;
  double scheduledRelease_ = 0.0;
};

}  // namespace SoundCore
