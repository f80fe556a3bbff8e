// The engine's processing cycle, one call per audio block: transport, buffers, sequencer, sampler,
// effect slots, meters, frame counter and overload report; and the wiring of the effect slots.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/Effects.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EventQueue.h"
#include "engine/audio/LadspaFX.h"
#include "engine/audio/TimeOfDay.h"
#include "engine/sound/EngineSampleRate.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/SamplerBlock.h"
#include "engine/sound/Song.h"
#include "engine/sound/VectorClones.h"

namespace SoundCore {
namespace {

constexpr const char* kProcessHolder = "audioEngine_process";
constexpr const char* kStartHolder = "audioEngine_start";
constexpr const char* kRewireHolder = "audioEngine_prepareBuffers";

constexpr double kMillisecondsPerSecond = 1000.0;
// A block may take twice its own duration.
constexpr double kBudgetBlocks = 2.0;
// From this share of the budget on, effect slots are skipped and the block is an overload.
constexpr double kDropShare = 0.95;
// From this share on, the meters are not updated.
constexpr double kMeteringShare = 0.98;
// Within the first second of the transport nothing is skipped for time: the start of playback
// (samples and plug-ins touched for the first time) is allowed to be slow.
constexpr std::uint32_t kSettlingFrames = 44100;

// The meters: a 1 ms attack and 750 ms release to 1 %, a one-second peak hold and then a
// 1000 ms fall to 1 %.
constexpr float kMeterTarget = 0.01f;
constexpr float kAttackMs = 1.0f;
constexpr float kReleaseMs = 750.0f;
constexpr float kPeakDecayMs = 1000.0f;
constexpr float kPeakHoldMs = 1000.0f;
// What a sample that is not a finite number reads as: +6 dB, an overload the meters recover from as
// from any loud block. One infinity or NaN (a broken plug-in) would otherwise stay in the level and
// the peak for good, since every later step starts from them.
constexpr float kNonFiniteReading = 2.0f;

std::atomic<double (*)()> gClockForTesting{nullptr};

bool IsSongReadyOrPlaying(EngineState state) {
  return state == EngineState::SongReady || state == EngineState::Playing;
}

// The rate blocks are timed at: the driver's, or the last valid one (a null driver has none).
double BlockRate(AudioOutput& driver) {
  const unsigned rate = driver.getSampleRate();
  return rate > 0 ? static_cast<double>(rate) : static_cast<double>(GetEngineSampleRate());
}

// Holds the engine lock for a scope when a try-lock got it.
class TryLockedEngine {
 public:
  explicit TryLockedEngine(const char* holderName)
      : fEngine(AudioEngine::Instance()), fLocked(fEngine->tryLock(holderName)) {}
  ~TryLockedEngine() {
    if (fLocked) fEngine->unlock();
  }
  TryLockedEngine(const TryLockedEngine&) = delete;
  TryLockedEngine& operator=(const TryLockedEngine&) = delete;
  explicit operator bool() const { return fLocked; }

 private:
  AudioEngine* fEngine;
  bool fLocked;
};

// Reports a failure with the first bad block of a run, and again only after a good block.
void ReportFailure(AudioEngineState& state, bool& reported, bool failed, EngineErrorCode code) noexcept {
  if (!failed) {
    reported = false;
    return;
  }
  if (reported) return;
  try {
    audioEngine_raiseError(&state, code);
    reported = true;
  } catch (...) {
    // No message left to say it with: the next bad block tries again.
  }
}

// The output buffers of a send slot: where the sampler mixes its sends and the effect runs.
struct SendBuffers {
  float* left = nullptr;
  float* right = nullptr;
};

SendBuffers SendSlotBuffers(const Effects& effects, int slot) {
  LadspaFX* left = effects.getLadspaFX(slot, 0);
  if (!left) return {};
  LadspaFX* right = effects.getLadspaFX(slot, 1);
  return {left->bufferL, right ? right->bufferL : left->bufferR};
}

// Silences a block's outputs; either may be missing.
void SilenceOutputs(float* left, float* right, std::uint32_t frames) {
  for (float* out : {left, right}) {
    if (out) std::fill_n(out, frames, 0.0f);
  }
}

using BlockSends = SamplerBlockInfo::Sends;

// The send buses the sampler mixes this block into start from silence. A bus that is off costs
// nothing: its slot's buffers are cleared only when the slot runs (see RunEffects).
void ClearBlockSends(const BlockSends& sends, std::uint32_t frames) {
  for (const SamplerSendSlot& send : sends) {
    if (send.active) SilenceOutputs(send.left, send.right, frames);
  }
}

// Clears a send slot's buffers before it runs unless the block already did: its bus was off when
// the block began (the slot was enabled since) or its instance was replaced since. The effect then
// runs on this block's silence, never on what its buffers held from an earlier block.
void ClearSendBeforeItRuns(const Effects& effects, const BlockSends& sends, int slot, std::uint32_t frames) {
  const SendBuffers buffers = SendSlotBuffers(effects, slot);
  const SamplerSendSlot& send = sends[static_cast<std::size_t>(slot)];
  if (!send.active || send.left != buffers.left || send.right != buffers.right)
    SilenceOutputs(buffers.left, buffers.right, frames);
}

void StartFromAudioThread(AudioEngineState* state) {
  // A control thread that holds the lock may be changing what the start touches: start with
  // the next block instead of waiting, as the stop does.
  TryLockedEngine lock(kStartHolder);
  if (lock) audioEngine_start(state, false);
}

void FollowTransportTempo(Song* song, const TransportInfo& transport) {
  const float bpm = transport.bpm;
  if (song && song->get_bpm() != bpm) song->set_bpm(bpm);
}

// Four frames of a channel, side by side in one vector.
using FourFrames = float __attribute__((vector_size(16)));
using FourMasks = std::int32_t __attribute__((vector_size(16)));
constexpr int kVectorFrames = 4;
// The longest run of frames the meters take at once, in vectors (a power of two): eight frames.
constexpr int kRunVectors = 2;

// A value that falls through n frames, x' = (x − a) × k + a each frame, ends at
// kⁿ·x + Σ (1 − k)·k^(n−1−i)·a[i]: one multiply and one add from x, where frame after frame the
// chain from one value to the next is n times as long.
struct FallingRun {
  double power[kRunVectors];        // k⁴, k⁸, ...: after 1, 2, ... vectors of frames
  FourFrames weights[kRunVectors];  // of the frames of the last vector, of the one before it, ...

  static FallingRun Of(float k) {
    FallingRun run{};
    const double p = k;
    for (int v = 0; v < kRunVectors; ++v) {
      run.power[v] = std::pow(p, kVectorFrames * (v + 1));
      for (int i = 0; i < kVectorFrames; ++i)
        run.weights[v][i] = static_cast<float>((1.0 - p) * std::pow(p, kVectorFrames * (v + 1) - 1 - i));
    }
    return run;
  }

  template <int kVectors>
  float After(float x, const FourFrames* a) const {
    FourFrames w = a[kVectors - 1] * weights[0];
    for (int v = 1; v < kVectors; ++v) w += a[kVectors - 1 - v] * weights[v];
    const FourFrames pairs = w + __builtin_shufflevector(w, w, 2, 3, 0, 1);
    return static_cast<float>(power[kVectors - 1] * x + static_cast<double>(pairs[0] + pairs[1]));
  }
};

struct MeterCoefficients {
  float attack;
  float release;
  float peakDecay;
  std::int32_t holdFrames;
  FallingRun releaseRun;
  FallingRun peakDecayRun;
};

MeterCoefficients MeterCoefficientsAt(double rate) {
  const float framesPerMs = static_cast<float>(rate * 0.001);
  const float target = std::log(kMeterTarget);
  const float attack = std::exp(target / (kAttackMs * framesPerMs));
  const float release = std::exp(target / (kReleaseMs * framesPerMs));
  const float peakDecay = std::exp(target / (kPeakDecayMs * framesPerMs));
  return {attack,
          release,
          peakDecay,
          static_cast<std::int32_t>(kPeakHoldMs * framesPerMs),
          FallingRun::Of(release),
          FallingRun::Of(peakDecay)};
}

// The coefficients for the rate, worked out again only when the rate changes (per audio thread).
const MeterCoefficients& CachedMeterCoefficients(double rate) {
  thread_local double cachedRate = 0.0;
  thread_local MeterCoefficients cached{};
  if (rate != cachedRate) {
    cached = MeterCoefficientsAt(rate);
    cachedRate = rate;
  }
  return cached;
}

// One channel's meter: the level follows the signal with its attack and release, the peak holds
// and then falls.
struct MeterState {
  float level;
  float peak;
  std::int32_t hold;

  void Step(float a, const MeterCoefficients& c) {
    // (level - a) × (attack or release) + a, both worked out before the choice: the comparison
    // then stays off the chain of dependent steps from one frame's level to the next.
    const float difference = level - a;
    const float rising = difference * c.attack + a;
    const float falling = difference * c.release + a;
    level = a > level ? rising : falling;
    if (a > peak) {
      peak = a;
      hold = 0;
    } else if (hold == c.holdFrames) {
      // Once held for its time the peak falls every frame until a louder sample comes.
      peak = (peak - a) * c.peakDecay + a;
    } else {
      ++hold;
    }
  }

  // Runs of frames. Most runs of a playing signal only release the level, and the peak only holds
  // or only falls through them: those take the falling runs' shortcut, the same equations summed in
  // another order (which can round differently in the last bits). The rest are taken in halves, and
  // four frames of them in single steps.
  template <int kVectors>
  void Run(const FourFrames* a, const MeterCoefficients& c) {
    FourFrames loudestOfEach = a[0];
    for (int v = 1; v < kVectors; ++v) loudestOfEach = a[v] > loudestOfEach ? a[v] : loudestOfEach;
    // A run that only falls ends no lower than its loudest reading. One with a rise in it ends
    // below the reading that rose: every value lies between the one before and the reading.
    const float loudest = Loudest(loudestOfEach);
    const float levelAfter = c.releaseRun.After<kVectors>(level, a);
    if (loudest <= levelAfter) {
      constexpr int frames = kVectors * kVectorFrames;
      if (hold <= c.holdFrames - frames) {
        if (loudest <= peak) {  // held throughout: the counter only counts on
          hold += frames;
          level = levelAfter;
          return;
        }
      } else if (hold == c.holdFrames) {
        const float peakAfter = c.peakDecayRun.After<kVectors>(peak, a);
        if (loudest <= peakAfter) {
          peak = peakAfter;
          level = levelAfter;
          return;
        }
      }
    }
    if constexpr (kVectors > 1) {
      Run<kVectors / 2>(a, c);
      Run<kVectors / 2>(a + kVectors / 2, c);
    } else {
      for (int i = 0; i < kVectorFrames; ++i) Step(a[0][i], c);
    }
  }

 private:
  static float Loudest(FourFrames a) {
    const FourFrames swapped = __builtin_shufflevector(a, a, 2, 3, 0, 1);
    const FourFrames pairs = a > swapped ? a : swapped;
    return std::max(pairs[0], pairs[1]);
  }
};

inline float MeterReading(float sample) {
  const float magnitude = std::fabs(sample);
  return magnitude <= std::numeric_limits<float>::max() ? magnitude : kNonFiniteReading;
}

// MeterReading of four samples at once.
inline FourFrames MeterReadings(const float* samples) {
  FourFrames v;
  std::memcpy(&v, samples, sizeof v);
  const auto magnitude = reinterpret_cast<FourFrames>(reinterpret_cast<FourMasks>(v) & 0x7fffffff);
  return magnitude <= std::numeric_limits<float>::max() ? magnitude : FourFrames{} + kNonFiniteReading;
}

// Both channels in one pass: each channel's level is a chain of dependent steps, and two
// independent chains side by side take the time of one.
// Also built for AVX2, whose blends and three-operand forms take about a quarter of the steps off;
// not for AVX-512, which could fuse a multiply and an add and read the meters differently.
TAMBORO_CLONES("default", "avx2")
void MeterStereo(const float* left, const float* right, std::uint32_t frames, const MeterCoefficients& c,
                 AudioEngineState& state) {
  MeterState l{state.levelL.load(std::memory_order_relaxed), state.peakL.load(std::memory_order_relaxed),
               state.peakHoldL};
  MeterState r{state.levelR.load(std::memory_order_relaxed), state.peakR.load(std::memory_order_relaxed),
               state.peakHoldR};
  std::uint32_t i = 0;
  constexpr std::uint32_t kRunFrames = kRunVectors * kVectorFrames;
  for (; i + kRunFrames <= frames; i += kRunFrames) {
    FourFrames al[kRunVectors];
    FourFrames ar[kRunVectors];
    for (int v = 0; v < kRunVectors; ++v) {
      al[v] = MeterReadings(left + i + v * kVectorFrames);
      ar[v] = MeterReadings(right + i + v * kVectorFrames);
    }
    l.Run<kRunVectors>(al, c);
    r.Run<kRunVectors>(ar, c);
  }
  for (; i + kVectorFrames <= frames; i += kVectorFrames) {
    const FourFrames al = MeterReadings(left + i);
    const FourFrames ar = MeterReadings(right + i);
    l.Run<1>(&al, c);
    r.Run<1>(&ar, c);
  }
  for (; i < frames; ++i) {
    l.Step(MeterReading(left[i]), c);
    r.Step(MeterReading(right[i]), c);
  }
  state.levelL.store(l.level, std::memory_order_relaxed);
  state.peakL.store(l.peak, std::memory_order_relaxed);
  state.peakHoldL = l.hold;
  state.levelR.store(r.level, std::memory_order_relaxed);
  state.peakR.store(r.peak, std::memory_order_relaxed);
  state.peakHoldR = r.hold;
}

// The slots from this one on that hold an enabled effect: what a block skips when it stops there.
std::uint64_t OccupiedSlotsFrom(const Effects& effects, int first) {
  std::uint64_t count = 0;
  for (int slot = first; slot < Effects::kSlotCount; ++slot) {
    const LadspaFX* left = effects.getLadspaFX(slot, 0);
    if (left && left->enabled.load(std::memory_order_relaxed)) ++count;
  }
  return count;
}

// Runs the effect slots in order while the block has time left; a slot that fails is skipped
// and reported, a busy engine lock ends the block's effects. The driver is the block's own: a
// device change may already have taken it from the state (and waits for this block to end).
void RunEffects(AudioEngineState& state, const AudioOutput& driver, Effects& effects, const BlockSends& sends,
                std::uint32_t frames, double start) {
  Engine* engine = state.owner;
  const bool exporting = engine && engine->isExporting();
  const std::uint64_t position = driver.transport.framePosition;
  const double limit = kDropShare * state.maxProcessTime;
  bool failed = false;
  std::uint64_t skipped = 0;
  for (int slot = 0; slot < Effects::kSlotCount; ++slot) {
    // An empty slot has nothing to run: it costs neither a clock reading nor the lock.
    const LadspaFX* left = effects.getLadspaFX(slot, 0);
    if (!left || !left->enabled.load(std::memory_order_relaxed)) continue;
    if (!exporting && position > kSettlingFrames && audioEngine_nowMs() - start >= limit) {
      skipped += OccupiedSlotsFrom(effects, slot);
      break;
    }
    if (slot < Effects::kSendSlotCount) ClearSendBeforeItRuns(effects, sends, slot, frames);
    try {
      if (effects.processSlot(slot, frames) == Effects::SlotRun::LockBusy) {
        skipped += OccupiedSlotsFrom(effects, slot);
        break;
      }
    } catch (...) {
      failed = true;
      ++skipped;
    }
  }
  if (skipped > 0) state.effectSlotsSkipped.fetch_add(skipped, std::memory_order_relaxed);
  ReportFailure(state, state.effectFailureReported, failed, kErrorEffectFailed);
}

void AdvanceFrameCounter(TransportInfo& transport, std::uint32_t frames) {
  // 64 bits: the counter does not wrap within any take or export.
  transport.framePosition.store(transport.framePosition.load(std::memory_order_relaxed) + frames,
                                std::memory_order_release);
}

void PostOverload(AudioEngineState& state) noexcept {
  try {
    state.postEvent(EVENT_XRUN, -1);
  } catch (...) {
  }
}

// The meters' audibility after a block: a rise from silence is announced once, so that readers who
// rest while everything is silent (the panel's meter) know when to look again. The flag is stored
// before the event goes out: a reader that saw it clear hears of every later rise.
void FollowAudibility(AudioEngineState& state) noexcept {
  const float loudest =
      std::max({state.levelL.load(std::memory_order_relaxed), state.levelR.load(std::memory_order_relaxed),
                state.peakL.load(std::memory_order_relaxed), state.peakR.load(std::memory_order_relaxed)});
  const bool audible = loudest >= AudioEngineState::kAudibleLevel;
  if (audible == state.audible.load(std::memory_order_relaxed)) return;
  state.audible.store(audible, std::memory_order_release);
  if (!audible) return;
  try {
    state.postEvent(EVENT_SOUND_STARTED, 1);
  } catch (...) {
  }
}

// The outputs of a block that ends before the sampler's mix replaces them, unless the driver
// keeps what its buffers hold.
void ClearOutputs(const AudioOutput& driver, float* left, float* right, std::uint32_t frames) {
  if (driver.clearOutputs) SilenceOutputs(left, right, frames);
}

void RunBlock(AudioEngineState& state, AudioOutput& driver, std::uint32_t frames) {
  Effects& effects = *Effects::Instance();
  // The sampler's sends and the effect slots use slot instances until the block ends.
  Effects::AudioBlockScope effectsInUse(effects);

  // Written by this thread alone and read as single values: plain stores, not the locked
  // exchange a sequentially consistent store is on x86.
  const double start = audioEngine_nowMs();
  state.processStartTime.store(start, std::memory_order_release);
  const double rate = BlockRate(driver);
  const double budget = kMillisecondsPerSecond / (rate / frames) * kBudgetBlocks;
  state.maxProcessTime.store(budget, std::memory_order_release);

  audioEngine_processTransport(&state);
  audioEngine_prepareBuffers(&state, frames);
  float* masterL = state.masterOutL;
  float* masterR = state.masterOutR;
  if (!masterL || !masterR) {  // a driver without both outputs plays nothing
    ClearOutputs(driver, masterL, masterR, frames);
    return;
  }

  {
    TryLockedEngine lock(kProcessHolder);
    // A control thread is changing the engine: this block is silent.
    if (!lock) {
      ClearOutputs(driver, masterL, masterR, frames);
      state.busyBlocks.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    audioEngine_updateNoteQueue(&state, frames);
    audioEngine_processNoteQueue(&state, frames);
  }

  Sampler* sampler = AudioEngine::Instance()->GetSampler();
  sampler->SetInputBuffers(driver.getInL(), driver.getInR());
  const SamplerBlockInfo block =
      state.owner ? MakeSamplerBlockInfo(*state.owner, effects) : SamplerBlockInfo{};
  ClearBlockSends(block.sends, frames);
  sampler->process(frames, start, budget, state.song, block);
  std::copy_n(sampler->GetOutputLeft(), frames, masterL);
  std::copy_n(sampler->GetOutputRight(), frames, masterR);

  const EngineState engineState = state.getState();
  const bool active = IsSongReadyOrPlaying(engineState);
  if (active && !state.effectsRewirePending) {
    RunEffects(state, driver, effects, block.sends, frames, start);
  } else if (active) {
    state.effectSlotsSkipped.fetch_add(OccupiedSlotsFrom(effects, 0), std::memory_order_relaxed);
  }

  // One reading serves the meters' time check and the block's processing time: reading the clock
  // costs about as much as metering a short block, and the meters' own time (a few microseconds
  // at most) is left out of a figure that only tells how close the block came to its budget.
  const double elapsed = audioEngine_nowMs() - start;
  if (active && elapsed < kMeteringShare * budget) {
    MeterStereo(masterL, masterR, frames, CachedMeterCoefficients(rate), state);
    FollowAudibility(state);
  }

  // The engine, not the driver, moves the transport on.
  if (engineState == EngineState::Playing) AdvanceFrameCounter(driver.transport, frames);

  state.processTime.store(elapsed, std::memory_order_release);
  state.blocksRun.fetch_add(1, std::memory_order_relaxed);
  if (elapsed >= kDropShare * budget) {
    state.overloads.fetch_add(1, std::memory_order_relaxed);
    PostOverload(state);
  }
}

}  // namespace

double audioEngine_nowMs() {
  if (double (*clock)() = gClockForTesting.load(std::memory_order_acquire)) return clock();
  return GetTimeOfDayMs();
}

void audioEngine_setClockForTesting(double (*clock)()) {
  gClockForTesting.store(clock, std::memory_order_release);
}

int audioEngine_process(uint32_t frames, void* argument) {
  auto* state = static_cast<AudioEngineState*>(argument);
  if (!state) {
    // The fake driver passes no argument: the block is for the engine there is (never a new one).
    Engine* engine = Engine::InstanceIfAny();
    state = engine ? engine->getAudioEngineState() : nullptr;
  }
  if (!state) return 0;
  AudioOutput* driver = state->audioDriver;
  if (!driver || frames == 0) return 0;
  // Drivers hand larger blocks over in pieces: the effects' own buffers hold no more.
  if (frames > LadspaFX::kBufferFrames) {
    SilenceOutputs(driver->getOutL(), driver->getOutR(), frames);
    return 0;
  }

  AAudioBlockCounter::Scope inBlock(state->blocks);
  bool failed = false;
  try {
    RunBlock(*state, *driver, frames);
  } catch (...) {
    // Nothing may leave the audio thread; what the block left half done is not played.
    failed = true;
    SilenceOutputs(state->masterOutL, state->masterOutR, frames);
  }
  ReportFailure(*state, state->blockFailureReported, failed, kErrorBlockFailed);
  return 0;
}

void audioEngine_processTransport(AudioEngineState* state) {
  const EngineState engineState = state->getState();
  AudioOutput* driver = state->audioDriver;
  if (!driver || !IsSongReadyOrPlaying(engineState)) return;
  driver->refreshTransport();
  TransportInfo& transport = driver->transport;
  Song* song = state->song;
  switch (transport.status.load()) {
    case TransportInfo::ROLLING:
      if (engineState == EngineState::SongReady) StartFromAudioThread(state);
      FollowTransportTempo(song, transport);
      state->realtimeFrames = static_cast<std::int64_t>(transport.framePosition.load());
      break;
    case TransportInfo::STOPPED:
      if (engineState == EngineState::Playing) audioEngine_stop(state, false);
      FollowTransportTempo(song, transport);
      break;
    default:
      break;
  }
}

void audioEngine_prepareBuffers(AudioEngineState* state, uint32_t /*frames*/) {
  AudioOutput* driver = state->audioDriver;
  if (!driver) return;
  float* outL = driver->getOutL();
  float* outR = driver->getOutR();
  if (outL != state->masterOutL || outR != state->masterOutR) {
    state->masterOutL = outL;
    state->masterOutR = outR;
    state->effectsRewirePending = true;
  }
  if (state->effectsRewirePending) {
    // A control thread may be installing an effect: wire with the next block rather than wait.
    TryLockedEngine lock(kRewireHolder);
    if (lock) {
      audioEngine_connectEffects(state, true, true);
      state->effectsRewirePending = false;
    }
  }
}

void audioEngine_connectEffects(AudioEngineState* state, bool reconnect, bool keepActive) {
  if (!reconnect) return;
  Effects* effects = Effects::Instance();
  for (int slot = 0; slot < Effects::kSlotCount; ++slot) {
    LadspaFX* left = effects->getLadspaFX(slot, 0);
    if (!left) continue;
    LadspaFX* right = effects->getLadspaFX(slot, 1);
    for (LadspaFX* fx : {left, right}) {
      if (!fx) continue;
      if (!keepActive) fx->deactivate();
      Effects::wireForSlot(*fx, slot, fx == left ? 0 : 1, state);
      if (!keepActive) fx->activate();
    }
  }
}

}  // namespace SoundCore
