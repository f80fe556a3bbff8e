// The pad-to-sound probe: marks from the panel, onsets found in the driver's output blocks.
#include "core/ALatencyProbe.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/ALog.h"
#include "platform/MonotonicClock.h"

namespace ALatencyProbe {
namespace {

constexpr std::size_t kCapacity = 256;
// A note begins where the output rises this far above the loudest sample of the block before (a
// tail still ringing) and above the noise floor.
constexpr float kRise = 4.0f;
constexpr float kFloor = 1.0e-3f;

struct Measure {
  const char* source = nullptr;
  double pressMs = 0.0;
  double engineMs = 0.0;  // the note handed to the engine
  double beganMs = 0.0;   // the block that carries it began
  double soundMs = 0.0;   // when the note's first sample was handed to the driver
  double offsetMs = 0.0;  // the first sample's place in its block
  unsigned frames = 0;    // the block's size
  double rate = 0.0;
  unsigned long long frame = 0;        // the first sample's place in the driver's output since it connected
  unsigned long long engineFrame = 0;  // the frames handed over when the note went to the engine
  unsigned long long blockFrame = 0;   // where the first block begun after that begins
};

std::array<Measure, kCapacity> gMeasures;
std::atomic<std::size_t> gCount{0};

// The presses waiting for their first sample, oldest first: the panel adds them, the note's
// hand-over completes the oldest one without a note, the audio thread takes them off as it hears
// them. More than one waits when the audio thread ran late (a busy machine): their notes then
// begin in the same block.
constexpr unsigned long long kNoBlock = ~0ull;
struct Pending {
  std::atomic<const char*> source{nullptr};
  std::atomic<double> pressMs{-1.0};
  std::atomic<double> engineMs{-1.0};
  std::atomic<unsigned long long> engineFrame{0};
  std::atomic<unsigned long long> blockFrame{kNoBlock};  // audio thread
};
constexpr std::size_t kPendingCapacity = 16;
std::array<Pending, kPendingCapacity> gPending;
std::atomic<std::size_t> gPendingHead{0};  // the next press's slot (panel)
std::atomic<std::size_t> gPendingTail{0};  // the oldest press's slot (audio thread)
Pending& PendingAt(std::size_t n) { return gPending[n % kPendingCapacity]; }

float gPreviousPeak = 0.0f;  // audio thread only
// The frames handed to the driver since the last report.
std::atomic<unsigned long long> gFramesOut{0};

// The pad's key or click to its first sample.
double Latency(const Measure& m) { return m.soundMs - m.pressMs + m.offsetMs; }

struct Spread {
  double min = 0.0;
  double median = 0.0;
  double max = 0.0;
};

Spread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

// One summary line: every press, or those of one source (key or mouse) with their press-to-engine
// share, which is the part the program adds before the block.
void ReportSummary(const char* source, std::size_t count) {
  std::vector<double> latencies;
  std::vector<double> toEngine;
  for (std::size_t n = 0; n < count; ++n) {
    const Measure& m = gMeasures[n];
    if (source != nullptr && (m.source == nullptr || std::string(m.source) != source)) continue;
    latencies.push_back(Latency(m));
    if (m.engineMs >= 0.0) toEngine.push_back(m.engineMs - m.pressMs);
  }
  if (latencies.empty()) return;
  const Spread all = SpreadOf(latencies);
  char line[320];
  if (source == nullptr) {
    const Measure& first = gMeasures[0];
    std::snprintf(
        line, sizeof line,
        "Pad latency summary: %zu presses, min %.2f ms, median %.2f ms, max %.2f ms (%u-frame blocks, "
        "%.2f ms at %.0f Hz)",
        latencies.size(), all.min, all.median, all.max, first.frames,
        first.rate > 0.0 ? 1000.0 * first.frames / first.rate : 0.0, first.rate);
  } else {
    const Spread engine = SpreadOf(toEngine);
    std::snprintf(
        line, sizeof line,
        "Pad latency summary, %s: %zu %s, min %.2f ms, median %.2f ms, max %.2f ms; press to engine "
        "median %.2f ms, max %.2f ms",
        source, latencies.size(), latencies.size() == 1 ? "press" : "presses", all.min, all.median, all.max,
        engine.median, engine.max);
  }
  ALog::Out(line);
}

float Peak(const float* samples, unsigned frames) {
  float peak = 0.0f;
  for (unsigned i = 0; samples != nullptr && i < frames; ++i) peak = std::max(peak, std::fabs(samples[i]));
  return peak;
}

}  // namespace

bool Enabled() {
  static const bool enabled = std::getenv("TAMBORO_LATENCY_PROBE") != nullptr;
  return enabled;
}

void MarkPadPress(const char* source) {
  if (!Enabled()) return;
  const std::size_t head = gPendingHead.load(), tail = gPendingTail.load();
  // A press whose note has not gone to the engine yet gives way to the next one (a key that plays no
  // note); one whose note is on its way waits for its first sample.
  std::size_t slot = head;
  if (head > tail && PendingAt(head - 1).engineMs.load() < 0.0)
    slot = head - 1;
  else if (head - tail >= kPendingCapacity)
    return;
  Pending& pending = PendingAt(slot);
  pending.source.store(source);
  pending.engineMs.store(-1.0);
  pending.engineFrame.store(0);
  pending.blockFrame.store(kNoBlock);
  pending.pressMs.store(Platform::NowMs());
  gPendingHead.store(slot + 1);
}

void MarkNoteToEngine() {
  if (!Enabled()) return;
  for (std::size_t n = gPendingTail.load(), head = gPendingHead.load(); n < head; ++n) {
    Pending& pending = PendingAt(n);
    if (pending.engineMs.load() >= 0.0) continue;
    pending.engineFrame.store(gFramesOut.load());
    pending.engineMs.store(Platform::NowMs());
    return;
  }
}

void OutputBlock(const float* left, const float* right, unsigned frames, double rate, double beganMs,
                 double readyMs) {
  if (!Enabled()) return;
  const float threshold = std::max(kFloor, kRise * gPreviousPeak);
  gPreviousPeak = std::max(Peak(left, frames), Peak(right, frames));
  const unsigned long long blockStart = gFramesOut.load();
  const std::size_t oldest = gPendingTail.load();
  std::size_t tail = oldest;
  // The notes that went to the engine before this block began begin in it.
  for (std::size_t n = oldest, head = gPendingHead.load(); n < head; ++n) {
    Pending& pending = PendingAt(n);
    const double engineMs = pending.engineMs.load();
    if (engineMs >= 0.0 && engineMs <= beganMs && pending.blockFrame.load() == kNoBlock)
      pending.blockFrame.store(blockStart);
  }
  if (tail < gPendingHead.load()) {
    for (unsigned i = 0; i < frames; ++i) {
      const float level = std::max(left ? std::fabs(left[i]) : 0.0f, right ? std::fabs(right[i]) : 0.0f);
      if (level < threshold) continue;
      // The first sample of the oldest press's note, and of those of the presses after it whose notes
      // were in the engine before this block began.
      for (const std::size_t head = gPendingHead.load(); tail < head; ++tail) {
        const Pending& pending = PendingAt(tail);
        const double engineMs = pending.engineMs.load();
        if (tail > oldest && (engineMs < 0.0 || engineMs > beganMs)) break;
        const std::size_t n = gCount.load();
        if (n < kCapacity) {
          gMeasures[n] =
              Measure{pending.source.load(),
                      pending.pressMs.load(),
                      engineMs,
                      beganMs,
                      readyMs,
                      1000.0 * i / rate,
                      frames,
                      rate,
                      blockStart + i,
                      pending.engineFrame.load(),
                      pending.blockFrame.load() == kNoBlock ? blockStart : pending.blockFrame.load()};
          gCount.store(n + 1);
        }
      }
      gPendingTail.store(tail);
      break;
    }
  }
  gFramesOut.store(blockStart + frames);
}

void Report() {
  const std::size_t count = gCount.exchange(0);
  gFramesOut.store(0);
  gPendingTail.store(gPendingHead.load());
  if (count == 0) return;
  char line[320];
  for (std::size_t n = 0; n < count; ++n) {
    const Measure& m = gMeasures[n];
    const double latency = Latency(m);
    std::snprintf(line, sizeof line,
                  "Pad latency: %s %.2f ms (press to engine %.2f ms, to the block's start %.2f ms, rendering "
                  "%.2f ms, sample %.2f ms into the block, output frame %llu, handed to the engine at %llu, "
                  "its block at %llu)",
                  m.source ? m.source : "?", latency, m.engineMs >= 0.0 ? m.engineMs - m.pressMs : -1.0,
                  m.beganMs - m.pressMs, m.soundMs - m.beganMs, m.offsetMs, m.frame, m.engineFrame,
                  m.blockFrame);
    ALog::Out(line);
  }
  ReportSummary(nullptr, count);
  for (const char* source : {"key", "mouse"}) ReportSummary(source, count);
}

void PanelDrawn() {
  static const bool enabled = std::getenv("TAMBORO_STARTUP_PROBE") != nullptr;
  static bool reported = false;
  if (!enabled || reported) return;
  reported = true;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  char line[96];
  std::snprintf(line, sizeof line, "Panel drawn at %.1f, processor time %.1f ms",
                now.tv_sec * 1000.0 + now.tv_nsec / 1e6, cpu.tv_sec * 1000.0 + cpu.tv_nsec / 1e6);
  ALog::Out(line);
}

}  // namespace ALatencyProbe
