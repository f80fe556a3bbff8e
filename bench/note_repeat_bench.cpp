// Note repeat on the real PortTime 1 ms timer: how far the repeated notes stray from their
// interval. Each iteration starts one repeat, times 40 note-ons as the taker of the realtime
// offer sees them, and stops it; the iteration time is the time of those 40 intervals.
// Counters (ms): the mean interval, its standard deviation (the jitter) and the largest
// deviation of one interval. On a machine shared with other builds the figures are upper bounds.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/AFirmwareEventHandler.h"
#include "core/APortTimeService.h"
#include "firmware/AFirmware.h"
#include "lcd/AScreen.h"
#include "modes/sequencing/ARollingNoteHandler.h"

namespace {

constexpr std::size_t kOnsets = 41;

class Screen : public AScreen {
 public:
  void Paint(ALcdCanvas&) override {}
};

// Stamps the note-ons it takes; the stamps' storage is reserved before timing.
class Taker : public AFirmwareEventHandler {
 public:
  Taker() { stamps_.reserve(kOnsets); }
  bool HandleEvent(const AFirmwareEvent& e) override {
    AFirmwareEvent::FreePayload(e);
    return true;
  }
  bool HandleRealtimeEvent(const AFirmwareEvent& e) override {
    AFirmwareEvent::FreePayload(e);
    if (e.type != kEventNoteOn) return true;
    const double now = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stamps_.size() < kOnsets) stamps_.push_back(now);
    }
    full_.notify_all();
    return true;
  }
  std::vector<double> Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    full_.wait_for(lock, timeout, [&] { return stamps_.size() >= kOnsets; });
    std::vector<double> stamps = stamps_;
    stamps_.clear();
    return stamps;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::mutex mutex_;
  std::condition_variable full_;
  std::vector<double> stamps_;
};

void BM_RepeatIntervalJitter(benchmark::State& state) {
  const int interval = static_cast<int>(state.range(0));
  const auto home = std::filesystem::temp_directory_path() / ("tamboro-repeat-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  APortTimeService::SetInstance(std::make_unique<APortTimeService>());
  Screen screen;
  Taker taker;
  AFirmware::Instance().PushScreen(&screen, &taker);

  double sum = 0, sumSquares = 0, largest = 0;
  long intervals = 0, missing = 0;
  AMidiPayload record;
  record.status = 0x90;
  record.data1 = 36;
  record.data2 = 100;
  for (auto _ : state) {
    std::vector<double> stamps;
    {
      ARollingNoteHandler handler;
      handler.StartRollingNote(record, interval);
      stamps = taker.Wait(std::chrono::milliseconds(interval * static_cast<int>(kOnsets) * 10));
    }
    if (stamps.size() < 2) {
      state.SkipWithError("the repeat did not run");
      break;
    }
    missing += static_cast<long>(kOnsets - stamps.size());
    for (std::size_t i = 1; i < stamps.size(); ++i) {
      const double step = stamps[i] - stamps[i - 1];
      sum += step;
      sumSquares += step * step;
      largest = std::max(largest, std::abs(step - interval));
      ++intervals;
    }
    state.SetIterationTime((stamps.back() - stamps.front()) / 1000.0);
  }
  AFirmware::Instance().RemoveScreen(&screen);
  APortTimeService::SetInstance(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  if (intervals == 0) return;
  const double mean = sum / static_cast<double>(intervals);
  state.counters["mean_ms"] = mean;
  state.counters["jitter_sd_ms"] = std::sqrt(std::max(0.0, sumSquares / static_cast<double>(intervals) - mean * mean));
  state.counters["max_dev_ms"] = largest;
  state.counters["intervals"] = static_cast<double>(intervals);
  state.counters["onsets_missing"] = static_cast<double>(missing);
}
// 125 ms: 120 BPM at 1/16 (and Kit mode); 43 ms: 174 BPM at 1/32.
BENCHMARK(BM_RepeatIntervalJitter)->Arg(125)->Arg(43)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
