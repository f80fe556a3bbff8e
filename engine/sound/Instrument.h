// The sound model of a kit: instruments with sixteen velocity layers and an envelope, and the
// keyed list of a kit's instruments.
//
// Design note. Kit and instrument documents build instruments (one per pad note) and the kit
// properties edit them through the engine facade on the firmware thread; structural changes
// (layers added, samples replaced, instruments of a list swapped) are made inside an
// AKitEditScope (engine/audio/AKitLock.h), and live notes copy the layer slots inside an
// AKitReadScope, so no thread reads a slot while it is written. The sampler reads the
// scalar members afresh in every audio block without a lock, while every note takes its own
// copy of the envelope and of each layer's filter settings when it starts, so editing those
// never disturbs a sounding note. Instruments and layers are shared through shared pointers:
// one removed from a kit keeps sounding until its notes end.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/sound/ADSR.h"
#include "engine/sound/Filter.h"
#include "engine/sound/Object.h"
#include "engine/sound/Sample.h"
#include "storage/AHardwareFile.h"

namespace SoundCore {

// How the notes of an instrument start and stop.
enum TriggerMode : std::int32_t {
  kTriggerRetrigger = 0,  // a new note releases the instrument's sounding notes on its track
  kTriggerOneShot = 1,    // notes play their sample to its end
  kTriggerGate = 2,       // a note repeats its sample while held and releases on its note-off
  kTriggerOneShotGate = 3 // a note plays its sample once and is cut by its note-off
};

// Counts the edits of what the sampler mixes a voice with: the gains, pans, volume, mute and send
// levels of every instrument and layer. The sampler keeps each voice's gains from block to block
// and works them out again once this has moved on. The setters below advance it after they
// store their value, so a block that starts after an edit sees it.
class MixSettingsEdits {
 public:
  static std::uint32_t Current() { return count_.load(std::memory_order_acquire); }
  static void Advance() { count_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  static inline std::atomic<std::uint32_t> count_{0};
};

class InstrumentLayer : public Object {
 public:
  // The sample may be empty; the trim points start as the sample's range (0 and 0 without one).
  explicit InstrumentLayer(SamplePtr sample);
  // Copies every member; the copy gets its own Sample object that shares the decoded audio.
  InstrumentLayer(const InstrumentLayer& other);
  InstrumentLayer& operator=(const InstrumentLayer&) = delete;
  ~InstrumentLayer() override = default;

  // True when the velocity lies in the layer's window, both ends included.
  bool answers_velocity(float velocity) const { return velocity >= min_ && velocity <= max_; }

  float get_min() const { return min_; }
  void set_min(float velocity) { min_ = velocity; }
  float get_max() const { return max_; }
  void set_max(float velocity) { max_ = velocity; }
  float get_pitch() const { return pitch_; }
  void set_pitch(float semitones) { pitch_ = semitones; }
  float get_gain() const { return gain_; }
  void set_gain(float gain) {
    gain_ = gain;
    MixSettingsEdits::Advance();
  }
  const SamplePtr& get_sample() const { return sample_; }
  void set_sample(SamplePtr sample) { sample_ = std::move(sample); }
  std::uint32_t get_sample_start_frame() const { return sampleStartFrame_; }
  void set_sample_start_frame(std::uint32_t frame) { sampleStartFrame_ = frame; }
  std::uint32_t get_sample_end_frame() const { return sampleEndFrame_; }
  void set_sample_end_frame(std::uint32_t frame) { sampleEndFrame_ = frame; }
  float get_pan_l() const { return panL_; }
  void set_pan_l(float pan) {
    panL_ = pan;
    MixSettingsEdits::Advance();
  }
  float get_pan_r() const { return panR_; }
  void set_pan_r(float pan) {
    panR_ = pan;
    MixSettingsEdits::Advance();
  }
  float get_filter_cutoff() const { return filter_.cutoff; }
  void set_filter_cutoff(float cutoff) { filter_.cutoff = cutoff; }
  float get_filter_resonance() const { return filter_.resonance; }
  void set_filter_resonance(float resonance) { filter_.resonance = resonance; }
  const LayerFilterSettings& get_filter_settings() const { return filter_; }
  bool is_filter_active() const { return filterActive_; }
  void set_filter_active(bool active) { filterActive_ = active; }
  const ASampleFile& get_sample_file() const { return sampleFile_; }
  void set_sample_file(const ASampleFile& file) { sampleFile_ = file; }

 private:
  float min_ = 0.0f;
  float max_ = 1.0f;
  float pitch_ = 0.0f;
  float gain_ = 1.0f;
  SamplePtr sample_;
  std::uint32_t sampleStartFrame_ = 0;
  std::uint32_t sampleEndFrame_ = 0;
  float panL_ = 0.5f;
  float panR_ = 0.5f;
  LayerFilterSettings filter_;
  bool filterActive_ = true;
  ASampleFile sampleFile_;
};

using InstrumentLayerPtr = std::shared_ptr<InstrumentLayer>;

class Instrument : public Object {
 public:
  static constexpr int kMaxLayers = 16;
  static constexpr int kSendCount = 5;
  enum Send : int { kVerbSend = 0, kEchoSend = 1, kFreakSend = 2, kEqSend = 3, kCompressorSend = 4 };
  static constexpr float kDefaultFreakSend = 0.9f;
  static constexpr std::int32_t kNoMuteGroup = -1;

  // Takes the envelope over; a null envelope gets the default one.
  Instrument(std::string id, std::string name, std::unique_ptr<ADSR> envelope);
  // A deep copy: its own envelope and its own copy of every layer (sharing the decoded audio).
  Instrument(const Instrument& other);
  Instrument& operator=(const Instrument&) = delete;
  ~Instrument() override = default;

  // The slot for 0 ≤ index < 16; one shared, always empty pointer for any other index.
  const InstrumentLayerPtr& get_layer(int index) const;
  // Stores the layer for an index below 16; a larger index is ignored.
  void set_layer(InstrumentLayerPtr layer, unsigned index);
  // Empties every slot that holds this very layer.
  void remove_layer(const InstrumentLayer* layer);
  bool has_layer(int index) const { return get_layer(index) != nullptr; }
  bool has_any_layer() const;

  // The envelope template that every note of the instrument copies.
  ADSR* get_adsr() const { return envelope_.get(); }
  // Replaces (and deletes) the envelope; a null envelope gets the default one.
  void set_adsr(std::unique_ptr<ADSR> envelope);

  bool is_muted() const { return isMuted_; }
  void set_muted(bool muted) {
    isMuted_ = muted;
    MixSettingsEdits::Advance();
  }
  const std::string& get_name() const { return name_; }
  void set_name(const std::string& name) { name_ = name; }
  float get_gain() const { return gain_; }
  void set_gain(float gain) {
    gain_ = gain;
    MixSettingsEdits::Advance();
  }
  float get_volume() const { return volume_; }
  void set_volume(float volume) {
    volume_ = volume;
    MixSettingsEdits::Advance();
  }
  // Send levels 0..1 by Send index; other indexes read 0 and are not written.
  float get_send_level(int index) const;
  void set_send_level(int index, float level);
  float get_random_pitch_factor() const { return randomPitchFactor_; }
  void set_random_pitch_factor(float factor) { randomPitchFactor_ = factor; }
  const std::string& get_id() const { return id_; }
  void set_id(const std::string& id) { id_ = id; }
  const std::string& get_drumkit_name() const { return drumkitName_; }
  void set_drumkit_name(const std::string& name) { drumkitName_ = name; }
  std::int32_t get_mute_group() const { return muteGroup_; }
  void set_mute_group(std::int32_t group) { muteGroup_ = group; }
  std::int32_t get_trigger_mode() const { return triggerMode_; }
  void set_trigger_mode(std::int32_t mode) { triggerMode_ = mode; }
  bool get_flatten() const { return flatten_; }
  void set_flatten(bool flatten) { flatten_ = flatten; }

 private:
  std::array<InstrumentLayerPtr, kMaxLayers> layers_;
  std::unique_ptr<ADSR> envelope_;
  bool isMuted_ = false;
  std::string name_;
  float gain_ = 1.0f;
  float volume_ = 1.0f;
  std::array<float, kSendCount> sends_{0.0f, 0.0f, kDefaultFreakSend, 0.0f, 0.0f};
  float randomPitchFactor_ = 0.0f;
  std::string id_;
  std::string drumkitName_;
  std::int32_t muteGroup_ = kNoMuteGroup;
  std::int32_t triggerMode_ = kTriggerRetrigger;
  bool flatten_ = false;
};

using InstrumentPtr = std::shared_ptr<Instrument>;

// A kit's instruments keyed by the MIDI note of their pad, with the key of each instrument.
class InstrumentList : public Object {
 public:
  InstrumentList() = default;
  // Deep copies of every instrument under the same keys.
  InstrumentList(const InstrumentList& other);
  InstrumentList& operator=(const InstrumentList&) = delete;
  ~InstrumentList() override = default;

  // Stores the instrument under the key and makes its id the key's decimal text ("36").
  void insert(const InstrumentPtr& instrument, int key);
  // The instrument under the key, or empty.
  InstrumentPtr get(int key) const;
  // The n-th instrument in ascending key order, or empty when n is not below the size.
  InstrumentPtr get_nth(int n) const;
  int get_size() const { return static_cast<int>(byKey_.size()); }
  // Puts the instrument in place of the one under the key; nothing when the key is free.
  void replace(const InstrumentPtr& instrument, int key);
  void del(int key);
  // Exchanges the contents of the two lists; nothing is copied or freed.
  void swap(InstrumentList& other) noexcept;
  // The key of the instrument, or false when the list does not hold this very instrument.
  bool find_key(const Instrument* instrument, int& key) const;

 private:
  std::map<int, InstrumentPtr> byKey_;
  std::map<const Instrument*, int> keyOf_;
};

}  // namespace SoundCore
