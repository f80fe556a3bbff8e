// The engine's voice renderer: the sounding notes, the per-track control values and pitch bend.
//
// Design note. The engine owns one sampler (made on first request). Notes start through
// note_on and end through note_off or the stop functions; control events wait in a pending
// list until the start of the next rendered block. Life cycle: construct (all storage is
// allocated here: the two 8192-frame output buffers, room for every note the engine's pool can
// hold and for as many pending control events) → note_on / note_off / AddControlEvent from the
// audio thread (queued notes) and from whichever thread plays a live note → rendering on the
// audio thread once per block → destroy with the engine.
//
// Threads: the playing notes and the pending control events are guarded by the sampler lock,
// a plain (non-recursive) mutex; no operation that holds it calls another that takes it. When
// both are held, the engine lock was taken first; the sampler never takes the engine lock.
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
#include "engine/sound/Note.h"
#include "engine/sound/Object.h"

namespace SoundCore {

class AudioOutput;

class Sampler : public Object {
 public:
  static constexpr int kMaxBufferFrames = 8192;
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

  // --- For the block renderer, which holds the sampler lock. ---------------------------
  // Applies the pending control events in the order they came and empties the list.
  void ApplyPendingControlEventsLocked();
  // Sounding notes, newest first.
  std::vector<NotePtr>& PlayingNotesLocked() { return playingNotes_; }
  std::size_t GetPendingControlEventCountLocked() const { return pendingEvents_.size(); }

  float GetTrackPitchOffset(int track) const;
  TrackFilterModulation GetTrackFilterModulation(int track) const;

  float* GetOutputLeft() { return outputLeft_.get(); }
  float* GetOutputRight() { return outputRight_.get(); }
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

  std::unique_ptr<float[]> outputLeft_;
  std::unique_ptr<float[]> outputRight_;
  float* inputLeft_ = nullptr;
  float* inputRight_ = nullptr;
  std::vector<NotePtr> playingNotes_;
  std::atomic<AudioOutput*> audioOutput_{nullptr};
  std::vector<ControlEventPtr> pendingEvents_;
  AMutex mutex_{AMutex::Kind::Normal};
  std::atomic<const char*> holderName_{""};
  std::atomic<float> outputLevel_{1.0f};
  std::atomic<float> pitchBend_{0.0f};
  // Written by control events (under the lock) and by resets from the facade (without it).
  std::array<std::atomic<float>, kTrackCount> trackPitchOffsets_{};
  std::array<std::array<std::atomic<float>, kFilterModulationCount>, kTrackCount> trackFilterModulations_{};
};

}  // namespace SoundCore
