// Cost of the engine's whole processing cycle under a pattern-like load: a transport that queues
// 16 notes per beat at 120 bpm on 8 instruments, the default effect chain on, the fake driver as
// the engine's driver; reported as a multiple of real time for 64, 256 and 512-frame blocks.
//
// The benchmark thread plays the part of the fake driver's render loop: it calls the engine's
// processing callback block after block with the driver's buffers, so that only the cycle is
// timed (transport, tick loop, sampler, effect slots, meters). Besides the time it reports what
// the engine counted over the timed blocks: the average number of sounding notes, the notes it
// dropped (out of time, evicted, or refused by the note pool), the effect slots it skipped and
// the blocks over their budget. A run that drops work says so there.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "core/AActiveTransport.h"
#include "engine/audio/AEngineTransport.h"
#include "engine/audio/ASharedNote.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Effects.h"
#include "engine/audio/Engine.h"
#include "engine/audio/LadspaFX.h"
#include "engine/sound/Instrument.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"

namespace {

using SoundCore::Effects;
using SoundCore::InstrumentPtr;
using SoundCore::LadspaFX;

constexpr double kRate = 44100.0;  // the fake driver's rate
constexpr float kBpm = 120.0f;
constexpr int kTicksPerQuarter = 48;
constexpr int kStepTicks = kTicksPerQuarter / 4;  // sixteenth notes
constexpr int kNotesPerStep = 4;                  // 16 notes per beat
constexpr int kInstrumentCount = 8;
constexpr int kSecondsPerIteration = 1;  // blocks of one second of audio per timed iteration

// --- The kit: eight generated drum sounds, some pitched and filtered -------------------------

struct Voice {
  const char* name;
  double seconds;
  double toneHz;    // 0: noise only
  double noiseMix;  // 0..1
  double decaySeconds;
  float layerPitch;  // semitones: non-zero takes the interpolating path
  bool filtered;
};

const Voice kVoices[kInstrumentCount] = {
    {"kick", 0.45, 55.0, 0.05, 0.15, 0.0f, false},    {"snare", 0.30, 190.0, 0.6, 0.10, 0.0f, true},
    {"closed hat", 0.10, 0.0, 1.0, 0.03, 0.0f, true}, {"open hat", 0.50, 0.0, 1.0, 0.25, 2.0f, true},
    {"low tom", 0.50, 95.0, 0.1, 0.20, -3.0f, false}, {"high tom", 0.40, 140.0, 0.1, 0.15, 5.0f, true},
    {"clap", 0.35, 0.0, 1.0, 0.08, 0.0f, false},      {"ride", 1.00, 420.0, 0.7, 0.60, -1.0f, true},
};

InstrumentPtr MakeInstrument(const Voice& voice, int index) {
  const auto frames = static_cast<std::uint32_t>(voice.seconds * kRate);
  std::unique_ptr<float[]> left(new float[frames]);
  std::unique_ptr<float[]> right(new float[frames]);
  std::uint32_t noise = 0x9e3779b9u + static_cast<std::uint32_t>(index);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = i / kRate;
    noise = noise * 1664525u + 1013904223u;
    const double white = static_cast<double>(noise >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
    const double tone = voice.toneHz > 0.0 ? std::sin(2.0 * std::numbers::pi * voice.toneHz * t) : 0.0;
    const double level = 0.8 * std::exp(-t / voice.decaySeconds);
    left[i] = static_cast<float>(level * ((1.0 - voice.noiseMix) * tone + voice.noiseMix * white));
    right[i] = static_cast<float>(level * ((1.0 - voice.noiseMix) * tone - voice.noiseMix * white));
  }
  auto data = std::make_shared<SoundCore::ASampleData>(frames, static_cast<std::uint32_t>(kRate),
                                                       std::move(left), std::move(right), false, 0, 0);
  const ASampleFile file(AHardwareFile(std::string("samples\\bench ") + voice.name + ".wav",
                                       AFilesystem("bench", "Benchmark", "")));
  auto layer =
      std::make_shared<SoundCore::InstrumentLayer>(std::make_shared<SoundCore::Sample>(frames, file, data));
  layer->set_pitch(voice.layerPitch);
  layer->set_filter_active(voice.filtered);
  layer->set_filter_cutoff(0.6f);
  auto instrument = std::make_shared<SoundCore::Instrument>(std::to_string(36 + index), voice.name, nullptr);
  instrument->set_layer(layer, 0);
  // Every instrument feeds the reverb and the echo a little, as kits do.
  instrument->set_send_level(SoundCore::Instrument::kVerbSend, 0.2f);
  instrument->set_send_level(SoundCore::Instrument::kEchoSend, 0.1f);
  return instrument;
}

// --- The transport: a one-bar pattern of sixteenths, four notes on every step ------------------

struct PatternTransport {
  std::vector<InstrumentPtr> instruments;
  SoundCore::Engine* engine = nullptr;
  long notesQueued = 0;
  long notesRefused = 0;

  static void OnTick(ATransport& transport, int tick) {
    auto& self = reinterpret_cast<PatternTransport&>(transport);
    if (tick % kStepTicks != 0) return;
    const int step = tick / kStepTicks;
    for (int n = 0; n < kNotesPerStep; ++n) {
      const int index = (step * kNotesPerStep + n) % kInstrumentCount;
      const float velocity = 0.6f + 0.1f * static_cast<float>((step + n) % 4);
      try {
        SoundCore::NotePtr note =
            SoundCore::ShareNote(self.engine->AllocNote(self.instruments[index], nullptr, tick, velocity,
                                                        0.5f, 0.5f, SoundCore::Note::kOpenLength, 0.0f));
        // One track per instrument: a new hit releases the last one (retrigger).
        note->set_track(index);
        Core::QueueNote(note);
        ++self.notesQueued;
      } catch (const std::bad_alloc&) {
        ++self.notesRefused;  // the note pool was empty
      }
    }
  }
  static void OnBeat(ATransport&, int) {}
};

// --- The default effect chain -----------------------------------------------------------------

// The engine loaded the default chain when it was built; every loaded slot is switched on, as
// the firmware does with the buses. The number of slots that hold an effect.
int EnableDefaultChain() {
  Effects& effects = *Effects::Instance();
  int loaded = 0;
  for (int slot = 0; slot < Effects::kSlotCount; ++slot) {
    if (effects.getLadspaFX(slot, 0)) ++loaded;
    for (int channel = 0; channel < 2; ++channel) {
      if (LadspaFX* fx = effects.getLadspaFX(slot, channel)) fx->enabled = true;
    }
  }
  return loaded;
}

// --- The engine ---------------------------------------------------------------------------------

// An engine on the fake driver with blocks of the given length, playing the pattern.
class PlayingEngine {
 public:
  explicit PlayingEngine(std::uint32_t blockFrames) : frames(blockFrames) {
    // A private home: the engine reads its preferences from there.
    home_ = std::filesystem::temp_directory_path() / ("tamboro-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    ::setenv("HOME", home_.c_str(), 1);
    SoundCore::Preferences& preferences = SoundCore::Preferences::Instance();
    preferences.audioDriverName = "Fake";
    preferences.bufferSize = blockFrames;
    preferences.useMetronome = false;

    engine = SoundCore::Engine::Instance();
    state = engine->getAudioEngineState();
    driver = state->audioDriver;
    driver->transport.status = SoundCore::TransportInfo::STOPPED;
    engine->setSong(new SoundCore::Song("bench", "", kBpm, 0.0f));
    engine->setTicksPerQuarter(kTicksPerQuarter);
    effectsInstalled = EnableDefaultChain();

    transport_.engine = engine;
    for (int i = 0; i < kInstrumentCount; ++i)
      transport_.instruments.push_back(MakeInstrument(kVoices[i], i));
    SoundCore::SetTransportCalls({&PatternTransport::OnTick, &PatternTransport::OnBeat});
    SetActiveTransport(reinterpret_cast<ATransport*>(&transport_));
    // Rolling as the driver's play would leave it, without the driver's own thread.
    driver->transport.status = SoundCore::TransportInfo::ROLLING;
  }

  ~PlayingEngine() {
    SetActiveTransport(nullptr);
    SoundCore::SetTransportCalls({});
    SoundCore::Engine::DestroyInstance();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  PlayingEngine(const PlayingEngine&) = delete;
  PlayingEngine& operator=(const PlayingEngine&) = delete;

  void Block() { SoundCore::audioEngine_process(frames, state); }

  SoundCore::Sampler* GetSampler() const { return SoundCore::AudioEngine::Instance()->GetSampler(); }

  long NotesQueued() const { return transport_.notesQueued; }
  long NotesRefused() const { return transport_.notesRefused; }

  const std::uint32_t frames;
  SoundCore::Engine* engine = nullptr;
  SoundCore::AudioEngineState* state = nullptr;
  SoundCore::AudioOutput* driver = nullptr;
  int effectsInstalled = 0;

 private:
  std::filesystem::path home_;
  PatternTransport transport_;
};

void BM_EngineCycle(benchmark::State& benchState) {
  const auto frames = static_cast<std::uint32_t>(benchState.range(0));
  PlayingEngine engine(frames);
  const auto blocksPerIteration = static_cast<long>(kSecondsPerIteration * kRate / frames);
  // Past the first second of the transport, where nothing is skipped for time, and into a
  // steady number of sounding notes.
  for (long b = 0; b < static_cast<long>(2 * kRate / frames); ++b) engine.Block();

  SoundCore::Sampler* sampler = engine.GetSampler();
  sampler->ResetStatistics();
  engine.state->ResetStatistics();
  const long refusedBefore = engine.NotesRefused();
  for (auto _ : benchState) {
    for (long b = 0; b < blocksPerIteration; ++b) engine.Block();
    benchmark::DoNotOptimize(engine.driver->getOutL());
  }

  const SoundCore::SamplerStatistics voices = sampler->GetStatistics();
  const SoundCore::AEngineStatistics cycle = engine.state->GetStatistics();
  const double audioFrames = static_cast<double>(benchState.iterations()) * blocksPerIteration * frames;
  benchState.counters["realtime_ratio"] =
      benchmark::Counter(audioFrames / kRate, benchmark::Counter::kIsRate);
  benchState.counters["time_per_block"] =
      benchmark::Counter(static_cast<double>(benchState.iterations()) * blocksPerIteration,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchState.counters["effect_slots"] = engine.effectsInstalled;
  // Averaged over every timed block, not sampled at one point of the pattern.
  benchState.counters["voices"] =
      voices.blocks ? static_cast<double>(voices.noteBlocks) / static_cast<double>(voices.blocks) : 0.0;
  benchState.counters["notes_per_s"] =
      engine.NotesQueued() / (engine.driver->transport.framePosition / kRate);
  benchState.counters["dropped_notes"] =
      static_cast<double>(voices.notesDropped + voices.notesEvicted +
                          static_cast<std::uint64_t>(engine.NotesRefused() - refusedBefore));
  benchState.counters["skipped_slots"] = static_cast<double>(cycle.effectSlotsSkipped);
  benchState.counters["overruns"] = static_cast<double>(cycle.overloads);
}
BENCHMARK(BM_EngineCycle)->Arg(64)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
