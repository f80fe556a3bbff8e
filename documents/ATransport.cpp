// The transport: play, stop, seeks, count-in, the engine's ticks and beats, lights and click.
#include "documents/ATransport.h"

#include <algorithm>
#include <cstdint>

#include "core/AActiveTransport.h"
#include "core/AFirmwareEventSink.h"
#include "core/ALedManager.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ATamboroException.h"
#include "documents/ABeatClock.h"
#include "engine/audio/AudioEngineState.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"

namespace {

constexpr const char* kPlayLight = "Play";
constexpr const char* kRecordLight = "Record";
constexpr const char* kStopLight = "Stop";
constexpr const char* kSeekBeginningLight = "SeekBeginning";
constexpr const char* kSeekBackLight = "SeekBack";
constexpr const char* kSeekForwardLight = "SeekForward";
constexpr const char* kTempoLight = "Tempo";
constexpr int kSteady = 0;

// 1 / 127: the click volume of message 2008.
constexpr float kClickVolumeScale = 0.007874016f;

// The "Beat Indicator" setting: which light flashes on each beat.
enum BeatIndicator { kIndicatePlay = 0, kIndicateTempo = 1, kIndicateNothing = 2 };

std::atomic<ATransport::FollowsMidiClockReader> followsMidiClockReader{nullptr};
std::atomic<ATransport::BeatIndicatorReader> beatIndicatorReader{nullptr};

// The "Slave To MIDI Clock" setting (settings key SlaveToHostTempo), off while unset.
bool FollowsMidiClock() {
  const ATransport::FollowsMidiClockReader reader = followsMidiClockReader.load();
  return reader != nullptr && reader();
}
// The "Beat Indicator" setting, 2 (nothing) while unset.
int GetBeatIndicator() {
  const ATransport::BeatIndicatorReader reader = beatIndicatorReader.load();
  return reader != nullptr ? reader() : kIndicateNothing;
}

void SetLed(const char* name, bool lit, int flashMs) {
  if (ALedManager* lights = ALedManager::Instance()) lights->SetLed(name, lit, flashMs);
}

void SetLedBlinking(const char* name, bool on) {
  if (ALedManager* lights = ALedManager::Instance()) lights->SetLedBlinking(name, on);
}

int RoundUpToMultiple(int value, int step) {
  if (step <= 0) return value;
  const int remainder = value % step;
  if (remainder == 0) return value;
  return remainder > 0 ? value + step - remainder : value - remainder;
}

void OnTick(ATransport& transport, int tick) { transport.OnEngineTick(tick); }
void OnBeat(ATransport& transport, int code) { transport.OnEngineBeat(code); }

}  // namespace

void LocateEngineClock(int tick) { Core::SetTickPosition(tick); }

void SetEngineClockCountIn(int bars) { Core::SetCountInBars(bars); }

ATransport::ATransport() : clock_(ABeatClock::Instance()) {
  if (clock_ == nullptr) throw AImplementationException("ATransport: no bar and beat clock");
  SetMedia(nullptr);
  ANotificationCenter::AddListener(kMessageBeat, this);
  ANotificationCenter::AddListener(kMessageClickVolume, this);
  ANotificationCenter::AddListener(kMessageClickModeChanged, this);
}

ATransport::~ATransport() {
  // No beat message may reach the transport once it goes, and no engine tick either: the tick
  // loop reads the active transport under the engine lock.
  ANotificationCenter::RemoveListenerEverywhere(this);
  if (GetActiveTransport() == this) {
    if (SoundCore::Engine::InstanceIfAny() != nullptr) {
      SoundCore::AEngineLockScope lock("ATransport::~ATransport");
      SetActiveTransport(nullptr);
    } else {
      SetActiveTransport(nullptr);
    }
  }
}

SoundCore::ATransportCalls ATransport::EngineCalls() {
  SoundCore::ATransportCalls calls;
  calls.onEngineTick = &OnTick;
  calls.onEngineBeat = &OnBeat;
  return calls;
}

bool ATransport::SetMedia(ATransportMedia* media) {
  const bool wasPlaying = playing_.load();
  if (media_.load() != nullptr) {
    // Before the lock: the engine's last block may still be inside the medium, and it never
    // waits for this lock.
    if (wasPlaying) Stop(true);
    SetRecordArmed(false);
  }
  {
    const std::scoped_lock guard(lock_, endCheckLock_);
    media_ = media;
  }
  if (media == nullptr) return true;
  media->SetTempoFactor(tempoFactor_.load());
  ResetToStart();
  SeekToBeginning();
  if (wasPlaying) Play(false);
  return true;
}

void ATransport::Play(bool allowSignatureChange) {
  ATransportMedia* media = media_.load();
  if (media != nullptr && media->GetLengthBars(false) != 0) {
    int start;
    if (Core::IsPlugIn() || FollowsMidiClock()) {
      start = scheduleTick_.load();
      scheduleTick_ = RoundUpToMultiple(start, media->GetStepTicks());
    } else {
      start = media->GetPositionTicks();
      if (start >= media->GetLengthTicks(false)) {
        SeekToBeginning();
        start = media->GetPositionTicks();
      }
      scheduleTick_ = start;
    }
    if (!clock_->IsInPreRoll()) {
      Core::SetTickPosition(start);
      countInOffset_ = start;
    } else {
      // Minus the count-in still to run, in ticks of the clock's beats.
      const ABarBeatPosition position = clock_->GetPosition();
      countInOffset_ =
          ABeatClock::GetTicksPerBeat() * (ABeatClock::GetBeatsPerBar() + 1 - position.beat) * position.bar;
    }
    playing_ = true;
  } else {
    playing_ = false;
  }
  Core::Play(allowSignatureChange);
  UpdateLights();
}

void ATransport::Stop(bool waitForEngine) {
  if (playing_.load()) {
    Core::Stop();
    if (waitForEngine) Core::WaitWhilePlaying();
    if (ATransportMedia* media = media_.load()) {
      const int tick = Core::GetCountInState();
      media->ClearEndReached(tick);
      Core::SetTickPosition(tick);
    }
    playing_ = false;
  }
  SetLed(kStopLight, true, kKeyFlashMs);
  UpdateLights();
}

void ATransport::StartCountIn(ATransportMedia& media) {
  const int bars = media.GetPreRollBars();
  clock_->SetPreRollBars(bars);
  Core::SetCountInBars(bars);
}

void ATransport::SeekToBeginning() {
  SetLed(kSeekBeginningLight, true, kKeyFlashMs);
  ATransportMedia* media = media_.load();
  if (media != nullptr) media->Rewind();
  Core::SetTickPosition(0);
  clock_->Reset();
  if (media != nullptr && !playing_.load() && recordArmed_.load()) StartCountIn(*media);
  scheduleTick_ = 0;
  ANotificationCenter::Broadcast(kMessageTransportPositionChanged);
}

void ATransport::ResetToStart() {
  Core::SetTickPosition(0);
  clock_->Reset();
  ATransportMedia* media = media_.load();
  if (media != nullptr && !playing_.load() && recordArmed_.load()) StartCountIn(*media);
}

void ATransport::Locate(int tick) {
  Core::SetTickPosition(tick);
  clock_->SetTickPosition(tick);
  scheduleTick_ = tick;
  ANotificationCenter::Broadcast(kMessageTransportPositionChanged);
}

void ATransport::SeekBack() {
  SetLed(kSeekBackLight, true, kKeyFlashMs);
  const bool armed = recordArmed_.load();
  int minBar = 1;
  ATransportMedia* media = media_.load();
  if (media != nullptr && armed && !playing_.load()) {
    const int preRoll = media->GetPreRollBars();
    minBar = preRoll == 0 ? 1 : -preRoll;
  }
  const int tick = clock_->PreviousBarTick(minBar);
  Locate(!armed && tick < 0 ? 0 : tick);
}

int ATransport::SeekForward() {
  SetLed(kSeekForwardLight, true, kKeyFlashMs);
  ATransportMedia* media = media_.load();
  const int bars = media != nullptr ? media->GetLengthBars(false) : 1;
  int tick = clock_->NextBarTick();
  if (clock_->GetPosition().bar >= bars) {
    Stop(true);
    tick = 0;
  }
  Locate(tick);
  return tick;
}

void ATransport::SetRecordArmed(bool armed) {
  recordArmed_ = armed;
  RefreshMetronome();
  if (!playing_.load()) {
    if (clock_->GetTickPosition() < 1) ResetToStart();
    SetLedBlinking(kRecordLight, armed);
  } else {
    SetLed(kRecordLight, armed, kSteady);
  }
}

void ATransport::ToggleRecordArmed() { SetRecordArmed(!recordArmed_.load()); }

void ATransport::SetTempoFactor(float factor) {
  if (factor == 0.0f) return;
  if (ATransportMedia* media = media_.load()) media->SetTempoFactor(factor);
}

int ATransport::GetTickPosition() const {
  if (!playing_.load()) return clock_->GetTickPosition();
  // The engine clock has counted the ticks up to the last frame rendered; a note played now sounds
  // on the next frame, which may already begin the following tick. That tick is the one heard, so
  // it is the one a recorded note or controller move belongs to.
  const SoundCore::Engine* engine = Core::GetEngine();
  int played = Core::GetCountInState();
  std::int64_t next = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    next = engine->getFramePosition();
    const int again = Core::GetCountInState();
    if (again == played && engine->getFramePosition() == next) break;
    played = again;  // a block ran meanwhile: read both again
  }
  if (played < 0 || clock_->IsInPreRoll()) return played;
  // Tick 0 is not counted by the clock: before any tick has run the frame before the start (-1)
  // counts as tick 0 too.
  const int begun = engine->getTickAtFrame(next) - std::max(engine->getTickAtFrame(next - 1), 0);
  int tick = played + std::clamp(begun, 0, 1);
  if (tick != played) {
    // The tick after the end of a looping medium is its first.
    ATransportMedia* media = media_.load();
    const int length = media != nullptr ? media->GetSegmentLengthTicks(true) : 0;
    if (length > 0 && tick >= length) tick = media->ShouldStopAtEnd() ? played : tick - length;
  }
  return tick;
}

int ATransport::GetRecordTick() const {
  const int offset = countInOffset_.load();
  return Core::GetEngine()->getTickPosition(true) + (offset < 1 ? offset : 0);
}

void ATransport::UpdateLights() {
  const bool playing = playing_.load();
  SetLed(kPlayLight, playing, kSteady);
  if (!recordArmed_.load()) return;
  if (playing)
    SetLed(kRecordLight, true, kSteady);
  else
    SetLedBlinking(kRecordLight, true);
}

void ATransport::ApplyClickMode(int mode) {
  const bool on = mode == ATransportMedia::kClickAlways ||
                  (mode == ATransportMedia::kClickWhileArmed && recordArmed_.load());
  metronome_.SetEnabled(on);
}

void ATransport::RefreshMetronome() {
  const ATransportMedia* media = media_.load();
  ApplyClickMode(media != nullptr ? media->GetClickMode() : ATransportMedia::kClickWhileArmed);
}

void ATransport::OnEngineTick(int engineTick) {
  if (Core::IsStopped()) return;
  AdvanceMedia(engineTick % ABeatClock::GetTicksPerBeat());
}

void ATransport::AdvanceMedia(int tickInBeat) {
  // The audio thread never waits: while SetMedia swaps the medium this tick is skipped.
  std::unique_lock<std::recursive_mutex> guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return;
  ATransportMedia* media = media_.load();
  if (media == nullptr || !playing_.load() || hold_.load()) return;
  const int ticksPerBeat = ABeatClock::GetTicksPerBeat();
  const int position = clock_->GetTickPosition() + tickInBeat;
  int range = ticksPerBeat - position % ticksPerBeat;
  if (!clock_->IsInPreRoll()) {
    media->Tick(position, range, scheduleTick_.load());
    scheduleTick_ += range;
  } else if (tickInBeat == 0) {
    scheduleTick_ += range;
  }
}

void ATransport::OnEngineBeat(int beatCode) {
  std::unique_lock<std::recursive_mutex> guard(lock_, std::try_to_lock);
  if (!guard.owns_lock()) return;
  ATransportMedia* media = media_.load();
  if (media == nullptr) return;
  clock_->AdvanceBeat(beatCode, true);
  if (clock_->GetTickPosition() < media->GetSegmentLengthTicks(true)) return;
  if (media->ShouldStopAtEnd()) {
    Core::Stop();
    return;
  }
  // The segment loops.
  media->SetEndReached(true);
  Core::SetTickPosition(0);
  clock_->Reset();
}

void ATransport::HandleMessage(const ANotification& notification) {
  switch (notification.messageId) {
    case kMessageClickModeChanged:
      ApplyClickMode(notification.envelope.GetMessageAs<AIntMessage>().GetValue());
      break;
    case kMessageClickVolume:
      metronome_.SetVolume(static_cast<float>(notification.envelope.GetMessageAs<AIntMessage>().GetValue()) *
                           kClickVolumeScale);
      break;
    case kMessageBeat:
      notification.envelope.GetMessageAs<AIntMessage>();
      HandleBeat();
      break;
    default:
      break;
  }
}

void ATransport::HandleBeat() {
  // The timer thread does not wait either: a medium being swapped has no end to report.
  std::unique_lock<std::recursive_mutex> guard(endCheckLock_, std::try_to_lock);
  if (!guard.owns_lock()) return;
  ATransportMedia* media = media_.load();
  if (media == nullptr) return;
  UpdateLights();
  const int indicator = GetBeatIndicator();
  if (indicator == kIndicatePlay || indicator == kIndicateTempo) {
    const float bpm = Core::GetBpm();
    if (bpm > 0.0f) {
      const int halfBeatMs = static_cast<int>(60000.0f / bpm * 0.5f);
      SetLed(indicator == kIndicatePlay ? kPlayLight : kTempoLight, true, halfBeatMs);
    }
  }
  const bool atEnd = media->IsAtEnd() || clock_->GetTickPosition() >= media->GetLengthTicks(true);
  // Only a transport that still plays stops: the end is told to the firmware once.
  if (!atEnd || !media->ShouldStopAtEnd() || !playing_.load()) return;
  Stop(false);
  Core::StopExport();
  AFirmwareEvent ended;
  ended.type = kEventTransportReachedEnd;
  PostFirmwareEvent(ended);
}

bool ATransport::FollowsMidiClockSetting() { return FollowsMidiClock(); }

void ATransport::SetSettingsReaders(FollowsMidiClockReader followsMidiClock, BeatIndicatorReader beatIndicator) {
  followsMidiClockReader.store(followsMidiClock);
  beatIndicatorReader.store(beatIndicator);
}
