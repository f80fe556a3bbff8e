// The engine facade: live and queued notes, control events, instruments, layers and kits.
#include <exception>
#include <memory>
#include <utility>

#include "core/ALatencyProbe.h"
#include "core/ALog.h"
#include "engine/audio/AKitLock.h"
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

SoundCore::InstrumentPtr KitInstrument(const SoundCore::InstrumentList& instruments, int note) {
  // A kit edit may be exchanging the note's instrument on the firmware thread.
  const SoundCore::AKitReadScope read;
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
  SoundCore::Note* made = nullptr;
  {
    // The note copies the instrument's layer slots, which a kit edit may be replacing.
    const SoundCore::AKitReadScope read;
    // The sampler picks the layers by velocity.
    made = engine->AllocNote(instrument, nullptr, 0, velocity, kCentrePan, kCentrePan, SoundCore::Note::kOpenLength,
                             pitch);
  }
  const SoundCore::NotePtr note = SoundCore::ShareNote(made);
  // It starts in the sampler's next block, the offset into it.
  note->set_frame_offset(static_cast<std::uint32_t>(frameOffset));
  note->set_start_frame(static_cast<std::uint32_t>(engine->getFrameForTick(0)));
  if (mixer) mixer->ApplyToInstrument(*note);
  if (track != kNoTrack) note->set_track(track);
  SoundCore::Engine::triggerNote(note, EngineSampler());
  ALatencyProbe::MarkNoteToEngine();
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
  // The replaced layer goes only after the locks are released: its samples are freed outside them.
  SoundCore::InstrumentLayerPtr replaced;
  {
    SoundCore::AKitEditScope edit("Core::AddLayerToInstrument");
    replaced = instrument->get_layer(index);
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
  // The file reference is the firmware's alone (no note reads it) and allocates: set outside.
  layer->set_sample_file(sample->get_file());
  SoundCore::SamplePtr replaced;
  {
    SoundCore::AKitEditScope edit("Core::SetLayerSample");
    replaced = layer->get_sample();
    layer->set_sample(std::move(sample));
  }
  // The old sample is freed here, outside the locks, once no render can be using it.
  replaced.reset();
  return true;
}

SoundCore::SamplePtr GetLayerSample(const SoundCore::InstrumentPtr& instrument, int index) {
  if (!instrument || !IsLayerIndex(index)) return nullptr;
  const SoundCore::AKitReadScope read;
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
    SoundCore::AKitEditScope scope("Core::SetKitInstrument");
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
  SoundCore::AKitEditScope scope("Core::SwapKitInstruments");
  instruments->swap(replacement);
  return true;
}

void DeleteKitFile(AEngineKit* kit) {
  if (kit) kit->DeleteKitFile();
}

}  // namespace Core
