// A pattern track's notes and controller moves on their way to the engine or the MIDI output
// (audio thread).
#include <algorithm>
#include <cstdint>

#include "documents/ADrumkit.h"
#include "documents/APatternMidi.h"
#include "documents/APatternTrack.h"
#include "engine/audio/ASharedNote.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"

namespace {

// Two groups of constants. The status bytes are combined with the track index to form the MIDI
// channel. The scales turn a stored value into MIDI data: a pitch bend in 0..1 becomes 0..16383,
// and any other controller becomes 0..127.
constexpr float kMsPerMinute = 60000.0f;
constexpr float kCentrePan = 0.5f;
constexpr int kNoteOnStatus = 0x90;
constexpr int kControlChangeStatus = 0xB0;
constexpr int kPitchBendStatus = 0xE0;
constexpr int kSevenBits = 0x7F;
constexpr int kFourteenBits = 0x3FFF;
constexpr float kPitchBendScale = 16384.0f;
constexpr float kControllerScale = 127.0f;
constexpr int kNoteOffVelocity = 64;

// Milliseconds per tick at the engine's tempo; 0 when there is no tempo to go by.
float MsPerTick(int ticksPerBeat) {
  // For example, 120 bpm at 96 ticks per beat gives 60000 / 120 / 96 = 5.208 ms per tick.
  const float bpm = Core::GetBpm();
  // The negated test also catches a NaN tempo, so 0 is returned rather than a NaN duration.
  if (!(bpm > 0.0f) || ticksPerBeat < 1) return 0.0f;
  return kMsPerMinute / bpm / static_cast<float>(ticksPerBeat);
}

}  // namespace

// Only modulation is sent as MIDI controller 1; every other controller that is not a pitch bend
// goes out as controller 0.
int MidiControllerNumberFor(int controller) { return controller == APatternControlEvent::kModulation ? 1 : 0; }

void APatternTrack::PlayNotes(int position, int range, int scheduleTick) {
  // The atomics are checked before the lock is taken, so an empty or silenced track never waits on
  // the lock.
  if (noteCount_.load() == 0 || silenced_.load()) return;
  const Lock lock(lock_);
  // The milliseconds are truncated to whole numbers here: 5.208 ms per tick becomes 5.
  const int msPerTick = static_cast<int>(MsPerTick(GetTicksPerBeat()));
  const int loopTicks = GetLoopTicks();
  // The stored notes are ordered by start, so the two binary searches bound the notes starting in
  // [start, start + span). The window never wraps back to tick 0. For example, position 400 with a
  // 384-tick loop gives start 16.
  const int start = position % loopTicks;
  const int span = std::min(range, loopTicks);
  const auto startsBefore = [](const AStoredNote& n, int tick) { return n.GetStart() < tick; };
  const NoteIterator first = std::lower_bound(notes_.cbegin(), notes_.cend(), start, startsBefore);
  const NoteIterator last = std::lower_bound(first, notes_.cend(), start + span, startsBefore);
  if (first == last) return;

  if (external_.load()) {
    const int now = PatternMidi::Now();
    for (NoteIterator n = first; n != last; ++n) {
      // Velocity is the note's volume times the mixer level: volume 0.5 at level 100 gives 50.
      const int velocity = static_cast<int>(n->volume * static_cast<float>(mixer_.GetLevel())) & kSevenBits;
      const int offset = n->GetStart() - start;
      // A note that ends past the loop's end (its end wrapped) is ended after its length
      // around the loop, never before it starts.
      int length = n->end - n->GetStart();
      // For example, in a 384-tick loop a note from 370 to 10 gives -360 + 384 = 24 ticks.
      if (length < 0) length += loopTicks;
      // The track index is the MIDI channel, and both times are milliseconds after now.
      PatternMidi::ScheduleNoteOn(n->number, velocity, index_, offset * msPerTick + now);
      PatternMidi::ScheduleNoteOff(n->number, kNoteOffVelocity, index_, (offset + length) * msPerTick + now);
    }
    return;
  }

  // Without a loaded kit or a running engine, a kit track queues nothing.
  ADrumkit* kit = kit_;
  SoundCore::Engine* engine = SoundCore::Engine::InstanceIfAny();
  if (kit == nullptr || engine == nullptr) return;
  for (NoteIterator n = first; n != last; ++n) {
    // Only kit tracks skip muted notes; the external branch above schedules them too.
    if (n->muted) continue;
    try {
      const SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(n->number, false);
      if (!instrument) continue;
      const SoundCore::NotePtr note = SoundCore::ShareNote(engine->AllocNote(
          instrument, nullptr, n->GetStart(), n->volume, kCentrePan, kCentrePan, n->duration, 0.0f));
      note->set_tag(n->noteTag);
      note->set_track(index_);
      mixer_.ApplyToInstrument(*note);
      // The engine position is relative to scheduleTick: a note at 100 with start 96 and
      // scheduleTick 500 is queued at 504.
      note->set_position(static_cast<std::uint32_t>(n->GetStart() - start + scheduleTick));
      Core::QueueNote(note);
    } catch (...) {
      // An exhausted note pool loses this note; the others still play.
    }
  }
}

void APatternTrack::PlayControlEvents(int position, int range, int scheduleTick) {
  if (controlEventCount_.load() == 0 || silenced_.load()) return;
  const Lock lock(lock_);
  const int loopTicks = GetLoopTicks();
  const int start = position % loopTicks;
  const int span = std::min(range, loopTicks);
  const auto happensBefore = [](const APatternControlEvent& e, int tick) { return e.when < tick; };
  const ControlEventIterator first =
      std::lower_bound(controlEvents_.cbegin(), controlEvents_.cend(), start, happensBefore);
  const ControlEventIterator last = std::lower_bound(first, controlEvents_.cend(), start + span, happensBefore);
  if (first == last) return;

  if (external_.load()) {
    const float msPerTick = MsPerTick(GetTicksPerBeat());
    const int now = PatternMidi::Now();
    for (ControlEventIterator e = first; e != last; ++e) {
      // Unlike PlayNotes, the milliseconds per tick stay fractional here.
      const int time = static_cast<int>(static_cast<float>(e->when - start) * msPerTick) + now;
      if (e->controller == APatternControlEvent::kPitchBend) {
        // The bend is sent as seven low bits, then seven high bits. For example, 0.5 becomes 8192,
        // which is sent as 0x00 then 0x40.
        const int bend = std::clamp(static_cast<int>(e->value * kPitchBendScale), 0, kFourteenBits);
        PatternMidi::SendToAll(kPitchBendStatus | index_, bend & kSevenBits, (bend >> 7) & kSevenBits, time);
      } else {
        // For example, 0.5 × 127 becomes 63.
        const int data = std::clamp(static_cast<int>(e->value * kControllerScale), 0, kSevenBits);
        PatternMidi::SendToAll(kControlChangeStatus | index_, MidiControllerNumberFor(e->controller), data, time);
      }
    }
    return;
  }

  for (ControlEventIterator e = first; e != last; ++e) {
    try {
      const SoundCore::ControlEventPtr event = SoundCore::ShareControlEvent(e->CreateEngineEvent(index_));
      // The position uses the same scheme as PlayNotes: the offset from start plus scheduleTick.
      event->SetPosition(static_cast<std::uint32_t>(e->when - start + scheduleTick));
      Core::QueueControlEvent(event);
    } catch (...) {
      // An exhausted pool loses this move.
    }
  }
}
