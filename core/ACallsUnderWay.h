// Counts the calls of registered objects that are under way, so that removing an object from a
// registry can wait until calls on other threads have returned.
//
// A registry that calls its objects without holding its own lock (the notification center, the screen
// stack) marks each call with Begin while its lock still shows the object registered, and ends it when
// the call returns (EndOnReturn). Whoever removes an object does so under the registry's lock, releases
// it, then calls WaitForOtherThreads: calls of that object through this registry on the calling thread
// itself (an object that removes itself from inside its own call) are not waited for. Any thread.
//
// Marking a call never allocates once a registry has seen as many objects under way at once as it
// has room for (kReserved; the room grows beyond that), so the 1 ms timer thread may mark its calls.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

class ACallsUnderWay {
 public:
  static constexpr std::size_t kReserved = 64;

  ACallsUnderWay();
  ACallsUnderWay(const ACallsUnderWay&) = delete;
  ACallsUnderWay& operator=(const ACallsUnderWay&) = delete;

  // Marks one call of the object on this thread as under way.
  void Begin(const void* object);
  // Ends the call marked last on this thread.
  void End(const void* object);
  // Returns once the object has no calls under way but this thread's own.
  void WaitForOtherThreads(const void* object);

  // Ends a call begun with Begin when the scope is left, also by an exception.
  class EndOnReturn {
   public:
    EndOnReturn(ACallsUnderWay& calls, const void* object) : calls_(calls), object_(object) {}
    ~EndOnReturn() { calls_.End(object_); }
    EndOnReturn(const EndOnReturn&) = delete;
    EndOnReturn& operator=(const EndOnReturn&) = delete;

   private:
    ACallsUnderWay& calls_;
    const void* object_;
  };

 private:
  struct Count {
    const void* object;
    int calls;
  };
  // Calls under way on every thread; the objects without calls are not kept.
  int CountOf(const void* object) const;

  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<Count> counts_;
};
