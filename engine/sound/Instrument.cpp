// Instruments, their velocity layers and the kit's instrument list.
#include "engine/sound/Instrument.h"

#include <algorithm>
#include <iterator>

namespace SoundCore {
namespace {

// Turns a null envelope into a default ADSR. Both the constructor and set_adsr pass through here,
// so envelope_ is never null, and the copy constructor relies on that when it dereferences
// other.envelope_.
std::unique_ptr<ADSR> OrDefault(std::unique_ptr<ADSR> envelope) {
  return envelope != nullptr ? std::move(envelope) : std::make_unique<ADSR>();
}

}  // namespace

// ---- layer ----

InstrumentLayer::InstrumentLayer(SamplePtr sample) : sample_(std::move(sample)) {
  // Without a sample, both trim points keep their 0 defaults.
  if (sample_ != nullptr) {
    sampleStartFrame_ = sample_->get_start_frame();
    sampleEndFrame_ = sample_->get_end_frame();
  }
}

// filter_ is built with the LayerFilterSettings copy constructor, which takes only cutoff and
// resonance, so the copied layer's filter states start at rest.
InstrumentLayer::InstrumentLayer(const InstrumentLayer& other)
    : Object(other),
      min_(other.min_),
      max_(other.max_),
      pitch_(other.pitch_),
      gain_(other.gain_),
      sample_(other.sample_ != nullptr ? std::make_shared<Sample>(*other.sample_) : nullptr),
      sampleStartFrame_(other.sampleStartFrame_),
      sampleEndFrame_(other.sampleEndFrame_),
      panL_(other.panL_),
      panR_(other.panR_),
      filter_(other.filter_),
      filterActive_(other.filterActive_),
      sampleFile_(other.sampleFile_) {}

// ---- instrument ----

Instrument::Instrument(std::string id, std::string name, std::unique_ptr<ADSR> envelope)
    : envelope_(OrDefault(std::move(envelope))), name_(std::move(name)), id_(std::move(id)) {}

Instrument::Instrument(const Instrument& other)
    : Object(other),
      envelope_(std::make_unique<ADSR>(*other.envelope_)),
      isMuted_(other.isMuted_),
      name_(other.name_),
      gain_(other.gain_),
      volume_(other.volume_),
      sends_(other.sends_),
      randomPitchFactor_(other.randomPitchFactor_),
      id_(other.id_),
      drumkitName_(other.drumkitName_),
      muteGroup_(other.muteGroup_),
      triggerMode_(other.triggerMode_),
      flatten_(other.flatten_) {
  // Each filled slot gets its own layer through the layer copy constructor; empty slots stay
  // empty, so the copy never shares a layer with the source.
  for (int i = 0; i < kMaxLayers; ++i) {
    if (other.layers_[i] != nullptr) layers_[i] = std::make_shared<InstrumentLayer>(*other.layers_[i]);
  }
}

const InstrumentLayerPtr& Instrument::get_layer(int index) const {
  // A function-local static gives out-of-range indexes an empty pointer to return by reference
  // that outlives the call.
  static const InstrumentLayerPtr kNoLayer;
  if (index < 0 || index >= kMaxLayers) return kNoLayer;
  return layers_[index];
}

void Instrument::set_layer(InstrumentLayerPtr layer, unsigned index) {
  // The index is unsigned, so a negative int passed in becomes a huge value and is rejected (-1
  // arrives as 4294967295).
  if (index < static_cast<unsigned>(kMaxLayers)) layers_[index] = std::move(layer);
}

void Instrument::remove_layer(const InstrumentLayer* layer) {
  for (InstrumentLayerPtr& slot : layers_) {
    // There is no break: a layer stored in slots 2 and 5 is removed from both.
    if (slot.get() == layer) slot.reset();
  }
}

bool Instrument::has_any_layer() const {
  return std::any_of(layers_.begin(), layers_.end(), [](const InstrumentLayerPtr& l) { return l != nullptr; });
}

void Instrument::set_adsr(std::unique_ptr<ADSR> envelope) { envelope_ = OrDefault(std::move(envelope)); }

float Instrument::get_send_level(int index) const {
  return index >= 0 && index < kSendCount ? sends_[index] : 0.0f;
}

void Instrument::set_send_level(int index, float level) {
  if (index < 0 || index >= kSendCount) return;
  sends_[index] = level;
  // The counter moves only after the store, so a block that reads the new count also sees the new
  // level.
  MixSettingsEdits::Advance();
}

// ---- instrument list ----

InstrumentList::InstrumentList(const InstrumentList& other) : Object(other) {
  // Walks in ascending key order. Each copy is inserted under the key that keyOf_ records for the
  // source instrument, or under the map's key when it records none.
  for (const auto& [key, instrument] : other.byKey_) {
    if (instrument == nullptr) continue;
    int sourceKey = key;
    other.find_key(instrument.get(), sourceKey);
    insert(std::make_shared<Instrument>(*instrument), sourceKey);
  }
}

void InstrumentList::insert(const InstrumentPtr& instrument, int key) {
  if (instrument != nullptr) instrument->set_id(std::to_string(key));
  // try_emplace adds nothing when the key is taken. In that case the code below overwrites the
  // slot.
  auto [it, added] = byKey_.try_emplace(key, instrument);
  if (!added) {
    // The instrument pushed out no longer has this key.
    const auto old = keyOf_.find(it->second.get());
    // The displaced instrument's reverse entry is dropped only if it still names this key.
    // Example: A at 36 replaced by B at 36 leaves keyOf_ with B→36 and no A.
    if (old != keyOf_.end() && old->second == key) keyOf_.erase(old);
    it->second = instrument;
  }
  // A null instrument is stored under its key but gets no reverse entry.
  if (instrument != nullptr) keyOf_[instrument.get()] = key;
}

InstrumentPtr InstrumentList::get(int key) const {
  const auto it = byKey_.find(key);
  return it == byKey_.end() ? InstrumentPtr() : it->second;
}

InstrumentPtr InstrumentList::get_nth(int n) const {
  if (n < 0 || n >= get_size()) return InstrumentPtr();
  // std::next steps through the map one node at a time, so this costs n steps.
  return std::next(byKey_.begin(), n)->second;
}

void InstrumentList::replace(const InstrumentPtr& instrument, int key) {
  if (byKey_.find(key) == byKey_.end()) return;
  // Deleting first also removes the old instrument's reverse entry before the new one is stored.
  del(key);
  insert(instrument, key);
}

void InstrumentList::del(int key) {
  const auto it = byKey_.find(key);
  if (it == byKey_.end()) return;
  const auto reverse = keyOf_.find(it->second.get());
  // Same rule as in insert: only a reverse entry pointing at this key is removed.
  if (reverse != keyOf_.end() && reverse->second == key) keyOf_.erase(reverse);
  byKey_.erase(it);
}

void InstrumentList::swap(InstrumentList& other) noexcept {
  // Both maps are swapped together so each list's byKey_ and keyOf_ stay a matching pair.
  byKey_.swap(other.byKey_);
  keyOf_.swap(other.keyOf_);
}

bool InstrumentList::find_key(const Instrument* instrument, int& key) const {
  // The lookup matches pointer identity, not equal contents.
  const auto it = keyOf_.find(instrument);
  if (it == keyOf_.end()) return false;
  key = it->second;
  return true;
}

}  // namespace SoundCore
