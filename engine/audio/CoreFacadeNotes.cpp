// The engine facade: live and queued notes, control events, instruments, layers and kits.
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/ALog.h"
#include "engine/audio/ASharedNote.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/sound/Sample.h"
#include "engine/sound/Sampler.h"
#include "storage/AHardwareFileManager.h"

namespace Core {
namespace {

constexpr float kCentrePan = 0.5f;
constexpr int kNoTrack = -1;

SoundCore::Sampler* EngineSampler() { return SoundCore::AudioEngine::Instance()->GetSampler(); }

bool IsLayerIndex(int index) { return index >= 0 && index < SoundCore::Instrument::kMaxLayers; }

// The sample of a file, or none when it cannot be loaded (the reason is written out).
SoundCore::SamplePtr LoadSample(const ASampleFile& file, const char* caller) {
  try {
    return SoundCore::Sample::load(file);
  } catch (const std::exception& e) {
    ALog::Out(std::string(caller) + ": " + e.what());
  } catch (...) {
    ALog::Out(std::string(caller) + ": the sample could not be loaded");
  }
  return nullptr;
}

// Guards the instrument lists of kits against a kit edit while a live note looks its
// instrument up (pads play from the GUI and MIDI threads). The audio thread never takes it:
// it reads kits under the engine lock, which every kit edit also holds.
std::mutex& KitLock() {
  static std::mutex lock;
  return lock;
}

// Takes the engine lock when there is an engine (without one nothing plays a kit).
class KitEditScope {
 public:
  explicit KitEditScope(const char* holderName) {
    if (SoundCore::Engine::InstanceIfAny() != nullptr) engineLock_.emplace(holderName);
    kitLock_ = std::unique_lock<std::mutex>(KitLock());
  }

 private:
  std::optional<SoundCore::AEngineLockScope> engineLock_;
  std::unique_lock<std::mutex> kitLock_;
};

SoundCore::InstrumentPtr KitInstrument(const SoundCore::InstrumentList& instruments, int note) {
  const std::lock_guard<std::mutex> lock(KitLock());
  return instruments.get(note);
}

bool PlayKitInstrument(AEngineKit* kit, int note, float velocity, int track, int frameOffset,
                       const AEngineMixer* mixer, const char* failureText) {
  SoundCore::InstrumentList* instruments = kit ? kit->GetInstrumentList() : nullptr;
  if (!instruments) return false;
  try {
    NoteOn(KitInstrument(*instruments, note), velocity, 0.0f, track, frameOffset, mixer);
    return true;
  } catch (...) {
    ALog::Out(failureText);
    return false;
  }
}

}  // namespace

// --- Notes and control events ----------------------------------------------------------------

void NoteOn(const SoundCore::InstrumentPtr& instrument, float velocity, float pitch, int track,
            int frameOffset, const AEngineMixer* mixer) {
  if (!instrument) return;
  SoundCore::Engine* engine = GetEngine();
  // The sampler picks the layers by velocity.
  const SoundCore::NotePtr note = SoundCore::ShareNote(engine->AllocNote(
      instrument, nullptr, 0, velocity, kCentrePan, kCentrePan, SoundCore::Note::kOpenLength, pitch));
  // It starts in the sampler's next block, the offset into it.
  note->set_frame_offset(static_cast<std::uint32_t>(frameOffset));
  note->set_start_frame(static_cast<std::uint32_t>(engine->getFrameForTick(0)));
  if (mixer) mixer->ApplyToInstrument(*note);
  if (track != kNoTrack) note->set_track(track);
  SoundCore::Engine::triggerNote(note, EngineSampler());
}

bool PlayKitNote(AEngineKit* kit, int note, float velocity) {
  return PlayKitInstrument(kit, note, velocity, kNoTrack, 0, nullptr, "exception wtih note on");
}

bool PlayKitNoteOnTrack(AEngineKit* kit, int note, float velocity, int track, int frameOffset,
                        const AEngineMixer* mixer) {
  return PlayKitInstrument(kit, note, velocity, track, frameOffset, mixer, "exception with note on");
}

void QueueNote(const SoundCore::NotePtr& note) { GetEngine()->queueNote(note); }

void QueueControlEvent(const SoundCore::ControlEventPtr& event) { GetEngine()->queueControlEvent(event); }

void SendControlEvent(const AEngineControlRecord& record, int track) {
  EngineSampler()->AddControlEvent(SoundCore::ControlEventPtr(record.CreateEngineEvent(track)));
}

void StopAllNotes() { GetEngine()->stopAllNotes(); }

void StopNotesOnTrack(int track) { GetEngine()->stopNotesOnTrack(track); }

void ResetControlValues() {
  SoundCore::Engine* engine = GetEngine();
  SoundCore::AEngineLockScope lock("Reset control values");
  engine->clearControlEvents();
  EngineSampler()->ResetControlValues();
}

void ClearControlEventsOnTrack(int track) {
  SoundCore::Engine* engine = GetEngine();
  SoundCore::AEngineLockScope lock("ClearControlEventsOnTrack");
  engine->clearControlEventsOnTrack(track);
  EngineSampler()->ResetControlValueOnTrack(track);
}

void SetPitchBend(float value, int rangeSemitones) {
  SoundCore::Engine::Instance()->setPitchBend(value, rangeSemitones);
}

// --- Instruments, layers and kits ------------------------------------------------------------

bool AddLayerToInstrument(const SoundCore::InstrumentPtr& instrument, int index) {
  if (!instrument || !IsLayerIndex(index)) return false;
  GetEngine();
  const AHardwareFileManager* files = AHardwareFileManager::Instance();
  if (!files) return false;
  SoundCore::SamplePtr sample = LoadSample(files->GetEmptySampleFile(), "Core::AddLayerToInstrument");
  if (!sample) return false;
  auto layer = std::make_shared<SoundCore::InstrumentLayer>(std::move(sample));
  // The replaced layer goes only after the lock is released: its samples are freed outside it.
  SoundCore::InstrumentLayerPtr replaced = instrument->get_layer(index);
  {
    SoundCore::AEngineLockScope lock("Core::AddLayerToInstrument");
    instrument->set_layer(std::move(layer), static_cast<unsigned>(index));
  }
  replaced.reset();
  return true;
}

bool SetLayerSample(const SoundCore::InstrumentLayerPtr& layer, ASampleFile file) {
  if (!layer) return false;
  GetEngine();
  SoundCore::SamplePtr sample = LoadSample(file, "Core::SetLayerSample");
  if (!sample) return false;
  SoundCore::SamplePtr replaced;
  {
    SoundCore::AEngineLockScope lock("Core::SetLayerSample");
    replaced = layer->get_sample();
    layer->set_sample_file(sample->get_file());
    layer->set_sample(std::move(sample));
  }
  return true;
}

SoundCore::SamplePtr GetLayerSample(const SoundCore::InstrumentPtr& instrument, int index) {
  if (!instrument || !IsLayerIndex(index)) return nullptr;
  const SoundCore::InstrumentLayerPtr& layer = instrument->get_layer(index);
  return layer ? layer->get_sample() : nullptr;
}

int GetInstrumentTriggerMode(const SoundCore::InstrumentPtr& instrument) {
  return instrument ? instrument->get_trigger_mode() : SoundCore::kTriggerRetrigger;
}

int GetTriggerModeForNote(AEngineKit* kit, int note) {
  SoundCore::InstrumentList* instruments = kit ? kit->GetInstrumentList() : nullptr;
  if (!instruments) return SoundCore::kTriggerRetrigger;
  return GetInstrumentTriggerMode(KitInstrument(*instruments, note));
}

bool RemoveInstrument(AEngineKit* kit, int note) { return SetKitInstrument(kit, note, nullptr); }

bool SetKitInstrument(AEngineKit* kit, int note, SoundCore::InstrumentPtr instrument) {
  SoundCore::InstrumentList* instruments = kit ? kit->GetInstrumentList() : nullptr;
  if (!instruments) return false;
  // Keeps the replaced instrument (and its samples) alive until the locks are given back.
  SoundCore::InstrumentPtr replaced;
  {
    KitEditScope scope("Core::SetKitInstrument");
    replaced = instruments->get(note);
    if (instrument)
      instruments->insert(instrument, note);
    else
      instruments->del(note);
  }
  return true;
}

bool SwapKitInstruments(AEngineKit* kit, SoundCore::InstrumentList& replacement) {
  SoundCore::InstrumentList* instruments = kit ? kit->GetInstrumentList() : nullptr;
  if (!instruments) return false;
  KitEditScope scope("Core::SwapKitInstruments");
  instruments->swap(replacement);
  return true;
}

void DeleteKitFile(AEngineKit* kit) {
  if (kit) kit->DeleteKitFile();
}

}  // namespace Core
