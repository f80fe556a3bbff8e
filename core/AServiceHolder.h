// The global owning holder of one process-wide service, read through the service's static accessor.
//
// The firmware stores a service during start-up and resets it during shut-down; other threads only
// read it. Storing a new object deletes the previous one. The holder is constant-initialised and has no
// destructor of its own, so it is usable during static construction and destruction; whatever is still
// held at process exit is left to the operating system.
#pragma once

#include <atomic>
#include <memory>

template <class T>
class AServiceHolder {
 public:
  constexpr AServiceHolder() = default;
  AServiceHolder(const AServiceHolder&) = delete;
  AServiceHolder& operator=(const AServiceHolder&) = delete;

  T* Get() const { return object_.load(std::memory_order_acquire); }

  // Holds the object and deletes the one held before.
  void Store(std::unique_ptr<T> object) {
    delete object_.exchange(object.release(), std::memory_order_acq_rel);
  }
  void Reset() { Store(nullptr); }

 private:
  std::atomic<T*> object_{nullptr};
};
