// Pattern mode's note paths: pads, MIDI notes, pitch bend, modulation and controllers turned into
// sound and, while recording, into a take; the Delete-held erase; Undo.
#include <cmath>

#include "core/ACommand.h"
#include "core/AFirmwareEventSink.h"
#include "core/ALedManager.h"
#include "core/AMidiOutput.h"
#include "documents/ABeatClock.h"
#include "documents/ADrumkit.h"
#include "documents/AQuantizeSetting.h"
#include "engine/audio/CoreFacade.h"
#include "firmware/AMidiInput.h"
#include "firmware/ASystemSettings.h"
#include "modes/sequencing/APatternCommands.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/APatternNoteMath.h"

namespace {

// Status written into every payload built from a pad press or release, so
// PatternNoteMath::MessageTrack receives it in place of a MIDI status and can treat pad notes
// apart from channel messages.
constexpr std::uint32_t kPadStatus = 0xFFFF;
// Bits of AFirmwareEvent::flags read by the pad handlers; HandlePadDownEvent tests mute, then
// solo, then Delete-held, so a press carrying several of them takes only the first match.
constexpr std::uint32_t kMuteFlag = 0x10;
constexpr std::uint32_t kSoloFlag = 0x20;
constexpr std::uint32_t kDeleteHeldFlag = 0x100;
constexpr std::uint32_t kRepeatFlag = 0x8;
// Trigger modes compared with Core's answer: HandleNoteOn routes gate instruments through the HOLD
// helper, and PlayNote records notes of either gate mode with duration 0 instead of -1.
constexpr int kGateTrigger = 2;
constexpr int kOneShotGateTrigger = 3;

// With no settings instance, channel messages are not multi-timbral and all play on the selected
// track's terms.
bool MultiTimbral() {
  const ASystemSettings* settings = ASystemSettings::Instance();
  return settings != nullptr && settings->GetMultiTimbral() != 0;
}

// Mode 0 when there are no settings; PitchBend sends to one track on 0, to every track on 1, and
// to no kit track on any other value.
int PitchBendMode() {
  const ASystemSettings* settings = ASystemSettings::Instance();
  return settings != nullptr ? settings->GetPitchBendMode() : 0;
}

// Falls back to the engine's default range when no settings instance exists.
int PitchBendRange() {
  const ASystemSettings* settings = ASystemSettings::Instance();
  return settings != nullptr ? settings->GetPitchBendRange() : Core::kDefaultPitchBendRange;
}

// Erases the instrument's type so the hold helper can match a release to its press by pointer; an
// empty instrument gives an empty reference.
AHoldStateHelper::SoundReference HoldReference(const SoundCore::InstrumentPtr& instrument) {
  return std::static_pointer_cast<void>(instrument);
}

}  // namespace

// The reference is added under the lock, so the kit outlives a swap of selectedKit_ on another
// thread; each caller pairs this with ARefCountedObject::Release, which the callers also apply to
// a null kit.
ADrumkit* APatternModeController::AcquireSelectedKit() const {
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  if (selectedKit_ != nullptr) selectedKit_->AddRef();
  return selectedKit_;
}

ADrumkit* APatternModeController::AcquireTrackKit(int track) const {
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  // The recursive mutex lets this re-enter the lock already held here and by HandleNoteOn.
  if (track == GetSelectedTrack()) return AcquireSelectedKit();
  // A multi-timbral channel message plays on its own track with that track's kit.
  APattern* pattern = Pattern();
  return pattern != nullptr && pattern->IsLoaded() ? pattern->GetTrackKit(track) : nullptr;
}

// The bitset covers MIDI notes 0 to 127 only, so any other note reads as not held.
bool APatternModeController::IsPadHeldDown(int note) const {
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  return note >= 0 && note < 128 && heldPads_.test(static_cast<std::size_t>(note));
}

// ---------------------------------------------------------------------------------------------------
// Real-time pads and notes

bool APatternModeController::PlayPadDown(const AFirmwareEvent& event) {
  // The payload is copied before it is freed; an event with no payload plays as a default PadInfo.
  const PadInfo info = event.param != 0 ? *event.Payload<PadInfo>() : PadInfo();
  AFirmwareEvent::FreePayload(event);
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    APattern* pattern = Pattern();
    if (pattern == nullptr || !pattern->IsLoaded()) {
      // Loading reads files: the firmware thread does it; this press does not sound.
      AFirmwareEvent load;
      load.type = 78;
      PostFirmwareEvent(load);
      // The press is consumed although nothing sounds; the next press after loading plays.
      return true;
    }
  }
  // Each bank shifts the pads by 12 notes: pad 3 in bank 2 gives note 3 + 24 = 27.
  const int note = info.pad + 12 * GetBank();
  // Only a press with no flag outside the held-pads mask sounds; mute, solo and Delete-held
  // presses are left to HandlePadDownEvent.
  if ((event.flags & ~AFirmwareEventFlags::kHeldPadsMask) == 0) {
    AMidiPayload payload;
    payload.status = kPadStatus;
    payload.data1 = static_cast<std::uint32_t>(note);
    payload.data2 = info.velocity;
    AFirmwareEvent noteOn;
    noteOn.type = kEventNoteOn;
    noteOn.param = AFirmwareEvent::NewPlainPayload(payload);
    // fromPad true means track and pad mutes do not block this note, while solos are still
    // checked.
    HandleNoteOn(noteOn, true);
  }
  return true;
}

bool APatternModeController::PlayPadUp(const AFirmwareEvent& event) {
  const PadInfo info = event.param != 0 ? *event.Payload<PadInfo>() : PadInfo();
  AFirmwareEvent::FreePayload(event);
  AMidiPayload payload;
  payload.status = kPadStatus;
  payload.data1 = static_cast<std::uint32_t>(info.pad + 12 * GetBank());
  AFirmwareEvent noteOff;
  noteOff.type = kEventNoteOff;
  noteOff.param = AFirmwareEvent::NewPlainPayload(payload);
  HandleNoteOff(noteOff);
  return true;
}

void APatternModeController::HandleNoteOn(const AFirmwareEvent& event, bool fromPad) {
  if (event.param == 0) return;
  const AMidiPayload payload = *event.Payload<AMidiPayload>();
  AFirmwareEvent::FreePayload(event);
  const int note = static_cast<int>(payload.data1);
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  APattern* pattern = Pattern();
  const int selected = GetSelectedTrack();
  // Picks the track from the payload's status and channel; single-timbral messages and pad notes
  // land on the selected track.
  const int track = PatternNoteMath::MessageTrack(payload.status, payload.channel, selected, MultiTimbral());
  ADrumkit* kit = AcquireTrackKit(track);
  SoundCore::InstrumentPtr instrument;
  if (kit != nullptr) instrument = kit->KitInstrumentForNote(note, false);
  const bool gate = instrument && Core::GetInstrumentTriggerMode(instrument) == kGateTrigger;
  // A roll starts only on a real press: an event with the repeat flag is the roll's own repeat and
  // must not start another.
  const bool repeat = IsRollEnabled() && (event.flags & kRepeatFlag) == 0;
  bool sound = true;
  // For the selected track the hold helper decides whether the press sounds; a gate or roll press
  // with no instrument for the note stays silent.
  if ((gate || repeat) && track == selected)
    sound = instrument ? hold_.HandlePadDown(static_cast<unsigned>(note), HoldReference(instrument)) : false;
  bool blocked = false;
  bool soloed = false;
  if (pattern != nullptr) {
    // Mutes block only notes that did not come from a pad; a solo on the track or the pad
    // overrides a block.
    blocked = !fromPad && (pattern->IsTrackMuted(track) || pattern->IsPadMuted(track, note));
    soloed = pattern->IsTrackSoloed(track) || pattern->IsPadSoloed(track, note);
  }
  if (sound && (soloed || !blocked)) {
    if (repeat && pattern != nullptr) {
      int quantize = pattern->GetTrackQuantization(track);
      // Quantization 0 is taken as setting 1 before it becomes a beat fraction.
      if (quantize == 0) quantize = 1;
      const float bpm = Core::GetBpm();
      // Without a tempo a beat lasts 500 ms, the beat length at 120 BPM.
      const float beatMs = bpm > 0.0f ? 60000.0f / bpm : 500.0f;
      // Interval is beat length times grid fraction: at 120 BPM and a fraction of 0.25, 500 × 0.25
      // = 125 ms; a result under 1 ms falls back to 125.
      int interval =
          static_cast<int>(beatMs * AQuantizeSetting::GetBeatFraction(static_cast<std::uint32_t>(quantize)));
      if (interval < 1) interval = 125;
      AMidiPayload record = payload;
      record.data1 = static_cast<std::uint32_t>(note);
      // While playing, the first repeat waits for the next grid tick: at 120 BPM with 96 ticks per
      // quarter, position 100 and next tick 120 give 500 / 96 × 20 ≈ 104 ms; stopped, the roll
      // starts at once.
      if (transport_.IsPlaying()) {
        const AQuantizeSetting grid(static_cast<std::uint32_t>(quantize), 1.0f, pattern->GetSwingFraction());
        const int position = transport_.GetTickPosition();
        const int next = static_cast<int>(grid.Quantize(
            static_cast<std::uint32_t>(position < 0 ? 0 : position), true, pattern->GetTicksPerQuarter()));
        const int ppq = pattern->GetTicksPerQuarter() > 0 ? pattern->GetTicksPerQuarter() : 96;
        const int delay =
            static_cast<int>(beatMs / static_cast<float>(ppq) * static_cast<float>(next - position));
        ScheduleRollingNote(record, interval, delay);
      } else {
        StartRollingNote(record, interval);
      }
    }
    // MIDI velocity 0 to 127 becomes 0 to 1; the reserved field carries the frame offset.
    PlayNote(note, static_cast<float>(payload.data2) / 127.0f, track, static_cast<int>(payload.reserved),
             false);
  }
  // Drops the reference from AcquireTrackKit on every path, including presses that did not sound.
  SoundCore::ARefCountedObject::Release(kit);
}

void APatternModeController::HandleNoteOff(const AFirmwareEvent& event) {
  if (event.param == 0) return;
  const AMidiPayload payload = *event.Payload<AMidiPayload>();
  AFirmwareEvent::FreePayload(event);
  const int note = static_cast<int>(payload.data1);
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  const int selected = GetSelectedTrack();
  const int track = PatternNoteMath::MessageTrack(payload.status, payload.channel, selected, MultiTimbral());
  ADrumkit* kit = AcquireTrackKit(track);
  SoundCore::InstrumentPtr instrument;
  if (kit != nullptr) instrument = kit->KitInstrumentForNote(note, false);
  // A roll's own repeat is no finger leaving the pad: the press stays for HOLD to latch.
  const bool repeat = (event.flags & kRepeatFlag) != 0;
  // A repeat only asks whether the pad is latched; a real release lets the hold helper decide, and
  // a latched pad keeps sounding.
  const bool latched = repeat ? hold_.IsPadHeld(static_cast<unsigned>(note))
                              : hold_.HandlePadUp(static_cast<unsigned>(note), HoldReference(instrument));
  if (!latched) {
    // A real release ends the pad's roll and any first repeat still waiting for its grid tick.
    if (!repeat) {
      if (IsRollEnabled()) StopRollingNote(note);
      if (GetScheduledCount() > 0) CancelScheduledRollingNote(note);
    }
    // Velocity 0 makes PlayNote send a note-off.
    PlayNote(note, 0.0f, track, static_cast<int>(payload.reserved), false);
  }
  SoundCore::ARefCountedObject::Release(kit);
}

void APatternModeController::PlayNote(int note, float velocity, int track, int frameOffset, bool noRecord) {
  // Both transport positions are read before the lock is taken, and they feed the recorder.
  const int recordTick = transport_.GetRecordTick();
  const int position = transport_.GetTickPosition();
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  APattern* pattern = Pattern();
  const int selected = GetSelectedTrack();
  // Track -1 stands for the selected track.
  if (track == -1) track = selected;
  ADrumkit* kit = AcquireSelectedKit();
  AJamm mixer = pattern != nullptr ? pattern->GetTrackMixer(selected) : AJamm();
  // Other tracks play with their own kit and mixer unless external_ is set, in which case the
  // selected kit and mixer serve every track.
  if (track != selected && pattern != nullptr && !external_) {
    SoundCore::ARefCountedObject::Release(kit);
    kit = pattern->IsLoaded() ? pattern->GetTrackKit(track) : nullptr;
    mixer = pattern->GetTrackMixer(track);
  }
  if (kit != nullptr) {
    // Samples a note lacks are loaded before it plays.
    if (!kit->NoteHasLoadedSample(note)) kit->LoadNoteSamples(note);
    Core::PlayKitNoteOnTrack(kit, note, velocity, track, frameOffset, &mixer);
  } else if (AMidiOutput* midi = AMidiOutput::Instance()) {
    // With no kit the note goes to MIDI output, on the selected track's channel when external_ is
    // set, else on the note's track; both wrap to 0 to 15.
    const int channel = (external_ ? selected : track) & 15;
    if (velocity == 0.0f) {
      midi->NoteOff(note, channel, AMidiOutput::Now());
    } else {
      // Velocity is scaled back to MIDI: 0.5 × 127 = 63.5 is sent as 63.
      midi->NoteOn(note, static_cast<int>(velocity * 127.0f) & 0xFF, channel, AMidiOutput::Now());
    }
  }
  // Only the selected track records, never while Delete is held or for a caller that passed
  // noRecord.
  if (!noRecord && !deleteHeld_ && track == selected && IsRecording()) {
    // The recorder gets -1 for the duration unless the kit plays this note in a gate mode, which
    // gives 0.
    int duration = -1;
    if (kit != nullptr) {
      const int mode = Core::GetTriggerModeForNote(kit, note);
      if (mode == kGateTrigger || mode == kOneShotGateTrigger) duration = 0;
    }
    recorder_.RecordNote(pattern, track, note, velocity, position, recordTick, duration);
  }
  SoundCore::ARefCountedObject::Release(kit);
}

// ---------------------------------------------------------------------------------------------------
// Queued pads: mute, solo, Delete-held erase, held lights

bool APatternModeController::HandlePadDownEvent(const AFirmwareEvent& event) {
  const PadInfo info = event.param != 0 ? *event.Payload<PadInfo>() : PadInfo();
  AFirmwareEvent::FreePayload(event);
  const int pad = info.pad;
  const int note = pad + 12 * GetBank();
  const int track = GetSelectedTrack();
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  APattern* pattern = Pattern();
  if (pattern == nullptr) return true;
  if ((event.flags & kMuteFlag) != 0) {
    const bool wasSoloed = pattern->IsPadSoloed(track, note);
    pattern->TogglePadMute(track, note);
    // The pad's light follows its new mute state; a pad that was soloed before the toggle blinks
    // again.
    SetPadLed(pad, pattern->IsPadMuted(track, note), -1);
    if (wasSoloed) SetPadLedBlinking(pad, true);
  } else if ((event.flags & kSoloFlag) != 0) {
    const bool wasMuted = pattern->IsPadMuted(track, note);
    pattern->TogglePadSolo(track, note);
    const bool soloed = pattern->IsPadSoloed(track, note);
    SetPadLedBlinking(pad, soloed);
    // Ending the solo of a muted pad brings its mute light back.
    if (wasMuted && !soloed) SetPadLed(pad, true, -1);
  } else if ((event.flags & kDeleteHeldFlag) != 0) {
    // Stopped, a Delete-held press erases the pad's notes at once; playing, the pad is muted for
    // the hold and the press tick is kept for the release.
    if (!transport_.IsPlaying()) {
      pattern->DeleteTrackPadNotes(track, note);
    } else {
      // Only a pad this erase muted is unmuted when it ends; a muted pad is erased all the same.
      if (!pattern->IsPadMuted(track, note)) {
        pattern->TogglePadMute(track, note);
        erasedMutes_.insert(note);
      }
      // emplace keeps the first press tick if the note is already being erased.
      eraseMap_.emplace(note, transport_.GetRecordTick());
    }
  } else if (!pattern->IsPadSoloed(track, note) && !pattern->IsPadMuted(track, note)) {
    if (note >= 0 && note < 128) heldPads_.set(static_cast<std::size_t>(note));
    SetPadLed(pad, true, -1);
  }
  return true;
}

bool APatternModeController::HandlePadUpEvent(const AFirmwareEvent& event) {
  const PadInfo info = event.param != 0 ? *event.Payload<PadInfo>() : PadInfo();
  AFirmwareEvent::FreePayload(event);
  const int pad = info.pad;
  const int note = pad + 12 * GetBank();
  const int track = GetSelectedTrack();
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  APattern* pattern = Pattern();
  if (pattern == nullptr) return true;
  const auto erase = eraseMap_.find(note);
  if (erase != eraseMap_.end()) {
    ABeatClock* clock = ABeatClock::Instance();
    // The press and release ticks, with the clock's pre-roll state, give the span that
    // RecordTrackNote writes for the erase.
    const PatternNoteMath::AEraseSpan span = PatternNoteMath::EraseSpan(
        erase->second, transport_.GetRecordTick(), clock != nullptr && clock->IsInPreRoll());
    pattern->RecordTrackNote(track, note, span.start, span.end);
    eraseMap_.erase(erase);
    // The pad is unmuted only if this erase muted it and it is still muted.
    if (erasedMutes_.erase(note) != 0 && pattern->IsPadMuted(track, note))
      pattern->TogglePadMute(track, note);
  }
  if (!pattern->IsPadSoloed(track, note) && !pattern->IsPadMuted(track, note)) {
    if (note >= 0 && note < 128) heldPads_.reset(static_cast<std::size_t>(note));
    // A released pad stays lit when the hold helper has latched it.
    SetPadLed(pad, hold_.IsPadHeld(static_cast<unsigned>(note)), -1);
  }
  return true;
}

bool APatternModeController::HandleDeleteHeld(const AFirmwareEvent& event) {
  // Any event whose flags are not exactly the Delete-held bit ends the hold.
  if (event.flags != kDeleteHeldFlag) {
    deleteHeld_ = false;
    return true;
  }
  // Only the first event of a hold while playing acts; stopped, each pad erases for itself in
  // HandlePadDownEvent.
  if (!deleteHeld_ && transport_.IsPlaying()) {
    deleteHeld_ = true;
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    if (APattern* pattern = Pattern()) {
      if (IsRecording()) {
        // The erase is part of the take: a command of its own would push the take's snapshot out.
        recorder_.OpenTake(pattern);
      } else if (AUndoBuffer* undo = AUndoBuffer::Instance()) {
        // The command covers the selected track's notes and goes through the undo buffer, so Undo
        // can reverse the erase.
        undo->Perform(new ADeletePatternNotesCommand(pattern, GetSelectedTrack()));
      }
    }
  }
  return true;
}

void APatternModeController::ReleaseHeldPads() {
  // Every pad note of the banks, the top pad of the last bank (96) included.
  for (int note = 0; note <= kPadNoteCount; ++note) {
    bool held = false;
    {
      const std::lock_guard<std::recursive_mutex> lock(lock_);
      // The held bit is read and cleared together under the lock, so a note gets at most one
      // note-off here; the release plays on the selected track with frame offset 1.
      held = heldPads_.test(static_cast<std::size_t>(note));
      heldPads_.reset(static_cast<std::size_t>(note));
    }
    if (held) PlayNote(note, 0.0f, GetSelectedTrack(), 1, false);
  }
}

// ---------------------------------------------------------------------------------------------------
// Controllers

bool APatternModeController::HandleController(const AFirmwareEvent& event) {
  if (event.param == 0) return false;
  const AMidiPayload payload = *event.Payload<AMidiPayload>();
  // Controller values 0 to 127 become 0 to 1: 64 gives about 0.504.
  const float value = static_cast<float>(payload.data2) / 127.0f;
  const int track =
      PatternNoteMath::MessageTrack(payload.status, payload.channel, GetSelectedTrack(), MultiTimbral());
  // Controller 1 always modulates, recorded or not; other controllers are only recorded, and only
  // while recording.
  if (payload.data1 == 1) {
    Modulation(value, track);
  } else if (IsRecording()) {
    RecordControl(static_cast<int>(payload.data1), value, track);
  }
  return false;
}

bool APatternModeController::HandlePitchBendEvent(const AFirmwareEvent& event) {
  if (event.param == 0) return true;
  const AMidiPayload payload = *event.Payload<AMidiPayload>();
  AFirmwareEvent::FreePayload(event);
  const int track =
      PatternNoteMath::MessageTrack(payload.status, payload.channel, GetSelectedTrack(), MultiTimbral());
  // The two MIDI data bytes are combined into one bend value before the range is applied.
  PitchBend(PatternNoteMath::PitchBendFromMidi(payload.data1, payload.data2), track);
  return true;
}

bool APatternModeController::PitchBend(float value, int track) {
  const float semitones = PatternNoteMath::PitchBendSemitones(value, PitchBendRange());
  const int mode = PitchBendMode();
  bool hasKit = false;
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    hasKit = selectedKit_ != nullptr;
  }
  // With a selected kit the bend goes to the engine as a control event in semitones; without one
  // it leaves as a MIDI pitch-bend message on the track's channel.
  if (hasKit) {
    const APatternControlEvent record(APatternControlEvent::kPitchBend, semitones, -1);
    if (mode == 0) {
      Core::SendControlEvent(record, track);
    } else if (mode == 1) {
      for (int t = 0; t < kTrackCount; ++t) Core::SendControlEvent(record, t);
    }
  } else if (AMidiOutput* midi = AMidiOutput::Instance()) {
    const PatternNoteMath::APitchBendBytes bytes = PatternNoteMath::PitchBendToMidi(value);
    midi->SendToAll(0xE0 | (track & 15), bytes.data1, bytes.data2, AMidiOutput::Now());
  }
  // The take stores the bend in semitones, not the raw value.
  if (IsRecording()) RecordControl(APatternControlEvent::kPitchBend, semitones, track);
  return true;
}

bool APatternModeController::Modulation(float value, int track) {
  bool hasKit = false;
  {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    hasKit = selectedKit_ != nullptr;
  }
  // Without a selected kit, modulation goes out as MIDI controller 1 on the track's channel,
  // scaled back to 0 to 127.
  if (hasKit) {
    Core::SendControlEvent(APatternControlEvent(APatternControlEvent::kModulation, value, -1), track);
  } else if (AMidiOutput* midi = AMidiOutput::Instance()) {
    midi->SendToAll(0xB0 | (track & 15), 1, static_cast<int>(value * 127.0f), AMidiOutput::Now());
  }
  if (IsRecording()) RecordControl(APatternControlEvent::kModulation, value, track);
  return true;
}

void APatternModeController::RecordControl(int type, float value, int track) {
  int time = transport_.GetTickPosition();
  // A position of -1 records the control at tick 0.
  if (time == -1) time = 0;
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  recorder_.RecordControl(Pattern(), track, type, value, time, PitchBendMode());
}

// ---------------------------------------------------------------------------------------------------
// Takes and undo

void APatternModeController::BeginTake() {
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  // The take begins on the pattern as a whole through the recorder type, not through recorder_.
  APatternTakeRecorder::BeginTake(Pattern());
}

void APatternModeController::StartReplaceTake() {
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  recorder_.StartReplaceTake(Pattern(), GetSelectedTrack());
}

bool APatternModeController::Undo() {
  // The lock keeps a take's first note (which replaces the undo buffer's command) out.
  const std::lock_guard<std::recursive_mutex> lock(lock_);
  // Undo while recording first commits the running take and clears the recorder, so the toggle
  // acts on the committed take.
  if (transport_.IsPlaying() && transport_.IsRecordArmed()) {
    CommitTake();
    recorder_.Clear();
  }
  AUndoBuffer* undo = AUndoBuffer::Instance();
  return undo != nullptr && undo->ToggleUndo();
}
