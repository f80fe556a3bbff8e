// The engine object: life, transport, tempo, tick/frame conversions, notes and the trigger rule.
#include "engine/audio/Engine.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/DiskWriterDriver.h"
#include "engine/audio/EngineError.h"
#include "engine/audio/EventQueue.h"
#include "engine/audio/FakeDriver.h"
#include "engine/audio/PortAudioDriver.h"
#include "engine/sound/EngineSampleRate.h"
#include "engine/sound/NoteStorage.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"

namespace SoundCore {
namespace {

constexpr float kSecondsPerMinute = 60.0f;

// Serialises the building of the engine object between first users on different threads.
std::mutex gBuildMutex;
// The published engine, and the one being built (from its message pools to its publication).
std::atomic<Engine*> gInstance{nullptr};
std::atomic<Engine*> gBuilding{nullptr};

}  // namespace

Engine* Engine::Instance() {
  if (Engine* engine = gInstance.load(std::memory_order_acquire)) return engine;
  // A driver started by the constructor may already run blocks: never build a second engine.
  if (Engine* building = gBuilding.load(std::memory_order_acquire)) return building;
  std::lock_guard<std::mutex> lock(gBuildMutex);
  if (Engine* engine = gInstance.load(std::memory_order_acquire)) return engine;
  new Engine();  // publishes itself
  return gInstance.load(std::memory_order_acquire);
}

Engine* Engine::InstanceIfAny() {
  if (Engine* engine = gInstance.load(std::memory_order_acquire)) return engine;
  return gBuilding.load(std::memory_order_acquire);
}

void Engine::DestroyInstance() {
  std::lock_guard<std::mutex> lock(gBuildMutex);
  delete gInstance.load(std::memory_order_acquire);
}

Engine::Engine() : Object("Engine") {
  Engine* none = nullptr;
  if (gInstance.load() != nullptr || !gBuilding.compare_exchange_strong(none, this))
    throw EngineError(kAlreadyRunning);
  try {
    clock = &metronome;
    rtIntMessagePool.Init();
    noteMessagePool.Init();
    audioEngineState = std::make_unique<AudioEngineState>(this);
  } catch (...) {
    gBuilding = nullptr;
    throw;
  }
  gInstance.store(this, std::memory_order_release);
  gBuilding = nullptr;
  AudioEngine::Instance()->SetupEffects(audioEngineState.get());
  Effects::Instance()->AttachEngineState(audioEngineState.get());
}

Engine::~Engine() {
  // A writer's thread must not outlive the engine it renders or the driver that feeds it.
  if (exportWriter) stopExportSong();
  StopTransport();
  if (getState() == EngineState::Playing) audioEngine_stop(audioEngineState.get(), false);
  Song* song = getSong();
  removeSong();
  // A block that began before the song was detached may still read it (a sound card's
  // callback goes on until the drivers stop below).
  if (audioEngine_waitForBlockEnd(audioEngineState.get())) {
    delete song;
  }
  // The drivers stop before anything of the engine goes: a block under way (one that outlasted the
  // wait above) or one that begins now still reaches the engine's state through the engine, and a
  // sound card's (or a file-writing fake driver's) thread renders until its driver stops.
  audioEngine_stopAudioDrivers(audioEngineState.get());
  Effects::Instance()->AttachEngineState(nullptr);
  audioEngineState.reset();
  AudioEngine::Destroy();
  EventQueue::Destroy();
  Engine* self = this;
  gInstance.compare_exchange_strong(self, nullptr);
}

AudioOutput* Engine::driver() const { return audioEngineState ? audioEngineState->audioDriver.load() : nullptr; }

float Engine::tickRate() const {
  AudioOutput* out = driver();
  const unsigned rate = out ? out->getSampleRate() : 0;
  // The null driver answers 0: keep counting at the last rate that sounded.
  return rate > 0 ? static_cast<float>(rate) : GetEngineSampleRate();
}

// --- Transport and song ---------------------------------------------------------------

void Engine::StartTransport() {
  Song* song = getSong();
  if (!song) return;
  if (song->get_mode() == Song::kPatternMode) setPatternPos();
  if (AudioOutput* out = driver()) out->play();
}

void Engine::StopTransport() {
  if (AudioOutput* out = driver()) out->stop();
}

bool Engine::isStopped() const {
  AudioOutput* out = driver();
  return out ? out->isStopped() : true;
}

void Engine::setSong(Song* song) { audioEngine_setSong(audioEngineState.get(), song); }
void Engine::removeSong() { audioEngine_removeSong(audioEngineState.get()); }
Song* Engine::getSong() const { return audioEngineState ? audioEngineState->song.load() : nullptr; }

EngineState Engine::getState() const {
  return audioEngineState ? audioEngineState->getState() : EngineState::Uninitialised;
}

// --- Tempo and clock ------------------------------------------------------------------

void Engine::setBPM(float bpm) {
  AudioOutput* out = driver();
  if (!out || !getSong()) return;
  // No tick has an infinite or undefined length: such a tempo (a corrupt file, a runaway clock)
  // would stop the sequencer or fill the transport with NaN. The running tempo stays.
  if (!std::isfinite(bpm) || bpm <= 0.0f) return;
  audioEngineState->pendingBpm = bpm;
  if (out->isStopped()) applyPendingTempo();
}

float Engine::getBPM() const {
  AudioOutput* out = driver();
  return out ? out->transport.bpm.load() : kNoDriverBpm;
}

void Engine::setTicksPerQuarter(int ticksPerQuarter) {
  clock->SetTicksPerQuarter(ticksPerQuarter);
  Song* song = getSong();
  if (!song) return;
  song->set_resolution(ticksPerQuarter);
  // A pending tempo recomputes the tick size for the new resolution when it is applied.
  if (audioEngineState->pendingBpm < 0.0f) setBPM(song->get_bpm());
}

int Engine::getTicksPerQuarter() const {
  if (Song* song = getSong()) return song->get_resolution();
  return clock->GetTicksPerQuarter();
}

void Engine::applyPendingTempo() {
  const float pending = audioEngineState->pendingBpm;
  if (pending >= 0.0f && applyTempo(pending)) audioEngineState->pendingBpm = AudioEngineState::kNoPendingBpm;
}

bool Engine::applyTempo(float bpm) {
  AudioEngineState* state = audioEngineState.get();
  const EngineState engineState = state->getState();
  if (engineState != EngineState::SongReady && engineState != EngineState::Playing) return false;
  AudioOutput* out = driver();
  Song* song = state->song;
  if (!out || !song) return false;
  // A tempo or resolution of 0 has no tick size: keep what runs.
  if (!std::isfinite(bpm) || bpm <= 0.0f || song->get_resolution() <= 0) return false;

  TransportInfo& transport = out->transport;
  const float newTickSize = tickRate() * kSecondsPerMinute / bpm / static_cast<float>(song->get_resolution());
  const float tickSize = transport.tickSize;
  if (newTickSize == tickSize) {
    song->set_bpm(bpm);
    out->setBpm(bpm);
    return true;
  }

  if (engineState == EngineState::Playing) {
    if (tickSize != 0.0f) {
      // The new tick length starts at the first tick boundary at or after the current frame
      // (a boundary within half a frame counts as reached); ticks begun keep their length.
      const auto framePosition = static_cast<std::int64_t>(transport.framePosition.load());
      const std::int64_t referenceFrame = transport.referenceFrame;
      const std::int64_t distance = framePosition > referenceFrame ? framePosition - referenceFrame : 0;
      const float ticks = static_cast<float>(distance) / tickSize;
      std::int64_t boundary = static_cast<std::int64_t>(ticks);
      if (static_cast<std::int64_t>((ticks - static_cast<float>(boundary)) * tickSize + 0.5f) != 0) ++boundary;
      const auto offset = static_cast<std::int64_t>(static_cast<float>(boundary) * tickSize + 0.5f);
      if (referenceFrame + offset - framePosition >= static_cast<std::int64_t>(transport.blockLength.load()))
        return false;
      transport.referenceFrame = referenceFrame + offset;
      transport.referenceTick = transport.referenceTick + static_cast<std::int32_t>(boundary);
    }
  } else {
    transport.referenceFrame = 0;
    transport.referenceTick = 0;
  }

  song->set_bpm(bpm);
  transport.tickSize = newTickSize;
  out->setBpm(bpm);
  // A live recording's tap counts ticks as the sound card does.
  ATappedOutput* tapped = nullptr;
  if (out->GetClassName() == PortAudioDriver::kClassName) tapped = static_cast<PortAudioDriver*>(out);
  if (out->GetClassName() == FakeDriver::kClassName) tapped = static_cast<FakeDriver*>(out);
  if (tapped != nullptr) {
    tapped->UseRecordTap([&transport](ARecordTap& tap) {
      tap.setTickReference(transport.tickSize, transport.referenceFrame, transport.referenceTick);
    });
  }
  return true;
}

// --- Positions ------------------------------------------------------------------------

void Engine::setPatternPos() {
  AEngineLockScope lock("Engine::setPatternPos");
  AudioOutput* out = driver();
  if (!out) return;
  int tick = clock->GetCountInState();
  // The clock counts ticks played; the transport goes to the start of the next one.
  if (tick != 0) tick += 1;
  const auto frame = static_cast<std::int64_t>(static_cast<float>(tick) * out->transport.tickSize.load()) +
                     audioEngineState->locateFrameOffset;
  out->locate(static_cast<std::uint64_t>(std::max<std::int64_t>(frame, 0)));
  audioEngineState->locateFrameOffset = 0;
  audioEngineState->lastTick = tick - 1;
}

int Engine::getTickPosition(bool atBlockEnd) const {
  AudioOutput* out = driver();
  if (!out) return -1;
  const TransportInfo& transport = out->transport;
  auto frame = static_cast<std::int64_t>(transport.framePosition.load());
  if (atBlockEnd) frame += static_cast<std::int64_t>(transport.blockLength.load()) - 1;
  return getTickAtFrame(frame);
}

int Engine::getTickAtFrame(std::int64_t frame) const {
  AudioOutput* out = driver();
  if (!out) return -1;
  const TransportInfo& transport = out->transport;
  const std::int64_t referenceFrame = transport.referenceFrame;
  const std::int32_t referenceTick = transport.referenceTick;
  const float tickSize = transport.tickSize;
  // Before the first tempo no tick has a length: nothing has been reached yet.
  if (frame < referenceFrame || tickSize <= 0.0f) return referenceTick - 1;
  return referenceTick + static_cast<std::int32_t>(static_cast<double>(frame - referenceFrame) / tickSize);
}

double Engine::getFrameForTick(int tick) const {
  AudioOutput* out = driver();
  if (!out) return 0.0;
  const TransportInfo& transport = out->transport;
  const std::int32_t referenceTick = transport.referenceTick;
  if (static_cast<std::uint32_t>(tick) < static_cast<std::uint32_t>(referenceTick))
    return static_cast<double>(transport.framePosition.load());
  return static_cast<double>(tick - referenceTick) * transport.tickSize.load() +
         static_cast<double>(transport.referenceFrame.load());
}

std::int64_t Engine::getFramePosition() const {
  AudioOutput* out = driver();
  return out ? static_cast<std::int64_t>(out->transport.framePosition.load()) : 0;
}

// --- Notes, control events and messages -----------------------------------------------

Note* Engine::AllocNote(const InstrumentPtr& instrument, const InstrumentLayerPtr& layer, int position,
                        float velocity, float panL, float panR, int length, float pitch) {
  Note* note = audioEngineState->notePool.Alloc();
  note->init(instrument, layer, static_cast<std::uint32_t>(position), velocity, panL, panR, length, pitch);
  return note;
}

AControlEvent* Engine::AllocControlEvent() { return audioEngineState->controlEventPool.Alloc(); }

ARtIntMessage* Engine::AllocRtIntMessage(int value) {
  ARtIntMessage* message = rtIntMessagePool.Alloc();
  message->SetValue(value);
  message->SetPool(&rtIntMessagePool);
  return message;
}

ANoteMessage* Engine::AllocNoteMessage(const NotePtr& note) {
  ANoteMessage* message = noteMessagePool.Alloc();
  message->SetNote(note);
  message->SetPool(&noteMessagePool);
  return message;
}

void Engine::triggerNote(const NotePtr& note, Sampler* sampler) {
  if (!note || !sampler || !note->get_instrument()) return;
  const bool silent = note->get_velocity() == 0.0f;
  switch (note->get_instrument()->get_trigger_mode()) {
    case kTriggerRetrigger:
      if (silent) return;
      sampler->note_off(note);
      sampler->note_on(note);
      return;
    case kTriggerOneShot:
      if (!silent) sampler->note_on(note);
      return;
    case kTriggerGate:
    case kTriggerOneShotGate:
      if (silent) {
        // A note-off ends held notes; a note with a length ends by itself.
        if (note->get_length() == Note::kOpenLength) sampler->note_off(note);
        return;
      }
      sampler->note_off(note);
      sampler->note_on(note);
      return;
    default:
      return;
  }
}

void Engine::queueNote(const NotePtr& note) {
  const EngineState state = getState();
  if (!note || (state != EngineState::SongReady && state != EngineState::Playing)) return;
  audioEngineState->noteQueue.push(note);
}

void Engine::queueControlEvent(const ControlEventPtr& event) {
  const EngineState state = getState();
  if (!event || (state != EngineState::SongReady && state != EngineState::Playing)) return;
  audioEngineState->controlEventQueue.push_back(event);
}

void Engine::stopAllNotes() { audioEngine_clearNoteQueue(audioEngineState.get(), false, -1); }

void Engine::stopNotesOnTrack(int track) { audioEngine_clearNoteQueue(audioEngineState.get(), false, track); }

void Engine::clearControlEvents() {
  audioEngineState->controlEventQueue.clear();
  audioEngineState->dueControlEvents.clear();
}

void Engine::clearControlEventsOnTrack(int track) {
  for (auto* queue : {&audioEngineState->controlEventQueue, &audioEngineState->dueControlEvents}) {
    // Rotate once through the queue, dropping the track's events on the way.
    for (std::size_t n = queue->size(); n > 0; --n) {
      ControlEventPtr event = std::move(queue->front());
      queue->pop_front();
      if (event->GetTrack() != track) queue->push_back(std::move(event));
    }
  }
}

// --- Pitch bend and level --------------------------------------------------------------

void Engine::setPitchBend(float value, int rangeSemitones) {
  AudioEngine::Instance()->GetSampler()->SetPitchBend(value, rangeSemitones);
}

void Engine::setInputMonitorLevel(float level) { AudioEngine::Instance()->GetSampler()->SetInputMonitorLevel(level); }

void Engine::setInputGain(float gain) { AudioEngine::Instance()->GetSampler()->SetInputGain(gain); }

float Engine::getInputGain() const { return AudioEngine::Instance()->GetSampler()->GetInputGain(); }

void Engine::setInputConfiguration(int configuration) {
  AudioEngine::Instance()->GetSampler()->SetInputConfiguration(configuration);
}

void Engine::setInputPan(float pan) { AudioEngine::Instance()->GetSampler()->SetInputPan(pan); }

}  // namespace SoundCore
