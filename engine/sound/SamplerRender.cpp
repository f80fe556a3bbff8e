// The sampler's block rendering: time budget, layers and gains of each note, the plain and the
// resampling render paths, and the mixing of voice pieces into the outputs and send buses.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "engine/audio/AudioOutput.h"
#include "engine/sound/AVoiceBudget.h"
#include "engine/sound/EngineSampleRate.h"
#include "engine/sound/MixKernels.h"
#include "engine/sound/Sample.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"

namespace SoundCore {
namespace {

// Close to 2^(1/12); the value the pitch law has always used.
constexpr double kSemitoneRatio = 1.0594630943593;
// Share of the block's budget after which notes are dropped.
constexpr double kBudgetShare = 0.95;
// Within the first second at 44.1 kHz the budget never drops a note.
constexpr std::int64_t kProtectedFrames = 44100;
constexpr unsigned kBudgetRefreshBlocks = 16;
constexpr float kPanTableTop = static_cast<float>(Sampler::kPanTableSize - 1);
constexpr std::int64_t kOpenLengthFrames = -1;

struct PanTables {
  std::array<float, Sampler::kPanTableSize> squareRoot{};
  std::array<float, Sampler::kPanTableSize> sine{};
};

PanTables BuildPanTables() {
  PanTables built;
  for (int i = 0; i < Sampler::kPanTableSize; ++i) {
    built.squareRoot[i] = std::sqrt(static_cast<float>(i) / kPanTableTop);
    built.sine[i] =
        static_cast<float>(std::sin(i / static_cast<double>(kPanTableTop) * std::numbers::pi / 2.0));
  }
  return built;
}

// Built when the program starts, before any sampler exists: the audio thread reads them with no
// first-use check.
const PanTables gPanTables = BuildPanTables();

// trunc(x × 127); a layer pan read from a kit document may lie outside 0..1 (or be NaN) and
// must not read outside the table. Clamped before the conversion, without branches: the pans
// differ from voice to voice.
int PanIndex(float x) {
  const float scaled = x * kPanTableTop;
  const float low = scaled > 0.0f ? scaled : 0.0f;  // NaN too
  return static_cast<int>(low < kPanTableTop ? low : kPanTableTop);
}

// The square-root pan law, inline for the render path.
inline float PanSqrtOf(float x) { return gPanTables.squareRoot[PanIndex(x)]; }

bool IsTrack(int track) { return track >= 0 && track < Sampler::kTrackCount; }

// Two buffers whose addresses differ by (nearly) a whole number of 4 KB pages.
bool PageAliased(const float* a, const float* b) {
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kNear = 256;  // bytes: a few of the widest vectors
  const std::uintptr_t distance =
      (reinterpret_cast<std::uintptr_t>(a) - reinterpret_cast<std::uintptr_t>(b)) & (kPage - 1);
  return distance < kNear || distance > kPage - kNear;
}

// Whether both sides of an output pair may be mixed in one pass (see MixPair).
bool MixedInOnePass(const float* left, const float* right) {
  return left != nullptr && right != nullptr && !PageAliased(left, right);
}

// When the envelope holds one level over the whole piece (sustain or idle, no release
// scheduled), advances it by the piece at once, which leaves it exactly as frame-by-frame
// stepping would, sets `level` to that level and returns true; else changes nothing.
bool StepSteadyEnvelope(ADSR& envelope, int frames, float& level) {
  if (!envelope.is_steady()) return false;
  level = envelope.hold_for(static_cast<float>(frames));
  return true;
}

// Steps the envelope once per frame into `values`, or returns true from StepSteadyEnvelope.
bool StepEnvelope(ADSR& envelope, float* values, int frames, float& level) {
  if (StepSteadyEnvelope(envelope, frames, level)) return true;
  for (int j = 0; j < frames; ++j) values[j] = envelope.get_value(1.0f);
  return false;
}

// Below this a position takes its steps one at a time.
constexpr double kMinRunPosition = 1.0 / 65536.0;
constexpr std::uint64_t kExponentBits = 0x7FF0000000000000ull;
constexpr std::uint64_t kExponentOne = std::uint64_t{1} << 52;

// Writes q[j] = x_j − base for the positions x_0 = x, x_(j+1) = x_j + step, each sum rounded to a
// double as a running sum rounds it, and returns the position after the last. Between two powers
// of two the doubles lie on one grid, so there every rounded sum adds the same increment d (the
// step rounded to the grid; a step that lies halfway between two grid points alternates and is
// summed one at a time): x_k = x_0 + k × d exactly, for as long as the sums stay below the next
// power of two. Those runs need no chain of dependent additions. `base` is a whole number at
// most x; every q is then exact.
double StepPositions(double x, double step, double base, double* q, int frames) {
  int j = 0;
  while (j < frames) {
    int run = 1;
    double d = step;
    if (x >= kMinRunPosition) {
      const std::uint64_t exponent = std::bit_cast<std::uint64_t>(x) & kExponentBits;
      const double top = std::bit_cast<double>(exponent + kExponentOne);        // the next power of two
      const double grid = std::bit_cast<double>(exponent - 52 * kExponentOne);  // the doubles' spacing
      d = (x + step) - x;
      const double rest = step - d;
      if (d >= 16.0 * grid && rest != 0.5 * grid && rest != -0.5 * grid) {
        // Steps k = 1 .. run − 1 start below top − step − 2d: their sums stay on the grid.
        const double room = (top - step - x) / d;
        if (room >= 3.0) run = static_cast<int>(std::min(room - 1.0, static_cast<double>(frames - j)));
      }
    }
    const double start = x - base;
    for (int k = 0; k < run; ++k) q[j + k] = start + static_cast<double>(k) * d;
    x += static_cast<double>(run - 1) * d;
    x += step;
    j += run;
  }
  return x;
}

constexpr std::int64_t kFramesPerCacheLine = 64 / sizeof(float);

// Asks the processor to fetch, while the other voices render, the frames this voice reads in its
// next block (from `from` on, before `limit`): each voice reads its own stretch of its sample,
// more streams at once than the processor follows by itself, and every block of a voice would
// otherwise begin by waiting for memory. A hint only: what is read stays the same.
void PrefetchFrames(const float* left, const float* right, std::int64_t from, std::int64_t count,
                    std::int64_t limit) {
  const std::int64_t to = std::min(from + count, limit);
  if (from >= to) return;
  for (std::int64_t i = from; i < to; i += kFramesPerCacheLine) {
    __builtin_prefetch(left + i);
    if (right != nullptr) __builtin_prefetch(right + i);
  }
  __builtin_prefetch(left + to - 1);
  if (right != nullptr) __builtin_prefetch(right + to - 1);
}

// How many notes ahead of the one rendering the sampler asks for a note's first frames, and how
// many frames. The frames were asked for a whole block earlier (PrefetchFrames), but the voices in
// between may have pushed some out of the nearest cache again; asked again a couple of notes
// ahead, they are there when the voice reads them. Longer blocks read on where the processor
// follows a voice's stream by itself.
constexpr std::size_t kNotesAhead = 2;
constexpr std::int64_t kFramesAhead = 64;

void PrefetchNextRead(const Note& note) {
  if (const float* frames = note.GetNextRead())
    PrefetchFrames(frames, nullptr, 0, kFramesAhead, kFramesAhead);
}

// PrefetchFrames for a voice's next block, whose first frame the note keeps for PrefetchNextRead.
void PrefetchNextBlock(Note& note, const float* left, const float* right, std::int64_t from,
                       std::int64_t count, std::int64_t limit) {
  PrefetchFrames(left, right, from, count, limit);
  note.SetNextRead(left + from);
}

// Where a note's voices start in the block that begins at the transport's frame `position`, its
// frame offset (a live note's) added; frames or more when that lies past the block. Frames count
// in unsigned 32-bit words, as the transport counts them.
std::uint64_t StartOffset(const Note& note, std::uint32_t position, std::uint32_t frames) {
  const std::uint32_t start = note.get_start_frame() + note.get_humanize_delay();
  std::uint64_t offset = start > position ? start - position : 0;
  if (offset >= frames) offset = 0;
  return offset + note.get_frame_offset();
}

// A note of set length lasts this many frames at the block's tick size.
std::int64_t LengthFrames(const Note& note, float tickSize) {
  return static_cast<std::int64_t>(std::trunc(static_cast<float>(note.get_length()) * tickSize));
}

// A voice loops its sample while its note is held: a gate-triggered instrument, and a sample whose
// loop ends after its start.
bool LoopsWhileHeld(const Note& note, const Sample& sample) {
  const Instrument* instrument = note.get_instrument().get();
  return sample.is_looping() && instrument != nullptr && instrument->get_trigger_mode() == kTriggerGate &&
         sample.get_loop_end() > sample.get_start_frame();
}

// What the plain path asks of a voice besides a steady envelope: its n frames are one mix piece,
// with no layer low-pass or track filter to run and no loop while held.
[[gnu::always_inline]] inline bool IsPlainVoice(const Note& note, const Sample& sample,
                                                const NoteLayerState& state, std::int64_t n) {
  return n <= Sampler::kMixPieceFrames && state.filterSettings.IsOpen() &&
         !(IsTrack(note.get_track()) && state.filter.get_type() != kFilterOff) &&
         !LoopsWhileHeld(note, sample);
}

}  // namespace

// Everything both render paths set up for one layer of a note in one block.
struct Sampler::Voice {
  const float* left = nullptr;
  const float* right = nullptr;  // null for a mono sample
  const MixRouting* routing = nullptr;
  VoiceShaping shaping;
  std::int64_t lengthFrames = kOpenLengthFrames;
  bool loop = false;
  std::int64_t loopStart = 0;
  std::int64_t loopEnd = 0;
  std::int64_t startFrame = 0;
  std::int64_t endFrame = 0;
  std::int64_t frameCount = 0;
};

float Sampler::PanSqrt(float x) { return PanSqrtOf(x); }

float Sampler::PanSin(float x) { return gPanTables.sine[PanIndex(x)]; }

float Sampler::GetNoteSendLevel(const Note& note, int slot) {
  const InstrumentPtr& instrument = note.get_instrument();
  const float scale = note.GetSendScale(slot);
  return instrument != nullptr ? scale * instrument->get_send_level(slot) : scale;
}

// ---- block -------------------------------------------------------------------------------

void Sampler::process(std::uint32_t frames, double blockStartMs, double budgetMs, const Song* song,
                      const SamplerBlockInfo& block) {
  AudioOutput* driver = audioOutput_.load();
  if (driver == nullptr) return;
  // The output buffers hold no more than this.
  frames = std::min<std::uint32_t>(frames, kMaxBufferFrames);
  std::fill_n(outputLeft_, frames, 0.0f);
  std::fill_n(outputRight_, frames, 0.0f);

  // The null driver answers rate 0: voices then play at the rate the engine last ran at.
  const unsigned driverRate = driver->getSampleRate();
  block_.driverRate = driverRate > 0 ? driverRate : static_cast<unsigned>(GetEngineSampleRate());
  block_.tickSize = driver->transport.tickSize.load();
  block_.noteFramePosition = static_cast<std::uint32_t>(block.noteFramePosition);
  FollowMixInputs(outputLevel_.load(), song != nullptr && song->is_muted(), block.sends);
  block_.dryOnePass = MixedInOnePass(outputLeft_, outputRight_);
  for (int slot = 0; slot < SamplerBlockInfo::kSendSlotCount; ++slot)
    block_.sendOnePass[slot] = MixedInOnePass(block.sends[slot].left, block.sends[slot].right);
  const bool mayDrop = !block.exporting && block.framePosition > kProtectedFrames;
  AVoiceBudget budget(blockStartMs, budgetMs * kBudgetShare, mayDrop, msPerNote_);

  lock("Sampler::process");
  ApplyPendingControlEventsLocked();
  blockVoiceFrames_ = 0;
  std::uint64_t rendered = 0;
  std::uint64_t dropped = 0;
  std::size_t kept = 0;
  // Rendering a note leaves the list as it is.
  NotePtr* const notes = playingNotes_.data();
  const std::size_t count = playingNotes_.size();
  for (std::size_t i = 0; i < count; ++i) {
    NotePtr& note = notes[i];
    bool remove = false;
    if (budget.ReadsClockNext()) RunPendingMixes();
    if (budget.Spent()) {
      remove = true;  // out of time: dropped without a release, newest notes were rendered first
      ++dropped;
    } else if (note == nullptr) {
      remove = true;
    } else {
      ++rendered;
      if (i + kNotesAhead < count && notes[i + kNotesAhead] != nullptr)
        PrefetchNextRead(*notes[i + kNotesAhead]);
      int result = RenderPlainNote(*note, frames);
      if (result < 0) result = renderNote(*note, frames);
      if (result != 0) {
        const Instrument* instrument = note->get_instrument().get();
        // A held gate note repeats its samples until its note-off gives it a length.
        if (instrument != nullptr && instrument->get_trigger_mode() == kTriggerGate &&
            note->get_length() == Note::kOpenLength) {
          if (note->get_adsr().is_idle()) note->get_adsr().restart();
        } else {
          remove = true;
        }
      }
    }
    if (remove) {
      endedNotes_.push_back(std::move(note));
    } else {
      if (kept != i) notes[kept] = std::move(note);
      ++kept;
    }
  }
  RunPendingMixes();
  playingNotes_.erase(playingNotes_.begin() + static_cast<std::ptrdiff_t>(kept), playingNotes_.end());
  // What a note costs, for the next blocks' budgets; a block that read the clock only once
  // measures it anew every kBudgetRefreshBlocks blocks.
  const bool measure = ++budgetBlocks_ % kBudgetRefreshBlocks == 0 && budget.GetReads() == 1;
  msPerNote_ = budget.CostPerNote(measure);
  Counters::Add(counters_.blocks, 1);
  Counters::Add(counters_.noteBlocks, rendered);
  Counters::Add(counters_.voiceFrames, blockVoiceFrames_);
  Counters::Add(counters_.notesDropped, dropped);
  unlock();
  // Notes that end are released after unlocking (see the class note); the list keeps its room.
  endedNotes_.clear();
  // The input is heard while the block has time left, and always in the first second; the clock
  // is read for it only while the monitor is on.
  if (inputMonitoring_.load() &&
      (block.framePosition < kProtectedFrames || GetTimeOfDayMs() - blockStartMs < budgetMs * kBudgetShare))
    MixInputMonitor(frames);
}

// ---- note --------------------------------------------------------------------------------

int Sampler::renderNote(Note& note, std::uint32_t frames) {
  const InstrumentPtr& instrumentPointer = note.get_instrument();
  if (instrumentPointer == nullptr) return 1;
  const Instrument& instrument = *instrumentPointer;

  const std::uint64_t offset = StartOffset(note, block_.noteFramePosition, frames);
  note.set_frame_offset(0);
  if (offset >= frames) {
    // A live note's frame offset that reaches past this block starts it in a later one.
    note.set_frame_offset(static_cast<std::uint32_t>(offset - frames));
    return 0;
  }
  const auto startOffset = static_cast<std::uint32_t>(offset);

  const float velocity = note.get_velocity();
  const int track = note.get_track();
  const bool onTrack = IsTrack(track);
  // Plain values from other threads, nothing published with them: relaxed reads leave what the
  // render has already read of the note and its layers in registers.
  const float trackPitch = onTrack ? trackPitchOffsets_[track].load(std::memory_order_relaxed) : 0.0f;
  const float pitchBend = pitchBend_.load(std::memory_order_relaxed);
  ADSR& envelope = note.get_adsr();

  bool finished = true;
  const std::uint32_t soundingLayers = note.GetSoundingLayerMask();
  for (std::uint32_t layers = soundingLayers; layers != 0; layers &= layers - 1) {
    // The layer this voice took when the note started: the instrument's slot may be replaced
    // by the firmware while the note sounds, the note's own reference may not.
    NoteLayerState& state = note.GetLayerState(std::countr_zero(layers));
    const InstrumentLayerPtr& layerPointer = state.layer;
    const InstrumentLayer& layer = *layerPointer;

    // Tested for every layer, in this order: the test also fires a release that fell due.
    const bool steady = envelope.is_steady();
    const bool silent = steady ? envelope.hold_level() == 0.0f
                               : envelope.get_state() != kAdsrAttack && envelope.get_value(0.0f) == 0.0f;
    if (!layer.answers_velocity(velocity) || silent) continue;
    const SamplePtr& samplePointer = layer.get_sample();
    if (samplePointer == nullptr) continue;
    const Sample& sample = *samplePointer;
    // The slot's own state, unless an earlier slot holds the very same layer: that one plays it.
    // The first sounding slot has no earlier one.
    NoteLayerState& voiceState = layers == soundingLayers ? state : *note.GetVoiceState(&layer);
    if (!(static_cast<double>(sample.get_frames()) > voiceState.position)) continue;

    // The slot's own gains: the same layer in another slot has the same ones.
    VoiceGains& gains = state.gains;
    if (gains.generation != block_.mixGeneration) WorkOutGains(note, instrument, layer, gains);

    const float pitch = note.get_pitch() + layer.get_pitch() + pitchBend + trackPitch;
    // The track's modulation, unless every voice has it already (mostly: it changes seldom).
    if (onTrack && note.GetModulationStamp() != trackModulationStamps_[track]) {
      const TrackFilterModulation modulation = GetTrackFilterModulation(track);
      note.SetFilterModulation(modulation[0], modulation[1], modulation[2]);
      note.SetModulationStamp(trackModulationStamps_[track]);
    }
    note.set_layer(layerPointer);

    int result;
    if (pitch == 0.0f && sample.get_sample_rate() == block_.driverRate) {
      result = steady ? RenderPlainVoice(sample, note, voiceState, frames, startOffset, gains) : -1;
      if (result < 0) result = renderNoteNoResample(sample, note, voiceState, frames, startOffset, gains);
    } else {
      result = renderNoteResample(sample, note, voiceState, frames, startOffset, pitch, gains);
    }
    if (result == 0) finished = false;
  }
  return EndNoteBlock(note, instrument, finished, frames, startOffset);
}

inline int Sampler::EndNoteBlock(Note& note, const Instrument& instrument, bool finished,
                                 std::uint32_t frames, std::uint32_t startOffset) {
  note.set_elapsed(note.get_elapsed() + static_cast<float>(frames - startOffset));
  if (finished) {
    if (note.get_length() != Note::kOpenLength) {
      const float lengthFrames = static_cast<float>(note.get_length()) * block_.tickSize;
      if (lengthFrames > note.get_elapsed()) {
        finished = false;
      } else {
        note.set_elapsed(0.0f);
      }
    }
    // Each layer starts over (from the loop start of a looping sample) in the next block.
    if (instrument.get_trigger_mode() != kTriggerOneShotGate) note.WrapLayerPositions();
  }
  return finished ? 1 : 0;
}

inline int Sampler::RenderPlainNote(Note& note, std::uint32_t frames) {
  // Every test renderNote and RenderPlainVoice make of such a note, made before anything changes.
  const Instrument* instrument = note.get_instrument().get();
  if (instrument == nullptr) return -1;
  const std::uint64_t offset = StartOffset(note, block_.noteFramePosition, frames);
  if (offset >= frames) return -1;
  const std::uint32_t layers = note.GetSoundingLayerMask();
  if (layers == 0 || (layers & (layers - 1)) != 0) return -1;  // one layer (no popcount on the baseline)
  NoteLayerState& state = note.GetLayerState(std::countr_zero(layers));
  const InstrumentLayer& layer = *state.layer;
  const int track = note.get_track();
  const bool onTrack = IsTrack(track);
  const float trackPitch = onTrack ? trackPitchOffsets_[track].load(std::memory_order_relaxed) : 0.0f;
  const float pitchBend = pitchBend_.load(std::memory_order_relaxed);
  if (note.get_pitch() + layer.get_pitch() + pitchBend + trackPitch != 0.0f) return -1;
  // Steady at full level: the only level that mixes without scaling.
  const ADSR& envelope = note.get_adsr();
  if (!envelope.is_steady() || envelope.get_state() != kAdsrSustain || envelope.get_sustain() != 1.0f)
    return -1;
  if (!layer.answers_velocity(note.get_velocity())) return -1;
  const Sample* sample = layer.get_sample().get();
  if (sample == nullptr || !(static_cast<double>(sample->get_frames()) > state.position)) return -1;
  if (state.gains.generation != block_.mixGeneration) return -1;
  if (sample->get_sample_rate() != block_.driverRate) return -1;
  if (onTrack && note.GetModulationStamp() != trackModulationStamps_[track]) return -1;
  if (!IsPlainVoice(note, *sample, state, std::int64_t{frames} - static_cast<std::int64_t>(offset)))
    return -1;
  const MixRouting& routing = state.gains.routing;
  if (routing.count != 1 || !routing.pairs[0].onePass) return -1;

  note.set_frame_offset(0);
  note.set_layer(state.layer);
  const auto startOffset = static_cast<std::uint32_t>(offset);
  const int finished = MixPlainVoice(*sample, note, state, frames, startOffset, state.gains);
  return EndNoteBlock(note, *instrument, finished != 0, frames, startOffset);
}

// ---- render paths ------------------------------------------------------------------------

void Sampler::RunPendingMixes() {
  if (pendingMixCount_ == 0) return;
  MixKernels::AddPairs(pendingMixes_.data(), pendingMixCount_);
  pendingMixCount_ = 0;
}

inline void Sampler::AddPendingMix(const MixKernels::PairMix& mix) {
  if (pendingMixCount_ == kPendingMixCapacity) RunPendingMixes();
  pendingMixes_[static_cast<std::size_t>(pendingMixCount_++)] = mix;
}

void Sampler::FollowMixInputs(float outputLevel, bool songMuted, const BlockSends& sends) {
  // Compared bit for bit: a gain worked out from a different zero or NaN is not the same gain.
  const auto same = [](float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  };
  bool changed = !same(outputLevel, block_.outputLevel) || songMuted != block_.songMuted;
  for (int slot = 0; slot < SamplerBlockInfo::kSendSlotCount; ++slot) {
    const SamplerSendSlot& now = sends[slot];
    const SamplerSendSlot& last = block_.sends[slot];
    changed = changed || now.active != last.active || !same(now.volume, last.volume) ||
              now.left != last.left || now.right != last.right;
  }
  if (changed) ++mixInputChanges_;
  block_.outputLevel = outputLevel;
  block_.songMuted = songMuted;
  block_.sends = sends;
  block_.mixGeneration = std::uint64_t{mixInputChanges_} << 32 | MixSettingsEdits::Current();
}

void Sampler::WorkOutGains(const Note& note, const Instrument& instrument, const InstrumentLayer& layer,
                           VoiceGains& gains) const {
  const float level = block_.outputLevel;
  const float velocity = note.get_velocity();
  float left = level * velocity * PanSqrtOf(note.get_pan_l()) * layer.get_gain() *
               PanSqrtOf(layer.get_pan_l()) * instrument.get_gain();
  float right = level * velocity * PanSqrtOf(note.get_pan_r()) * layer.get_gain() *
                PanSqrtOf(layer.get_pan_r()) * instrument.get_gain();
  float dryLeft = left * instrument.get_volume();
  float dryRight = right * instrument.get_volume();
  // A silenced voice still advances, through every pair it would reach.
  if (instrument.is_muted() || block_.songMuted) left = right = dryLeft = dryRight = 0.0f;

  // The dry outputs first, then the sends in slot order.
  MixRouting& routing = gains.routing;
  routing.count = 0;
  // While the selectable slot runs, the dry signal reaches the outputs only through its send.
  if (!block_.sends[SamplerBlockInfo::kDryReplacingSlot].active)
    routing.Add(outputLeft_, outputRight_, dryLeft, dryRight, block_.dryOnePass);
  for (int slot = 0; slot < SamplerBlockInfo::kSendSlotCount; ++slot) {
    const SamplerSendSlot& send = block_.sends[slot];
    if (!send.active || send.left == nullptr) continue;
    const float sendLevel = GetNoteSendLevel(note, slot) * send.volume;
    const float sendLeft = sendLevel * left;
    const float sendRight = sendLevel * right;
    if (sendLeft + sendRight == 0.0f) continue;
    routing.Add(send.left, send.right, sendLeft, sendRight, block_.sendOnePass[slot]);
  }
  gains.generation = block_.mixGeneration;
}

inline Sampler::Voice Sampler::PrepareVoice(const Sample& sample, Note& note, NoteLayerState& state,
                                            const VoiceGains& gains) {
  Voice voice;
  voice.left = sample.get_data_l();
  voice.right = sample.get_data_r();

  if (!state.filterSettings.IsOpen()) voice.shaping.layerFilter = &state.filterSettings;
  if (IsTrack(note.get_track())) voice.shaping.trackFilter = &state.filter;
  voice.shaping.envelope = &note.get_adsr();

  voice.routing = &gains.routing;

  if (note.get_length() != Note::kOpenLength) voice.lengthFrames = LengthFrames(note, block_.tickSize);
  voice.startFrame = sample.get_start_frame();
  voice.endFrame = sample.get_end_frame();
  // A sample without a loop has its play range for loop points.
  const bool looping = sample.is_looping();
  voice.loopStart = looping ? sample.get_loop_start() : voice.startFrame;
  voice.loopEnd = looping ? sample.get_loop_end() : voice.endFrame;
  voice.loop = LoopsWhileHeld(note, sample);
  voice.frameCount = sample.get_frames();
  return voice;
}

inline bool Sampler::EndsByLength(Note& note, std::int64_t lengthFrames) {
  if (lengthFrames == kOpenLengthFrames || static_cast<float>(lengthFrames) > note.get_elapsed())
    return false;
  return note.get_adsr().release(0.0f) == 0.0f;
}

int Sampler::renderNoteNoResample(const Sample& sample, Note& note, NoteLayerState& state,
                                  std::uint32_t frames, std::uint32_t offset, const VoiceGains& gains) {
  RunPendingMixes();  // the voices before this one first
  const Voice voice = PrepareVoice(sample, note, state, gains);
  const auto played0 = static_cast<std::int64_t>(state.position);  // truncated
  // A voice already past its loop end (the loop points moved while it played) has nothing
  // left in the loop: it finishes like one that reached the end.
  std::int64_t available =
      voice.loop ? voice.loopEnd - (voice.startFrame + played0) : voice.frameCount - played0;
  const std::int64_t n = std::int64_t{frames} - offset;
  int finished = 1;
  if (available > n) {
    available = n;
    finished = 0;
  }
  std::int64_t source = voice.startFrame + played0;
  const std::int64_t end = voice.loop ? std::int64_t{frames} : offset + std::max<std::int64_t>(available, 0);
  std::int64_t destination = offset;
  std::int64_t played = 0;
  while (destination < end) {
    std::int64_t piece = end - destination;
    if (voice.loop) {
      if (source >= voice.loopEnd) break;
      if (source + piece >= voice.loopEnd) piece = voice.loopEnd - source;
    }
    MixPieces(voice.left, voice.right, *voice.routing, piece, source, destination, voice.shaping);
    source += piece;
    destination += piece;
    played += piece;
  }
  if (EndsByLength(note, voice.lengthFrames)) finished = 1;
  if (finished == 0)
    PrefetchNextBlock(note, voice.left, voice.right, source, frames,
                      voice.loop ? voice.loopEnd : voice.endFrame);
  state.position += static_cast<float>(played);
  blockVoiceFrames_ += static_cast<std::uint64_t>(played);
  return finished;
}

inline int Sampler::RenderPlainVoice(const Sample& sample, Note& note, NoteLayerState& state,
                                     std::uint32_t frames, std::uint32_t offset, const VoiceGains& gains) {
  // What the general path below does for such a voice, step for step, without setting up what it
  // would not use: one piece, straight from the sample into the outputs at the envelope's level.
  if (!IsPlainVoice(note, sample, state, std::int64_t{frames} - offset)) return -1;
  return MixPlainVoice(sample, note, state, frames, offset, gains);
}

inline int Sampler::MixPlainVoice(const Sample& sample, Note& note, NoteLayerState& state,
                                  std::uint32_t frames, std::uint32_t offset, const VoiceGains& gains) {
  const std::int64_t n = std::int64_t{frames} - offset;
  const std::int64_t startFrame = sample.get_start_frame();
  const std::int64_t endFrame = sample.get_end_frame();

  const auto played0 = static_cast<std::int64_t>(state.position);  // truncated
  std::int64_t available = std::int64_t{sample.get_frames()} - played0;
  int finished = 1;
  if (available > n) {
    available = n;
    finished = 0;
  }
  const std::int64_t source = startFrame + played0;
  const std::int64_t played = std::max<std::int64_t>(available, 0);
  const float* left = sample.get_data_l();
  const float* right = sample.get_data_r();
  if (played > 0) {
    const float level = note.get_adsr().hold_for(static_cast<float>(played));
    const MixRouting& routing = gains.routing;
    const MixPair& first = routing.pairs[0];
    if (routing.count == 1 && first.onePass && level == 1.0f) {
      // The usual voice, a drum hit at full level into one pair: mixed with the next ones.
      AddPendingMix({first.left + offset, first.right + offset, left + source,
                     right != nullptr ? right + source : left + source, first.gainLeft, first.gainRight,
                     static_cast<int>(played)});
    } else {
      RunPendingMixes();
      MixDirect(left, right, routing, static_cast<int>(played), source, offset, level);
    }
  }
  if (note.get_length() != Note::kOpenLength && EndsByLength(note, LengthFrames(note, block_.tickSize)))
    finished = 1;
  if (finished == 0) PrefetchNextBlock(note, left, right, source + played, frames, endFrame);
  state.position += static_cast<float>(played);
  blockVoiceFrames_ += static_cast<std::uint64_t>(played);
  return finished;
}

int Sampler::renderNoteResample(const Sample& sample, Note& note, NoteLayerState& state, std::uint32_t frames,
                                std::uint32_t offset, float pitch, const VoiceGains& gains) {
  RunPendingMixes();  // the voices before this one first
  const Voice voice = PrepareVoice(sample, note, state, gains);
  if (!(pitch == state.stepPitch && sample.get_sample_rate() == state.stepSampleRate &&
        block_.driverRate == state.stepDriverRate)) {
    state.step = static_cast<double>(sample.get_sample_rate()) *
                 std::pow(kSemitoneRatio, static_cast<double>(pitch)) /
                 static_cast<double>(block_.driverRate);
    state.stepPitch = pitch;
    state.stepSampleRate = sample.get_sample_rate();
    state.stepDriverRate = block_.driverRate;
  }
  const double step = state.step;

  int finished = 1;
  double played = 0.0;
  // A step that is not a positive number (a rate of 0, a pitch beyond any use) plays nothing.
  if (step > 0.0 && std::isfinite(step)) {
    const double position = state.position;
    const double available =
        voice.loop ? static_cast<double>(voice.loopEnd) - (static_cast<double>(voice.startFrame) + position)
                   : static_cast<double>(voice.frameCount) - position;
    const std::int64_t n = std::int64_t{frames} - offset;
    const double need = static_cast<double>(n) * step;
    if (available > need) finished = 0;
    std::int64_t count = n;
    if (need > available) {
      count = static_cast<std::int64_t>(std::ceil(available / step));
      if (count > n) {
        count = n;
        finished = 0;
      }
    }
    std::int64_t destination = offset;
    const std::int64_t end = voice.loop ? std::int64_t{frames} : offset + std::max<std::int64_t>(count, 0);
    double source = static_cast<double>(voice.startFrame) + position;

    ResampleBounds bounds;
    bounds.sourceFrames = voice.endFrame;
    if (voice.loop) {
      bounds.readEnd = voice.loopEnd;
      bounds.neighbourLimit = voice.endFrame;
      bounds.loopEnd = voice.loopEnd;
      bounds.loopStart = voice.loopStart;
    } else {
      bounds.readEnd = voice.endFrame;
      bounds.neighbourLimit = voice.loopEnd;
    }
    while (destination < end) {
      std::int64_t piece = end - destination;
      if (voice.loop) {
        if (static_cast<std::int64_t>(source) >= voice.loopEnd) break;
        if (source + static_cast<double>(piece) * step >= static_cast<double>(voice.loopEnd)) {
          piece = static_cast<std::int64_t>(std::ceil((static_cast<double>(voice.loopEnd) - source) / step));
          if (piece <= 0) break;
        }
      }
      MixResampled(voice.left, voice.right, *voice.routing, piece, source, destination, bounds, step,
                   voice.shaping);
      source += static_cast<double>(piece) * step;
      played += static_cast<double>(piece) * step;
      destination += piece;
      blockVoiceFrames_ += static_cast<std::uint64_t>(piece);
    }
    // The next block reads from here on, its right neighbours included.
    if (finished == 0)
      PrefetchNextBlock(note, voice.left, voice.right, static_cast<std::int64_t>(source),
                        static_cast<std::int64_t>(std::ceil(need)) + 2, bounds.readEnd);
  }
  if (EndsByLength(note, voice.lengthFrames)) finished = 1;
  state.position += static_cast<float>(played);
  return finished;
}

// ---- mixing ------------------------------------------------------------------------------

void MixRouting::Add(float* left, float* right, float gainLeft, float gainRight) {
  Add(left, right, gainLeft, gainRight, MixedInOnePass(left, right));
}

void Sampler::MixBlock(const float* left, const float* right, const MixRouting& routing, std::int64_t frames,
                       std::int64_t sourceStart, std::int64_t destinationStart, const VoiceShaping& shaping) {
  MixPieces(left, right, routing, frames, sourceStart, destinationStart, shaping);
}

inline void Sampler::MixPieces(const float* left, const float* right, const MixRouting& routing,
                               std::int64_t frames, std::int64_t sourceStart, std::int64_t destinationStart,
                               const VoiceShaping& shaping) {
  // A voice with no filter to run and an envelope that holds one level through the block (the
  // usual one-shot drum hit in its sustain): its frames need no work buffer, they go straight
  // from the sample into the outputs. The envelope steps by the same pieces either way.
  const bool unfiltered = shaping.layerFilter == nullptr &&
                          (shaping.trackFilter == nullptr || shaping.trackFilter->get_type() == kFilterOff);
  float workLeft[kMixPieceFrames];
  float workRight[kMixPieceFrames];
  while (frames > 0) {
    const int piece = static_cast<int>(std::min<std::int64_t>(frames, kMixPieceFrames));
    float level = 1.0f;
    if (unfiltered && (shaping.envelope == nullptr || StepSteadyEnvelope(*shaping.envelope, piece, level))) {
      MixDirect(left, right, routing, piece, sourceStart, destinationStart, level);
    } else {
      std::memcpy(workLeft, left + sourceStart, sizeof(float) * static_cast<std::size_t>(piece));
      if (right != nullptr)
        std::memcpy(workRight, right + sourceStart, sizeof(float) * static_cast<std::size_t>(piece));
      MixChunk(workLeft, right != nullptr ? workRight : nullptr, routing, piece, destinationStart, shaping);
    }
    frames -= piece;
    sourceStart += piece;
    destinationStart += piece;
  }
}

inline void Sampler::MixDirect(const float* left, const float* right, const MixRouting& routing, int frames,
                               std::int64_t sourceStart, std::int64_t destinationStart, float level) {
  const float* inLeft = left + sourceStart;
  // A mono voice is written with the same values to both sides.
  const float* inRight = right != nullptr ? right + sourceStart : inLeft;
  const MixPair& first = routing.pairs[0];
  if (routing.count == 1 && first.onePass && level == 1.0f) {
    // The usual voice: a drum hit at full level into the dry outputs alone.
    MixKernels::AddPair(first.left + destinationStart, first.right + destinationStart, inLeft, inRight,
                        first.gainLeft, first.gainRight, frames);
    return;
  }
  for (int p = 0; p < routing.count; ++p)
    MixIntoPair(routing.pairs[p], destinationStart, inLeft, inRight, level, frames);
}

inline void Sampler::MixIntoPair(const MixPair& pair, std::int64_t destinationStart, const float* inLeft,
                                 const float* inRight, float level, int frames) {
  float* outLeft = pair.left + destinationStart;
  float* outRight = pair.right != nullptr ? pair.right + destinationStart : nullptr;
  if (pair.onePass) {
    if (level == 1.0f) {
      MixKernels::AddPair(outLeft, outRight, inLeft, inRight, pair.gainLeft, pair.gainRight, frames);
    } else {
      MixKernels::AddPairLevelled(outLeft, outRight, inLeft, inRight, level, pair.gainLeft, pair.gainRight,
                                  frames);
    }
    return;
  }
  if (level == 1.0f) {
    MixKernels::Add(outLeft, inLeft, pair.gainLeft, frames);
    if (outRight != nullptr) MixKernels::Add(outRight, inRight, pair.gainRight, frames);
  } else {
    MixKernels::AddLevelled(outLeft, inLeft, level, pair.gainLeft, frames);
    if (outRight != nullptr) MixKernels::AddLevelled(outRight, inRight, level, pair.gainRight, frames);
  }
}

void Sampler::MixResampled(const float* left, const float* right, const MixRouting& routing,
                           std::int64_t frames, double sourcePosition, std::int64_t destinationStart,
                           const ResampleBounds& bounds, double step, const VoiceShaping& shaping) {
  double q[kMixPieceFrames];
  float workLeft[kMixPieceFrames];
  float workRight[kMixPieceFrames];
  const int channels = right != nullptr ? 2 : 1;
  const float* sources[2] = {left, right};
  float* works[2] = {workLeft, workRight};
  // Every right neighbour lies inside the audio and before any loop seam up to here.
  std::int64_t plainLimit = bounds.neighbourLimit;
  if (bounds.loopEnd >= 0) plainLimit = std::min(plainLimit, bounds.loopEnd);

  while (frames > 0) {
    const int piece = static_cast<int>(std::min<std::int64_t>(frames, kMixPieceFrames));
    // Frame j reads at base + q[j].
    const auto base = static_cast<std::int64_t>(sourcePosition);
    sourcePosition = StepPositions(sourcePosition, step, static_cast<double>(base), q, piece);
    const auto whole = [&q, base](int j) { return base + static_cast<std::int64_t>(q[j]); };
    // Positions only grow: frames from the first one at the read end on stay silent.
    int readable = piece;
    if (whole(piece - 1) >= bounds.readEnd) {
      int low = 0;
      int high = piece - 1;  // reads at or beyond the end
      while (low < high) {
        const int middle = low + (high - low) / 2;
        if (whole(middle) >= bounds.readEnd) {
          high = middle;
        } else {
          low = middle + 1;
        }
      }
      readable = low;
    }
    // No frame needs a test at the end or the loop seam, and the kernels' 32-bit indexes hold q.
    const bool plain = readable > 0 && whole(readable - 1) + 1 < plainLimit && q[readable - 1] < INT32_MAX;

    if (plain && channels == 2) {
      MixKernels::InterpolatePairAt(workLeft, workRight, left + base, right + base, q, readable,
                                    bounds.sourceFrames - base);
    } else if (plain) {
      MixKernels::InterpolateAt(workLeft, left + base, q, readable, bounds.sourceFrames - base);
    }
    for (int c = 0; c < channels; ++c) {
      const float* source = sources[c];
      float* work = works[c];
      if (!plain) {
        for (int j = 0; j < readable; ++j) {
          const auto w = static_cast<std::int64_t>(q[j]);
          const std::int64_t i = base + w;
          const auto f = static_cast<float>(q[j] - static_cast<double>(w));
          float b = 0.0f;
          if (i + 1 == bounds.loopEnd) {
            b = source[bounds.loopStart];  // across the loop seam
          } else if (i + 1 < bounds.neighbourLimit) {
            b = source[i + 1];
          }
          work[j] = (1.0f - f) * source[i] + f * b;
        }
      }
      std::fill(work + readable, work + piece, 0.0f);
    }
    MixChunk(workLeft, channels == 2 ? workRight : nullptr, routing, piece, destinationStart, shaping);
    frames -= piece;
    destinationStart += piece;
  }
}

void Sampler::MixChunk(float* workLeft, float* workRight, const MixRouting& routing, int frames,
                       std::int64_t destinationStart, const VoiceShaping& shaping) {
  const bool stereo = workRight != nullptr;
  if (shaping.layerFilter != nullptr) {
    if (stereo) {
      shaping.layerFilter->process(workLeft, workRight, frames);
    } else {
      shaping.layerFilter->process(workLeft, frames);
    }
  }
  if (shaping.envelope != nullptr) {
    // One envelope value per frame, shared by both channels.
    float envelope[kMixPieceFrames];
    float level = 0.0f;
    if (StepEnvelope(*shaping.envelope, envelope, frames, level)) {
      if (level != 1.0f) {
        MixKernels::ScaleBy(workLeft, level, frames);
        if (stereo) MixKernels::ScaleBy(workRight, level, frames);
      }
    } else {
      MixKernels::Scale(workLeft, envelope, frames);
      if (stereo) MixKernels::Scale(workRight, envelope, frames);
    }
  }
  if (shaping.trackFilter != nullptr) shaping.trackFilter->process(workLeft, workRight, frames);
  // A mono voice is written with the same values to both sides.
  const float* right = stereo ? workRight : workLeft;

  for (int p = 0; p < routing.count; ++p)
    MixIntoPair(routing.pairs[p], destinationStart, workLeft, right, 1.0f, frames);
}

}  // namespace SoundCore
