// The engine's binding of the thread library: the POSIX functions it uses, under their own names.
//
// The library is linked when the program is built, so every member forwards straight to
// the function of the same name; the binding stays so that the engine's threads, mutexes
// and conditions are made in one recognisable way. `gPthreadLib` is constant-initialised
// and may be used from any thread, the audio thread included, and during static start-up.
#pragma once

#include <pthread.h>

class APthreadLib {
 public:
  int pthread_attr_init(pthread_attr_t* attr) const { return ::pthread_attr_init(attr); }
  int pthread_attr_destroy(pthread_attr_t* attr) const { return ::pthread_attr_destroy(attr); }
  int pthread_attr_setdetachstate(pthread_attr_t* attr, int state) const {
    return ::pthread_attr_setdetachstate(attr, state);
  }
  int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg) const {
    return ::pthread_create(thread, attr, body, arg);
  }
  [[noreturn]] void pthread_exit(void* result) const { ::pthread_exit(result); }
  // A caller that passes no place for the thread's exit value gets it dropped.
  int pthread_join(pthread_t thread, void** result) const {
    void* dropped = nullptr;
    return ::pthread_join(thread, result ? result : &dropped);
  }
  int pthread_mutexattr_init(pthread_mutexattr_t* attr) const { return ::pthread_mutexattr_init(attr); }
  int pthread_mutexattr_destroy(pthread_mutexattr_t* attr) const { return ::pthread_mutexattr_destroy(attr); }
  int pthread_mutexattr_settype(pthread_mutexattr_t* attr, int kind) const {
    return ::pthread_mutexattr_settype(attr, kind);
  }
  int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr) const {
    return ::pthread_mutex_init(mutex, attr);
  }
  int pthread_mutex_destroy(pthread_mutex_t* mutex) const { return ::pthread_mutex_destroy(mutex); }
  int pthread_mutex_lock(pthread_mutex_t* mutex) const { return ::pthread_mutex_lock(mutex); }
  int pthread_mutex_trylock(pthread_mutex_t* mutex) const { return ::pthread_mutex_trylock(mutex); }
  int pthread_mutex_unlock(pthread_mutex_t* mutex) const { return ::pthread_mutex_unlock(mutex); }
  int pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t* attr) const {
    return ::pthread_cond_init(cond, attr);
  }
  int pthread_cond_destroy(pthread_cond_t* cond) const { return ::pthread_cond_destroy(cond); }
  int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) const {
    return ::pthread_cond_wait(cond, mutex);
  }
  int pthread_cond_signal(pthread_cond_t* cond) const { return ::pthread_cond_signal(cond); }
};

// The process-wide binding; never null, never deleted.
extern APthreadLib* const gPthreadLib;
