// The firmware's way into the sound engine: free functions that find the engine, forward to it and
// take the engine lock where they change what the audio thread reads.
//
// Design note. The facade keeps no state but the plug-in flag. Most functions find the engine
// through GetEngine, which builds it on first use and throws AEngineException when it cannot be
// had; the device, resolution, subdivision and pitch-bend functions ask the engine object
// themselves and never throw that; the export functions do nothing without an engine; the
// metronome and plug-in functions touch only the engine preferences.
//
// Threads. Called from the firmware, GUI and timer threads, and from the audio thread inside
// the processing cycle (the transport's QueueNote, QueueControlEvent, IsStopped and Stop,
// which take no lock). Functions that change data the audio thread reads take the engine lock
// under their own holder name and may wait for the block in progress; live notes (NoteOn and
// the kit variants) take only the sampler's lock, so a pad sounds in the next block without
// waiting for the sequencer.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "engine/audio/AudioEngineState.h"
#include "engine/audio/CoreInterfaces.h"
#include "engine/audio/ExportStatus.h"
#include "engine/sound/ControlEvent.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/Note.h"
#include "storage/AHardwareFile.h"

namespace SoundCore {
class Engine;
class EventQueue;
}  // namespace SoundCore

namespace Core {

// --- Engine life ---
// The engine object (built on first use); AEngineException when none can be had. After
// DestroyEngine it builds none (a late call at shut-down would start a second engine nobody
// deletes): AEngineException until AllowNewEngine.
SoundCore::Engine* GetEngine();
// A new start-up (a firmware connected to the facade): GetEngine may build the engine again.
void AllowNewEngine();
// Where GetEngine looks for the engine: SoundCore::Engine::Instance, unless a test puts in
// another finder (null restores it).
using EngineFinder = SoundCore::Engine* (*)();
void SetEngineFinderForTesting(EngineFinder finder);
// Deletes the engine object; every failure of its destruction is swallowed. GetEngine builds no
// new one from now on.
void DestroyEngine();
SoundCore::EventQueue* GetEventQueue();
// Installs a fresh engine song for a ".esong" file (the file is not read) and rolls the
// transport; takes the file object over. False for another file kind or no file.
bool OpenSong(AHardwareFile* file);

// --- Transport, tempo and clock ---
// Starts the clock and rolls the transport; the engine plays from the next block. True.
bool Play(bool allowSignatureChange);
// Stands the transport (the next block stops playback) and stops the clock. True.
bool Stop();
// The longest WaitWhilePlaying waits by default: far beyond the longest audio block.
inline constexpr std::chrono::milliseconds kWaitWhilePlayingTimeout{5000};
// Waits while the engine plays, looking every millisecond; the first state that is not
// Playing, or Playing when the time-out passed first (which is written to standard output).
SoundCore::EngineState WaitWhilePlaying(std::chrono::milliseconds timeout = kWaitWhilePlayingTimeout);
bool IsStopped();
void SetLocateFrameOffset(int frames);
// The tempo becomes pending: applied at once while the transport stands, else at the next
// tick boundary inside a block. Takes the engine lock.
void SetBpm(float bpm);
// The driver transport's tempo; 1.0 without a driver.
float GetBpm();
void SetTicksPerQuarter(int ticksPerQuarter);
int GetTicksPerQuarter();
void SetBeatsPerBar(int beatsPerBar);
void SetBeatUnit(int unitIndex);
void SetTickPosition(int tick);
void SetCountInBars(int bars);
int GetCountInState();
void SetMetronomeSubdivision(int code);
void SetUseMetronome(bool use);
void SetMetronomeVolume(float volume);

// --- Notes and control events ---
// Plays a note of the instrument at once (nothing for an empty pointer): velocity, pitch, the
// track (-1 none), frames into the next block, and the track's mixer settings or none.
// std::bad_alloc when the note pool is exhausted.
void NoteOn(const SoundCore::InstrumentPtr& instrument, float velocity, float pitch, int track,
            int frameOffset, const AEngineMixer* mixer);
// The kit's instrument for the note at the velocity; false without a kit or its instrument
// list, or when the note-on failed (written to standard output).
bool PlayKitNote(AEngineKit* kit, int note, float velocity);
bool PlayKitNoteOnTrack(AEngineKit* kit, int note, float velocity, int track, int frameOffset,
                        const AEngineMixer* mixer);
// Into the engine's queues (only in SongReady or Playing): called on the audio thread by the
// transport while the cycle holds the engine lock.
void QueueNote(const SoundCore::NotePtr& note);
void QueueControlEvent(const SoundCore::ControlEventPtr& event);
// A control change straight to the sampler, applied at the start of its next block.
void SendControlEvent(const AEngineControlRecord& record, int track);
void StopAllNotes();
void StopNotesOnTrack(int track);
void ResetControlValues();
void ClearControlEventsOnTrack(int track);
// The pitch-bend range setting's default, in semitones.
inline constexpr int kDefaultPitchBendRange = 12;
// value 0..1 (0.5 no bend) over the pitch-bend range in semitones.
void SetPitchBend(float value, int rangeSemitones = kDefaultPitchBendRange);

// --- Instruments, layers and kits ---
// A new layer with the factory's empty sample in the slot (index below 16); false when the
// instrument is missing, the index is outside 0..15 or the sample cannot be loaded.
bool AddLayerToInstrument(const SoundCore::InstrumentPtr& instrument, int index);
// The layer's sample loaded from the file; false without a layer or when it cannot be loaded.
bool SetLayerSample(const SoundCore::InstrumentLayerPtr& layer, ASampleFile file);
SoundCore::SamplePtr GetLayerSample(const SoundCore::InstrumentPtr& instrument, int index);
// The instrument's trigger mode; retrigger (0) without an instrument.
int GetInstrumentTriggerMode(const SoundCore::InstrumentPtr& instrument);
// The trigger mode of the kit's instrument for the note; 0 when there is none.
int GetTriggerModeForNote(AEngineKit* kit, int note);
// False when there is no kit or it has no instrument list.
bool RemoveInstrument(AEngineKit* kit, int note);
// Kit edits while the engine may be playing the kit. The new instruments are built (and their
// samples decoded) before these calls; the calls only exchange pointers, with the engine lock
// (the tick loop reads kits under it) and the kits' lock (live kit notes read under it) held,
// and what they replace is released after both are given back.
// The instrument under the note, in place of the one there; an empty pointer removes the
// note's. False without a kit or its instrument list.
bool SetKitInstrument(AEngineKit* kit, int note, SoundCore::InstrumentPtr instrument);
// Exchanges the kit's instruments with those of the list (a reloaded kit's), which then holds
// the replaced ones. False without a kit or its instrument list.
bool SwapKitInstruments(AEngineKit* kit, SoundCore::InstrumentList& instruments);
void DeleteKitFile(AEngineKit* kit);

// --- Audio devices and audio input ---
int SetAudioDevices(const std::string& inputDevice, const std::string& outputDevice);
std::vector<std::string> GetInputDeviceNames();
std::vector<std::string> GetOutputDeviceNames();
// The driver's rate; 0 without a driver.
unsigned GetSampleRate();
void SetSampleRate(unsigned rate);
void SetBufferSize(unsigned frames);
void SetInputMonitoring(bool on);
void SetInputMonitorLevel(float level);
void SetInputGain(float gain);
float GetInputGain();
void SetInputConfiguration(int configuration);
void SetInputPan(float pan);
void SetInputSendLevel(int send, float level);

// --- Export and recording (nothing without an engine object) ---
void StartExport(const std::string& fileName, int frameLimit, bool realTime, int channelMode, int bitDepth);
void StartExportWriting();
void StopExport();
long GetExportProgress();
// How the export or recording under way, or else the last one, is going or went: Failed when
// nothing was saved (the file that had the name is unchanged), CutShort when a live take was
// saved but ended early; None without an engine or before the first export.
SoundCore::ExportStatus GetExportStatus();

// --- Levels of the last block, linear ---
float GetPeakLevelL();
float GetPeakLevelR();
float GetLevelL();
float GetLevelR();
// Whether any of the four reads -120 dB or more; its rise from silence is broadcast as message 2403.
bool IsOutputAudible();

// --- Plug-in flag ---
// True until SetStandalone.
bool IsPlugIn();
// The stand-alone program: the engine's driver becomes "Auto" (unless the user's own engine
// preferences file names one) and the plug-in flag false.
void SetStandalone();

}  // namespace Core
