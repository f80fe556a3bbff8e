// The locking rule for kit edits: how the firmware swaps what sounding and starting notes read
// (an instrument's layer slots, a layer's sample, the instruments of a kit's instrument list)
// while pads, MIDI notes and the sequencer keep playing.
//
// Design note. Shared kit members are read by three kinds of readers, each under a lock:
// - the audio thread's tick loop, which builds queued notes from the kit's instruments, holds
//   the engine lock;
// - the sampler's render, which reads each sounding layer's sample, holds the sampler lock;
// - a pad or MIDI note on another thread (the GUI, firmware or MIDI thread) looks its instrument
//   up in the kit's list and copies the instrument's layer pointers into the new note: it does
//   that, and only that, inside an AKitReadScope (the kits' own mutex), never touching the
//   audio thread's locks.
// A kit edit swaps a shared member inside an AKitEditScope, which holds all three: the engine
// lock, the kits' mutex, then the sampler lock (this order; the sampler never takes the engine
// lock, and no reader takes the kits' mutex while it holds the sampler lock). So no reader of any
// kind sees a pointer half written or keeps using what was swapped out. What the edit took out
// (a layer, a sample, instruments) must be released only after the scope ends, so that nothing
// is freed, nor any file closed, under the locks; a sounding note keeps its own references to
// the instrument and the layers it started with.
//
// Whole instruments follow the same rule: Core::SetKitInstrument and Core::SwapKitInstruments
// exchange a kit's instruments inside an AKitEditScope, layer and sample changes
// (Core::AddLayerToInstrument, Core::SetLayerSample) likewise, and Core::NoteOn and the kit
// note functions read inside an AKitReadScope. The firmware thread, the only editor, may read
// without a scope. Without an engine nothing renders or sequences, so an edit then takes only
// the kits' mutex. Neither scope may be taken while the sampler lock or the kits' mutex is held.
#pragma once

#include <mutex>

#include "engine/audio/AudioEngine.h"
#include "engine/audio/Engine.h"
#include "engine/sound/Sampler.h"

namespace SoundCore {

// Guards the kits' shared members against an edit while a note on another thread reads them.
inline std::mutex& KitMutex() {
  static std::mutex mutex;
  return mutex;
}

// For one swap: the engine lock (under the editor's holder name) and the sampler lock when there
// is an engine, and the kits' mutex between them.
class AKitEditScope {
 public:
  explicit AKitEditScope(const char* holderName) {
    if (Engine::InstanceIfAny() != nullptr) {
      fEngine = AudioEngine::Instance();
      fEngine->lock(holderName);
    }
    fKits = std::unique_lock<std::mutex>(KitMutex());
    if (fEngine) {
      fSampler = fEngine->GetSampler();
      fSampler->lock(holderName);
    }
  }
  ~AKitEditScope() {
    if (fSampler) fSampler->unlock();
    fKits.unlock();
    if (fEngine) fEngine->unlock();
  }
  AKitEditScope(const AKitEditScope&) = delete;
  AKitEditScope& operator=(const AKitEditScope&) = delete;

 private:
  AudioEngine* fEngine = nullptr;
  std::unique_lock<std::mutex> fKits;
  Sampler* fSampler = nullptr;
};

// For a reader on a thread other than the editing one, while it copies shared kit members out.
class AKitReadScope {
 public:
  AKitReadScope() : fKits(KitMutex()) {}
  AKitReadScope(const AKitReadScope&) = delete;
  AKitReadScope& operator=(const AKitReadScope&) = delete;

 private:
  std::lock_guard<std::mutex> fKits;
};

}  // namespace SoundCore
