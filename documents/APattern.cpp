// The pattern document: settings, tracks, playing, recording, mute and solo, lengths.
#include "documents/APattern.h"

#include <algorithm>
#include <cmath>

#include "core/AActiveTransport.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"
#include "documents/ABeatClock.h"
#include "documents/ADrumkit.h"
#include "documents/APatternMidi.h"
#include "documents/APatternPropertyHandler.h"
#include "documents/ATransport.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/sound/ARefCountedObject.h"
#include "engine/sound/EngineSampleRate.h"

namespace {

// Swing values are percentages: 50 becomes 0.5 for the tracks and for GetSwingFraction.
constexpr float kSwingScale = 0.01f;
// The stored 0..127 click volume becomes 0..1, so 127 gives 1.0 and 64 about 0.504.
constexpr double kClickVolumeScale = 0.007874016;  // 1 / 127
constexpr float kMsPerMinute = 60000.0f;
constexpr double kSecondsPerMinute = 60.0;
// Track quantization codes are clamped to 0..8 before the step is chosen.
constexpr int kMaxQuantization = 8;
constexpr int kFilterModeCount = 8;
// The step rule's finest grid: no quantization and 1/64 play in sixty-fourths...
constexpr int kFinestCode = 8;
// ...except at resolutions that have no sixty-fourth, where they play in thirty-seconds.
constexpr int kThirtySecondCode = 6;

// The engine, when one runs: the documents never build one.
SoundCore::Engine* EngineIfAny() { return SoundCore::Engine::InstanceIfAny(); }

// Both helpers skip the call when no engine exists, so muting or soloing a track never creates
// one.
void StopNotesOnTrack(int track) {
  if (EngineIfAny() != nullptr) Core::StopNotesOnTrack(track);
}

void ClearControlEventsOnTrack(int track) {
  if (EngineIfAny() != nullptr) Core::ClearControlEventsOnTrack(track);
}

// Ticks of the playback step for a quantization code at a resolution.
int StepTicksFor(int code, int ticksPerQuarter) {
  // At 96 ticks per quarter, code 0 or 8 keeps divisor 16, which is a 6-tick step. At 24 or 120 it
  // becomes code 6 and divisor 8, giving a 3-tick or 15-tick step.
  if ((code == 0 || code == kFinestCode) && (ticksPerQuarter == 24 || ticksPerQuarter == 120))
    code = kThirtySecondCode;
  // Triplet grids play on the straight grid above them.
  if (code == 3 || code == 5 || code == 7) code -= 1;
  // Codes 1, 2, 4 and 6 divide the quarter by 1, 2, 4 and 8; every other code, 0 and 8 included,
  // divides by 16.
  int divisor = 16;
  switch (code) {
    case 1:
      divisor = 1;
      break;
    case 2:
      divisor = 2;
      break;
    case 4:
      divisor = 4;
      break;
    case 6:
      divisor = 8;
      break;
    default:
      divisor = 16;
      break;
  }
  // The floor of 1 covers resolutions below the divisor: 8 ticks per quarter over 16 would give 0.
  return std::max(1, ticksPerQuarter / divisor);
}

}  // namespace

// --- construction -------------------------------------------------------------------------------

APattern::APattern() {
  // Defaults are set before the tracks are numbered and owned, and both happen before any copy or
  // file is applied.
  InitDefaults();
  InitTracks();
}

// Nothing is read from the file here; unread_ is set and passes on to copies through CopyFrom.
APattern::APattern(const AHardwareFile& file) : APattern() {
  file_ = file;
  unread_ = true;
}

// The base is default-constructed, not copied, and the tracks get this pattern as owner before
// CopyFrom overwrites them.
APattern::APattern(const APattern& other) : ATransportMedia() {
  InitDefaults();
  InitTracks();
  CopyFrom(other);
}

APattern& APattern::operator=(const APattern& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

APattern::~APattern() = default;

void APattern::InitDefaults() {
  tempo_ = kDefaultTempo;
  ppq_ = kDefaultTicksPerQuarter;
  signature_ = ATimeSignature::kDefaultIndex;
  clickVolume_ = kDefaultClickVolume;
  preRollBars_ = kDefaultPreRollBars;
  recordMode_ = kRecordOverdub;
  stepDivision_ = kDefaultStepDivision;
  swing_ = 0;
  writable_ = true;
  dirty_ = false;
  loaded_ = false;
  active_ = false;
  stopAtEnd_ = false;
  lengthTicksCache_ = kNotComputed;
  lengthFramesCache_ = -1.0f;
  lengthBarsCache_ = kNotComputed;
  stepTicks_ = kDefaultStepTicks;
  pendingStepTicks_ = 0;
  stepChangePending_ = false;
}

void APattern::InitTracks() {
  for (int i = 0; i < kTrackCount; ++i) {
    APatternTrack& track = tracks_[static_cast<std::size_t>(i)];
    track.SetIndex(i);
    track.SetOwner(this);
    track.SetExternal(i >= kFirstExternalTrack);
    trackMuted_[static_cast<std::size_t>(i)] = false;
    trackSoloed_[static_cast<std::size_t>(i)] = false;
  }
}

// Settings and tracks come from the other pattern. The mute and solo flags, held record notes and
// track silencing are reset, and the copy is writable and dirty whatever the source was.
void APattern::CopyFrom(const APattern& other) {
  if (this == &other) return;
  clickVolume_ = other.clickVolume_.load();
  recordMode_ = other.recordMode_;
  loaded_ = other.loaded_;
  unread_ = other.unread_;
  file_ = other.file_;
  active_ = other.active_.load();
  preRollBars_ = other.preRollBars_.load();
  ppq_ = other.ppq_.load();
  stepDivision_ = other.stepDivision_;
  swing_ = other.swing_;
  tempo_ = other.tempo_.load();
  signature_ = other.signature_.load();
  stopAtEnd_ = other.stopAtEnd_.load();
  endReached_ = other.endReached_.load();
  lengthTicksCache_ = other.lengthTicksCache_.load();
  lengthFramesCache_ = other.lengthFramesCache_.load();
  lengthBarsCache_ = other.lengthBarsCache_.load();
  stepTicks_ = other.stepTicks_.load();
  pendingStepTicks_ = other.pendingStepTicks_.load();
  stepChangePending_ = other.stepChangePending_.load();
  for (int i = 0; i < kTrackCount; ++i) {
    APatternTrack& track = tracks_[static_cast<std::size_t>(i)];
    // Owner and index are set again after the assignment, so each track refers to this pattern and
    // its own slot whatever the assignment brought over.
    track = other.tracks_[static_cast<std::size_t>(i)];
    track.SetOwner(this);
    track.SetIndex(i);
    track.SetSilenced(false);
  }
  writable_ = true;
  dirty_ = true;
  trackMuted_.fill(false);
  trackSoloed_.fill(false);
  heldRecordNotes_.clear();
}

// --- the transport's medium ---------------------------------------------------------------------

void APattern::Tick(int position, int& range, int scheduleTick, bool noQuantize) {
  // range is an output: 0 for a position off the step grid, otherwise the ticks to the next beat
  // or one step, whichever is shorter.
  const int ppq = std::max(1, ppq_.load());
  // A step change left waiting by UpdateStepTicks takes effect only on a beat, so the grid never
  // shifts in the middle of one.
  if (stepChangePending_.load() && position % ppq == 0) {
    stepTicks_ = pendingStepTicks_.load();
    stepChangePending_ = false;
  }
  const int step = std::max(1, stepTicks_.load());
  if (!noQuantize && position % step != 0) {
    range = 0;
    return;
  }
  // At 96 per quarter with a 6-tick step, position 12 gives min(84, 6) = 6. Unquantized, position
  // 93 gives min(3, 6) = 3, so a range never crosses a beat.
  range = std::min(ppq - position % ppq, step);
  for (APatternTrack& track : tracks_) track.PlayNotes(position, range, scheduleTick);
  const float bpm = Core::GetBpm();
  // No flush happens while the engine reports no tempo, which also avoids dividing by zero.
  if (bpm > 0.0f) {
    // At 120 bpm and 96 ticks per beat this is 60000 / 120 / 96 ≈ 5.2, truncated to 5 ms. The
    // flush gets range times that and runs after the notes and before the control events.
    const int msPerTick = static_cast<int>(kMsPerMinute / bpm / static_cast<float>(GetTicksPerBeat(true)));
    PatternMidi::FlushScheduled(range * msPerTick);
  }
  for (APatternTrack& track : tracks_) track.PlayControlEvents(position, range, scheduleTick);
}

void APattern::AllNotesOff() {
  if (EngineIfAny() != nullptr) Core::StopAllNotes();
  PatternMidi::AllNotesOff();
}

int APattern::ComputeLengthBars(bool askDisk) {
  // The count starts from track 0's length whether or not track 0 counts, so the pattern is never
  // shorter than it. Any track with notes or a kit can lengthen it: track 0 at 2 bars plus a 4-bar
  // track with notes give 4.
  int bars = tracks_[0].GetBarLength();
  for (APatternTrack& track : tracks_) {
    const bool counts = track.HasNotes() || (askDisk ? track.HasKit() : track.HasKitCached());
    if (counts) bars = std::max(bars, track.GetBarLength());
  }
  return bars;
}

int APattern::GetLengthBars(bool useCache) {
  if (useCache) {
    const int cached = lengthBarsCache_.load();
    if (cached != kNotComputed) return cached;
  }
  // Only the editing thread asks without the cache; the audio and timer threads must not wait
  // for the disk.
  const int bars = ComputeLengthBars(!useCache);
  // The result is cached even when the cache was bypassed, so later cached reads see the fresh
  // value.
  lengthBarsCache_ = bars;
  return bars;
}

int APattern::GetLengthTicks(bool useCache) {
  if (useCache) {
    const int cached = lengthTicksCache_.load();
    if (cached != kNotComputed) return cached;
  }
  const ATimeSignature signature = GetTimeSignature();
  // The product is computed in 64 bits and capped at INT32_MAX; 4 bars of 4 beats at 96 ticks per
  // beat give 1536.
  const long long ticks =
      static_cast<long long>(GetLengthBars(useCache)) * GetTicksPerBeat(useCache) * signature.GetBeatsPerBar();
  const int length = static_cast<int>(std::min<long long>(ticks, INT32_MAX));
  lengthTicksCache_ = length;
  return length;
}

int APattern::GetTicksPerBeat(bool) {
  // The flag is ignored. Ticks per beat follow the signature's beat unit and the resolution
  // through ABeatClock, with a floor of 1.
  return std::max(1, ABeatClock::TicksPerBeatFor(GetTimeSignature().GetBeatUnitPower(), ppq_.load()));
}

int APattern::GetPositionTicks() {
  const ABeatClock* clock = ABeatClock::Instance();
  // Zero when no beat clock exists.
  return clock != nullptr ? clock->GetTickPosition() : 0;
}

double APattern::GetClickVolume() { return clickVolume_.load() * kClickVolumeScale; }

void APattern::InvalidateLengths(bool bars, bool ticks, bool frames) {
  if (bars) lengthBarsCache_ = kNotComputed;
  if (ticks) lengthTicksCache_ = kNotComputed;
  if (frames) lengthFramesCache_ = -1.0f;
  // The caches are refilled at once, so a later cached read does not have to compute.
  FillLengthCaches();
}

void APattern::FillLengthCaches() {
  // Order matters. Bars come first, computed with the disk check; ticks then come from bars and
  // frames from ticks, each read through the cache of the one before.
  if (lengthBarsCache_.load() == kNotComputed) lengthBarsCache_ = ComputeLengthBars(true);
  GetLengthTicks(true);
  GetLengthFrames(true);
}

// --- file and state -----------------------------------------------------------------------------

void APattern::SetFile(const AHardwareFile& file, bool markDirty) {
  file_ = file;
  // The pattern extension is forced, so any file set here carries it.
  if (file_.GetExtension() != kFileExtension) file_.SetExtension(kFileExtension);
  if (markDirty) dirty_ = true;
}

void APattern::SetWritable(bool writable) {
  writable_ = writable;
  dirty_ = true;
}

// Under a plug-in host no save is ever needed, whatever dirty_ says.
bool APattern::NeedsSave() const { return !Core::IsPlugIn() && dirty_; }

// --- pattern-wide settings ----------------------------------------------------------------------

void APattern::BroadcastInt(int messageId, int value) {
  ANotificationCenter::Broadcast(messageId, new AIntMessage(value));
}

void APattern::SetTempo(float bpm, bool publish) {
  // Zero, negative, NaN and infinite tempos are rejected with no change; larger ones are capped at
  // kMaxTempo.
  if (!(bpm > 0.0f) || !std::isfinite(bpm)) return;
  tempo_ = std::min(bpm, kMaxTempo);
  dirty_ = true;
  // Only the frame length depends on the tempo, so bars and ticks stay cached.
  InvalidateLengths(false, false, true);
  // The clock and listeners hear the new tempo only from the active pattern, and only when publish
  // is set.
  if (active_.load() && publish) PublishTempo();
}

void APattern::PublishTempo() {
  // The step is recomputed for the current resolution before the clock and listeners are told.
  UpdateStepTicks();
  ABeatClock::SetTicksPerQuarter(ppq_.load());
  ANotificationCenter::Broadcast(kMessageTempo, new AFloatMessage(tempo_.load()));
}

void APattern::SetTicksPerQuarter(int ticksPerQuarter) {
  // Resolutions below 1 become 1.
  ticksPerQuarter = std::max(1, ticksPerQuarter);
  const bool changed = ticksPerQuarter != ppq_.load();
  ppq_ = ticksPerQuarter;
  if (active_.load()) ABeatClock::SetTicksPerQuarter(ticksPerQuarter);
  // The step ticks are recomputed even when the resolution is unchanged, and an active clock is
  // told either way.
  UpdateStepTicks();
  if (!changed) return;
  // The loops are measured in ticks of the resolution: their lengths and the notes' places
  // follow it.
  InvalidateLengths(false, true, true);
  RequantizeTracks();
}

void APattern::SetSignature(int, int value, bool notify) {
  // The first argument is ignored. The value passes through ATimeSignature and only its index is
  // stored; bars stay cached while ticks and frames are refilled.
  signature_ = ATimeSignature(value).GetIndex();
  dirty_ = true;
  InvalidateLengths(false, true, true);
  if (active_.load() && notify) PublishTimeSignature();
}

int APattern::GetSignature(int) const { return signature_.load(); }

void APattern::PublishTimeSignature() {
  ABeatClock::SetTicksPerQuarter(ppq_.load());
  const ATimeSignature signature = GetTimeSignature();
  // These are the two messages AMetronome forwards to a running engine as beats per bar and beat
  // unit.
  BroadcastInt(kMessageBeatsPerBar, signature.GetBeatsPerBar());
  BroadcastInt(kMessageBeatUnit, signature.GetBeatUnitPower());
}

void APattern::SetSwingValue(int value, bool notify) {
  swing_ = value;
  if (notify) BroadcastInt(kMessageSwingChanged, value);
  dirty_ = true;
  // Each track gets the swing as a fraction: 30 becomes 0.3.
  for (APatternTrack& track : tracks_) track.SetSwing(static_cast<float>(value) * kSwingScale);
}

int APattern::GetSwing(int) const { return swing_; }

float APattern::GetSwingFraction() const { return static_cast<float>(swing_) * kSwingScale; }

void APattern::SetClickVolumeValue(int value, bool notify) {
  clickVolume_ = value;
  if (notify) BroadcastInt(kMessageClickVolume, value);
  dirty_ = true;
}

int APattern::GetClickVolumeValue(int) const { return clickVolume_.load(); }

void APattern::SetClickModeProperty(int, int value, bool) {
  SetClickMode(value);
  dirty_ = true;
}

int APattern::GetClickMode(int) const { return clickMode_.load(); }

void APattern::SetRecordMode(int, int value, bool) {
  recordMode_ = value;
  dirty_ = true;
}

int APattern::GetRecordMode(int) const { return recordMode_; }

void APattern::SetPreRollBars(int, int value, bool) {
  preRollBars_ = value;
  dirty_ = true;
}

int APattern::GetPreRollValue(int) const { return preRollBars_.load(); }

void APattern::SetStepDivision(int, int value, bool notify) {
  stepDivision_ = value;
  if (notify) BroadcastInt(kMessageStepDivisionChanged, value);
  dirty_ = true;
}

int APattern::GetStepDivision(int) const { return stepDivision_; }

void APattern::UpdateStepTicks() {
  int code = 0;
  for (const APatternTrack& track : tracks_) {
    const int q = std::clamp(track.GetQuantization(), 0, kMaxQuantization);
    // The lowest nonzero code over all tracks wins, and 0 remains only when no track is quantized.
    // Tracks on codes 4 and 6 give code 4, which is a 24-tick step at 96 per quarter.
    if (q > 0 && (code == 0 || q < code)) code = q;
  }
  const int step = StepTicksFor(code, ppq_.load());
  // The step that will be in force: a change that is still waiting counts.
  const int target = stepChangePending_.load() ? pendingStepTicks_.load() : stepTicks_.load();
  if (step == target) return;
  const ATransport* transport = GetActiveTransport();
  // While playing, a change is deferred to the next beat through the pending pair. A step equal to
  // the one in force is applied at once and cancels any waiting change: with 6 in force and 12
  // pending, a new step of 6 takes the else branch and clears the 12.
  if (transport != nullptr && transport->IsPlaying() && step != stepTicks_.load()) {
    pendingStepTicks_ = step;
    stepChangePending_ = true;
  } else {
    stepTicks_ = step;
    stepChangePending_ = false;
  }
}

// --- tracks -------------------------------------------------------------------------------------

void APattern::CheckTrackIndex(int track) {
  // Every per-track accessor goes through this check, so a bad index throws instead of reading
  // past tracks_.
  if (track < 0 || track >= kTrackCount) throw AImplementationException(kInvalidTrackText);
}

APatternTrack& APattern::GetTrack(int track) {
  CheckTrackIndex(track);
  return tracks_[static_cast<std::size_t>(track)];
}

const APatternTrack& APattern::GetTrack(int track) const {
  CheckTrackIndex(track);
  return tracks_[static_cast<std::size_t>(track)];
}

void APattern::RequantizeTracks() {
  for (APatternTrack& track : tracks_) track.Requantize();
}

void APattern::SetTrackBarLength(int track, int bars, bool) {
  // Every length cache is refilled, since this track's loop may set the pattern's length.
  GetTrack(track).SetBarLength(bars);
  dirty_ = true;
  InvalidateLengths(true, true, true);
}

int APattern::GetTrackBarLength(int track) const { return GetTrack(track).GetBarLength(); }

int APattern::GetTrackLengthTicks(int track) const { return GetTrack(track).GetLoopTicks(); }

void APattern::SetTrackQuantization(int track, int code, bool notify) {
  GetTrack(track).SetQuantization(code);
  if (notify) BroadcastInt(kMessageQuantizeChanged, code);
  dirty_ = true;
  UpdateStepTicks();
}

int APattern::GetTrackQuantization(int track) const { return GetTrack(track).GetQuantization(); }

void APattern::SetTrackExternal(int track, bool external) { GetTrack(track).SetExternal(external); }

bool APattern::IsTrackExternal(int track) const { return GetTrack(track).IsExternal(); }

void APattern::SetTrackKitFile(int track, const AHardwareFile& file) {
  APatternTrack& t = GetTrack(track);
  // A track with a kit counts toward the length: a computed length grows to it.
  const int bars = lengthBarsCache_.load();
  // Only a computed bar count below this track's length is raised, without asking the disk again.
  // A cached 2 with a 4-bar track becomes 4, and ticks and frames then follow.
  const bool grows = bars != kNotComputed && bars < t.GetBarLength();
  if (grows) lengthBarsCache_ = t.GetBarLength();
  t.SetKitFile(file);
  dirty_ = true;
  if (grows) InvalidateLengths(false, true, true);
}

void APattern::SetTrackKit(int track, ADrumkit* kit) {
  APatternTrack& t = GetTrack(track);
  const int bars = lengthBarsCache_.load();
  const bool grows = bars != kNotComputed && bars < t.GetBarLength();
  if (grows) lengthBarsCache_ = t.GetBarLength();
  t.SetKit(kit);
  dirty_ = true;
  if (grows) InvalidateLengths(false, true, true);
}

ADrumkit* APattern::GetTrackKit(int track) { return GetTrack(track).GetKit(); }

AHardwareFile APattern::GetTrackKitFile(int track) const { return GetTrack(track).GetKitFile(); }

std::string APattern::GetTrackKitName(int track) const { return GetTrack(track).GetKitName(); }

void APattern::RefreshTrackKitFile(int track) { GetTrack(track).RefreshKitFile(); }

bool APattern::IsTrackKitFromKitsFolder(int track) const {
  return GetTrack(track).GetKitFile().GetTopFolder() == kKitsFolder;
}

void APattern::PreloadKits() {
  // The loop is bracketed by the long-operation messages, and tracks without notes are skipped.
  ANotificationCenter::Broadcast(kMessageLongOperationStarts);
  for (APatternTrack& track : tracks_) {
    if (!track.HasNotes()) continue;
    if (ADrumkit* kit = track.GetKit()) SoundCore::ARefCountedObject::Release(kit);
  }
  ANotificationCenter::Broadcast(kMessageLongOperationEnded);
}

// --- mixer --------------------------------------------------------------------------------------

void APattern::SetTrackLevel(int track, int value, bool notify) {
  // Level, pan and the filter pass notify on to the track, while the three sends ignore it. Every
  // mixer setter marks the pattern dirty.
  GetTrack(track).SetLevel(value, notify);
  dirty_ = true;
}

void APattern::SetTrackPan(int track, int value, bool notify) {
  GetTrack(track).SetPan(value, notify);
  dirty_ = true;
}

void APattern::SetTrackFreakSend(int track, int value, bool) {
  GetTrack(track).SetFreakSend(value);
  dirty_ = true;
}

void APattern::SetTrackDelaySend(int track, int value, bool) {
  GetTrack(track).SetDelaySend(value);
  dirty_ = true;
}

void APattern::SetTrackVerbSend(int track, int value, bool) {
  GetTrack(track).SetVerbSend(value);
  dirty_ = true;
}

void APattern::SetTrackFilterFreq(int track, int value, bool notify) {
  GetTrack(track).SetFilterFreq(value, notify);
  dirty_ = true;
}

void APattern::SetTrackFilterParam2(int track, int value, bool notify) {
  GetTrack(track).SetFilterParam2(value, notify);
  dirty_ = true;
}

int APattern::GetTrackLevel(int track) const { return GetTrack(track).GetLevel(); }
int APattern::GetTrackPan(int track) const { return GetTrack(track).GetPan(); }
int APattern::GetTrackFreakSend(int track) const { return GetTrack(track).GetFreakSend(); }
int APattern::GetTrackDelaySend(int track) const { return GetTrack(track).GetDelaySend(); }
int APattern::GetTrackVerbSend(int track) const { return GetTrack(track).GetVerbSend(); }
int APattern::GetTrackFilterMode(int track) const { return GetTrack(track).GetFilterMode(); }
int APattern::GetTrackFilterFreq(int track) const { return GetTrack(track).GetFilterFreq(); }
int APattern::GetTrackFilterParam2(int track) const { return GetTrack(track).GetFilterParam2(); }
const AJamm& APattern::GetTrackMixer(int track) const { return GetTrack(track).GetMixer(); }

// --- content ------------------------------------------------------------------------------------

bool APattern::TrackHasNotes(int track) const { return GetTrack(track).HasNotes(); }

bool APattern::HasAnyNotes() const {
  return std::any_of(tracks_.begin(), tracks_.end(), [](const APatternTrack& t) { return t.HasNotes(); });
}

bool APattern::TrackHasNotesForPad(int track, int note) const { return GetTrack(track).HasNotesForPad(note); }

void APattern::ClearTrack(int track) {
  GetTrack(track).Clear();
  dirty_ = true;
  InvalidateLengths(true, true, true);
}

void APattern::ClearTrackNotes(int track) {
  GetTrack(track).ClearNotes();
  dirty_ = true;
  InvalidateLengths(true, true, true);
}

void APattern::ClearTrackControlEvents(int track) {
  GetTrack(track).ClearControlEvents();
  dirty_ = true;
}

void APattern::DeleteTrackPadNotes(int track, int note) {
  GetTrack(track).DeleteNotes(note);
  dirty_ = true;
  InvalidateLengths(true, true, true);
}

void APattern::CopyTrackFrom(int track, const APatternTrack& other) {
  GetTrack(track) = other;
  dirty_ = true;
  InvalidateLengths(true, true, true);
}

void APattern::PasteTrackNotes(int track, int fromTick, int toTick, const APatternTrack::NoteList& notes) {
  GetTrack(track).PasteNotes(fromTick, toTick, notes);
  dirty_ = true;
  InvalidateLengths(true, true, true);
}

void APattern::PasteTrackControlEvents(int track, int fromTick, int toTick,
                                       const APatternTrack::ControlEventList& events) {
  GetTrack(track).PasteControlEvents(fromTick, toTick, events);
  dirty_ = true;
}

float APattern::GetTrackControllerValueAt(int track, int tick) const {
  return GetTrack(track).GetControllerValueAt(tick);
}

bool APattern::RecordTrackNote(int track, int note, int startTick, int endTick) {
  APatternTrack& t = GetTrack(track);
  const int before = t.GetNoteCount();
  // kept is what EraseNoteRange returns; comparing the note count before and after tells whether
  // anything was erased.
  const bool kept = t.EraseNoteRange(note, startTick, endTick);
  // Notes erased without one kept are an edit too.
  if (kept || t.GetNoteCount() != before) dirty_ = true;
  // Lengths are refilled only when the count changed, since only then can a track start or stop
  // counting toward the length.
  if (t.GetNoteCount() != before) InvalidateLengths(true, true, true);
  return kept;
}

// --- recording ----------------------------------------------------------------------------------

void APattern::ApplyRecordNoteCommand(int track, const NoteEventPtr& note) {
  CheckTrackIndex(track);
  // The pattern is marked dirty before the checks, so even an ignored command marks it.
  dirty_ = true;
  if (note == nullptr || note->number < 0 || note->number >= ANoteEvent::kNoteCount) return;
  // Each track and note has one slot: track 2, note 36 gives 2 × 128 + 36 = 292. A new note-on
  // replaces any note-on still held in that slot.
  const int key = track * ANoteEvent::kNoteCount + note->number;
  if (!note->IsNoteOff()) {
    heldRecordNotes_[key] = note;
    return;
  }
  const auto held = heldRecordNotes_.find(key);
  // A note-off with no held note-on is dropped.
  if (held == heldRecordNotes_.end()) return;
  ANoteEvent on = *held->second;
  heldRecordNotes_.erase(held);
  ANoteEvent off = *note;
  if (on.GetStart() < 0) {
    // Played during the count-in: it starts the pattern, unless it ended there too.
    if (off.GetStart() <= 0) return;
    // The note moves to tick 0 with no offset or tag; its record tick is kept for the duration
    // below.
    on.when = on.position = 0;
    on.offset = 0;
    on.noteTag = 0;
  }
  // A zero duration is taken from the record ticks; the unknown -1 is left alone.
  if (on.duration == 0) on.duration = off.recordTick - on.recordTick;
  const int loopTicks = GetTrack(track).GetLoopTicks();
  if (on.duration > loopTicks || on.GetStart() > off.GetStart() || on.recordTick > off.recordTick) {
    // The note-off came round the loop's end: the note ends on the loop's last tick.
    off.when = off.position = loopTicks - 1;
    off.offset = 0;
    off.noteTag = 0;
    if (on.duration >= 0) on.duration = off.GetStart() - on.GetStart();
  }
  GetTrack(track).AddNoteWithNoteOff(on, off, true);
  // A first note on a longer track lengthens the pattern.
  InvalidateLengths(true, true, true);
}

void APattern::WithdrawRecordNote(int track, const NoteEventPtr& note) {
  CheckTrackIndex(track);
  // Note-offs and out-of-range numbers are ignored without marking the pattern dirty.
  if (note == nullptr || note->IsNoteOff() || note->number < 0 || note->number >= ANoteEvent::kNoteCount) return;
  dirty_ = true;
  const auto held = heldRecordNotes_.find(track * ANoteEvent::kNoteCount + note->number);
  // A note still waiting for its note-off is dropped only when the held pointer is this very
  // event.
  if (held != heldRecordNotes_.end() && held->second == note) {
    heldRecordNotes_.erase(held);
    return;
  }
  APatternTrack& t = GetTrack(track);
  std::vector<AStoredNote> stored;
  // Notes are matched by number and record tick only. Matches are copied out first and removed
  // afterwards, so nothing is removed while the track's notes are being walked.
  for (auto n = t.NotesBegin(); n != t.NotesEnd(); ++n) {
    if (n->number == note->number && n->recordTick == note->recordTick) stored.push_back(*n);
  }
  for (const AStoredNote& n : stored) t.RemoveNote(n);
  InvalidateLengths(true, true, true);
}

void APattern::AddTrackNote(int track, const ANoteEvent& note) {
  ANoteEvent copy = note;
  GetTrack(track).AddNote(copy, true);
  InvalidateLengths(true, true, true);
}

void APattern::AddTrackControlEvent(int track, const APatternControlEvent& event) {
  APatternControlEvent copy = event;
  GetTrack(track).AddControlEvent(copy, true);
  dirty_ = true;
}

void APattern::AddTrackControlEventRecord(int track, int controller, float value, int when) {
  AddTrackControlEvent(track, APatternControlEvent(controller, value, when));
}

void APattern::RemoveTrackControlEvent(int track, const APatternControlEvent& event) {
  // Removal is by controller and tick; the value plays no part.
  GetTrack(track).RemoveControlEvent(event.controller, event.when);
  dirty_ = true;
}

// --- mute and solo ------------------------------------------------------------------------------

bool APattern::AnyTrackSoloed() const {
  return std::any_of(trackSoloed_.begin(), trackSoloed_.end(), [](bool s) { return s; });
}

void APattern::SetTrackMute(int track, bool muted) {
  APatternTrack& t = GetTrack(track);
  // While any track is soloed, silencing is left to the solo state. The mute flag is still stored,
  // so it applies once the solos clear.
  const bool anySoloed = AnyTrackSoloed();
  if (!anySoloed) t.SetSilenced(muted);
  trackMuted_[static_cast<std::size_t>(track)] = muted;
  // Unmuting drops pending control events on the engine track. Muting stops the track's notes only
  // when it actually silenced the track.
  if (!muted) {
    ClearControlEventsOnTrack(track);
  } else if (!anySoloed) {
    StopNotesOnTrack(track);
  }
}

bool APattern::IsTrackMuted(int track) const {
  CheckTrackIndex(track);
  return trackMuted_[static_cast<std::size_t>(track)];
}

void APattern::SetTrackSolo(int track, bool soloed) {
  CheckTrackIndex(track);
  trackSoloed_[static_cast<std::size_t>(track)] = soloed;
  const bool anySoloed = AnyTrackSoloed();
  for (int i = 0; i < kTrackCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // A soloed track always plays; any other track is silenced when it is muted or when some track
    // is soloed. Soloing one track alone silences the rest, and clearing the last solo leaves only
    // muted tracks silent.
    const bool silenced = !trackSoloed_[at] && (trackMuted_[at] || anySoloed);
    tracks_[at].SetSilenced(silenced);
    // Notes on silenced tracks are stopped only when this call turns a solo off.
    if (silenced && !soloed) StopNotesOnTrack(i);
  }
  // The soloed track's pending control events are cleared; a track unsoloed while muted has its
  // notes stopped.
  if (soloed) {
    ClearControlEventsOnTrack(track);
  } else if (trackMuted_[static_cast<std::size_t>(track)]) {
    StopNotesOnTrack(track);
  }
}

bool APattern::IsTrackSoloed(int track) const {
  CheckTrackIndex(track);
  return trackSoloed_[static_cast<std::size_t>(track)];
}

void APattern::SetAllTracksMuted(bool muted) {
  // Each track goes through the single-track setter, so every track gets the same engine calls.
  for (int i = 0; i < kTrackCount; ++i) SetTrackMute(i, muted);
}

void APattern::SetAllTracksSoloed(bool soloed) {
  for (int i = 0; i < kTrackCount; ++i) SetTrackSolo(i, soloed);
}

void APattern::TogglePadMute(int track, int pad) { GetTrack(track).TogglePadMute(pad); }

void APattern::TogglePadSolo(int track, int pad) { GetTrack(track).TogglePadSolo(pad); }

void APattern::SetPadSolo(int track, int pad, bool soloed) {
  // The solo is toggled only on a mismatch, so setting the current state does nothing.
  if (GetTrack(track).IsPadSoloed(pad) != soloed) TogglePadSolo(track, pad);
}

bool APattern::IsPadMuted(int track, int pad) const { return GetTrack(track).IsPadMuted(pad); }

bool APattern::IsPadSoloed(int track, int pad) const { return GetTrack(track).IsPadSoloed(pad); }

void APattern::ClearPadMutes() {
  for (APatternTrack& track : tracks_) track.ClearPadMutes();
}

void APattern::ClearPadSolos() {
  for (APatternTrack& track : tracks_) track.ClearPadSolos();
}

void APattern::SaveMixStateForExport() {
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    savedTrackMuted_[i] = trackMuted_[i];
    savedTrackSoloed_[i] = trackSoloed_[i];
    savedMutedPads_[i] = tracks_[i].GetMutedPads();
    savedSoloedPads_[i] = tracks_[i].GetSoloedPads();
  }
}

void APattern::RestoreMixStateAfterExport() {
  for (int i = 0; i < kTrackCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // State is restored through the setters so silencing and engine calls follow. Mute comes
    // before solo so that the solo pass sees the restored mutes.
    SetTrackMute(i, savedTrackMuted_[at]);
    SetTrackSolo(i, savedTrackSoloed_[at]);
    tracks_[at].SetMutedPads(savedMutedPads_[at]);
    tracks_[at].SetSoloedPads(savedSoloedPads_[at]);
  }
}

// --- frames and ticks ---------------------------------------------------------------------------

float APattern::GetLengthFrames(bool useCache) {
  if (useCache) {
    const float cached = lengthFramesCache_.load();
    if (cached != -1.0f) return cached;
  }
  // Without a driver the engine's last valid rate still measures the pattern.
  const unsigned driverRate = EngineIfAny() != nullptr ? Core::GetSampleRate() : 0u;
  const double rate = driverRate > 0 ? driverRate : static_cast<double>(SoundCore::GetEngineSampleRate());
  const double ticksPerSecond = static_cast<double>(ppq_.load()) * tempo_.load() / kSecondsPerMinute;
  // Frames = ticks × rate / (ppq × tempo / 60). At 44100 Hz, 96 per quarter and 120 bpm, 192 ticks
  // per second give 229.6875 frames per tick, so 1536 ticks are 352800 frames (8 s). A zero tick
  // rate gives 0.
  const double framesPerTick = ticksPerSecond > 0.0 ? rate / ticksPerSecond : 0.0;
  const auto frames = static_cast<float>(GetLengthTicks(useCache) * framesPerTick);
  lengthFramesCache_ = frames;
  return frames;
}

float APattern::FramesToTicks(float frames) {
  const float length = GetLengthFrames(true);
  const int ticks = GetLengthTicks(true);
  const auto wholeLength = static_cast<long long>(length);
  // Returns 0 for a loop under one frame or one tick, or for a non-finite input.
  if (wholeLength < 1 || ticks < 1 || !std::isfinite(frames)) return 0.0f;
  // Frames wrap round the whole-frame loop: with the 352800-frame, 1536-tick loop, 400000 frames
  // wrap to 47200, about 205.5 ticks. A negative input keeps its sign through fmod.
  const float within = std::fmod(frames, static_cast<float>(wholeLength));
  return within / (length / static_cast<float>(ticks));
}

int APattern::TicksToFrames(float ticks) {
  const int length = GetLengthTicks(true);
  if (length < 1) return 0;
  // Nothing wraps here, and the product is truncated: 100 ticks at 229.6875 frames per tick give
  // 22968 frames.
  return static_cast<int>(GetLengthFrames(true) / static_cast<float>(length) * ticks);
}
