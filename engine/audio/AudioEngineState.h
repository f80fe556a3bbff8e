// The engine's working state: pools, queues, song, driver, master buffers, meters and state word.
//
// Design note. Exactly one state object exists; the engine object builds it in its constructor
// and deletes it in its destructor. Construction resets every field, scans the effects,
// initialises the engine (pools, pattern lists, metronome instrument: Initialised) and starts
// the audio drivers (DriverReady); destruction stops the drivers, tears the engine down
// (Uninitialised) and frees the queues before the pools. The engine's free functions below
// all work on this object.
//
// Threads. The audio thread (the processing cycle) and the control threads (firmware, GUI,
// through the facade) share it. The queues, the song, the pattern lists and the driver change
// under the engine lock; the state word, the meters, the pending tempo and the driver pointer
// are atomic words that operations which only test them read without the lock.
//
// State word (every change posts engine event 1 with the new state unless noted):
//   Uninitialised -> Initialised     audioEngine_init
//   Initialised   -> DriverReady     audioEngine_startAudioDrivers without a song (SongReady with one)
//   any with driver -> SongReady     audioEngine_setSong (no event 1; events 4, 2, 5 instead)
//   SongReady     -> Playing         audioEngine_start
//   Playing       -> SongReady       audioEngine_stop (no event)
//   SongReady, Playing -> DriverReady  audioEngine_removeSong (no event)
//   DriverReady, SongReady, Playing -> Initialised  audioEngine_stopAudioDrivers
//   Initialised   -> Uninitialised   audioEngine_destroy
// Every other request leaves the state as it is and reports nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <queue>
#include <string>
#include <vector>

#include "engine/audio/AAudioBlockCounter.h"
#include "engine/audio/ANoteFactory.h"
#include "engine/audio/AObjectPool.h"
#include "engine/audio/ARandom15.h"
#include "engine/audio/ARealtimeQueue.h"
#include "engine/audio/Effects.h"
#include "engine/audio/EngineErrorCodes.h"
#include "engine/sound/ControlEvent.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/Note.h"

namespace SoundCore {

class AudioOutput;
class DiskWriterDriver;
class Engine;
class PatternList;
class Song;

enum class EngineState : std::int32_t {
  Uninitialised = 1,
  Initialised = 2,
  DriverReady = 3,
  SongReady = 4,
  Playing = 5,
};

// Notes waiting for their tick, earliest position on top. Its storage is reserved for the
// whole note pool once, so queueing on the audio thread does not allocate.
class NoteQueue
    : public std::priority_queue<NotePtr, std::vector<NotePtr>, bool (*)(const NotePtr&, const NotePtr&)> {
 public:
  NoteQueue();
  void reserve(std::size_t notes) { c.reserve(notes); }
  void clear() { c.clear(); }
};

// What the processing cycle did and gave up since the engine started or its statistics were
// last reset: blocks rendered to their end, blocks over their time budget (each posts an
// overload event), blocks left silent because a control thread held the engine lock, and
// effect slots skipped (out of time, lock busy, failed, or waiting to be wired again).
struct AEngineStatistics {
  std::uint64_t blocks = 0;
  std::uint64_t overloads = 0;
  std::uint64_t busyBlocks = 0;
  std::uint64_t effectSlotsSkipped = 0;
};

class AudioEngineState : public AMasterBuffers {
 public:
  static constexpr std::size_t kSilenceFrames = 4096;
  static constexpr float kNoPendingBpm = -1.0f;
  static constexpr std::int32_t kDefaultMetronomeSubdivision = 2;

  // Builds, resets, initialises the engine and starts the drivers ("default" devices).
  explicit AudioEngineState(Engine* owner);
  // Stops the drivers, tears the engine down, frees queues and then pools.
  ~AudioEngineState();
  AudioEngineState(const AudioEngineState&) = delete;
  AudioEngineState& operator=(const AudioEngineState&) = delete;

  // Meters, times, driver, silence buffer and master outputs, state word, pending tempo,
  // tick and frame bookkeeping back to their reset values.
  void reset();

  EngineState getState() const { return engineState.load(); }
  // Sets the state word; posts engine event 1 with the new state when asked.
  enum class Announce { No, Yes };
  void setState(EngineState state, Announce announce);
  // Posts an engine event that carries an integer (a message from the engine object's pool).
  void postEvent(int type, int value);

  AObjectPool<AControlEvent> controlEventPool{kControlEventPoolCapacity};
  ANoteFactory notePool{kNotePoolCapacity};

  // Master output meters: written by the audio thread, read by the facade.
  std::atomic<float> peakL{0.0f};
  std::atomic<float> peakR{0.0f};
  std::atomic<float> levelL{0.0f};
  std::atomic<float> levelR{0.0f};
  std::int32_t peakHoldL = 0;
  std::int32_t peakHoldR = 0;
  // Whether any of the four meters reads kAudibleLevel or more; its rise posts EVENT_SOUND_STARTED.
  // Cleared wherever the meters are.
  std::atomic<bool> audible{false};
  static constexpr float kAudibleLevel = 1e-6f;  // -120 dB

  // Milliseconds of the monotonic clock; written by the audio thread, read by others.
  std::atomic<double> processTime{0.0};
  std::atomic<double> processStartTime{0.0};
  std::atomic<double> maxProcessTime{0.0};

  std::atomic<AudioOutput*> audioDriver{nullptr};  // owned
  DiskWriterDriver* recordDriver = nullptr;        // owned, while a live recording runs

  // The queues the tick loop fills and drains on the audio thread, each with room for its pool.
  ARealtimeQueue<NotePtr> dueNotes;
  NoteQueue noteQueue;
  ARealtimeQueue<ControlEventPtr> controlEventQueue;
  ARealtimeQueue<ControlEventPtr> dueControlEvents;

  // Not owned. Set under the engine lock; the audio thread also reads it outside the lock.
  std::atomic<Song*> song{nullptr};
  PatternList* nextPatterns = nullptr;     // owned
  PatternList* playingPatterns = nullptr;  // owned
  InstrumentPtr metronomeInstrument;

  std::array<float, kSilenceFrames> silenceBuffer{};
  // masterOutL and masterOutR (from AMasterBuffers): the driver's output buffers of the
  // current block, or the silence buffer while there is no driver.

  Engine* const owner;
  std::atomic<EngineState> engineState{EngineState::Uninitialised};
  std::atomic<float> pendingBpm{kNoPendingBpm};  // negative: none
  std::int32_t lastTick = -1;
  std::int64_t realtimeFrames = 0;
  std::int64_t locateFrameOffset = 0;
  std::atomic<std::int32_t> metronomeSubdivision{kDefaultMetronomeSubdivision};

  // --- Audio thread only (the processing cycle) ---
  // The random pitch's generator, seeded at engine start-up.
  ARandom15 random;
  // The master buffers changed while the engine lock was busy: the effect slots still point
  // at the old ones and stay off until they are wired again.
  bool effectsRewirePending = false;
  // A failure already reported to the user; reported again only after a block without it.
  bool notesDroppedReported = false;
  bool effectFailureReported = false;
  bool blockFailureReported = false;
  // Brackets every processing block, so that a control thread can wait for one in progress.
  AAudioBlockCounter blocks;

  // Counted by the audio thread, read on any thread.
  AEngineStatistics GetStatistics() const;
  void ResetStatistics();
  std::atomic<std::uint64_t> blocksRun{0};
  std::atomic<std::uint64_t> overloads{0};
  std::atomic<std::uint64_t> busyBlocks{0};
  std::atomic<std::uint64_t> effectSlotsSkipped{0};
};

// --- Initialisation, playback and song (engine lock taken inside under the function's name) ---

// Pools, pattern lists, metronome instrument; Uninitialised -> Initialised. Nothing in any
// other state. A click sample that cannot be loaded leaves the metronome silent and posts an
// engine error; start-up goes on.
void audioEngine_init(AudioEngineState* state);
// Stops the sounding notes, empties the note queues and releases the metronome instrument;
// Initialised -> Uninitialised. Nothing in any other state.
void audioEngine_destroy(AudioEngineState* state);
// SongReady -> Playing (meters reset, pending tempo applied). With lock, takes the engine lock.
int audioEngine_start(AudioEngineState* state, bool lock);
// Playing -> SongReady: notes stopped, note queues emptied, undelivered events dropped (not
// while the disk writer drives), pending tempo dropped. Without lock it only try-locks and
// gives up when the lock is busy.
void audioEngine_stop(AudioEngineState* state, bool lock);
// Makes the song the engine song (the caller keeps it); stops playback first.
void audioEngine_setSong(AudioEngineState* state, Song* song);
// Detaches the song (not deleted); SongReady or Playing -> DriverReady.
void audioEngine_removeSong(AudioEngineState* state);
// Stops the sounding notes of one track (track >= 0) or all of them. With tryLock it gives up
// when the engine lock is busy.
void audioEngine_clearNoteQueue(AudioEngineState* state, bool tryLock, int track);
// Locates the transport to the frame (reference point back to tick 0) and stops every sounding
// note; nothing when the transport already stands there.
void audioEngine_seek(AudioEngineState* state, std::uint64_t frame);
// Waits until a processing block in progress has ended (never for the next one), at most a
// couple of seconds; false when it did not end. Not from the audio thread.
bool audioEngine_waitForBlockEnd(AudioEngineState* state);
// Posts engine event 9 with the code.
void audioEngine_raiseError(AudioEngineState* state, unsigned errorCode);

// --- Audio drivers ---

// The driver for a name ("PortAudio", "APluginDriver", "Fake"), initialised with the
// preferences' buffer size, or null: the platform names of other systems give none, an
// unknown name gives none and posts error 0.
AudioOutput* audioEngine_createDriver(AudioEngineState* state, const std::string& driverName);
// Only from Initialised: makes the driver the preferences name ("Auto" tries the platform
// names in order), falling back to the null driver with error 1; DriverReady or SongReady;
// connects it. Returns 1 outside Initialised, else the connection's status (0 = success).
int audioEngine_startAudioDrivers(AudioEngineState* state, const std::string& inputDevice,
                                  const std::string& outputDevice);
// Stops playback, disconnects and deletes the driver, silence buffer as master outputs;
// -> Initialised; then writes the engine's statistics to standard output (one line: blocks,
// overloads, busy blocks, skipped effect slots). Nothing unless DriverReady, SongReady or Playing.
void audioEngine_stopAudioDrivers(AudioEngineState* state);

// --- Processing cycle ---

// One block of audio for the driver that calls it; the argument is the engine state (the fake
// driver passes none: the block is for the engine there is). Never throws: a failure leaves
// the block silent and posts an engine error.
int audioEngine_process(uint32_t frames, void* state);
// Follows the driver's transport: its rolling starts playback, its standing stops it; the
// song takes the transport's tempo. Only in SongReady and Playing.
void audioEngine_processTransport(AudioEngineState* state);
// Takes over the driver's output buffers (rewiring the effect slots when they changed). The
// outputs are the block's to fill: the sampler's mix replaces them, and a block that ends before
// it clears them. The send buses the sampler mixes into are cleared once the block knows which
// are on; a send slot that runs without having been cleared is cleared just before it runs.
void audioEngine_prepareBuffers(AudioEngineState* state, uint32_t frames);
// The tick loop of one block (engine lock held): clock, metronome, transport, beat events,
// and the queued notes and control events whose tick has come move to the due queues.
void audioEngine_updateNoteQueue(AudioEngineState* state, uint32_t frames);
// Plays the due notes that start in this block (or were late) and hands the due control
// events to the sampler (engine lock held). A note that starts after the block waits for the
// next one.
void audioEngine_processNoteQueue(AudioEngineState* state, uint32_t frames);
// A Gaussian value of the deviation, centred on 0.5, from the state's 15-bit generator.
float audioEngine_gaussian(AudioEngineState* state, float deviation);
// The clock the cycle times its blocks with, in milliseconds: GetTimeOfDay's monotonic clock,
// the one the sampler measures its own share with. A test may put another in (null restores).
double audioEngine_nowMs();
void audioEngine_setClockForTesting(double (*clock)());
// Wires every occupied effect slot to the master buffers (or its own buffers); unless
// keepActive, each instance is deactivated before and activated after. Nothing unless reconnect.
void audioEngine_connectEffects(AudioEngineState* state, bool reconnect, bool keepActive);

// Holds the engine lock under a holder name for one scope.
class AEngineLockScope {
 public:
  explicit AEngineLockScope(const char* holderName);
  ~AEngineLockScope();
  AEngineLockScope(const AEngineLockScope&) = delete;
  AEngineLockScope& operator=(const AEngineLockScope&) = delete;
};

}  // namespace SoundCore
