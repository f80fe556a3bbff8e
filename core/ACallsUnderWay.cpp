// Calls under way, per object and per thread.
#include "core/ACallsUnderWay.h"

#include <algorithm>
#include <vector>

namespace {

// The calls this thread is making right now, in call order (calls may nest), each with the registry
// that counts it: one object may be under way in several registries at once (a mode controller as a
// screen owner and as a child that its parent passes realtime events on to), and a registry waits
// only for its own calls.
struct CallOnThisThread {
  const ACallsUnderWay* registry;
  const void* object;
  bool operator==(const CallOnThisThread&) const = default;
};
thread_local std::vector<CallOnThisThread> t_callsOnThisThread;

int CallsOnThisThread(const ACallsUnderWay* registry, const void* object) {
  return static_cast<int>(std::count(t_callsOnThisThread.begin(), t_callsOnThisThread.end(),
                                     CallOnThisThread{registry, object}));
}

}  // namespace

void ACallsUnderWay::Begin(const void* object) {
  t_callsOnThisThread.push_back({this, object});
  try {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[object];
  } catch (...) {
    t_callsOnThisThread.pop_back();
    throw;
  }
}

void ACallsUnderWay::End(const void* object) {
  t_callsOnThisThread.pop_back();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = counts_.find(object);
    if (it != counts_.end() && --it->second == 0) counts_.erase(it);
  }
  ended_.notify_all();
}

void ACallsUnderWay::WaitForOtherThreads(const void* object) {
  const int own = CallsOnThisThread(this, object);
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait(lock, [&] {
    const auto it = counts_.find(object);
    return it == counts_.end() || it->second <= own;
  });
}
