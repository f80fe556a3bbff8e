// Kit mode's playing paths, on the pads', MIDI and timer threads: notes on the playing kit, HOLD,
// note repeat, pitch bend and the computer keyboard.
#include <algorithm>
#include <mutex>

#include "core/ALedManager.h"
#include "engine/audio/AKitLock.h"
#include "engine/audio/CoreFacade.h"
#include "modes/sound/AKitModeController.h"
#include "modes/sound/AKitModeInternal.h"

namespace {

// Turns MIDI notes, pad presses, pitch-bend messages and the keyboard-changed event into notes and
// bend on the engine. HandleRealtimeControlEvent routes each event to NoteOn, NoteOff or
// Core::SetPitchBend, and frees the payload only of events it takes. NoteOn and NoteOff consult
// hold_ under kitLock_, then let the lock go before PlayPadNote, which takes kitLock_ itself.
// PlayPadNote keeps in sounding_ the kits each note was started on, so a note-off reaches them
// even after the playing kit changes. kTriggerGate is the trigger-mode value that sends a press
// through hold_.
constexpr int kTriggerGate = 2;
constexpr std::uint32_t kRepeatFlag = ARollingNote::kRepeatFlag;

}  // namespace

using namespace KitModeInternal;

// Velocity 0 stops the note, anything else starts it. A start plays on kit_ and adds kit_,
// retained, to the note's entry unless it is already listed, so repeated starts on one kit retain
// it once. A stop sends velocity 0 to every listed kit, releases each retain and drops the entry,
// returning the last kit's answer. Example: a note started on kit A, then again after kit_ became
// B, lists {A, B}, and its stop silences and releases both.
bool AKitModeController::PlayPadNote(int note, float velocity) {
  const std::lock_guard<std::mutex> lock(kitLock_);
  if (kit_ == nullptr) return false;
  auto entry = std::find_if(sounding_.begin(), sounding_.end(),
                            [note](const SoundingNote& s) { return s.note == note; });
  if (velocity != 0.0f) {
    const bool played = Core::PlayKitNote(kit_, note, velocity);
    if (entry == sounding_.end()) {
      sounding_.push_back(SoundingNote{note, {Retain(kit_)}});
    } else if (std::find(entry->kits.begin(), entry->kits.end(), kit_) == entry->kits.end()) {
      entry->kits.push_back(Retain(kit_));
    }
    return played;
  }
  if (entry == sounding_.end()) return false;
  bool result = false;
  for (ADrumkit* kit : entry->kits) {
    result = Core::PlayKitNote(kit, note, 0.0f);
    ReleaseKit(kit);
  }
  sounding_.erase(entry);
  return result;
}

// Null when there is no kit or instrument list. Both callers hold kitLock_ around the call.
SoundCore::InstrumentPtr AKitModeController::PlayingInstrument(int note) const {
  if (kit_ == nullptr || kit_->GetInstrumentList() == nullptr) return nullptr;
  // The firmware thread may be exchanging the note's instrument (paste, clear) meanwhile.
  const SoundCore::AKitReadScope read;
  return kit_->GetInstrumentList()->get(note);
}

// A note with no instrument in the playing kit is dropped. When the instrument's trigger mode is
// kTriggerGate or note repeat is on, a fresh press (not a roll repeat) goes through hold_, which
// may keep it silent.
void AKitModeController::NoteOn(const AMidiPayload& record, std::uint32_t flags) {
  const int note = static_cast<int>(record.data1);
  bool play = true;
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    SoundCore::InstrumentPtr instrument = PlayingInstrument(note);
    if (instrument == nullptr) return;
    const bool repeat = (flags & kRepeatFlag) != 0;
    if ((Core::GetInstrumentTriggerMode(instrument) == kTriggerGate || IsRollEnabled()) && !repeat)
      play = hold_.HandlePadDown(static_cast<unsigned>(note), instrument);
  }
  // kitLock_ is free again here: PlayPadNote locks it itself, and std::mutex is not recursive, so
  // calling it inside the block above would deadlock.
  if (!play) return;
  if (IsRollEnabled()) StartRollingNote(record, kRollIntervalMs);
  // Velocity 127 gives 1.0, 64 about 0.504.
  PlayPadNote(note, static_cast<float>(record.data2) / 127.0f);
}

// Unlike NoteOn, a missing instrument does not stop the note-off, so a note whose instrument went
// away while it sounded is still stopped through the kits in sounding_.
void AKitModeController::NoteOff(const AMidiPayload& record, std::uint32_t flags) {
  const int note = static_cast<int>(record.data1);
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    SoundCore::InstrumentPtr instrument = PlayingInstrument(note);
    // A roll's own repeat is no finger leaving the pad: the press stays for HOLD to latch.
    if ((flags & kRepeatFlag) != 0 ? hold_.IsPadHeld(static_cast<unsigned>(note))
                                   : hold_.HandlePadUp(static_cast<unsigned>(note), instrument))
      return;
  }
  // Only a real release ends the roll; a repeat's own note-off stops just that hit.
  if (IsRollEnabled() && (flags & kRepeatFlag) == 0) StopRollingNote(note);
  PlayPadNote(note, 0.0f);
}

// HOLD is switched off before the sweep, so every note's non-repeat note-off meets HOLD already
// off; the engine's stop-all follows.
void AKitModeController::StopAll() {
  bool release = false;
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    if (hold_.IsHoldOn()) release = hold_.ToggleHold();
  }
  // Outside the block, since ReleaseHeldPads takes kitLock_ itself.
  if (release) ReleaseHeldPads();
  for (int note = 0; note < ARollingNoteHandler::kNoteCount; ++note)
    NoteOff(AMidiPayload{0, static_cast<std::uint32_t>(note), 0, 0, 0}, 0);
  Core::StopAllNotes();
}

void AKitModeController::ReleaseHeldPads() {
  {
    const std::lock_guard<std::mutex> lock(kitLock_);
    hold_.ClearHeldPads();
  }
  for (int pad = 0; pad < kPadCount; ++pad) SetPadLight(pad, false);
  SetPadLedBlinking(selectedPad_, submode_ == kEditPage);
}

// Returns true only for an event it takes, and frees the payload only then. The entry test relies
// on enum order from kEventNoteOff to kEventKeyboardStateChanged.
bool AKitModeController::HandleRealtimeControlEvent(const AFirmwareEvent& event) {
  if (event.type < kEventNoteOff || event.type > kEventKeyboardStateChanged) return false;
  const bool child = GetParent() != nullptr;
  const bool keyspan = submode_ == kKeyspanPage;
  switch (event.type) {
    case kEventNoteOff:
    case kEventNoteOn: {
      if (child) return false;
      const auto* record = event.Payload<AMidiPayload>();
      if (record == nullptr) return false;
      if (event.type == kEventNoteOn) {
        NoteOn(*record, event.flags);
      } else {
        NoteOff(*record, event.flags);
      }
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventControlChange:
      // Not taken: the payload stays with its sender, who frees it or hands it on.
      return false;
    case kEventPitchBend: {
      const auto* record = event.Payload<AMidiPayload>();
      if (record == nullptr) return false;
      // Joins data2 (high) and data1 into 0..16383 and centres it: 64 and 0 give 0. Negatives
      // divide by 8192 and positives by 8191 so both ends reach exactly -1 and 1; the engine then
      // gets 0..1 with 0.5 at rest.
      const int v = static_cast<int>(record->data2 * 128 + record->data1) - 8192;
      const float bend = v < 0 ? static_cast<float>(v) / 8192.0f : static_cast<float>(v) / 8191.0f;
      Core::SetPitchBend(bend * 0.5f + 0.5f);
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventPadDown:
    case kEventPadUp: {
      if (keyspan) return false;
      const auto* pad = event.Payload<PadInfo>();
      if (pad == nullptr) return false;
      AMidiPayload record{};
      // Pad 3 in bank 2 becomes note 3 + 2 × kPadsPerBank.
      record.data1 = static_cast<std::uint32_t>(pad->pad + GetBank() * kPadsPerBank);
      record.data2 = pad->velocity;
      if (event.type == kEventPadDown) {
        // Pad events carry no flags, so they never count as roll repeats.
        NoteOn(record, 0);
      } else {
        NoteOff(record, 0);
      }
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventPitchBendWheel: {
      if (child) return false;
      const auto* value = event.Payload<float>();
      if (value == nullptr) return false;
      Core::SetPitchBend(*value);
      AFirmwareEvent::FreePayload(event);
      return true;
    }
    case kEventKeyboardStateChanged:
      // Returns false after polling so the event stays open to other handlers.
      PollComputerKeyboard();
      return false;
    default:
      return false;
  }
}
