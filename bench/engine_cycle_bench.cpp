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

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/EngineRig.h"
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
#include "engine/sound/Sampler.h"

namespace {

using SoundCore::Effects;
using SoundCore::InstrumentPtr;
using SoundCore::LadspaFX;

constexpr double kRate = EngineRig::kRate;
constexpr float kBpm = 120.0f;
constexpr int kTicksPerQuarter = 48;
constexpr int kStepTicks = kTicksPerQuarter / 4;  // sixteenth notes
constexpr int kNotesPerStep = 4;                  // 16 notes per beat
constexpr int kInstrumentCount = 8;
constexpr int kSecondsPerIteration = 1;  // blocks of one second of audio per timed iteration

// --- The kit: eight generated drum sounds, some pitched and filtered -------------------------

struct Voice {
  EngineRig::DrumSound sound;
  float layerPitch;  // semitones: non-zero takes the interpolating path
  bool filtered;
};

const Voice kVoices[kInstrumentCount] = {
    {{"kick", 0.45, 55.0, 0.05, 0.15}, 0.0f, false},    {{"snare", 0.30, 190.0, 0.6, 0.10}, 0.0f, true},
    {{"closed hat", 0.10, 0.0, 1.0, 0.03}, 0.0f, true}, {{"open hat", 0.50, 0.0, 1.0, 0.25}, 2.0f, true},
    {{"low tom", 0.50, 95.0, 0.1, 0.20}, -3.0f, false}, {{"high tom", 0.40, 140.0, 0.1, 0.15}, 5.0f, true},
    {{"clap", 0.35, 0.0, 1.0, 0.08}, 0.0f, false},      {{"ride", 1.00, 420.0, 0.7, 0.60}, -1.0f, true},
};

InstrumentPtr MakeInstrument(const Voice& voice, int index) {
  auto layer = std::make_shared<SoundCore::InstrumentLayer>(
      EngineRig::MakeDrumSample(voice.sound, static_cast<std::uint32_t>(index), true, "bench"));
  layer->set_pitch(voice.layerPitch);
  layer->set_filter_active(voice.filtered);
  layer->set_filter_cutoff(0.6f);
  auto instrument =
      std::make_shared<SoundCore::Instrument>(std::to_string(36 + index), voice.sound.name, nullptr);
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
  explicit PlayingEngine(std::uint32_t blockFrames)
      : home_(PrivateHome()),
        rig_(blockFrames, kBpm, kTicksPerQuarter, reinterpret_cast<ATransport*>(&transport_),
             {&PatternTransport::OnTick, &PatternTransport::OnBeat}),
        frames(blockFrames),
        state(rig_.state),
        driver(rig_.driver),
        sampler(rig_.sampler) {
    effectsInstalled = EnableDefaultChain();
    transport_.engine = rig_.engine;
    for (int i = 0; i < kInstrumentCount; ++i)
      transport_.instruments.push_back(MakeInstrument(kVoices[i], i));
    rig_.Roll();
  }

  ~PlayingEngine() {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  PlayingEngine(const PlayingEngine&) = delete;
  PlayingEngine& operator=(const PlayingEngine&) = delete;

  void Block() { rig_.Block(); }

  long NotesQueued() const { return transport_.notesQueued; }
  long NotesRefused() const { return transport_.notesRefused; }

 private:
  // A private home: the engine reads its preferences from there.
  static std::filesystem::path PrivateHome() {
    const auto home = std::filesystem::temp_directory_path() / ("tamboro-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    return home;
  }

  std::filesystem::path home_;
  // The transport outlives the engine that calls it.
  PatternTransport transport_;
  EngineRig::FakeDriverEngine rig_;

 public:
  const std::uint32_t frames;
  SoundCore::AudioEngineState* const state;
  SoundCore::AudioOutput* const driver;
  SoundCore::Sampler* const sampler;
  int effectsInstalled = 0;
};

void BM_EngineCycle(benchmark::State& benchState) {
  const auto frames = static_cast<std::uint32_t>(benchState.range(0));
  PlayingEngine engine(frames);
  const auto blocksPerIteration = static_cast<long>(kSecondsPerIteration * kRate / frames);
  // Past the first second of the transport, where nothing is skipped for time, and into a
  // steady number of sounding notes.
  for (long b = 0; b < static_cast<long>(2 * kRate / frames); ++b) engine.Block();

  SoundCore::Sampler* sampler = engine.sampler;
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
