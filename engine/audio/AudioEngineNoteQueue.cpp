// The engine's tick loop: the ticks of a block, the clock and the metronome, the active transport,
// and the queued notes and control events that fall due and are played at their frames.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "core/AActiveTransport.h"
#include "core/AEnvelope.h"
#include "engine/audio/AEngineTransport.h"
#include "engine/audio/ASharedNote.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EventQueue.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Sampler.h"

namespace SoundCore {
namespace {

// The click of a bar's first beat and of the other beats.
constexpr int kBarStartCode = 1;
constexpr float kBarStartPitch = 3.0f;
constexpr float kBarStartVelocity = 1.0f;
constexpr float kBeatPitch = 0.0f;
constexpr float kBeatVelocity = 0.8f;
constexpr float kClickPan = 0.5f;
// The random pitch's spread: 2 x (Gaussian - 0.5) has a deviation of 0.4 per unit of factor.
constexpr float kRandomPitchDeviation = 0.2f;

bool IsPlaying(const AudioEngineState& state) { return state.getState() == EngineState::Playing; }

// What went wrong inside one block's tick loop; told to the user once per run of bad blocks.
class BlockFailures {
 public:
  // Runs one step; an exhausted pool or a failing transport loses what the step would have made.
  template <typename Step>
  void Guard(Step&& step) noexcept {
    try {
      step();
    } catch (const std::bad_alloc&) {
      Remember(kErrorNotePoolExhausted);
    } catch (...) {
      Remember(kErrorBlockFailed);
    }
  }

  // A failure starts being reported with the first bad block and again after a good one.
  void Report(AudioEngineState& state) noexcept {
    if (!fFailed) {
      state.notesDroppedReported = false;
      return;
    }
    if (state.notesDroppedReported) return;
    state.notesDroppedReported = true;
    try {
      audioEngine_raiseError(&state, fCode);
    } catch (...) {
      // No message left to say it with: the next bad block tries again.
      state.notesDroppedReported = false;
    }
  }

 private:
  void Remember(EngineErrorCode code) noexcept {
    if (!fFailed) fCode = code;
    fFailed = true;
  }

  bool fFailed = false;
  EngineErrorCode fCode = kErrorBlockFailed;
};

// Posts an engine event with an integer; with every message in use the event is lost.
void PostQuietly(AudioEngineState& state, int type, int value) noexcept {
  try {
    state.postEvent(type, value);
  } catch (...) {
  }
}

void PostNoteTriggered(AudioEngineState& state, const NotePtr& note) noexcept {
  try {
    EventQueue::Instance()->PushEvent(EVENT_NOTEON, ShareMessage(state.owner->AllocNoteMessage(note)));
  } catch (...) {
  }
}

// One tick while playing: the clock's code, the transport's beat, the click, the transport's
// tick (which queues the medium's notes) and the beat event.
void HandlePlayingTick(AudioEngineState& state, Engine& engine, int tick, BlockFailures& failures) {
  ATransport* transport = GetActiveTransport();
  const ATransportCalls calls = GetTransportCalls();

  // The first tick of playback is the first beat of a bar; it does not advance the clock.
  const int code = tick == 0 ? kBarStartCode : engine.clockTick();
  bool report = state.metronomeSubdivision.load() <= code;
  bool click = false;
  float pitch = kBeatPitch;
  float velocity = kBarStartVelocity;
  if (code == kBarStartCode) {
    pitch = kBarStartPitch;
    velocity = kBarStartVelocity;
    report = click = true;
  } else if (code > kBarStartCode) {
    pitch = kBeatPitch;
    velocity = kBeatVelocity;
    report = click = true;
  }

  if (report && transport && calls.onEngineBeat)
    failures.Guard([&] { calls.onEngineBeat(*transport, code); });

  const Preferences& preferences = Preferences::Instance();
  if (click && preferences.useMetronome.load() && state.metronomeInstrument) {
    failures.Guard([&] {
      state.metronomeInstrument->set_volume(preferences.metronomeVolume.load());
      state.dueNotes.push_back(ShareNote(engine.AllocNote(state.metronomeInstrument, nullptr, tick, velocity,
                                                          kClickPan, kClickPan, Note::kOpenLength, pitch)));
    });
  }

  if (transport && calls.onEngineTick) failures.Guard([&] { calls.onEngineTick(*transport, tick); });

  if (report) PostQuietly(state, EVENT_CLOCK_TICK, code);
}

// Moves what is queued up to the tick into the due queues. Of the control events only the
// front is looked at: one queued behind a later one waits for the next block's sort.
void ReleaseDue(AudioEngineState& state, int tick) {
  const auto reached = [tick](std::uint32_t position) { return static_cast<std::int64_t>(position) <= tick; };
  while (!state.noteQueue.empty() && reached(state.noteQueue.top()->get_position())) {
    state.dueNotes.push_back(state.noteQueue.top());
    state.noteQueue.pop();
  }
  while (!state.controlEventQueue.empty() && reached(state.controlEventQueue.front()->GetPosition())) {
    state.dueControlEvents.push_back(std::move(state.controlEventQueue.front()));
    state.controlEventQueue.pop_front();
  }
}

}  // namespace

float audioEngine_gaussian(AudioEngineState* state, float deviation) {
  constexpr float kScale = static_cast<float>(ARandom15::kMax);
  float x1 = 0.0f;
  float w = 0.0f;
  do {
    x1 = static_cast<float>(state->random.Next()) / kScale * 2.0f - 1.0f;
    const float x2 = static_cast<float>(state->random.Next()) / kScale * 2.0f - 1.0f;
    w = x1 * x1 + x2 * x2;
    // w = 0 would take the logarithm of 0; it cannot come from 15-bit values, but costs one test.
  } while (w >= 1.0f || w == 0.0f);
  return x1 * std::sqrt(-2.0f * std::log(w) / w) * deviation + 0.5f;
}

void audioEngine_updateNoteQueue(AudioEngineState* state, uint32_t frames) {
  AudioOutput* driver = state->audioDriver;
  Engine* engine = state->owner;
  if (!driver || !engine || frames == 0) return;

  if (!state->controlEventQueue.empty()) {
    std::sort(state->controlEventQueue.begin(), state->controlEventQueue.end(),
              [](const ControlEventPtr& a, const ControlEventPtr& b) {
                return a->GetPosition() < b->GetPosition();
              });
  }
  engine->applyPendingTempo();

  const bool playing = IsPlaying(*state);
  const float tickSize = driver->transport.tickSize;
  int from = -1;
  int to = -1;
  if (tickSize != 0.0f) {
    if (playing) {
      const std::int64_t first = driver->transport.framePosition.load();
      from = engine->getTickAtFrame(first);
      to = engine->getTickAtFrame(first + frames - 1);
    } else {
      const auto realtime = static_cast<double>(state->realtimeFrames);
      from = static_cast<int>(realtime / tickSize);
      to = static_cast<int>((realtime + frames - 1) / tickSize);
    }
  }

  BlockFailures failures;
  for (int tick = from; tick <= to;) {
    if (playing) {
      // A block that overlaps the last one never handles a tick twice.
      if (tick <= state->lastTick) {
        ++tick;
        continue;
      }
      state->lastTick = tick;
      HandlePlayingTick(*state, *engine, tick, failures);
    } else {
      // While the transport stands the ticks just after the position are drained.
      ++tick;
    }
    ReleaseDue(*state, tick);
    if (playing) ++tick;
  }
  failures.Report(*state);
}

void audioEngine_processNoteQueue(AudioEngineState* state, uint32_t frames) {
  AudioOutput* driver = state->audioDriver;
  Engine* engine = state->owner;
  if (!driver || !engine) return;
  Sampler* sampler = AudioEngine::Instance()->GetSampler();
  const bool playing = IsPlaying(*state);
  const std::int64_t blockStart =
      playing ? static_cast<std::int64_t>(driver->transport.framePosition.load()) : state->realtimeFrames;
  const std::int64_t blockEnd = blockStart + frames;

  // The sampler applies them at the start of the rendering that follows in this block.
  while (!state->dueControlEvents.empty()) {
    sampler->AddControlEvent(state->dueControlEvents.front());
    state->dueControlEvents.pop_front();
  }

  for (std::size_t count = state->dueNotes.size(); count > 0; --count) {
    NotePtr note = std::move(state->dueNotes.front());
    state->dueNotes.pop_front();
    const std::uint32_t offset = note->get_frame_offset();
    const std::int64_t start = static_cast<std::int64_t>(std::ceil(
        engine->getFrameForTick(static_cast<int>(note->get_position())) + static_cast<double>(offset)));
    if (start >= blockEnd) {
      // Its tick lies in this block but rounding puts its first frame after it: it plays in the
      // next block, at that frame. While the transport stands that frame never comes.
      if (playing) state->dueNotes.push_back(std::move(note));
      continue;
    }
    // A late note (start before the block) starts at the block's first frame.
    if (start >= blockStart) note->set_start_frame(static_cast<std::uint32_t>(start - offset));

    const InstrumentPtr& instrument = note->get_instrument();
    const float spread = audioEngine_gaussian(state, kRandomPitchDeviation) * 2.0f - 1.0f;
    if (instrument) note->set_pitch(note->get_pitch() + spread * instrument->get_random_pitch_factor());
    Engine::triggerNote(note, sampler);
    if (note->get_velocity() > 0.0f) PostNoteTriggered(*state, note);
  }
}

}  // namespace SoundCore
