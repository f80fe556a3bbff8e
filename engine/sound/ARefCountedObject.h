// An intrusive reference count for objects that several threads hold and give back.
//
// Design note. Kits are held by pattern tracks, the kit mode and the autochop flow, and given
// back from the firmware, GUI and loading threads; the count therefore changes only atomically,
// and only the thread whose Release brings it to 0 deletes the object (through the virtual
// destructor). The count is 0 once the base is built: a class whose creator keeps the first
// reference (ADrumkit) sets it to 1 in its own constructor. Notes carry the base too, for its
// users; the engine itself hands notes around through shared pointers and never releases them
// here.
#pragma once

#include <atomic>
#include <cstdint>

namespace SoundCore {

class ARefCountedObject {
 public:
  ARefCountedObject() = default;
  // A copy is a new object: it starts with a count of its own.
  ARefCountedObject(const ARefCountedObject&) {}
  ARefCountedObject& operator=(const ARefCountedObject&) { return *this; }
  virtual ~ARefCountedObject() = default;

  // Takes one more reference; the new count.
  std::int32_t AddRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

  // Gives one reference back and returns the new count; at 0 the object is deleted. Nothing
  // happens for null (0 is returned).
  static std::int32_t Release(ARefCountedObject* object) {
    if (object == nullptr) return 0;
    const std::int32_t count = object->count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete object;
    return count;
  }

  std::int32_t GetRefCount() const { return count_.load(std::memory_order_acquire); }

 protected:
  // For constructors whose creator holds the first reference.
  void SetRefCount(std::int32_t count) { count_.store(count, std::memory_order_relaxed); }

 private:
  std::atomic<std::int32_t> count_{0};
};

// Gives a reference back when a holder goes: std::unique_ptr<ADrumkit, AReleaseReference>.
struct AReleaseReference {
  void operator()(ARefCountedObject* object) const { ARefCountedObject::Release(object); }
};

}  // namespace SoundCore
