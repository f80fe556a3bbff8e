// The engine's voice renderer: the sounding notes, their rendering into the dry outputs and the
// three send buses, the per-track control values and pitch bend.
//
// Design note. The engine owns one sampler (made on first request). Notes start through
// note_on and end through note_off or the stop functions; control events wait in a pending
// list until the start of the next rendered block. Life cycle: construct (all storage is
// allocated here: the two 8192-frame output buffers, room for every note the engine's pool can
// hold and for as many pending control events; the process-wide pan tables are built by the
// first sampler) → note_on / note_off / AddControlEvent from the audio thread (queued notes)
// and from whichever thread plays a live note → process on the audio thread once per block →
// destroy with the engine.
//
// Rendering. process(frames, start, budget, song, block) renders every playing note into the
// sampler's output buffers and mixes each voice's sends into the own buffers of effect slots
// 0 to 2 that `block` names; the engine copies the outputs to the driver. Each sounding layer
// of a note plays either sample frames as they are (no pitch, equal rates) or linearly
// interpolated ones, in pieces of at most 256 frames that pass the layer low-pass, the
// envelope and the track filter in that order before they are added to the outputs. Voices
// render the layers their note took when it started, never the instrument's slots, which the
// firmware may replace meanwhile. Nothing on this path allocates, prints or throws.
//
// The input monitor (MixInputMonitor, at the end of process) mixes the driver's input buffers of
// the block into the dry outputs and the sends with its own gain, channel configuration, pan
// and send levels, through the same mixing step as the voices (no filter, no envelope).
//
// Threads: the playing notes and the pending control events are guarded by the sampler lock,
// a plain (non-recursive) mutex; no operation that holds it calls another that takes it. When
// both are held, the engine lock was taken first; the sampler never takes the engine lock.
// Kit edits (layer slots, layer samples, instruments) swap while holding the engine lock and
// the sampler lock as well as the kits' own mutex (engine/audio/AKitLock.h), so the render never
// reads a pointer that is being replaced.
// Nothing allocates, loads or prints while holding the sampler lock: notes that stop are
// handed out and released after it is unlocked, so an instrument whose last note ends is
// destroyed outside it. The output level, pitch bend and the per-track control values are
// atomic words, written without the lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/AMutex.h"
#include "engine/audio/ANoteFactory.h"
#include "engine/sound/ControlEvent.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/MixKernels.h"
#include "engine/sound/Note.h"
#include "engine/sound/Object.h"
#include "engine/sound/SamplerBlock.h"

namespace SoundCore {

class AudioOutput;
class Sample;
class Song;

// What the sampler has done since it was made or its statistics were last reset: the work of
// its blocks and the notes it had to give up. Benchmarks and tests read it; a run that drops
// work can say so.
struct SamplerStatistics {
  std::uint64_t blocks = 0;
  // Notes rendered, summed over the blocks: divided by blocks, the average sounding notes.
  std::uint64_t noteBlocks = 0;
  // Frames mixed by every sounding layer of every note, summed.
  std::uint64_t voiceFrames = 0;
  std::uint64_t notesStarted = 0;
  // Notes removed because the block's time was spent.
  std::uint64_t notesDropped = 0;
  // Sounding notes removed to make room for a new one.
  std::uint64_t notesEvicted = 0;
};

class Sampler : public Object {
 public:
  static constexpr int kMaxBufferFrames = 8192;
  // Voices are filtered, enveloped and mixed in pieces of at most this many frames.
  static constexpr int kMixPieceFrames = 256;
  static constexpr int kPanTableSize = 128;
  static constexpr int kTrackCount = 16;
  // Cutoff, Q and gain modulation of a track's filters.
  static constexpr int kFilterModulationCount = 3;
  // Every note the engine's pool can hold may sound at once.
  static constexpr std::size_t kMaxPlayingNotes = kNotePoolCapacity;
  static constexpr std::size_t kMaxPendingControlEvents = kControlEventPoolCapacity;
  using TrackFilterModulation = std::array<float, kFilterModulationCount>;

  Sampler();
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;
  ~Sampler() override;

  // The driver whose frame position, tick size and rate rendering follows; null renders nothing.
  void set_audio_output(AudioOutput* driver) { audioOutput_.store(driver); }
  AudioOutput* get_audio_output() const { return audioOutput_.load(); }

  // Takes the sampler lock, waiting when it is busy, and records the holder's name (a literal).
  void lock(const char* holderName);
  void unlock();
  const char* GetLockHolder() const { return holderName_.load(); }

  // Starts a note (one without an instrument is ignored). A note of an instrument in a mute
  // group first releases, at the new note's start frame, the sounding notes of the other
  // instruments of that group on the same track. When every voice is taken, the oldest note
  // makes room.
  void note_on(const NotePtr& note);
  // Releases the sounding notes on the note's track whose instrument has the note's instrument
  // id; gate and one-shot-gate notes get a length that ends them once their release has run.
  void note_off(const NotePtr& note);
  // Queues the event for the next block; an empty pointer is ignored.
  void AddControlEvent(const ControlEventPtr& event);

  // Remove notes at once, without a release: every note of this very instrument (all notes
  // for an empty pointer), or every note on the track.
  void stop_playing_notes(const InstrumentPtr& instrument);
  void StopAllPlayingNotes() { stop_playing_notes(nullptr); }
  void StopPlayingNotesOnTrack(int track);

  // Zeroes the track's (or every track's) pitch offset; the filter modulations stay.
  void ResetControlValueOnTrack(int track);
  void ResetControlValues();

  // value 0..1, 0.5 = no bend; the range in semitones is the pitch-bend range setting.
  void SetPitchBend(float value, int rangeSemitones);
  float GetPitchBend() const { return pitchBend_.load(); }

  // The linear level of everything rendered (the master volume).
  void SetInputMonitorLevel(float level) { outputLevel_.store(level); }
  float GetInputMonitorLevel() const { return outputLevel_.load(); }

  // --- Input monitor: the driver's audio input mixed into the outputs and the sends ---------
  // How the input's channels are taken.
  enum InputConfiguration : std::int32_t {
    kInputStereo = 0,
    kInputLeftOnly = 1,
    kInputRightOnly = 2,
    kInputLeftPlusRight = 3  // the right input summed into the left input buffer, in place
  };
  static constexpr int kInputSendCount = 3;  // 0 reverb, 1 echo, 2 the selectable slot
  // Each setter stores one word, without the lock; the audio thread reads them per block.
  void SetInputMonitoring(bool on) { inputMonitoring_.store(on); }
  bool IsInputMonitoring() const { return inputMonitoring_.load(); }
  // A linear factor on the dry and send levels.
  void SetInputGain(float gain) { inputGain_.store(gain); }
  float GetInputGain() const { return inputGain_.load(); }
  void SetInputConfiguration(std::int32_t configuration) { inputConfiguration_.store(configuration); }
  std::int32_t GetInputConfiguration() const { return inputConfiguration_.load(); }
  // 0 = left, 1 = right.
  void SetInputPan(float pan) { inputPan_.store(pan); }
  float GetInputPan() const { return inputPan_.load(); }
  // Send 0, 1 or 2; any other send is ignored (and reads 0.0).
  void SetInputSendLevel(int send, float level);
  float GetInputSendLevel(int send) const;
  // Audio thread, at the end of process: mixes the input buffers of the block (nothing while
  // monitoring is off or a buffer is missing) into the dry outputs, unless the selectable slot
  // runs, and into the sends of the active slots 0 to 2. The pan shapes the dry pair only.
  void MixInputMonitor(std::uint32_t frames);

  // Renders one block of `frames` frames (at most kMaxBufferFrames) on the audio thread: every
  // playing note into the output buffers and the send buses of `block`. `blockStartMs` is the
  // block's start on GetTimeOfDay's clock and `budgetMs` its time budget: from 95% of it on the
  // remaining notes are dropped, except while exporting and within the first 44100 frames. The
  // song's mute flag silences every note (null: none). Nothing without an audio output.
  void process(std::uint32_t frames, double blockStartMs, double budgetMs, const Song* song,
               const SamplerBlockInfo& block);

  // Pan laws: entry trunc(x × 127) of the square-root and the quarter-sine table (x limited
  // to 0..1).
  static float PanSqrt(float x);
  static float PanSin(float x);
  // The note's send scale of the slot times its instrument's send level of the slot.
  static float GetNoteSendLevel(const Note& note, int slot);

  // --- For the block renderer, which holds the sampler lock. ---------------------------
  // Applies the pending control events in the order they came and empties the list.
  void ApplyPendingControlEventsLocked();
  // Sounding notes, newest first.
  std::vector<NotePtr>& PlayingNotesLocked() { return playingNotes_; }
  std::size_t GetPendingControlEventCountLocked() const { return pendingEvents_.size(); }

  float GetTrackPitchOffset(int track) const;
  TrackFilterModulation GetTrackFilterModulation(int track) const;

  // Read on any thread; the audio thread adds to the counts once per block. The reset takes the
  // sampler lock (not from the audio thread).
  SamplerStatistics GetStatistics() const;
  void ResetStatistics();

  float* GetOutputLeft() { return outputLeft_; }
  float* GetOutputRight() { return outputRight_; }
  // The driver's input buffers of the current block (null without input).
  void SetInputBuffers(float* left, float* right) {
    inputLeft_ = left;
    inputRight_ = right;
  }
  float* GetInputLeft() const { return inputLeft_; }
  float* GetInputRight() const { return inputRight_; }

 private:
  // Releases a sounding note n on behalf of a note m that starts or ends: at m's start frame
  // when n has not played that far yet, else now. Returns the delay used.
  static float ReleaseBy(Note& n, const Note& m);
  void ApplyControlEvent(const AControlEvent& event);
  // Removes the playing notes that match, under the lock taken with the holder's name; they are
  // released after unlocking.
  template <typename Match>
  void RemovePlayingNotes(const char* holderName, Match matches);

  // --- Rendering (audio thread, under the lock); see SamplerRender.cpp. ---
  // What shapes a voice's pieces before they are mixed; null parts are skipped.
  struct VoiceShaping {
    LayerFilterSettings* layerFilter = nullptr;
    StereoBiquadFilter* trackFilter = nullptr;
    ADSR* envelope = nullptr;
  };
  // The interpolation bounds of the resampling path.
  struct ResampleBounds {
    std::int64_t readEnd = 0;         // no frame at or beyond it is read
    std::int64_t neighbourLimit = 0;  // the right neighbour of a frame is 0.0 from here on
    std::int64_t loopEnd = -1;        // with a loop: the right neighbour of its last frame ...
    std::int64_t loopStart = 0;       // ... is its first frame
    std::int64_t sourceFrames = 0;    // frames before it may be read: the play range ends there
  };
  struct Voice;
  using BlockSends = SamplerBlockInfo::Sends;
  // Values of the block being rendered, read once at its start.
  struct BlockState {
    unsigned driverRate = 0;
    float outputLevel = 1.0f;
    float tickSize = 0.0f;
    std::uint32_t noteFramePosition = 0;
    bool songMuted = false;
    BlockSends sends{};
    // Whether the dry outputs and each send's buffers are mixed in one pass (see MixPair), for
    // every voice of the block.
    bool dryOnePass = false;
    std::array<bool, SamplerBlockInfo::kSendSlotCount> sendOnePass{};
    // Voices whose gains were worked out in this generation keep them (see VoiceGains): the
    // sampler's count of changes of the block values above that gains come from (high half),
    // with the count of instrument and layer edits (low half).
    std::uint64_t mixGeneration = 0;
  };
  // Takes this block's values that gains come from, and moves the mix generation on when they
  // differ from the last block's.
  void FollowMixInputs(float outputLevel, bool songMuted, const BlockSends& sends);

  // The steps of a voice marked [[gnu::always_inline]] are defined in SamplerRender.cpp and used
  // there only: in a short block a voice would otherwise cost little more than their calls.
  int renderNote(Note& note, std::uint32_t frames);
  // renderNote for the commonest note: one layer, steady at full level, unpitched, unfiltered, one
  // piece into one pair of buffers. Returns what renderNote would, having done what it would; for
  // any other note returns -1 having changed nothing.
  [[gnu::always_inline]] int RenderPlainNote(Note& note, std::uint32_t frames);
  // The end of a note's block in renderNote: its elapsed frames, and whether it is done (1).
  [[gnu::always_inline]] int EndNoteBlock(Note& note, const Instrument& instrument, bool finished,
                                          std::uint32_t frames, std::uint32_t startOffset);
  // Runs the mixes waiting in pendingMixes_.
  void RunPendingMixes();
  [[gnu::always_inline]] void AddPendingMix(const MixKernels::PairMix& mix);
  // `state` is the note's voice state of the layer being rendered.
  // Works out the gains of a voice of the layer for this block's mix generation.
  void WorkOutGains(const Note& note, const Instrument& instrument, const InstrumentLayer& layer,
                    VoiceGains& gains) const;
  [[gnu::always_inline]] Voice PrepareVoice(const Sample& sample, Note& note, NoteLayerState& state,
                                            const VoiceGains& gains);
  // The plain path of a voice that needs nothing but one piece mixed at a steady envelope level
  // (no loop, no filter to run): does what renderNoteNoResample would and returns its result; for
  // any other voice returns -1 having changed nothing. The caller has found the note's envelope
  // steady (ADSR::is_steady).
  [[gnu::always_inline]] int RenderPlainVoice(const Sample& sample, Note& note, NoteLayerState& state,
                                              std::uint32_t frames, std::uint32_t offset,
                                              const VoiceGains& gains);
  // RenderPlainVoice once its tests have passed.
  [[gnu::always_inline]] int MixPlainVoice(const Sample& sample, Note& note, NoteLayerState& state,
                                           std::uint32_t frames, std::uint32_t offset,
                                           const VoiceGains& gains);
  int renderNoteNoResample(const Sample& sample, Note& note, NoteLayerState& state, std::uint32_t frames,
                           std::uint32_t offset, const VoiceGains& gains);
  int renderNoteResample(const Sample& sample, Note& note, NoteLayerState& state, std::uint32_t frames,
                         std::uint32_t offset, float pitch, const VoiceGains& gains);
  // The note's length has passed: its envelope releases now; true when that leaves it silent.
  [[gnu::always_inline]] static bool EndsByLength(Note& note, std::int64_t lengthFrames);
  static void MixBlock(const float* left, const float* right, const MixRouting& routing, std::int64_t frames,
                       std::int64_t sourceStart, std::int64_t destinationStart, const VoiceShaping& shaping);
  // MixBlock's steps, inlined into the plain render path.
  [[gnu::always_inline]] static void MixPieces(const float* left, const float* right,
                                               const MixRouting& routing, std::int64_t frames,
                                               std::int64_t sourceStart, std::int64_t destinationStart,
                                               const VoiceShaping& shaping);
  static void MixResampled(const float* left, const float* right, const MixRouting& routing,
                           std::int64_t frames, double sourcePosition, std::int64_t destinationStart,
                           const ResampleBounds& bounds, double step, const VoiceShaping& shaping);
  static void MixChunk(float* workLeft, float* workRight, const MixRouting& routing, int frames,
                       std::int64_t destinationStart, const VoiceShaping& shaping);
  // Adds the source frames, scaled by a steady envelope level (1: none), straight into the
  // outputs: what MixChunk does for a voice with no filter to run, without the work buffers.
  [[gnu::always_inline]] static void MixDirect(const float* left, const float* right,
                                               const MixRouting& routing, int frames,
                                               std::int64_t sourceStart, std::int64_t destinationStart,
                                               float level);
  // Adds (in × level) × gain into each side of the pair from destinationStart on (level 1: in × gain).
  [[gnu::always_inline]] static void MixIntoPair(const MixPair& pair, std::int64_t destinationStart,
                                                 const float* inLeft, const float* inRight, float level,
                                                 int frames);

  // Both output buffers live in one allocation, each aligned for the widest vector loads, the
  // right one starting half a page past a page boundary of the left: with buffers a whole number
  // of pages apart (or nearly), the processor takes a store to one for a store to the other when
  // it loads (4K aliasing), which stalls every voice's mixing loop.
  static constexpr std::size_t kOutputAlignFloats = 16;
  static constexpr std::size_t kOutputGapFloats = 512;
  std::unique_ptr<float[]> outputStorage_;
  float* outputLeft_ = nullptr;
  float* outputRight_ = nullptr;
  float* inputLeft_ = nullptr;
  float* inputRight_ = nullptr;
  std::vector<NotePtr> playingNotes_;
  // The notes a block ends, released after it unlocks (audio thread; room for every note).
  std::vector<NotePtr> endedNotes_;
  std::atomic<AudioOutput*> audioOutput_{nullptr};
  std::vector<ControlEventPtr> pendingEvents_;
  BlockState block_;
  std::uint32_t mixInputChanges_ = 1;
  AMutex mutex_{AMutex::Kind::Normal};
  std::atomic<const char*> holderName_{""};
  std::atomic<float> outputLevel_{1.0f};
  std::atomic<bool> inputMonitoring_{false};
  std::atomic<float> inputGain_{1.0f};
  std::atomic<std::int32_t> inputConfiguration_{kInputStereo};
  std::atomic<float> inputPan_{0.5f};
  // By send: 0 reverb, 1 echo, 2 the selectable slot.
  std::array<std::atomic<float>, kInputSendCount> inputSendLevels_{1.0f, 1.0f, 1.0f};
  std::atomic<float> pitchBend_{0.0f};
  // Frames mixed by the voices of the block being rendered (audio thread, under the lock).
  std::uint64_t blockVoiceFrames_ = 0;
  // The plain voices' mixes waiting to be run as one batch (audio thread, under the lock): a
  // short block's voice otherwise costs little more than the call into the mixing loop. They run
  // before anything else is mixed into the outputs, so every output frame still sums its voices
  // in the order the notes render, and before the time budget reads the clock.
  static constexpr int kPendingMixCapacity = 32;
  std::array<MixKernels::PairMix, kPendingMixCapacity> pendingMixes_{};
  int pendingMixCount_ = 0;
  // What rendering a note costs, in milliseconds, as the time budget last measured it (audio
  // thread), and the blocks rendered since the sampler was made.
  double msPerNote_ = 0.0;
  unsigned budgetBlocks_ = 0;
  // Written under the sampler lock only (the reset takes it too), so that adding to one is a load
  // and a store: an atomic addition locks the bus, which a block did four times.
  struct Counters {
    static void Add(std::atomic<std::uint64_t>& counter, std::uint64_t count) {
      counter.store(counter.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
    }
    std::atomic<std::uint64_t> blocks{0};
    std::atomic<std::uint64_t> noteBlocks{0};
    std::atomic<std::uint64_t> voiceFrames{0};
    std::atomic<std::uint64_t> notesStarted{0};
    std::atomic<std::uint64_t> notesDropped{0};
    std::atomic<std::uint64_t> notesEvicted{0};
  };
  Counters counters_;
  // Written by control events (under the lock) and by resets from the facade (without it).
  std::array<std::atomic<float>, kTrackCount> trackPitchOffsets_{};
  std::array<std::array<std::atomic<float>, kFilterModulationCount>, kTrackCount> trackFilterModulations_{};
  // A stamp of each track's filter modulation, new (process-wide) whenever it is written: a note
  // whose voices were passed the modulation under the stamp there is now needs it no more (see
  // Note::GetModulationStamp). Written under the lock (and by the constructor).
  std::array<std::uint64_t, kTrackCount> trackModulationStamps_{};
};

}  // namespace SoundCore
