// The two filters of every sounding layer: the layer's resonant low-pass and the track's biquad.
//
// Both live inside a note's voice state (one per layer slot) and run on the audio thread inside
// the sampler's rendering, piece by piece. The low-pass state is a copy of the layer's settings
// taken when the note starts; the biquad gets its type and settings from the track mixer when
// the note is shaped, and its cutoff, Q and gain modulation from the track's control values in
// every block. Coefficients are recomputed only when a setting changes or the cutoff glides (at
// most every 64 frames), with fast approximations instead of library sine, cosine and square
// root. Nothing here allocates or locks.
#pragma once

#include <cstdint>

namespace SoundCore {

enum FilterType : std::int32_t {
  kFilterOff = 0,
  kFilterLowPass = 1,
  kFilterHighPass = 2,
  kFilterBandPass = 3,
  kFilterNotch = 4,
  kFilterHighShelf = 5,
  kFilterLowShelf = 6,
  kFilterPeaking = 7,
};

// A layer's resonant low-pass: cutoff c (used directly as the coefficient, 1.0 passes the input)
// and resonance r, with an output state y and a velocity state s per channel. Constructing or
// copying takes cutoff and resonance and starts the four states at rest.
struct LayerFilterSettings {
  static constexpr float kOpenCutoff = 1.0f;
  static constexpr float kNoResonance = 0.0f;

  float cutoff = kOpenCutoff;
  float resonance = kNoResonance;
  float leftOutput = 0.0f;
  float rightOutput = 0.0f;
  float leftVelocity = 0.0f;
  float rightVelocity = 0.0f;

  LayerFilterSettings() = default;
  LayerFilterSettings(float cutoffValue, float resonanceValue)
      : cutoff(cutoffValue), resonance(resonanceValue) {}
  LayerFilterSettings(const LayerFilterSettings& other)
      : cutoff(other.cutoff), resonance(other.resonance) {}
  // Assignment copies all six values: a note takes the layer's running state with it.
  LayerFilterSettings& operator=(const LayerFilterSettings& other) = default;

  // The sampler leaves the filter out when it would pass the signal unchanged.
  bool IsOpen() const { return cutoff == kOpenCutoff && resonance == kNoResonance; }

  // Filters the left channel in place with the left states.
  void process(float* left, int frames);
  // Filters both channels in place, each with its own states.
  void process(float* left, float* right, int frames);
};

// One channel of the track filter: an Audio EQ Cookbook biquad (Robert Bristow-Johnson).
class BiquadFilter {
 public:
  static constexpr float kMinCutoff = 80.0f;
  static constexpr float kMaxCutoff = 20000.0f;
  static constexpr float kMinQ = 0.5f;
  static constexpr float kMaxQ = 10.0f;
  static constexpr float kMaxGainDb = 15.0f;

  // Maps of the 0..1 inputs of the track mixer and the control events.
  static float map_cutoff(float x);  // x² × 20000 Hz, limited to 80..20000
  static float map_q(float y);       // 9.5 y + 0.5, limited to 0.5..10
  static float map_gain(float z);    // 30 z − 15 dB, limited to −15..15

  // Computes for the engine's current sample rate.
  BiquadFilter();

  void set_type(FilterType type);
  // Cutoff and resonance (types 1-4) or cutoff and shelf/peak gain (types 5-7), from 0..1 inputs.
  void set_cutoff_and_amount(float cutoffInput, float amountInput);
  // Stores the three modulations; snap also moves the current cutoff to its target at once.
  void set_modulation(float cutoffInput, float qInput, float gainInput, bool snap);
  // The rate the coefficients are computed for.
  void set_sample_rate(float hz);
  void update_coefficients();
  // Moves the current cutoff 5% of the way to its target (called every 64 frames).
  void glide();
  // Filters the buffer in place.
  void process(float* buffer, int frames);
  // Filters two buffers in place, each with its own channel, in one pass.
  static void process_stereo(BiquadFilter& leftChannel, BiquadFilter& rightChannel, float* left, float* right,
                             int frames);

  static void fast_sin_cos(float omega, float& sine, float& cosine);

  FilterType get_type() const { return type_; }
  float get_cutoff() const { return cutoff_; }
  float get_q() const { return q_; }
  float get_gain() const { return gain_; }
  float get_target_cutoff() const { return targetCutoff_; }
  float get_current_cutoff() const { return currentCutoff_; }
  float get_sample_rate() const { return sampleRate_; }

 private:
  static constexpr float kInitialCutoff = 20.0f;
  static constexpr float kInitialGainDb = 0.5f;

  FilterType type_ = kFilterOff;
  float cutoff_ = kInitialCutoff;
  // A filter given a type before its cutoff and amount must still compute finite coefficients,
  // so Q starts at the lowest value the mixer can set instead of 0 (which would divide by 0).
  float q_ = kMinQ;
  float gain_ = kInitialGainDb;
  float cutoffModulation_ = 0.0f;
  float qModulation_ = 0.0f;
  float gainModulation_ = kInitialGainDb;
  float targetCutoff_ = kInitialCutoff;
  float currentCutoff_ = kInitialCutoff;
  float sampleRate_;
  float samplePeriod_;
  float x1_ = 0.0f, x2_ = 0.0f, y1_ = 0.0f, y2_ = 0.0f;
  float b0_ = 1.0f, b1_ = 0.0f, b2_ = 0.0f, a1_ = 0.0f, a2_ = 0.0f;
  float a0_ = 1.0f;
};

// The track filter of one voice: two biquads that share type and settings, gliding together.
class StereoBiquadFilter {
 public:
  static constexpr int kGlideInterval = 64;

  StereoBiquadFilter() = default;

  void set_type(FilterType type);
  void set_cutoff_and_amount(float cutoffInput, float amountInput);
  // The first call snaps the cutoff to its target; later ones let it glide there. The same
  // modulation again, with nothing else changed, would compute the very values and coefficients
  // the filters hold (a glide since keeps them in step with its own cutoff): it returns at once.
  void set_modulation(float cutoffInput, float qInput, float gainInput) {
    if (modulationCurrent_ && cutoffInput == lastCutoffInput_ && qInput == lastQInput_ &&
        gainInput == lastGainInput_) {
      return;
    }
    apply_modulation(cutoffInput, qInput, gainInput);
  }
  void set_sample_rate(float hz);
  // Filters in place; right may be null for a mono voice (the left channel's filter only).
  void process(float* left, float* right, int frames);

  FilterType get_type() const { return type_; }
  bool is_modulated() const { return modulated_; }
  const BiquadFilter& left() const { return left_; }
  const BiquadFilter& right() const { return right_; }

 private:
  void apply_modulation(float cutoffInput, float qInput, float gainInput);

  BiquadFilter left_;
  BiquadFilter right_;
  FilterType type_ = kFilterOff;
  int pieceCounter_ = 0;
  bool modulated_ = false;
  // The modulation last applied, while no other setting has changed since: the track's
  // control values come again every block and mostly stay the same.
  bool modulationCurrent_ = false;
  float lastCutoffInput_ = 0.0f;
  float lastQInput_ = 0.0f;
  float lastGainInput_ = 0.0f;
};

}  // namespace SoundCore
