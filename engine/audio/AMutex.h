// The engine's POSIX mutex and the scoped lock that holds it for one block.
//
// Made through the thread-library binding. A recursive mutex may be taken again by the
// thread that holds it and is free after as many unlocks as locks. TryLock never waits,
// which is what the audio thread uses. Destroy a mutex only when no thread holds it.
#pragma once

#include <pthread.h>

class AMutex {
 public:
  enum class Kind { Normal = 0, Recursive = 1 };

  explicit AMutex(Kind kind);
  ~AMutex();
  AMutex(const AMutex&) = delete;
  AMutex& operator=(const AMutex&) = delete;

  void Lock();
  // True when the mutex was taken (free, or recursive and held by this thread).
  bool TryLock();
  void Unlock();

 private:
  pthread_mutex_t fMutex;
};

// Holds a mutex (or nothing) for its own lifetime, so that an exception releases it.
class AScopedLock {
 public:
  explicit AScopedLock(AMutex* mutex) : fMutex(mutex) {
    if (fMutex) fMutex->Lock();
  }
  ~AScopedLock() {
    if (fMutex) fMutex->Unlock();
  }
  AScopedLock(const AScopedLock&) = delete;
  AScopedLock& operator=(const AScopedLock&) = delete;

 private:
  AMutex* fMutex;
};
