// The engine's POSIX mutex, made through the thread-library binding.
#include "engine/audio/AMutex.h"

#include "engine/audio/APthreadLib.h"

// The attributes only set the type at init; they are destroyed right after, and the mutex keeps
// that type.
AMutex::AMutex(Kind kind) {
  pthread_mutexattr_t attributes;
  gPthreadLib->pthread_mutexattr_init(&attributes);
  gPthreadLib->pthread_mutexattr_settype(
      &attributes, kind == Kind::Recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL);
  gPthreadLib->pthread_mutex_init(&fMutex, &attributes);
  gPthreadLib->pthread_mutexattr_destroy(&attributes);
}

AMutex::~AMutex() { gPthreadLib->pthread_mutex_destroy(&fMutex); }

void AMutex::Lock() { gPthreadLib->pthread_mutex_lock(&fMutex); }

// pthread_mutex_trylock returns 0 only when it took the mutex; a busy mutex gives a nonzero code,
// read here as false.
bool AMutex::TryLock() { return gPthreadLib->pthread_mutex_trylock(&fMutex) == 0; }

void AMutex::Unlock() { gPthreadLib->pthread_mutex_unlock(&fMutex); }
