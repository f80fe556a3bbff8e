// The sound engine as the rest of the program sees it: the process-wide engine object.
//
// Design note. One object, built on the first Instance() (the firmware's start-up) and deleted
// by DestroyInstance() at shut-down. It owns the working state (AudioEngineState: pools, queues,
// driver, meters, state word), the built-in musical clock, the pools of event messages, the
// audio device names and the export bookkeeping. Most operations forward to the state, to the
// driver in use, to the clock or to the sampler; the tick/frame conversions, the tempo change
// at a tick boundary, the transport start and the trigger rule of notes are decided here.
//
// Life cycle: construct (message pools, working state: engine initialised and drivers started,
// then published as the instance) -> used by the facade, the processing cycle, the sampler and
// the notes -> destroy (an export or recording under way ended, transport stopped, song
// detached and deleted, state deleted: drivers stopped and engine torn down, lock owner and
// event queue destroyed).
//
// Threads. The facade calls from the firmware and GUI threads; the processing cycle calls
// getState, getFramePosition, getRealtimeFrames, isExporting, clockTick, getTickPosition,
// getFrameForTick and applyPendingTempo on the audio thread while it holds the engine lock, and
// the transport asks getTickPosition on the timer thread. Only setPatternPos takes the engine
// lock itself; setBPM relies on its caller holding it. Getters read single atomic words.
//
// While the object is being built (between its message pools and its publication, when a
// driver may already call the processing cycle) Instance() answers the object under
// construction on every thread, so nothing ever builds a second engine; a processing cycle
// reaches the engine most simply through its state's owner.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/AEngineMetronome.h"
#include "engine/audio/ANoteMessage.h"
#include "engine/audio/ARtIntMessage.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/ExportStatus.h"
#include "engine/sound/ControlEvent.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/Note.h"
#include "engine/sound/Object.h"

namespace SoundCore {

class AudioOutput;
class DiskWriterDriver;
class Sampler;
class Song;

class Engine : public Object {
 public:
  static constexpr const char* kAlreadyRunning = "Sound engine is already running";
  // The tempo answered while there is no driver.
  static constexpr float kNoDriverBpm = 1.0f;
  static constexpr int kBeatsPerBar = 4;

  // The engine object; the first call builds it.
  static Engine* Instance();
  // Deletes the engine object; a later Instance builds a new one.
  static void DestroyInstance();
  // The engine object (also while it is being built), or null; never builds one.
  static Engine* InstanceIfAny();

  // Throws EngineError "Sound engine is already running" while another engine object exists.
  Engine();
  ~Engine() override;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  AudioEngineState* getAudioEngineState() const { return audioEngineState.get(); }

  // --- Transport and song ---
  // With a song: in pattern mode first locates to the clock's position; then rolls the
  // transport. The engine starts playing at the next block.
  void StartTransport();
  // Stands the transport; the next block stops playback.
  void StopTransport();
  bool isStopped() const;
  void setSong(Song* song);
  void removeSong();
  Song* getSong() const;
  EngineState getState() const;

  // --- Tempo and clock ---
  // With a driver and a song: the tempo becomes pending; applied at once while the transport
  // stands, else at the next tick boundary of the audio thread. The caller holds the engine lock.
  void setBPM(float bpm);
  float getBPM() const;
  void setBeatsPerBar(int beatsPerBar) { clock->SetBeatsPerBar(beatsPerBar); }
  void setBeatUnit(int unitIndex) { clock->SetBeatUnit(unitIndex); }
  void startClock(bool allowSignatureChange) { clock->Start(allowSignatureChange); }
  void stopClock() { clock->Stop(); }
  void setTickPosition(int tick) { clock->SetTickPosition(tick); }
  int clockTick() { return clock->Tick(); }
  void setCountInBars(int bars) { clock->SetCountInBars(bars); }
  int getCountInState() const { return clock->GetCountInState(); }
  // The clock's resolution and, with a song, the song's; the tempo is applied again for it
  // unless a pending tempo will carry the change.
  void setTicksPerQuarter(int ticksPerQuarter);
  // The song's resolution while there is a song, else the clock's.
  int getTicksPerQuarter() const;
  void setMetronomeSubdivision(int code) { audioEngineState->metronomeSubdivision = code; }
  AEngineClock* getClock() const { return clock; }

  // Applies the pending tempo when it can be applied in this block (see applyTempo).
  void applyPendingTempo();
  // A new tick size for the tempo, from the first tick boundary inside the current block while
  // playing (false when that boundary lies beyond the block), from tick 0 while stopped. False
  // outside SongReady and Playing.
  bool applyTempo(float bpm);

  // --- Positions ---
  // Locates the transport to the first frame after the clock's tick (plus the locate offset,
  // used once) and marks that tick handled.
  void setPatternPos();
  void setLocateFrameOffset(int frames) { audioEngineState->locateFrameOffset = frames; }
  // The tick at the block's first (or last) frame; -1 before any tempo has given a tick size.
  int getTickPosition(bool atBlockEnd) const;
  // The tick a transport frame belongs to: the reference tick - 1 before the reference frame
  // or before any tempo has given a tick size.
  int getTickAtFrame(std::int64_t frame) const;
  // The frame at which a tick starts; the current frame for a tick before the reference tick.
  double getFrameForTick(int tick) const;
  std::int64_t getFramePosition() const;
  std::int64_t getRealtimeFrames() const { return audioEngineState->realtimeFrames; }

  // --- Notes, control events and event messages (std::bad_alloc when a pool is exhausted) ---
  Note* AllocNote(const InstrumentPtr& instrument, const InstrumentLayerPtr& layer, int position, float velocity,
                  float panL, float panR, int length, float pitch);
  void FreeNote(Note* note) { audioEngineState->notePool.Free(note); }
  bool OwnsNote(const void* address) const { return audioEngineState->notePool.Owns(address); }
  AControlEvent* AllocControlEvent();
  void FreeControlEvent(AControlEvent* event) { audioEngineState->controlEventPool.Free(event); }
  bool OwnsControlEvent(const void* address) const { return audioEngineState->controlEventPool.Owns(address); }
  ARtIntMessage* AllocRtIntMessage(int value);
  ANoteMessage* AllocNoteMessage(const NotePtr& note);

  // Starts or stops the note as its instrument's trigger mode says.
  static void triggerNote(const NotePtr& note, Sampler* sampler);
  // In SongReady or Playing only (else dropped): into the note queue, by position.
  void queueNote(const NotePtr& note);
  // In SongReady or Playing only (else dropped): appended to the control-event queue.
  void queueControlEvent(const ControlEventPtr& event);
  void stopAllNotes();
  void stopNotesOnTrack(int track);
  // Empty both control-event queues (the caller holds the engine lock).
  void clearControlEvents();
  // Removes one track's events from both control-event queues, keeping the others' order.
  void clearControlEventsOnTrack(int track);

  // --- Meters, pitch bend, master level ---
  float getPeakL() const { return audioEngineState->peakL; }
  float getPeakR() const { return audioEngineState->peakR; }
  float getLevelL() const { return audioEngineState->levelL; }
  float getLevelR() const { return audioEngineState->levelR; }
  bool isAudible() const { return audioEngineState->audible.load(std::memory_order_acquire); }
  // value 0..1 (0.5 no bend) over a range of semitones.
  void setPitchBend(float value, int rangeSemitones);
  void setInputMonitorLevel(float level);
  // The input monitor's settings, kept by the sampler.
  void setInputGain(float gain);
  float getInputGain() const;
  void setInputConfiguration(int configuration);
  void setInputPan(float pan);

  // --- Audio devices ---
  // Stores the names, stops the drivers and starts them again; the start's status. During an
  // offline export only the names are stored (0): the export's end opens the sound card with them.
  int setAudioDevices(const std::string& inputDevice, const std::string& outputDevice);
  std::vector<std::string>& getInputDeviceNames(std::vector<std::string>& names) const;
  std::vector<std::string>& getOutputDeviceNames(std::vector<std::string>& names) const;
  void setSampleRate(unsigned rate);
  void setBufferSize(unsigned frames);
  // The driver's rate; 0 without a driver.
  unsigned getSampleRate() const;
  const std::string& getInputDeviceName() const { return inputDeviceName; }
  const std::string& getOutputDeviceName() const { return outputDeviceName; }

  // --- Export and live recording ---
  // Prepares an offline export (offline: the sound card is closed and the disk writer becomes
  // the driver, playing) or a live recording (the sound card's blocks are tapped into the
  // file) into the WAV file; the input monitor is silent until beginExportWriting. One still
  // running is ended first. A recording without a sound card to tap writes nothing and fails.
  void startExportSong(const std::string& fileName, int frameLimit, bool offline, int channelMode, int bitDepth);
  // Called once the transport rolls: restores the input monitor and lets an offline export
  // render.
  void beginExportWriting();
  // Ends the export or recording, saves the file and restores the engine (after an offline
  // export the sound card is opened again with the last device names); safe when none runs.
  void stopExportSong();
  // Frames written by the live-recording writer; 0 without one (and during an offline export).
  long getExportProgress() const;
  // How the export or recording under way, or else the last one, is going or went.
  ExportStatus getExportStatus() const;
  // True while an offline export renders: the cycle and the sampler then drop nothing for time.
  bool isExporting() const { return exporting.load(); }

 private:
  void startOfflineExport(const std::string& fileName, int frameLimit, unsigned rate, int channelMode,
                          int bitDepth);
  void startLiveRecording(const std::string& fileName, unsigned rate, int channelMode, int bitDepth);
  // Publishes the writer under way (null: none) for the readers of progress and status.
  void setExportWriter(DiskWriterDriver* writer);

  AudioOutput* driver() const;
  // Frames per second for tempo and tick arithmetic: the driver's rate, or the last valid one.
  float tickRate() const;

  std::int32_t savedSongMode = 0;
  bool savedLoopEnabled = false;
  // Serialises the export operations and device changes: the export and sample modes end an
  // export on the firmware thread, the transport at a song's end on the timer thread.
  std::recursive_mutex exportControl;
  // The writer of the export or recording under way; read by other threads under the mutex.
  mutable std::mutex exportMutex;
  DiskWriterDriver* exportWriter = nullptr;
  ExportStatus lastExportStatus = ExportStatus::None;
  std::atomic<bool> offlineExport{true};
  std::atomic<bool> exporting{false};
  std::string inputDeviceName;
  std::string outputDeviceName;
  float savedInputMonitorLevel = 1.0f;
  AEngineMetronome metronome{kBeatsPerBar, AEngineClock::kQuarterNoteUnit};
  AEngineClock* clock = nullptr;
  ARtIntMessage::Pool rtIntMessagePool{kRtIntMessagePoolCapacity};
  ANoteMessage::Pool noteMessagePool{kNoteMessagePoolCapacity};
  std::unique_ptr<AudioEngineState> audioEngineState;
};

}  // namespace SoundCore
