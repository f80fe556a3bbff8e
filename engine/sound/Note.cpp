// Notes: set-up from an instrument, per-layer voice state, filters and send scales.
#include "engine/sound/Note.h"

#include <bit>
#include <cmath>
#include <utility>

#include "engine/sound/EngineSampleRate.h"
#include "engine/sound/NoteStorage.h"

namespace SoundCore {

// Visits each set bit of the mask, lowest first: mask &= mask - 1 clears the lowest set bit, and
// countr_zero gives its slot. For example, mask 0b1010 visits slot 1, then slot 3.
template <typename F>
void Note::ForEachSoundingLayer(F f) {
  for (std::uint32_t mask = soundingLayers_; mask != 0; mask &= mask - 1) f(layers_[std::countr_zero(mask)]);
}

void Note::UpdateSoundingLayers() {
  // The set of sounding voices changes here, so any stamp of track modulation already passed to
  // them no longer holds.
  soundingLayers_ = 0;
  modulationStamp_ = 0;
  for (int i = 0; i < kLayerCount; ++i) {
    if (layers_[i].active && layers_[i].layer != nullptr) soundingLayers_ |= 1u << i;
  }
}

float Note::LimitPan(float pan) {
  // Written as !(pan <= kMaxPan) so that NaN fails the test and becomes 0.5 as well. For example,
  // 0.7 gives 0.5 and -0.2 gives 0.
  if (!(pan <= kMaxPan)) return kMaxPan;
  return pan < 0.0f ? 0.0f : pan;
}

void Note::init(const InstrumentPtr& instrument, const InstrumentLayerPtr& layer, std::uint32_t position,
                float velocity, float panL, float panR, std::int32_t length, float pitch) {
  elapsed_ = 0.0f;
  humanizeDelay_ = 0;
  startFrame_ = 0;
  frameOffset_ = 0;
  track_ = kNoTrack;
  position_ = position;
  velocity_ = velocity;
  panL_ = LimitPan(panL);
  panR_ = LimitPan(panR);
  length_ = length;
  set_instrument(instrument);
  set_layer(layer);
  pitch_ = pitch;
  SetNextRead(nullptr);
  // This runs after set_instrument, which sets active from get_layer; here has_layer decides
  // instead. With a null instrument, set_instrument returns early, and this loop turns every slot
  // off and drops its layer.
  for (int i = 0; i < kLayerCount; ++i) {
    NoteLayerState& state = layers_[i];
    state.active = instrument != nullptr && instrument->has_layer(i);
    if (!state.active) state.layer.reset();
    state.position = 0.0f;
  }
  // Must follow the loop above, because the mask is built from the active flags it just set.
  UpdateSoundingLayers();
  sendScales_.fill(1.0f);
  ForgetVoiceGains();
}

void Note::set_instrument(const InstrumentPtr& instrument) {
  instrument_ = instrument;
  if (instrument_ == nullptr) return;
  envelope_ = *instrument_->get_adsr();
  const float sampleRate = GetEngineSampleRate();
  for (int i = 0; i < kLayerCount; ++i) {
    NoteLayerState& state = layers_[i];
    const InstrumentLayerPtr& layer = instrument_->get_layer(i);
    state.active = layer != nullptr;
    state.layer = layer;
    state.position = 0.0f;
    if (layer != nullptr) state.filterSettings = layer->get_filter_settings();
    // Every slot's track filter is reset to off at the engine rate, including slots without a
    // layer.
    state.filter.set_sample_rate(sampleRate);
    state.filter.set_type(kFilterOff);
  }
  UpdateSoundingLayers();
  ForgetVoiceGains();
}

bool Note::IsLayerActive(int index) const { return index >= 0 && index < kLayerCount && layers_[index].active; }

const NoteLayerState* Note::GetVoiceState(const InstrumentLayer* layer) const {
  if (layer == nullptr) return nullptr;
  // Only sounding slots are searched, and the match is by pointer identity, so a layer held by an
  // inactive slot is not found.
  for (std::uint32_t mask = soundingLayers_; mask != 0; mask &= mask - 1) {
    const NoteLayerState& state = layers_[std::countr_zero(mask)];
    if (state.layer.get() == layer) return &state;
  }
  return nullptr;
}

NoteLayerState* Note::GetVoiceState(const InstrumentLayer* layer) {
  // The non-const form reuses the const search, so both forms find the same slot.
  return const_cast<NoteLayerState*>(std::as_const(*this).GetVoiceState(layer));
}

float Note::GetLayerPosition(const InstrumentLayer* layer) const {
  const NoteLayerState* state = GetVoiceState(layer);
  return state != nullptr ? state->position : 0.0f;
}

NoteLayerState* Note::CurrentLayerState() { return GetVoiceState(layer_.get()); }

void Note::AdvanceLayerPosition(float frames) {
  if (NoteLayerState* state = CurrentLayerState()) state->position += frames;
}

LayerFilterSettings* Note::GetLayerFilterSettings() {
  NoteLayerState* state = CurrentLayerState();
  return state != nullptr ? &state->filterSettings : nullptr;
}

StereoBiquadFilter* Note::GetLayerFilter() {
  // The returned filter can be changed, so the sampler must pass track modulation again.
  modulationStamp_ = 0;  // the caller may change the filter
  NoteLayerState* state = CurrentLayerState();
  return state != nullptr ? &state->filter : nullptr;
}

void Note::WrapLayerPositions() {
  ForEachSoundingLayer([](NoteLayerState& state) {
    const SamplePtr& sample = state.layer->get_sample();
    if (sample == nullptr) {
      state.position = 0.0f;
      return;
    }
    const float loopLength = static_cast<float>(sample->get_loop_end() - sample->get_loop_start());
    // Wraps back by one loop length and rounds to a whole frame. For example, loop 1000 and
    // position 1002.4 give 2.
    if (state.position >= loopLength) state.position = std::round(state.position - loopLength);
  });
}

void Note::SetFilterType(int type) {
  // With no instrument, nothing is changed and the stamp is kept.
  if (instrument_ == nullptr) return;
  modulationStamp_ = 0;
  ForEachSoundingLayer(
      [type](NoteLayerState& state) { state.filter.set_type(static_cast<FilterType>(type)); });
}

void Note::SetFilterCutoffAndAmount(float cutoff, float amount) {
  if (instrument_ == nullptr) return;
  modulationStamp_ = 0;
  ForEachSoundingLayer(
      [cutoff, amount](NoteLayerState& state) { state.filter.set_cutoff_and_amount(cutoff, amount); });
}

void Note::SetSendScale(int index, float scale) {
  if (index < 0 || index >= kSendCount) return;
  sendScales_[index] = scale;
  // Send scales feed each voice's routing gains, so all kept gains are dropped.
  ForgetVoiceGains();
}

// An index outside 0..kSendCount-1 reads 0, which matches SetSendScale ignoring it.
float Note::GetSendScale(int index) const { return index >= 0 && index < kSendCount ? sendScales_[index] : 0.0f; }

Note* Note::Clone() const {
  // AllocNote runs init with these values, so the track, send scales and timing of the new note
  // start afresh.
  return AllocNote(instrument_, layer_, static_cast<int>(position_), velocity_, panL_, panR_, length_, pitch_);
}

// Allocation always comes from the global heap; only release goes through ReleaseNoteMemory.
void* Note::operator new(std::size_t size) { return ::operator new(size); }

void Note::operator delete(void* address) { ReleaseNoteMemory(address); }

}  // namespace SoundCore
