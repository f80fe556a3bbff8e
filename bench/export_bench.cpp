// Speed of an offline export: 60 s of the pattern-like load of bench_engine_cycle (16 notes per
// beat at 120 bpm on 8 generated instruments, the default effect chain) exported through the
// facade as the export mode does it (Core::StartExport, Core::Play, Core::StartExportWriting)
// into a 16-bit stereo WAV file; reported as audio time over wall time, and over processor time.
//
// The disk writer renders on its own thread at the lowest priority. The time runs from the first
// frame it writes (its render loop looks for the start every 100 ms, which is not the export's
// speed) until it has written the last frame of the limit; the frames before the first one seen
// are left out of the ratio. At the lowest priority the wall-clock ratio follows the machine's
// load; the ratio over the writer thread's own processor time (writer_cpu_realtime_ratio) does
// not, and is the figure to compare on a shared machine. An export drops no work for time:
// neither notes nor effect slots.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "PatternLoad.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/DiskWriterDriver.h"

namespace {

using namespace PatternLoad;
using Clock = std::chrono::steady_clock;

constexpr int kExportSeconds = 60;
constexpr auto kPoll = std::chrono::milliseconds(1);

double ProcessCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Processor seconds of this process's thread of the name, from the kernel's scheduling
// statistics; a negative value when there is no such thread.
double ThreadCpuSecondsByName(const std::string& name) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    if (!std::getline(comm, taskName) || taskName != name) continue;
    std::ifstream schedstat(task.path() / "schedstat");
    double nanoseconds = -1.0;
    if (schedstat >> nanoseconds) return nanoseconds * 1e-9;
  }
  return -1.0;
}

constexpr const char* kWriterThread = "Disk writer";

void BM_OfflineExport(benchmark::State& benchState) {
  const auto blockFrames = static_cast<std::uint32_t>(benchState.range(0));
  const auto limit = static_cast<std::int64_t>(kExportSeconds * kRate);
  double ratio = 0.0;
  double cpuRatio = 0.0;
  double writerCpuRatio = 0.0;
  std::uintmax_t fileBytes = 0;
  long notesQueued = 0;
  int effectSlots = 0;
  for (auto _ : benchState) {
    PatternEngine rig(blockFrames);
    const std::filesystem::path file = rig.Home() / "export.wav";
    effectSlots = rig.effectsInstalled;
    Core::StartExport(file.string(), static_cast<int>(limit), false, 0, 16);
    auto* writer = static_cast<SoundCore::DiskWriterDriver*>(rig.state->audioDriver.load());
    Core::Play(false);
    Core::StartExportWriting();

    std::int64_t first = 0;
    while ((first = writer->getFramesWritten()) == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    const Clock::time_point start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    const double writerStart = ThreadCpuSecondsByName(kWriterThread);
    while (writer->getFramesWritten() < limit && writer->getStatus() == SoundCore::DiskWriterDriver::kRunning)
      std::this_thread::sleep_for(kPoll);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpuSeconds = ProcessCpuSeconds() - cpuStart;
    const double writerSeconds = ThreadCpuSecondsByName(kWriterThread) - writerStart;
    const std::int64_t written = writer->getFramesWritten();
    notesQueued = rig.NotesQueued();
    Core::StopExport();

    if (written != limit || Core::GetExportStatus() != SoundCore::ExportStatus::Written) {
      benchState.SkipWithError("the export did not write its frames");
      break;
    }
    fileBytes = std::filesystem::file_size(file);
    ratio = static_cast<double>(limit - first) / kRate / seconds;
    cpuRatio = static_cast<double>(limit - first) / kRate / cpuSeconds;
    writerCpuRatio = writerStart >= 0.0 ? static_cast<double>(limit - first) / kRate / writerSeconds : 0.0;
    benchState.SetIterationTime(seconds);
  }
  benchState.counters["realtime_ratio"] = ratio;
  // Audio time over the processor time the process spent meanwhile (the writer's thread and
  // this one's polling): the export's speed when it has a processor to itself, which a loaded
  // machine does not give a thread at the lowest priority.
  benchState.counters["cpu_realtime_ratio"] = cpuRatio;
  // Audio time over the writer thread's processor time alone (0 where the kernel does not say).
  benchState.counters["writer_cpu_realtime_ratio"] = writerCpuRatio;
  benchState.counters["audio_seconds"] = kExportSeconds;
  benchState.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
  benchState.counters["effect_slots"] = effectSlots;
  // The pattern's notes up to the frame limit, and those it queued (a few more are queued while
  // the export is being stopped); an export skips neither notes nor effect slots for time.
  benchState.counters["notes_expected"] = kExportSeconds * (kBpm / 60.0) * 4 * kNotesPerStep;
  benchState.counters["notes_queued"] = static_cast<double>(notesQueued);
}
BENCHMARK(BM_OfflineExport)
    ->Arg(256)
    ->Arg(512)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
