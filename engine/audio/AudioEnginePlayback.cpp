// Playback start and stop, locating, the engine song and stopping sounding notes.
#include <string>

#include "core/ALog.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EventQueue.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"

namespace SoundCore {
namespace {

// The driver class name that audioEngine_stop compares against: while this driver drives, the
// undelivered events are kept.
constexpr const char* kDiskWriterClassName = "DiskWriterDriver";
// The value of the song-change events, which carry no number of their own.
constexpr int kNoValue = -1;

// Unlocks the engine lock at the end of a scope when it was taken.
class ConditionalUnlock {
 public:
  // Unlocks only when constructed with true, so it must be built after the lock has been taken;
  // every later return then releases it.
  explicit ConditionalUnlock(bool locked) : fLocked(locked) {}
  ~ConditionalUnlock() {
    if (fLocked) AudioEngine::Instance()->unlock();
  }
  // Copying is removed so that one lock is never released twice.
  ConditionalUnlock(const ConditionalUnlock&) = delete;
  ConditionalUnlock& operator=(const ConditionalUnlock&) = delete;

 private:
  bool fLocked;
};

// Used by audioEngine_stop; audioEngine_start clears only the two peaks and keeps the levels.
void ResetMeters(AudioEngineState* state) {
  state->peakL = state->peakR = state->levelL = state->levelR = 0.0f;
  state->audible = false;
}

}  // namespace

// Returns 0 in every case; outside SongReady nothing changes and no event is posted.
int audioEngine_start(AudioEngineState* state, bool lock) {
  if (lock) AudioEngine::Instance()->lock("audioEngine_start");
  ConditionalUnlock unlock(lock);
  if (state->getState() != EngineState::SongReady) return 0;
  state->peakL = state->peakR = 0.0f;
  state->owner->applyPendingTempo();
  state->setState(EngineState::Playing, AudioEngineState::Announce::Yes);
  return 0;
}

void audioEngine_stop(AudioEngineState* state, bool lock) {
  AudioEngine* engine = AudioEngine::Instance();
  if (lock) {
    engine->lock("audioEngine_stop");
  } else if (!engine->tryLock("audioEngine_stop")) {
    // The transport still stands: the next block stops again.
    return;
  }
  {
    // Both paths above hold the lock here (taken, or won by tryLock), so the guard always unlocks.
    ConditionalUnlock unlock(true);
    // This return leaves the whole function, so the pending tempo below is only dropped after a
    // real stop.
    if (state->getState() != EngineState::Playing) return;
    ResetMeters(state);
    engine->GetSampler()->StopAllPlayingNotes();
    state->dueNotes.clear();
    state->noteQueue.clear();
    AudioOutput* driver = state->audioDriver;
    // A recording keeps the events it has not delivered yet.
    if (!driver || driver->GetClassName() != kDiskWriterClassName) EventQueue::Instance()->Clear();
    state->setState(EngineState::SongReady, AudioEngineState::Announce::No);
  }
  // Cleared after the lock is released; pendingBpm is atomic, so this needs no lock.
  state->pendingBpm = AudioEngineState::kNoPendingBpm;
}

void audioEngine_setSong(AudioEngineState* state, Song* song) {
  AEngineLockScope lock("audioEngine_setSong");
  AudioOutput* driver = state->audioDriver;
  if (state->getState() == EngineState::Playing) {
    // The driver is stopped before the engine, and audioEngine_stop is called without lock, so it
    // only try-locks.
    if (driver) driver->stop();
    audioEngine_stop(state, false);
  }
  state->postEvent(EVENT_SELECTED_PATTERN_CHANGED, kNoValue);
  state->postEvent(EVENT_PATTERN_CHANGED, kNoValue);
  state->postEvent(EVENT_SELECTED_INSTRUMENT_CHANGED, kNoValue);
  // With tryLock set and track -1, all sounding notes are stopped, or nothing happens when the
  // lock is busy.
  audioEngine_clearNoteQueue(state, true, -1);
  state->song = song;
  // Without a driver (inside a device change) the next driver start finds the song.
  if (!driver || !song) return;
  // The effects are rewired only when the driver reports a non-zero buffer size; keepActive false
  // deactivates and reactivates each instance.
  audioEngine_connectEffects(state, driver->getBufferSize() != 0, false);
  state->owner->applyTempo(song->get_bpm());
  driver->setBpm(song->get_bpm());
  state->setState(EngineState::SongReady, AudioEngineState::Announce::No);
  // The state becomes SongReady before the driver is located to frame 0.
  driver->locate(0);
}

void audioEngine_removeSong(AudioEngineState* state) {
  AEngineLockScope lock("audioEngine_removeSong");
  if (state->getState() == EngineState::Playing) {
    if (AudioOutput* driver = state->audioDriver) driver->stop();
    audioEngine_stop(state, false);
  }
  // Reached only in SongReady, either from the start or after the stop above; in any other state
  // the song stays attached.
  if (state->getState() != EngineState::SongReady) return;
  state->song = nullptr;
  audioEngine_clearNoteQueue(state, true, -1);
  state->setState(EngineState::DriverReady, AudioEngineState::Announce::No);
}

// Runs without the engine lock and returns early when there is no driver or when the frame equals
// the current position.
void audioEngine_seek(AudioEngineState* state, std::uint64_t frame) {
  AudioOutput* driver = state->audioDriver;
  if (!driver) return;
  TransportInfo& transport = driver->transport;
  const std::uint64_t old = transport.framePosition;
  if (old == frame) return;
  ALog::Out("seek in " + std::to_string(frame) + " (old pos = " + std::to_string(old) + ")");
  transport.locate(frame);
  // Here the lock is taken blocking (tryLock false), and the notes of all tracks are stopped.
  audioEngine_clearNoteQueue(state, false, -1);
}

bool audioEngine_waitForBlockEnd(AudioEngineState* state) { return state->blocks.WaitForBlockEnd(); }

// The state argument is not used. A negative track stops every note, while 0 or more stops only
// that track's notes.
void audioEngine_clearNoteQueue(AudioEngineState* /*state*/, bool tryLock, int track) {
  AudioEngine* engine = AudioEngine::Instance();
  if (tryLock) {
    if (!engine->tryLock("audioEngine_clearNoteQueue")) return;
  } else {
    engine->lock("audioEngine_clearNoteQueue");
  }
  ConditionalUnlock unlock(true);
  Sampler* sampler = engine->GetSampler();
  if (track >= 0) {
    sampler->StopPlayingNotesOnTrack(track);
  } else {
    sampler->StopAllPlayingNotes();
  }
}

}  // namespace SoundCore
