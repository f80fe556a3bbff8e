// Calls under way, per object and per thread.
#include "core/ACallsUnderWay.h"

#include <algorithm>
#include <vector>

namespace {

// The objects this thread is calling right now, in call order (calls may nest).
thread_local std::vector<const void*> t_callsOnThisThread;

int CallsOnThisThread(const void* object) {
  return static_cast<int>(std::count(t_callsOnThisThread.begin(), t_callsOnThisThread.end(), object));
}

}  // namespace

void ACallsUnderWay::Begin(const void* object) {
  t_callsOnThisThread.push_back(object);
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
  const int own = CallsOnThisThread(object);
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait(lock, [&] {
    const auto it = counts_.find(object);
    return it == counts_.end() || it->second <= own;
  });
}
