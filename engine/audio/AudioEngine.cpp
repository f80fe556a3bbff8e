// The engine lock with its holder names and contention report.
#include "engine/audio/AudioEngine.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "core/ALog.h"
#include "engine/audio/Effects.h"
#include "engine/sound/Sampler.h"

namespace SoundCore {
namespace {
std::atomic<AudioEngine*> sInstance{nullptr};
}  // namespace

AudioEngine* AudioEngine::Instance() {
  AudioEngine* engine = sInstance.load();
  if (engine) return engine;
  // Two first users on different threads agree on one object.
  auto* made = new AudioEngine();
  if (sInstance.compare_exchange_strong(engine, made)) return made;
  delete made;
  return engine;
}

void AudioEngine::Destroy() { delete sInstance.exchange(nullptr); }

AudioEngine::AudioEngine() : Object("AudioEngine"), fSequencer(std::make_unique<Sequencer>()) {}

AudioEngine::~AudioEngine() {
  Effects::Destroy();
  fSequencer.reset();
  fSampler.reset();
}

void AudioEngine::SetupEffects(AMasterBuffers* engineState) {
  fEngineState = engineState;
  Effects* effects = Effects::Instance();
  effects->AttachEngineState(engineState);
  try {
    effects->LoadReverb();
    effects->LoadEcho();
    effects->LoadEqualizer();
    effects->LoadLimiter();
    effects->LoadSlot2Plugin(effects->getLabelTableEntry(Effects::kChorusNameEntry));
  } catch (const std::exception& error) {
    // The engine plays on with the slots that were loaded.
    ALog::Err(std::string("The default effect chain could not be loaded: ") + error.what());
  }
}

Sampler* AudioEngine::GetSampler() {
  if (!fSampler) fSampler = std::make_unique<Sampler>();
  return fSampler.get();
}

void AudioEngine::lock(const char* holderName) {
  if (!fEngineLock.TryLock()) {
    const std::string holder = GetHolderName();
    ALog::Out("trylock != 0. Lock in " + holder + ". Sought by " + (holderName ? holderName : "") +
              ". I'll wait for the mutex.");
    fEngineLock.Lock();
    ALog::Out("Received the lock from " + holder);
  }
  SetHolderName(holderName);
}

bool AudioEngine::tryLock(const char* holderName) {
  if (!fEngineLock.TryLock()) return false;
  SetHolderName(holderName);
  return true;
}

void AudioEngine::unlock() {
  // The name ends at the first word with a zero character: a zero first word empties it.
  fHolderName[0].store(0, std::memory_order_relaxed);
  fEngineLock.Unlock();
}

void AudioEngine::SetHolderName(const char* name) {
  // Eight characters a word, as far as the word that ends the name: the audio thread names itself
  // twice a block.
  if (name == nullptr) name = "";
  const std::size_t length = strnlen(name, kHolderNameCapacity - 1);
  for (std::size_t word = 0; word <= length / kHolderWordBytes; ++word) {
    const std::size_t first = word * kHolderWordBytes;
    std::uint64_t characters = 0;
    std::memcpy(&characters, name + first, std::min(kHolderWordBytes, length - first));
    fHolderName[word].store(characters, std::memory_order_relaxed);
  }
}

std::string AudioEngine::GetHolderName() const {
  std::string name;
  for (const auto& word : fHolderName) {
    const std::uint64_t characters = word.load(std::memory_order_relaxed);
    char text[kHolderWordBytes];
    std::memcpy(text, &characters, sizeof text);
    const std::size_t length = strnlen(text, sizeof text);
    name.append(text, length);
    if (length < sizeof text) break;
  }
  return name;
}

}  // namespace SoundCore
