// The engine object's export and live-recording operations: switching to the disk writer and back.
//
// They run without the engine lock, one at a time (the firmware thread, and the timer thread
// where the transport ends an export at a song's end). The driver switches happen while no
// block can run into them: offline, the sound card is closed before the writer is built and the
// writer renders only after beginExportWriting; at the end its thread is joined before it is
// deleted. A live recording's tap is removed (waiting for a block feeding it) before its writer
// is deleted.
#include <filesystem>
#include <mutex>
#include <new>
#include <string>

#include "core/AEnvelope.h"
#include "core/ALog.h"
#include "core/AMessage.h"
#include "engine/audio/ASharedNote.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/DiskWriterDriver.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EventQueue.h"
#include "engine/audio/FakeDriver.h"
#include "engine/audio/PortAudioDriver.h"
#include "engine/sound/EngineSampleRate.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"

namespace SoundCore {
namespace {

bool IsDiskWriter(const AudioOutput* driver) {
  return driver && driver->GetClassName() == DiskWriterDriver::kClassName;
}

// The driver whose blocks a live take can hear: the sound card when it has a stream, or the
// device-less driver (its input source stands in for the card's input); else null.
ATappedOutput* TappableSoundCard(AudioOutput* driver) {
  if (!driver) return nullptr;
  if (driver->GetClassName() == FakeDriver::kClassName) return static_cast<FakeDriver*>(driver);
  if (driver->GetClassName() != PortAudioDriver::kClassName) return nullptr;
  auto* card = static_cast<PortAudioDriver*>(driver);
  return card->hasStream() ? card : nullptr;
}

void ReportError(const std::string& text) {
  ALog::Out(text);
  try {
    EventQueue::Instance()->PushEvent(EVENT_ERROR, ShareMessage(new AErrorMessage(text)));
  } catch (const std::bad_alloc&) {
    // The log line is all that can be said.
  }
}

}  // namespace

void Engine::setExportWriter(DiskWriterDriver* writer) {
  std::lock_guard<std::mutex> lock(exportMutex);
  if (exportWriter && !writer) lastExportStatus = exportWriter->getResult();
  exportWriter = writer;
}

void Engine::startExportSong(const std::string& fileName, int frameLimit, bool offline, int channelMode,
                             int bitDepth) {
  std::lock_guard<std::recursive_mutex> control(exportControl);
  // A second start (Play pressed again during an export) ends the one under way first.
  if (exportWriter) stopExportSong();
  {
    std::lock_guard<std::mutex> lock(exportMutex);
    lastExportStatus = ExportStatus::Running;
  }
  Sampler* sampler = AudioEngine::Instance()->GetSampler();
  savedInputMonitorLevel = sampler->GetInputMonitorLevel();
  sampler->SetInputMonitorLevel(0.0f);
  offlineExport = offline;
  // Taken before any driver change. The null driver has no rate: the engine's own is used.
  AudioOutput* current = driver();
  unsigned rate = current ? current->getSampleRate() : 0;
  if (rate == 0) rate = static_cast<unsigned>(GetEngineSampleRate());

  if (offline) {
    startOfflineExport(fileName, frameLimit, rate, channelMode, bitDepth);
  } else {
    startLiveRecording(fileName, rate, channelMode, bitDepth);
  }
}

void Engine::startOfflineExport(const std::string& fileName, int frameLimit, unsigned rate, int channelMode,
                                int bitDepth) {
  AudioEngineState* state = audioEngineState.get();
  if (getState() == EngineState::Playing) StopTransport();
  Song* song = getSong();
  if (song) {
    savedSongMode = song->get_mode();
    savedLoopEnabled = song->is_loop_enabled();
    // The render plays the song once.
    song->set_loop_enabled(false);
  }
  audioEngine_stopAudioDrivers(state);

  auto* writer =
      new DiskWriterDriver(audioEngine_process, state, rate, fileName, frameLimit, channelMode, bitDepth);
  state->audioDriver = writer;
  Sampler* sampler = AudioEngine::Instance()->GetSampler();
  sampler->StopAllPlayingNotes();
  sampler->set_audio_output(writer);
  writer->locate(0);
  if (song) {
    state->setState(EngineState::SongReady, AudioEngineState::Announce::No);
    setBPM(song->get_bpm());  // at once: the writer's transport stands
    audioEngine_start(state, false);
  } else {
    // Nothing to play; the render gives what the pads play.
    state->setState(EngineState::DriverReady, AudioEngineState::Announce::Yes);
  }
  writer->init(Preferences::Instance().bufferSize);

  state->masterOutL = writer->getOutL();
  state->masterOutR = writer->getOutR();
  audioEngine_connectEffects(state, true, false);
  audioEngine_seek(state, 0);
  setExportWriter(writer);
  writer->connect();
}

void Engine::startLiveRecording(const std::string& fileName, unsigned rate, int channelMode, int bitDepth) {
  AudioEngineState* state = audioEngineState.get();
  ATappedOutput* card = TappableSoundCard(driver());
  if (!card) {
    // Only a sound card that plays can hand its blocks over: nothing is written.
    const std::string name = std::filesystem::path(fileName).filename().string();
    ReportError("\"" + name + "\" was not recorded: no sound card is open to record from.");
    std::lock_guard<std::mutex> lock(exportMutex);
    lastExportStatus = ExportStatus::Failed;
    return;
  }
  auto* writer = new DiskWriterDriver(nullptr, state, rate, fileName, 0, channelMode, bitDepth);
  state->recordDriver = writer;
  writer->init(Preferences::Instance().bufferSize);
  setExportWriter(writer);
  writer->connect();
  card->setRecordTap(writer);
}

void Engine::beginExportWriting() {
  std::lock_guard<std::recursive_mutex> control(exportControl);
  AudioEngine::Instance()->GetSampler()->SetInputMonitorLevel(savedInputMonitorLevel);
  AudioOutput* out = driver();
  if (offlineExport && IsDiskWriter(out)) {
    exporting = true;
    static_cast<DiskWriterDriver*>(out)->startWriting();
  }
}

void Engine::stopExportSong() {
  std::lock_guard<std::recursive_mutex> control(exportControl);
  AudioEngineState* state = audioEngineState.get();
  AudioOutput* out = driver();
  // After an offline export has ended, the sound card is the driver again: nothing to end.
  if (offlineExport && !IsDiskWriter(out)) return;
  exporting = false;

  if (offlineExport) {
    auto* writer = static_cast<DiskWriterDriver*>(out);
    writer->disconnect();  // the render thread has ended; the file is saved
    setExportWriter(nullptr);
    // Playback stops and the writer is deleted; the engine is Initialised.
    audioEngine_stopAudioDrivers(state);
    Song* song = getSong();
    if (song) {
      song->set_mode(savedSongMode);
      song->set_loop_enabled(savedLoopEnabled);
    }
    // Before any device was chosen, the sound card opens the defaults as at start-up.
    auto orDefault = [](const std::string& name) {
      return name.empty() ? std::string(PortAudioDriver::kDefaultDevice) : name;
    };
    audioEngine_startAudioDrivers(state, orDefault(inputDeviceName), orDefault(outputDeviceName));
    if (AudioOutput* card = driver(); card && song) card->setBpm(song->get_bpm());
    return;
  }

  if (out && out->GetClassName() == PortAudioDriver::kClassName)
    static_cast<PortAudioDriver*>(out)->setRecordTap(nullptr);
  if (out && out->GetClassName() == FakeDriver::kClassName)
    static_cast<FakeDriver*>(out)->setRecordTap(nullptr);
  if (DiskWriterDriver* writer = state->recordDriver) {
    writer->disconnect();  // the rest of the ring written, the file saved
    setExportWriter(nullptr);
    state->recordDriver = nullptr;
    delete writer;
  }
}

long Engine::getExportProgress() const {
  std::lock_guard<std::mutex> lock(exportMutex);
  if (!exportWriter || !exportWriter->isTapMode()) return 0;
  return static_cast<long>(exportWriter->getFramesWritten());
}

ExportStatus Engine::getExportStatus() const {
  std::lock_guard<std::mutex> lock(exportMutex);
  return exportWriter ? exportWriter->getResult() : lastExportStatus;
}

}  // namespace SoundCore
