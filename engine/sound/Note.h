// One queued or sounding hit of an instrument, with the voice state of each of its layers.
//
// Design note. The engine takes a note from its fixed note pool (AllocNote), sets it up with
// init from an instrument and the playing parameters, queues it at its tick or plays it at
// once, and hands it to the sampler. The thread that builds a note (the firmware thread for
// live notes, the audio thread for queued ones) writes it before the hand-over; from then on
// the sampler changes it under the sampler lock. All per-layer state (sixteen voice states
// with their filters) lives inside the note, so starting a note touches no heap. Notes are
// shared through shared pointers made with ADeleteNote; the last one returns the note to its
// pool.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "engine/sound/ADSR.h"
#include "engine/sound/ARefCountedObject.h"
#include "engine/sound/Filter.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/Object.h"

namespace SoundCore {

// Where a voice is mixed: the output pairs it reaches (the dry pair, then the sends it feeds), each
// with the gain of each side; a pair without a right buffer gets its left side only. Both sides
// are mixed in one pass unless their buffers lie (nearly) a whole number of pages apart: storing
// to one while loading from the other then stalls the processor (4K aliasing), so they are mixed
// one after the other (an effect's own two buffers lie so).
struct MixPair {
  float* left;
  float* right;
  float gainLeft;
  float gainRight;
  bool onePass;
};
struct MixRouting {
  static constexpr int kMaxPairs = 4;  // the dry pair, then send slots 0 to 2
  int count = 0;
  std::array<MixPair, kMaxPairs> pairs;  // the first `count` are used

  // Adds a pair (right may be null), one pass or two as its buffers' addresses allow.
  void Add(float* left, float* right, float gainLeft, float gainRight);
  // The same with that choice made already.
  void Add(float* left, float* right, float gainLeft, float gainRight, bool onePass) {
    pairs[count++] = {left, right, gainLeft, gainRight, onePass};
  }
};

// The routing the sampler worked out for a voice, kept from block to block while nothing it comes
// from has changed (the sampler's mix generation): the note's velocity, pans and send scales, its
// instrument's and layer's settings, the master level, the song's mute, and the send slots with
// their buffers. It names the buffers of the sampler that plays the note: a note is started anew
// (and forgets them) before any other sampler plays it.
struct VoiceGains {
  std::uint64_t generation = 0;  // 0: none kept
  MixRouting routing;
};

// The voice of one layer slot inside a note.
struct NoteLayerState {
  bool active = false;          // the instrument has a layer in this slot
  InstrumentLayerPtr layer;     // that layer
  float position = 0.0f;        // frames of the sample played, from its start frame
  LayerFilterSettings filterSettings;  // the layer's low-pass, with this voice's running state
  StereoBiquadFilter filter;    // the track filter
  // The resampling step last worked out for this voice and the pitch and rates it is for: they
  // mostly stay the same from block to block, and working the step out costs a power.
  float stepPitch = std::numeric_limits<float>::quiet_NaN();
  std::uint32_t stepSampleRate = 0;
  unsigned stepDriverRate = 0;
  double step = 0.0;
  VoiceGains gains;
};

class Note : public Object, public ARefCountedObject {
 public:
  static constexpr int kLayerCount = Instrument::kMaxLayers;
  static constexpr int kSendCount = Instrument::kSendCount;
  static constexpr std::int32_t kOpenLength = -1;
  static constexpr std::int32_t kNoTrack = -1;
  static constexpr int kTrackCount = 16;
  // Note pans are per-side factors of at most one half.
  static constexpr float kMaxPan = 0.5f;

  Note() = default;
  Note(const Note&) = delete;
  Note& operator=(const Note&) = delete;
  ~Note() override = default;

  // Sets the note up for a hit: timing reset, track none, pans limited to 0..0.5, the
  // instrument's envelope and layers taken over, send scales 1.
  void init(const InstrumentPtr& instrument, const InstrumentLayerPtr& layer, std::uint32_t position,
            float velocity, float panL, float panR, std::int32_t length, float pitch);

  // Takes the instrument's envelope and activates a voice for each of its layers.
  void set_instrument(const InstrumentPtr& instrument);
  const InstrumentPtr& get_instrument() const { return instrument_; }
  // The layer being rendered.
  // (Assigning the same layer again would only count its reference up and down.)
  void set_layer(const InstrumentLayerPtr& layer) {
    if (layer_ != layer) layer_ = layer;
  }
  const InstrumentLayerPtr& get_layer() const { return layer_; }

  bool IsLayerActive(int index) const;
  const NoteLayerState& GetLayerState(int index) const { return layers_[index]; }
  NoteLayerState& GetLayerState(int index) { return layers_[index]; }
  // Bit i is set when slot i is active and holds a layer: the only slots a voice can sound
  // from. Walking these few spares touching sixteen voice states per note and block.
  std::uint32_t GetSoundingLayerMask() const { return soundingLayers_; }
  // Frames played of this very layer (0 when no active voice holds it); without an argument,
  // of the current layer.
  float GetLayerPosition(const InstrumentLayer* layer) const;
  float GetLayerPosition() const { return GetLayerPosition(layer_.get()); }
  // The voice state that plays this very layer: the first active slot holding it, or null.
  NoteLayerState* GetVoiceState(const InstrumentLayer* layer);
  const NoteLayerState* GetVoiceState(const InstrumentLayer* layer) const;
  void AdvanceLayerPosition(float frames);
  // The current layer's low-pass settings and track filter, or null.
  LayerFilterSettings* GetLayerFilterSettings();
  StereoBiquadFilter* GetLayerFilter();
  // Brings every voice that has played its whole loop back to the loop's start.
  void WrapLayerPositions();

  // The track mixer's filter, on the track filter of every voice.
  void SetFilterType(int type);
  void SetFilterCutoffAndAmount(float cutoff, float amount);
  // The sampler's stamp of the track modulation it last passed to every voice (0: none). While
  // the stamp holds, passing it again would change nothing: anything that changes the sounding
  // voices, their track filters' settings or the note's track clears it.
  std::uint64_t GetModulationStamp() const { return modulationStamp_; }
  void SetModulationStamp(std::uint64_t stamp) { modulationStamp_ = stamp; }
  // (Inline: the sampler passes the track's values in every block, mostly unchanged.)
  void SetFilterModulation(float cutoffModulation, float qModulation, float gainModulation) {
    if (instrument_ == nullptr) return;
    for (std::uint32_t mask = soundingLayers_; mask != 0; mask &= mask - 1)
      layers_[std::countr_zero(mask)].filter.set_modulation(cutoffModulation, qModulation, gainModulation);
  }

  // Per-note factors on the instrument's send levels; indexes beyond 4 read 0 and are ignored.
  void SetSendScale(int index, float scale);
  // The sampler works every voice's gains out anew in the next block (the note's own settings
  // that they come from changed).
  void ForgetVoiceGains() {
    for (NoteLayerState& state : layers_) state.gains.generation = 0;
  }
  float GetSendScale(int index) const;

  // A new note from the engine's note pool with this note's instrument, layer, position,
  // velocity, pans, length and pitch (track, send scales and timing start afresh).
  Note* Clone() const;

  float get_elapsed() const { return elapsed_; }
  void set_elapsed(float frames) { elapsed_ = frames; }
  std::uint32_t get_start_frame() const { return startFrame_; }
  void set_start_frame(std::uint32_t frame) { startFrame_ = frame; }
  std::uint32_t get_frame_offset() const { return frameOffset_; }
  void set_frame_offset(std::uint32_t frames) { frameOffset_ = frames; }
  std::uint32_t get_humanize_delay() const { return humanizeDelay_; }
  void set_humanize_delay(std::uint32_t frames) { humanizeDelay_ = frames; }
  ADSR& get_adsr() { return envelope_; }
  const ADSR& get_adsr() const { return envelope_; }
  std::uint32_t get_position() const { return position_; }
  void set_position(std::uint32_t ticks) { position_ = ticks; }
  float get_velocity() const { return velocity_; }
  void set_velocity(float velocity) {
    velocity_ = velocity;
    ForgetVoiceGains();
  }
  float get_pan_l() const { return panL_; }
  void set_pan_l(float pan) {
    panL_ = LimitPan(pan);
    ForgetVoiceGains();
  }
  float get_pan_r() const { return panR_; }
  void set_pan_r(float pan) {
    panR_ = LimitPan(pan);
    ForgetVoiceGains();
  }
  std::int32_t get_length() const { return length_; }
  void set_length(std::int32_t ticks) { length_ = ticks; }
  float get_pitch() const { return pitch_; }
  void set_pitch(float semitones) { pitch_ = semitones; }
  std::int32_t get_track() const { return track_; }
  void set_track(std::int32_t track) {
    track_ = track;
    modulationStamp_ = 0;
  }
  // A value the pattern documents hand through unchanged.
  std::int32_t get_tag() const { return tag_; }
  void set_tag(std::int32_t tag) { tag_ = tag; }

  // Where the note's voice reads first in its next block (its left or only channel; null before
  // its first block): the sampler asks for those frames a few notes ahead. A hint only, which may
  // name audio the note no longer plays.
  void SetNextRead(const float* frames) { nextRead_ = frames; }
  const float* GetNextRead() const { return nextRead_; }

  // Notes of the engine's pool go back to it; others to the heap.
  static void* operator new(std::size_t size);
  static void operator delete(void* address);

 private:
  // The pan tables are read at trunc(pan × 127): a pan outside 0..0.5 would read outside them.
  static float LimitPan(float pan);
  NoteLayerState* CurrentLayerState();
  void UpdateSoundingLayers();
  // Calls f(state) for each sounding layer slot in slot order.
  template <typename F>
  void ForEachSoundingLayer(F f);

  float elapsed_ = 0.0f;
  std::uint32_t startFrame_ = 0;
  std::uint32_t frameOffset_ = 0;
  std::uint32_t humanizeDelay_ = 0;
  ADSR envelope_;
  InstrumentPtr instrument_;
  InstrumentLayerPtr layer_;
  std::uint32_t position_ = 0;
  float velocity_ = 0.0f;
  float panL_ = kMaxPan;
  float panR_ = kMaxPan;
  std::int32_t length_ = kOpenLength;
  float pitch_ = 0.0f;
  // What the sampler reads of a note in every block lies together, before the voice states.
  std::uint32_t soundingLayers_ = 0;
  std::int32_t track_ = kNoTrack;
  std::uint64_t modulationStamp_ = 0;
  std::array<float, kSendCount> sendScales_{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  std::int32_t tag_ = 0;
  const float* nextRead_ = nullptr;
  std::array<NoteLayerState, kLayerCount> layers_;
};

// The deleter of every shared note pointer: runs the note's deleting destructor, which returns
// it to its pool.
struct ADeleteNote {
  void operator()(Note* note) const { delete note; }
};

using NotePtr = std::shared_ptr<Note>;

}  // namespace SoundCore
