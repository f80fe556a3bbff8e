// Thread priorities through real-time scheduling where allowed, else the thread's nice value.
#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Platform {
namespace {

// Nice values for the ordinary levels (per thread on Linux).
constexpr int kNiceLowest = 19;
constexpr int kNiceBelowNormal = 5;
constexpr int kNiceNormal = 0;
constexpr int kNiceAboveNormal = -5;
constexpr int kNiceHighest = -10;
constexpr int kNiceTimeCritical = -15;

// Real-time levels, kept low in the FIFO range so that the audio driver's own threads
// stay above them.
constexpr int kFifoHighest = 10;
constexpr int kFifoTimeCritical = 20;

bool TrySetFifo(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
}

void TrySetOther(int nice) {
  sched_param param{};
  ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &param);
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
}

}  // namespace

void SetCurrentThreadPriority(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::Lowest:
      TrySetOther(kNiceLowest);
      break;
    case ThreadPriority::BelowNormal:
      TrySetOther(kNiceBelowNormal);
      break;
    case ThreadPriority::Normal:
      TrySetOther(kNiceNormal);
      break;
    case ThreadPriority::AboveNormal:
      TrySetOther(kNiceAboveNormal);
      break;
    case ThreadPriority::Highest:
      if (!TrySetFifo(kFifoHighest)) TrySetOther(kNiceHighest);
      break;
    case ThreadPriority::TimeCritical:
      if (!TrySetFifo(kFifoTimeCritical)) TrySetOther(kNiceTimeCritical);
      break;
  }
}

void RaiseProcessPriority() { TrySetOther(kNiceAboveNormal); }

}  // namespace Platform
