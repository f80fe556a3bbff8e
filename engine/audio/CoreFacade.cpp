// The engine facade: engine life, the song, transport, tempo and clock, devices, export, levels
// and the plug-in flag.
#include "engine/audio/CoreFacade.h"

#include <atomic>
#include <exception>
#include <memory>
#include <sstream>
#include <thread>

#include "core/ALog.h"
#include "core/ATamboroException.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EventQueue.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Song.h"

namespace Core {
namespace {

// Compared with the text from the name's last point on, the point included and case counting:
// "take.esong" matches, "take.ESONG" and "esong" do not.
constexpr const char* kSongExtension = ".esong";
constexpr const char* kAutoDriver = "Auto";
// Tempo and volume of the fresh song OpenSong installs when the file is not the loaded song.
constexpr float kNewSongTempo = 120.0f;
constexpr float kNewSongVolume = 0.0f;
// How often WaitWhilePlaying looks at the engine state again.
constexpr auto kWaitPoll = std::chrono::milliseconds(1);

// True until SetStandalone clears it; nothing sets it back.
std::atomic<bool> gPlugIn{true};
// Null means GetEngine uses the engine's own instance functions.
std::atomic<EngineFinder> gEngineFinder{nullptr};
// Set by DestroyEngine, cleared by AllowNewEngine.
std::atomic<bool> gEngineClosed{false};

// How a song is named in the song-change line: its address, "0" for none.
std::string SongIdentity(const SoundCore::Song* song) {
  std::ostringstream text;
  text << static_cast<const void*>(song);
  // The address text is used only for a real song, so a missing song reads "0".
  return song ? text.str() : "0";
}

// The text of a file name from its last point on; empty when it has none.
std::string ExtensionOf(const std::string& name) {
  // The last point wins: "drums.v2.esong" gives ".esong", and a name with no point gives an empty
  // string.
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

// --- Engine life ---------------------------------------------------------------------------

SoundCore::Engine* GetEngine() {
  SoundCore::Engine* engine = nullptr;
  try {
    // Loaded once, so the finder that is tested for null is the one that gets called.
    const EngineFinder finder = gEngineFinder.load();
    if (finder) {
      engine = finder();
    } else {
      // After DestroyEngine only an existing engine is looked up; with none the null below becomes
      // AEngineException.
      engine = gEngineClosed.load() ? SoundCore::Engine::InstanceIfAny() : SoundCore::Engine::Instance();
    }
  } catch (const std::exception& e) {
    // Any failure is written out and leaves engine null, so callers see AEngineException alone.
    ALog::Err(std::string("The sound engine could not be started: ") + e.what());
  } catch (...) {
    ALog::Err("The sound engine could not be started.");
  }
  if (!engine) throw AEngineException();
  return engine;
}

void SetEngineFinderForTesting(EngineFinder finder) { gEngineFinder = finder; }

void AllowNewEngine() { gEngineClosed = false; }

void DestroyEngine() {
  // Set before the destruction, so a GetEngine during or after it builds no second engine.
  gEngineClosed = true;
  try {
    SoundCore::Engine::DestroyInstance();
  } catch (...) {
    // Shutting down goes on whatever the engine's destruction met.
  }
}

SoundCore::EventQueue* GetEventQueue() { return SoundCore::EventQueue::Instance(); }

bool OpenSong(AHardwareFile* file) {
  // A wrong kind returns false before the engine is asked and before the file is taken over, so
  // the caller still owns it.
  if (!file || ExtensionOf(file->GetFileName()) != kSongExtension) return false;
  SoundCore::Engine* engine = GetEngine();
  // From here on the file is deleted on every return, exceptions included.
  const std::unique_ptr<AHardwareFile> owned(file);

  SoundCore::Song* old = engine->getSong();
  std::string fullPath;
  try {
    // A failed lookup leaves the path empty, which forces a fresh song below.
    fullPath = file->GetFullPath();
  } catch (const std::exception&) {
    // A file on a pack that is not mounted is no song the engine already has.
  }
  SoundCore::Song* song = old;
  std::unique_ptr<SoundCore::Song> fresh;
  // Reopening the loaded file (same full path) keeps the old song, so song equals old and nothing
  // is removed or deleted.
  if (!old || fullPath.empty() || old->get_filename() != fullPath) {
    fresh = std::make_unique<SoundCore::Song>("", "", kNewSongTempo, kNewSongVolume);
    song = fresh.get();
  }
  ALog::Out(SongIdentity(old) + " song | newSong " + SongIdentity(song));

  // Old is deleted only once the block that may be reading it has ended; if that wait fails it is
  // left allocated, not freed under the audio thread.
  if (song != old) {
    engine->removeSong();
    // The song is detached under the engine lock; a block that began before may still read it.
    if (SoundCore::audioEngine_waitForBlockEnd(engine->getAudioEngineState())) {
      delete old;
    } else {
      ALog::Err("OpenSong: an audio block did not end; the previous song is kept in memory");
    }
  }
  // release hands the fresh song to the engine; when song is old, the same object goes back in.
  engine->setSong(fresh ? fresh.release() : song);
  engine->startClock(false);
  engine->StartTransport();
  return true;
}

// --- Transport, tempo and clock -------------------------------------------------------------

bool Play(bool allowSignatureChange) {
  SoundCore::Engine* engine = GetEngine();
  // The clock starts before the transport rolls, so the first block played has a running clock.
  engine->startClock(allowSignatureChange);
  engine->StartTransport();
  return true;
}

bool Stop() {
  SoundCore::Engine* engine = GetEngine();
  // Reverse of Play: the transport stands before the clock stops.
  engine->StopTransport();
  engine->stopClock();
  return true;
}

SoundCore::EngineState WaitWhilePlaying(std::chrono::milliseconds timeout) {
  SoundCore::Engine* engine = GetEngine();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Read before the loop, so an engine that is not playing returns at once without sleeping.
  SoundCore::EngineState state = engine->getState();
  while (state == SoundCore::EngineState::Playing) {
    // Checked before each sleep: a zero timeout returns Playing at once while the engine plays.
    if (std::chrono::steady_clock::now() >= deadline) {
      // No block has run since the transport stood (a stalled device): the caller decides.
      ALog::Out("WaitWhilePlaying: the engine still plays after " + std::to_string(timeout.count()) + " ms");
      return state;
    }
    std::this_thread::sleep_for(kWaitPoll);
    state = engine->getState();
  }
  return state;
}

bool IsStopped() { return GetEngine()->isStopped(); }

void SetLocateFrameOffset(int frames) { GetEngine()->setLocateFrameOffset(frames); }

void SetBpm(float bpm) {
  SoundCore::Engine* engine = GetEngine();
  // The lock scope ends with the function, after the tempo is set.
  SoundCore::AEngineLockScope lock("Core::SetBpm");
  engine->setBPM(bpm);
}

float GetBpm() { return GetEngine()->getBPM(); }

void SetTicksPerQuarter(int ticksPerQuarter) {
  // Goes to the engine object directly, not through GetEngine: no AEngineException, no test
  // finder, no DestroyEngine check.
  SoundCore::Engine::Instance()->setTicksPerQuarter(ticksPerQuarter);
}

int GetTicksPerQuarter() { return GetEngine()->getTicksPerQuarter(); }

void SetBeatsPerBar(int beatsPerBar) { GetEngine()->setBeatsPerBar(beatsPerBar); }

void SetBeatUnit(int unitIndex) { GetEngine()->setBeatUnit(unitIndex); }

void SetTickPosition(int tick) { GetEngine()->setTickPosition(tick); }

void SetCountInBars(int bars) { GetEngine()->setCountInBars(bars); }

int GetCountInState() { return GetEngine()->getCountInState(); }

void SetMetronomeSubdivision(int code) { SoundCore::Engine::Instance()->setMetronomeSubdivision(code); }

void SetUseMetronome(bool use) { SoundCore::Preferences::Instance().useMetronome = use; }

void SetMetronomeVolume(float volume) { SoundCore::Preferences::Instance().metronomeVolume = volume; }

// --- Audio devices ---------------------------------------------------------------------------

int SetAudioDevices(const std::string& inputDevice, const std::string& outputDevice) {
  // Like the other device calls, reaches the engine object directly rather than through GetEngine.
  return SoundCore::Engine::Instance()->setAudioDevices(inputDevice, outputDevice);
}

std::vector<std::string> GetInputDeviceNames() {
  std::vector<std::string> names;
  // The engine fills and returns the list; it starts empty here.
  return SoundCore::Engine::Instance()->getInputDeviceNames(names);
}

std::vector<std::string> GetOutputDeviceNames() {
  std::vector<std::string> names;
  return SoundCore::Engine::Instance()->getOutputDeviceNames(names);
}

unsigned GetSampleRate() { return GetEngine()->getSampleRate(); }

void SetSampleRate(unsigned rate) { GetEngine()->setSampleRate(rate); }

void SetBufferSize(unsigned frames) { GetEngine()->setBufferSize(frames); }

void SetInputMonitorLevel(float level) { GetEngine()->setInputMonitorLevel(level); }

// --- Export and recording --------------------------------------------------------------------

void StartExport(const std::string& fileName, int frameLimit, bool realTime, int channelMode, int bitDepth) {
  // Builds no engine; the engine receives the negation of realTime.
  if (SoundCore::Engine* engine = SoundCore::Engine::InstanceIfAny())
    engine->startExportSong(fileName, frameLimit, !realTime, channelMode, bitDepth);
}

void StartExportWriting() {
  if (SoundCore::Engine* engine = SoundCore::Engine::InstanceIfAny()) engine->beginExportWriting();
}

void StopExport() {
  if (SoundCore::Engine* engine = SoundCore::Engine::InstanceIfAny()) engine->stopExportSong();
}

long GetExportProgress() {
  SoundCore::Engine* engine = SoundCore::Engine::InstanceIfAny();
  // 0 when there is no engine object.
  return engine ? engine->getExportProgress() : 0;
}

SoundCore::ExportStatus GetExportStatus() {
  SoundCore::Engine* engine = SoundCore::Engine::InstanceIfAny();
  // None when there is no engine object.
  return engine ? engine->getExportStatus() : SoundCore::ExportStatus::None;
}

// --- Levels ----------------------------------------------------------------------------------

float GetPeakLevelL() { return GetEngine()->getPeakL(); }
float GetPeakLevelR() { return GetEngine()->getPeakR(); }
float GetLevelL() { return GetEngine()->getLevelL(); }
float GetLevelR() { return GetEngine()->getLevelR(); }
bool IsOutputAudible() { return GetEngine()->isAudible(); }

// --- Plug-in flag ----------------------------------------------------------------------------

bool IsPlugIn() { return gPlugIn.load(); }

void SetStandalone() {
  SoundCore::Preferences& preferences = SoundCore::Preferences::Instance();
  // A driver the user chose is kept; otherwise the preference becomes "Auto".
  if (!preferences.audioDriverChosenByUser) preferences.audioDriverName = kAutoDriver;
  gPlugIn = false;
}

}  // namespace Core
