// Calls under way, per object and per thread.
#include "core/ACallsUnderWay.h"

#include <algorithm>
#include <array>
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

// Calls nest only a few deep: a fixed array holds them, and deeper nesting goes on in a vector.
constexpr std::size_t kNestingInPlace = 32;
thread_local std::array<CallOnThisThread, kNestingInPlace> t_calls;
thread_local std::vector<CallOnThisThread> t_deeperCalls;
thread_local std::size_t t_depth = 0;

void PushCall(const CallOnThisThread& call) {
  if (t_depth < kNestingInPlace) {
    t_calls[t_depth] = call;
  } else {
    t_deeperCalls.push_back(call);
  }
  ++t_depth;
}

void PopCall() {
  --t_depth;
  if (t_depth >= kNestingInPlace) t_deeperCalls.pop_back();
}

int CallsOnThisThread(const ACallsUnderWay* registry, const void* object) {
  const CallOnThisThread wanted{registry, object};
  const std::size_t inPlace = std::min(t_depth, kNestingInPlace);
  return static_cast<int>(std::count(t_calls.begin(), t_calls.begin() + static_cast<long>(inPlace), wanted) +
                          std::count(t_deeperCalls.begin(), t_deeperCalls.end(), wanted));
}

}  // namespace

ACallsUnderWay::ACallsUnderWay() { counts_.reserve(kReserved); }

int ACallsUnderWay::CountOf(const void* object) const {
  const auto it =
      std::find_if(counts_.begin(), counts_.end(), [&](const Count& c) { return c.object == object; });
  return it != counts_.end() ? it->calls : 0;
}

void ACallsUnderWay::Begin(const void* object) {
  PushCall({this, object});
  try {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it =
        std::find_if(counts_.begin(), counts_.end(), [&](const Count& c) { return c.object == object; });
    if (it != counts_.end()) {
      ++it->calls;
    } else {
      counts_.push_back({object, 1});
    }
  } catch (...) {
    PopCall();
    throw;
  }
}

void ACallsUnderWay::End(const void* object) {
  PopCall();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it =
        std::find_if(counts_.begin(), counts_.end(), [&](const Count& c) { return c.object == object; });
    if (it != counts_.end() && --it->calls == 0) {
      // The order carries no meaning: the last entry takes the freed place.
      *it = counts_.back();
      counts_.pop_back();
    }
  }
  ended_.notify_all();
}

void ACallsUnderWay::WaitForOtherThreads(const void* object) {
  const int own = CallsOnThisThread(this, object);
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait(lock, [&] { return CountOf(object) <= own; });
}
