// The sampler's note life cycle: starting, choking, releasing and stopping notes, control
// events and pitch bend.
#include "engine/sound/Sampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/audio/AudioOutput.h"

namespace SoundCore {
namespace {

constexpr const char* kNoHolder = "";

// Stamps of track modulations, unique across samplers: a note never meets another sampler's
// stamp as its own.
std::uint64_t NextModulationStamp() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool IsGateMode(std::int32_t mode) { return mode == kTriggerGate || mode == kTriggerOneShotGate; }

bool IsTrack(int track) { return track >= 0 && track < Sampler::kTrackCount; }

// Whole ticks of a length in frames; a length that no int can hold is as long as can be.
std::int32_t FramesToTicks(float frames, float tickSize) {
  const float ticks = std::trunc(frames * (1.0f / tickSize));
  if (!(ticks < static_cast<float>(std::numeric_limits<std::int32_t>::max())))
    return std::numeric_limits<std::int32_t>::max();
  return ticks < 0.0f ? 0 : static_cast<std::int32_t>(ticks);
}

}  // namespace

Sampler::Sampler()
    : outputStorage_(new float[2 * kMaxBufferFrames + kOutputGapFloats + kOutputAlignFloats]()) {
  const auto address = reinterpret_cast<std::uintptr_t>(outputStorage_.get());
  const std::size_t misalignment = address / sizeof(float) % kOutputAlignFloats;
  outputLeft_ = outputStorage_.get() + (misalignment == 0 ? 0 : kOutputAlignFloats - misalignment);
  outputRight_ = outputLeft_ + kMaxBufferFrames + kOutputGapFloats;
  playingNotes_.reserve(kMaxPlayingNotes);
  endedNotes_.reserve(kMaxPlayingNotes);
  pendingEvents_.reserve(kMaxPendingControlEvents);
  for (auto& offset : trackPitchOffsets_) offset.store(0.0f);
  for (auto& track : trackFilterModulations_) {
    for (auto& value : track) value.store(0.0f);
  }
  for (std::uint64_t& stamp : trackModulationStamps_) stamp = NextModulationStamp();
}

Sampler::~Sampler() {
  pendingEvents_.clear();
  playingNotes_.clear();
}

void Sampler::lock(const char* holderName) {
  if (!mutex_.TryLock()) mutex_.Lock();
  // The name only tells who holds the lock (the mutex orders the rest): a plain store, where the
  // default ordering would lock the bus on every lock and unlock.
  holderName_.store(holderName != nullptr ? holderName : kNoHolder, std::memory_order_relaxed);
}

void Sampler::unlock() {
  holderName_.store(kNoHolder, std::memory_order_relaxed);
  mutex_.Unlock();
}

float Sampler::ReleaseBy(Note& n, const Note& m) {
  const float played = n.GetLayerPosition();
  // Start frames count on and may wrap round; their distance is taken the same way.
  const auto distance = static_cast<float>(static_cast<std::uint32_t>(m.get_start_frame() - n.get_start_frame()));
  const float delay = distance >= played ? distance - played : 0.0f;
  n.get_adsr().release(delay);
  return delay;
}

void Sampler::note_on(const NotePtr& note) {
  if (note == nullptr || note->get_instrument() == nullptr) return;
  const Instrument* instrument = note->get_instrument().get();
  const std::int32_t group = instrument->get_mute_group();
  NotePtr evicted;

  lock("Sampler::note_on");
  if (group != Instrument::kNoMuteGroup) {
    for (const NotePtr& playing : playingNotes_) {
      if (playing == nullptr) continue;
      const Instrument* other = playing->get_instrument().get();
      if (other != nullptr && other != instrument && other->get_mute_group() == group &&
          playing->get_track() == note->get_track()) {
        ReleaseBy(*playing, *note);
      }
    }
  }
  if (playingNotes_.size() >= kMaxPlayingNotes) {
    evicted = std::move(playingNotes_.back());
    playingNotes_.pop_back();
    Counters::Add(counters_.notesEvicted, 1);
  }
  playingNotes_.insert(playingNotes_.begin(), note);
  Counters::Add(counters_.notesStarted, 1);
  unlock();
}

void Sampler::note_off(const NotePtr& note) {
  if (note == nullptr || note->get_instrument() == nullptr) return;
  const std::string id = note->get_instrument()->get_id();
  // Gate notes are timed in the driver's ticks.
  const AudioOutput* driver = get_audio_output();
  const float tickSize = driver != nullptr ? driver->transport.tickSize.load() : 0.0f;

  lock("Sampler::note_off");
  for (auto it = playingNotes_.rbegin(); it != playingNotes_.rend(); ++it) {
    Note* playing = it->get();
    if (playing == nullptr || playing->get_instrument() == nullptr) continue;
    if (playing->get_track() != note->get_track() || playing->get_instrument()->get_id() != id) continue;
    const float played = playing->GetLayerPosition();
    const float delay = ReleaseBy(*playing, *note);
    if (IsGateMode(playing->get_instrument()->get_trigger_mode())) {
      // Without a running driver there is no tick to count in: the note ends with its release.
      const float frames = played + playing->get_adsr().get_release() + delay;
      playing->set_length(tickSize > 0.0f ? FramesToTicks(frames, tickSize) : 0);
    }
  }
  unlock();
}

void Sampler::AddControlEvent(const ControlEventPtr& event) {
  if (event == nullptr) return;
  ControlEventPtr spent;
  lock("Sampler::AddControlEvent");
  if (pendingEvents_.size() >= kMaxPendingControlEvents) {
    // The oldest would be applied first in the next block anyway; applying it now keeps its
    // effect and makes room without allocating.
    ApplyControlEvent(*pendingEvents_.front());
    spent = std::move(pendingEvents_.front());
    pendingEvents_.erase(pendingEvents_.begin());
  }
  pendingEvents_.push_back(event);
  unlock();
}

template <typename Match>
void Sampler::RemovePlayingNotes(const char* holderName, Match matches) {
  // Stopped notes are released after unlocking: the last note of a deleted instrument takes
  // the instrument, its layers and samples with it.
  std::array<NotePtr, kMaxPlayingNotes> stopped;
  std::size_t count = 0;
  lock(holderName);
  for (auto it = playingNotes_.begin(); it != playingNotes_.end();) {
    if (matches(*it)) {
      stopped[count++] = std::move(*it);
      it = playingNotes_.erase(it);
    } else {
      ++it;
    }
  }
  unlock();
}

void Sampler::stop_playing_notes(const InstrumentPtr& instrument) {
  RemovePlayingNotes("Sampler::stop_playing_notes", [&instrument](const NotePtr& note) {
    return instrument == nullptr || (note != nullptr && note->get_instrument() == instrument);
  });
}

void Sampler::StopPlayingNotesOnTrack(int track) {
  RemovePlayingNotes("Sampler::StopPlayingNotesOnTrack",
                     [track](const NotePtr& note) { return note != nullptr && note->get_track() == track; });
}

void Sampler::ResetControlValueOnTrack(int track) {
  if (IsTrack(track)) trackPitchOffsets_[track].store(0.0f);
}

void Sampler::ResetControlValues() {
  for (int track = 0; track < kTrackCount; ++track) ResetControlValueOnTrack(track);
}

void Sampler::SetPitchBend(float value, int rangeSemitones) {
  const auto range = static_cast<float>(rangeSemitones);
  pitchBend_.store(value * range * 2.0f - range);
}

void Sampler::ApplyControlEvent(const AControlEvent& event) {
  const int track = event.GetTrack();
  if (!IsTrack(track)) return;
  switch (event.GetType()) {
    case kControlPitchOffset:
      trackPitchOffsets_[track].store(event.GetValue());
      break;
    case kControlFilterModulation:
      trackFilterModulations_[track][0].store(event.GetValue());
      trackModulationStamps_[track] = NextModulationStamp();
      break;
    default:
      break;
  }
}

void Sampler::ApplyPendingControlEventsLocked() {
  for (const ControlEventPtr& event : pendingEvents_) ApplyControlEvent(*event);
  pendingEvents_.clear();
}

SamplerStatistics Sampler::GetStatistics() const {
  SamplerStatistics s;
  s.blocks = counters_.blocks.load(std::memory_order_relaxed);
  s.noteBlocks = counters_.noteBlocks.load(std::memory_order_relaxed);
  s.voiceFrames = counters_.voiceFrames.load(std::memory_order_relaxed);
  s.notesStarted = counters_.notesStarted.load(std::memory_order_relaxed);
  s.notesDropped = counters_.notesDropped.load(std::memory_order_relaxed);
  s.notesEvicted = counters_.notesEvicted.load(std::memory_order_relaxed);
  return s;
}

void Sampler::ResetStatistics() {
  lock("Sampler::ResetStatistics");
  for (auto* counter : {&counters_.blocks, &counters_.noteBlocks, &counters_.voiceFrames,
                        &counters_.notesStarted, &counters_.notesDropped, &counters_.notesEvicted}) {
    counter->store(0, std::memory_order_relaxed);
  }
  unlock();
}

float Sampler::GetTrackPitchOffset(int track) const {
  return IsTrack(track) ? trackPitchOffsets_[track].load() : 0.0f;
}

Sampler::TrackFilterModulation Sampler::GetTrackFilterModulation(int track) const {
  TrackFilterModulation values{};
  if (IsTrack(track)) {
    for (int i = 0; i < kFilterModulationCount; ++i) values[i] = trackFilterModulations_[track][i].load();
  }
  return values;
}

}  // namespace SoundCore
