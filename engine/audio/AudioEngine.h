// The engine's shared state: the sampler and the engine lock that serialises every change of engine data.
//
// Design note. One process-wide object, created on first use during engine start-up
// (Instance does not lock) and destroyed by the engine object's destructor. The engine
// lock is recursive and records the name of its last successful holder so that a thread
// that has to wait can say who it waits for. The audio thread only ever calls tryLock and
// renders silence when that fails; the firmware and GUI threads call lock and may wait,
// which is reported on standard output. The holder name is a fixed buffer: no allocation
// on the lock path.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/AMutex.h"
#include "engine/sound/Object.h"

namespace SoundCore {

class Sampler;
struct AMasterBuffers;

// The engine's sequencing object; it carries no data of its own.
class Sequencer : public Object {
 public:
  Sequencer() : Object("Sequencer") {}
};

class AudioEngine : public Object {
 public:
  static constexpr std::size_t kHolderNameCapacity = 256;  // characters, the terminator included

  // The engine object, constructed when there is none.
  static AudioEngine* Instance();
  // Deletes the engine object with the effect slots, the sequencer and the sampler; a later
  // Instance builds a new one.
  static void Destroy();

  ~AudioEngine() override;

  // Takes the engine lock, waiting when needed, and records the holder's name.
  void lock(const char* holderName);
  // Takes the lock only when it is free or already held by this thread; false at once
  // otherwise, with nothing printed and the holder name unchanged.
  bool tryLock(const char* holderName);
  // Releases the lock once and empties the holder name.
  void unlock();

  // The name passed by the last successful locker, empty while the lock is free. Read
  // without the lock, so it is informative only.
  std::string GetHolderName() const;

  // Called once by the engine object's construction with its working state: keeps the state,
  // hands it to the effect slots and loads the default effect chain (reverb into slot 0, echo
  // into slot 1, equaliser into slot 3, limiter into slot 4, last the first chorus into slot 2).
  // Every instance starts disabled; the firmware enables the buses.
  void SetupEffects(AMasterBuffers* engineState);
  AMasterBuffers* GetEngineState() const { return fEngineState.load(); }

  Sequencer* GetSequencer() const { return fSequencer.get(); }
  // The engine's sampler, constructed on the first request (during engine start-up).
  Sampler* GetSampler();

 private:
  AudioEngine();
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  void SetHolderName(const char* name);

  AMutex fEngineLock{AMutex::Kind::Recursive};
  // Written by the thread that has just taken the lock, read by a thread that waits for it; the
  // characters in words of eight, the name ends at the first zero character.
  static constexpr std::size_t kHolderWordBytes = sizeof(std::uint64_t);
  std::array<std::atomic<std::uint64_t>, kHolderNameCapacity / kHolderWordBytes> fHolderName{};
  std::unique_ptr<Sequencer> fSequencer;
  std::unique_ptr<Sampler> fSampler;
  std::atomic<AMasterBuffers*> fEngineState{nullptr};
};

}  // namespace SoundCore
