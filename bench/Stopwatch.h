// Wall-clock and processor time of the thread that does a benchmark's work, read together.
//
// On a shared machine the wall clock also counts the time other programs held the processor
// (it reads several times high and varies from run to run), while the thread's processor time
// (CLOCK_THREAD_CPUTIME_ID) is the work itself. Reading the thread's processor clock is a system
// call of a microsecond or more, so a stretch timed here should be long (many blocks), never a
// single short call.
#pragma once

#include <time.h>

#include <chrono>

namespace BenchTime {

// Seconds of processor time the calling thread has used.
inline double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Adds up the wall and processor time of the stretches between Start and Stop, on one thread.
class Stopwatch {
 public:
  void Start() {
    wallStart_ = WallSeconds();
    cpuStart_ = ThreadCpuSeconds();
  }
  // Ends the stretch; its wall seconds (for the benchmark's manual time).
  double Stop() {
    const double cpu = ThreadCpuSeconds() - cpuStart_;
    const double wall = WallSeconds() - wallStart_;
    cpuSeconds += cpu;
    wallSeconds += wall;
    return wall;
  }

  double wallSeconds = 0.0;
  double cpuSeconds = 0.0;

 private:
  double wallStart_ = 0.0;
  double cpuStart_ = 0.0;
};

}  // namespace BenchTime
