// The abstract instance behind every LADSPA entry point of the LadderHighpass library.
//
// Design note: a host creates an instance through the descriptor's instantiate(), connects every
// port (SetPortPointer), activates it (Reset), then calls run/run_adding (Process) any number of
// times from its audio thread, deactivates (Reset again) and finally cleans up (delete). One
// instance is used by one thread at a time; Process must not allocate or lock, because the
// descriptor promises hard real-time capability.
#pragma once

#include <ladspa.h>

#include <cstddef>
#include <cstdlib>

class LadspaPlugin {
 public:
  virtual void SetPortPointer(unsigned long port, LADSPA_Data* data) = 0;
  // Both activation and deactivation reset the whole filter state; the flag says which one it was.
  virtual void Reset(bool activating) = 0;
  // Adds the scaled output to the output buffer when `add` is set (run_adding), stores it otherwise.
  virtual void Process(unsigned long frames, bool add) = 0;
  virtual ~LadspaPlugin() = default;

  void SetRunAddingGain(LADSPA_Data gain) { runAddingGain_ = gain; }

  // Instances come from the C run time's allocator: the library needs no C++ run time at all
  // (hosts load it into any process), and a failed allocation gives the host a null handle,
  // never an exception.
  static void* operator new(std::size_t size) noexcept { return std::malloc(size); }
  static void operator delete(void* block) noexcept { std::free(block); }

 protected:
  explicit LadspaPlugin(float sampleRate) : sampleRate_(sampleRate) {}

  LADSPA_Data runAddingGain_ = 1.0f;
  float sampleRate_;
};
