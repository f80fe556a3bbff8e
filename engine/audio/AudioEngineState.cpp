// The engine's working state: construction, reset, the state word, initialisation and tear-down.
#include "engine/audio/AudioEngineState.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <memory>

#include "core/AEnvelope.h"
#include "core/ALog.h"
#include "core/AMessage.h"
#include "engine/audio/ARtIntMessage.h"
#include "engine/audio/ASharedNote.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/Engine.h"
#include "engine/audio/EventQueue.h"
#include "engine/sound/ADSR.h"
#include "engine/sound/NoteStorage.h"
#include "engine/sound/Pattern.h"
#include "engine/sound/Sample.h"
#include "engine/sound/Sampler.h"
#include "storage/AHardwareFileManager.h"

namespace SoundCore {
namespace {

constexpr const char* kDefaultDevice = "default";
constexpr const char* kMetronomeName = "metronome";
constexpr const char* kClickFileName = "click.wav";

bool EarlierNoteBelow(const NotePtr& a, const NotePtr& b) { return a->get_position() > b->get_position(); }

// The click instrument: one layer with the factory's click sample. Without the sample the
// metronome stays silent (an instrument without layers) and the user is told; start-up goes on.
InstrumentPtr BuildMetronomeInstrument() {
  std::string id = kClickFileName;
  SamplePtr click;
  std::string problem;
  try {
    const AHardwareFileManager* files = AHardwareFileManager::Instance();
    if (files == nullptr) {
      problem = "the factory content is not available";
    } else {
      const ASampleFile file = files->GetClickSampleFile();
      id = file.GetFullPath();
      click = Sample::load(file);
      if (!click) problem = "the file could not be decoded";
    }
  } catch (const std::exception& e) {
    problem = e.what();
  }

  auto instrument =
      std::make_shared<Instrument>(id, kMetronomeName,
                                   std::make_unique<ADSR>(ADSR::kDefaultAttack, ADSR::kDefaultDecay,
                                                          ADSR::kDefaultSustain, ADSR::kDefaultRelease));
  for (int send = 0; send < Instrument::kSendCount; ++send)
    instrument->set_send_level(send, send == Instrument::kFreakSend ? Instrument::kDefaultFreakSend : 0.0f);
  if (click) {
    instrument->set_layer(std::make_shared<InstrumentLayer>(click), 0);
  } else {
    const std::string text = "The metronome's click sample \"" + std::string(kClickFileName) +
                             "\" could not be loaded (" + problem + "). The metronome is silent.";
    ALog::Out(text);
    EventQueue::Instance()->PushEvent(EVENT_ERROR, AEnvelope(new AErrorMessage(text)));
  }
  return instrument;
}

}  // namespace

NoteQueue::NoteQueue()
    : std::priority_queue<NotePtr, std::vector<NotePtr>, bool (*)(const NotePtr&, const NotePtr&)>(
          &EarlierNoteBelow) {}

AEngineLockScope::AEngineLockScope(const char* holderName) { AudioEngine::Instance()->lock(holderName); }
AEngineLockScope::~AEngineLockScope() { AudioEngine::Instance()->unlock(); }

AudioEngineState::AudioEngineState(Engine* engine) : owner(engine) {
  noteQueue.reserve(kNotePoolCapacity);
  dueNotes.reserve(kNotePoolCapacity);
  controlEventQueue.reserve(kControlEventPoolCapacity);
  dueControlEvents.reserve(kControlEventPoolCapacity);
  reset();
  // The first call scans the plug-in folders.
  Effects::Instance();
  audioEngine_init(this);
  try {
    audioEngine_startAudioDrivers(this, kDefaultDevice, kDefaultDevice);
  } catch (...) {
    // The destructor does not run for a half-built object: undo what init made.
    audioEngine_stopAudioDrivers(this);
    audioEngine_destroy(this);
    SetEnginePools(nullptr, nullptr);
    throw;
  }
}

AudioEngineState::~AudioEngineState() {
  audioEngine_stopAudioDrivers(this);
  audioEngine_destroy(this);
  // Undelivered note events hold notes of the pool that goes below (an export's render leaves
  // them: its stop does not clear the queue).
  EventQueue::Instance()->Clear();
  dueControlEvents.clear();
  controlEventQueue.clear();
  noteQueue.clear();
  dueNotes.clear();
  // Notes and events made from now on, or released after the pools are gone, use the heap.
  if (GetNotePool() == &notePool) SetEnginePools(nullptr, nullptr);
}

AEngineStatistics AudioEngineState::GetStatistics() const {
  AEngineStatistics s;
  s.blocks = blocksRun.load(std::memory_order_relaxed);
  s.overloads = overloads.load(std::memory_order_relaxed);
  s.busyBlocks = busyBlocks.load(std::memory_order_relaxed);
  s.effectSlotsSkipped = effectSlotsSkipped.load(std::memory_order_relaxed);
  return s;
}

void AudioEngineState::ResetStatistics() {
  for (auto* counter : {&blocksRun, &overloads, &busyBlocks, &effectSlotsSkipped})
    counter->store(0, std::memory_order_relaxed);
}

void AudioEngineState::reset() {
  peakL = peakR = levelL = levelR = 0.0f;
  audible = false;
  peakHoldL = peakHoldR = 0;
  processTime = 0.0;
  maxProcessTime = 0.0;
  audioDriver = nullptr;
  recordDriver = nullptr;
  std::fill(silenceBuffer.begin(), silenceBuffer.end(), 0.0f);
  masterOutL = silenceBuffer.data();
  masterOutR = silenceBuffer.data();
  engineState = EngineState::Uninitialised;
  pendingBpm = kNoPendingBpm;
  lastTick = -1;
  realtimeFrames = 0;
  locateFrameOffset = 0;
}

void AudioEngineState::setState(EngineState state, Announce announce) {
  engineState = state;
  if (announce == Announce::Yes) postEvent(EVENT_STATE, static_cast<int>(state));
}

void AudioEngineState::postEvent(int type, int value) {
  ARtIntMessage* message = owner ? owner->AllocRtIntMessage(value) : new ARtIntMessage(value);
  EventQueue::Instance()->PushEvent(type, ShareMessage(message));
}

void audioEngine_raiseError(AudioEngineState* state, unsigned errorCode) {
  state->postEvent(EVENT_ERROR, static_cast<int>(errorCode));
}

void audioEngine_init(AudioEngineState* state) {
  if (state->getState() != EngineState::Uninitialised) return;
  state->controlEventPool.Init();
  state->notePool.Init();
  // Notes and control events find their way back to these pools when they are released.
  SetEnginePools(&state->notePool, &state->controlEventPool);

  state->metronomeSubdivision = AudioEngineState::kDefaultMetronomeSubdivision;
  // The random pitch starts from the time of day, as a new session should.
  state->random.Seed(static_cast<std::uint32_t>(std::time(nullptr)));
  state->lastTick = -1;
  state->song = nullptr;
  state->audioDriver = nullptr;
  state->masterOutL = state->silenceBuffer.data();
  state->masterOutR = state->silenceBuffer.data();
  if (!state->playingPatterns) state->playingPatterns = new PatternList();
  if (!state->nextPatterns) state->nextPatterns = new PatternList();

  state->metronomeInstrument = BuildMetronomeInstrument();
  state->setState(EngineState::Initialised, AudioEngineState::Announce::Yes);
}

void audioEngine_destroy(AudioEngineState* state) {
  if (state->getState() != EngineState::Initialised) return;
  {
    AEngineLockScope lock("audioEngine_destroy");
    Sampler* sampler = AudioEngine::Instance()->GetSampler();
    sampler->StopAllPlayingNotes();
    // Control events waiting in the sampler come from the pool that goes with this state.
    sampler->lock("audioEngine_destroy");
    sampler->ApplyPendingControlEventsLocked();
    sampler->unlock();
    state->dueNotes.clear();
    state->noteQueue.clear();
    state->setState(EngineState::Uninitialised, AudioEngineState::Announce::Yes);
    state->metronomeInstrument.reset();
  }
  // The lists only referred to the song's patterns.
  for (PatternList** list : {&state->playingPatterns, &state->nextPatterns}) {
    if (*list) (*list)->clear();
    delete *list;
    *list = nullptr;
  }
}

}  // namespace SoundCore
