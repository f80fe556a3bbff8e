// Latency of a MIDI note from its arrival to the sound engine: a note on is injected into an open
// MIDI input stream (the MIDI test backend in place of PortMidi), the real 1 ms timer service polls
// the input, and a MIDI consumer plays it with Core::NoteOn into the sampler. Measured per note,
// from the injection (steady clock) to
//   - the note in the sampler: Core::NoteOn has returned on the timer thread ("to_sampler");
//   - its first rendered frame: the engine's processing cycle, called block after block on a
//     thread of ours at the fake driver's rate (64-frame blocks, paced to real time, 1.45 ms),
//     returned the first block with the note's sound in the output ("to_frame").
// One note at a time: the next is injected once the last one has been heard and has ended.
// Iteration time is the time to the sampler; the counters give its median and 99th percentile,
// the same for the first frame, and how many notes never sounded within 1 s (dropped).
// Set-up (engine, instrument, timer, streams) and the wait between notes are not timed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/APortTimeService.h"
#include "firmware/AFirmware.h"
#include "firmware/AMidiInput.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"
#include "tests/support/MidiTestBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBlockFrames = 64;
constexpr double kRate = 44100.0;
constexpr std::uint32_t kSampleFrames = 32;
constexpr const char* kDevice = "Bench Keys";
constexpr auto kGiveUp = std::chrono::seconds(1);

std::int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// A short click of constant level: any sound in the output is the note's.
SoundCore::InstrumentPtr MakeClick() {
  std::unique_ptr<float[]> left(new float[kSampleFrames]);
  std::unique_ptr<float[]> right(new float[kSampleFrames]);
  std::fill(left.get(), left.get() + kSampleFrames, 0.5f);
  std::fill(right.get(), right.get() + kSampleFrames, 0.5f);
  auto data = std::make_shared<SoundCore::ASampleData>(kSampleFrames, static_cast<std::uint32_t>(kRate),
                                                       std::move(left), std::move(right), false, 0, 0);
  const ASampleFile file(AHardwareFile("samples\\bench click.wav", AFilesystem("bench", "Benchmark", "")));
  auto layer = std::make_shared<SoundCore::InstrumentLayer>(
      std::make_shared<SoundCore::Sample>(kSampleFrames, file, data));
  auto instrument = std::make_shared<SoundCore::Instrument>("36", "click", nullptr);
  instrument->set_layer(layer, 0);
  return instrument;
}

// Plays every incoming note on at once, as a pad mode would, and notes when it has.
class NotePlayer : public AMidiInputConsumer {
 public:
  explicit NotePlayer(SoundCore::InstrumentPtr instrument) : instrument_(std::move(instrument)) {}
  void ConsumeMidiEvent(const PmEvent* event) override {
    const auto message = static_cast<std::uint32_t>(event->message);
    const std::uint32_t velocity = (message >> 16) & 0x7F;
    if ((message & 0xF0) != 0x90 || velocity == 0) return;
    Core::NoteOn(instrument_, static_cast<float>(velocity) / 127.0f, 0.0f, -1, 0, nullptr);
    inSampler.store(Now(), std::memory_order_release);
  }
  std::atomic<std::int64_t> inSampler{0};

 private:
  SoundCore::InstrumentPtr instrument_;
};

// The engine on the fake driver, its cycle called by a thread of ours at the driver's rate.
class RenderingEngine {
 public:
  RenderingEngine() {
    home_ = std::filesystem::temp_directory_path() / ("tamboro-midi-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    SoundCore::Preferences& preferences = SoundCore::Preferences::Instance();
    preferences.audioDriverName = "Fake";
    preferences.bufferSize = kBlockFrames;
    preferences.useMetronome = false;
    engine_ = SoundCore::Engine::Instance();
    state_ = engine_->getAudioEngineState();
    driver_ = state_->audioDriver;
    driver_->transport.status = SoundCore::TransportInfo::STOPPED;
    engine_->setSong(new SoundCore::Song("bench", "", 120.0f, 0.0f));
    thread_ = std::thread([this] { Render(); });
  }
  ~RenderingEngine() {
    stop_ = true;
    thread_.join();
    SoundCore::Engine::DestroyInstance();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  // From now on the first block with sound is stamped.
  void Listen() {
    heard_.store(0, std::memory_order_relaxed);
    listening_.store(true, std::memory_order_release);
  }
  std::int64_t Heard() const { return heard_.load(std::memory_order_acquire); }
  bool Silent() {
    SoundCore::Sampler* sampler = SoundCore::AudioEngine::Instance()->GetSampler();
    sampler->lock("bench");
    const bool silent = sampler->PlayingNotesLocked().empty();
    sampler->unlock();
    return silent;
  }

 private:
  void Render() {
    const auto period = std::chrono::nanoseconds(static_cast<long>(kBlockFrames / kRate * 1e9));
    auto next = Clock::now();
    while (!stop_) {
      SoundCore::audioEngine_process(kBlockFrames, state_);
      const float* left = driver_->getOutL();
      if (listening_.load(std::memory_order_acquire) &&
          std::any_of(left, left + kBlockFrames, [](float s) { return s != 0.0f; })) {
        heard_.store(Now(), std::memory_order_release);
        listening_.store(false, std::memory_order_relaxed);
      }
      next += period;
      std::this_thread::sleep_until(next);
    }
  }

  std::filesystem::path home_;
  SoundCore::Engine* engine_ = nullptr;
  SoundCore::AudioEngineState* state_ = nullptr;
  SoundCore::AudioOutput* driver_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<bool> listening_{false};
  std::atomic<std::int64_t> heard_{0};
  std::thread thread_;
};

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

template <class Condition>
bool WaitUntil(Condition condition) {
  const auto giveUp = Clock::now() + kGiveUp;
  while (!condition()) {
    if (Clock::now() > giveUp) return false;
    std::this_thread::yield();
  }
  return true;
}

void BM_MidiNoteToEngine(benchmark::State& benchState) {
  RenderingEngine engine;
  auto* backend = new TestSupport::MidiTestBackend;
  AMidiSystem::SetBackendForTesting(std::unique_ptr<AMidiBackend>(backend));
  backend->AddDevice(kDevice, true, false);
  backend->UseRealClock();
  APortTimeService::SetInstance(std::make_unique<APortTimeService>());  // PortTime's 1 ms thread
  AMidiInput::SetInstance(std::make_unique<AMidiInput>());
  NotePlayer player(MakeClick());
  AMidiInput::Instance()->AddConsumer(&player);
  if (AMidiInput::Instance()->OpenDevice(kDevice) < 0) {
    benchState.SkipWithError("the MIDI stream did not open");
    return;
  }

  std::vector<double> toSampler, toFrame;
  long dropped = 0;
  int note = 0;
  for (auto _ : benchState) {
    player.inSampler.store(0);
    engine.Listen();
    const std::int64_t injected = Now();
    backend->Inject(kDevice, TestSupport::MidiTestBackend::Message(0x90, 36 + note, 100), backend->Time());
    note = (note + 1) % 24;
    const bool played = WaitUntil([&] { return player.inSampler.load() != 0; });
    const bool heard = played && WaitUntil([&] { return engine.Heard() != 0; });
    if (!heard) {
      ++dropped;
      benchState.SetIterationTime(0.0);
      continue;
    }
    const double sampler = static_cast<double>(player.inSampler.load() - injected) / 1e3;
    const double frame = static_cast<double>(engine.Heard() - injected) / 1e3;
    toSampler.push_back(sampler);
    toFrame.push_back(frame);
    benchState.SetIterationTime(sampler / 1e6);
    // Not timed: the note ends and what the input posted for the firmware thread is taken.
    WaitUntil([&] { return engine.Silent(); });
    AFirmwareEvent e;
    while (AFirmware::Instance().TakeQueuedEvent(e)) AFirmwareEvent::FreePayload(e);
  }

  AMidiInput::Instance()->RemoveConsumer(&player);
  AMidiInput::SetInstance(nullptr);
  APortTimeService::SetInstance(nullptr);
  AMidiSystem::SetBackendForTesting(nullptr);

  benchState.counters["to_sampler_median_us"] = Percentile(toSampler, 0.5);
  benchState.counters["to_sampler_p99_us"] = Percentile(toSampler, 0.99);
  benchState.counters["to_frame_median_us"] = Percentile(toFrame, 0.5);
  benchState.counters["to_frame_p99_us"] = Percentile(toFrame, 0.99);
  benchState.counters["notes"] = static_cast<double>(toSampler.size());
  benchState.counters["dropped"] = static_cast<double>(dropped);
}
BENCHMARK(BM_MidiNoteToEngine)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
