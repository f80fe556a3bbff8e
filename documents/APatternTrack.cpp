// A pattern track: settings, mixer, kit, notes, controller moves and pad marks.
#include "documents/APatternTrack.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <utility>

#include "core/AFirmwareEventSink.h"
#include "core/ALog.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/ATamboroException.h"
#include "documents/ABeatClock.h"
#include "documents/ADocumentServices.h"
#include "documents/ADrumkit.h"
#include "documents/APattern.h"
#include "engine/sound/ARefCountedObject.h"

namespace {

// Marks a note number in lastPlacedOn_ that has no placed note-on for a note-off to be compared
// with.
constexpr std::int32_t kNone = -1;
// 1 / 127 and 1 / 140: the scales of message 2506.
constexpr float kLevelScale = 0.007874016f;
// Pan -70..70 maps onto 0..1: -70 gives 0, 0 gives 0.5 through kPanCentre, and 70 gives 1.
constexpr float kPanScale = 0.007142857f;
constexpr float kPanCentre = 0.5f;
// Filter values 0..127 are divided by this to land in 0..1, so 127 gives 1.
constexpr float kParameterScale = 127.0f;

// The valid indices of pendingNotes_ and lastPlacedOn_. AddNote and AddStoredNote drop other
// numbers before indexing either one.
bool IsNoteNumber(int number) { return number >= 0 && number < ANoteEvent::kNoteCount; }

// The ordering used by upper_bound and stable_sort to keep notes_ sorted by start. upper_bound
// puts a new note after those with an equal start.
bool StartsBefore(const AStoredNote& a, const AStoredNote& b) { return a.GetStart() < b.GetStart(); }

bool HappensBefore(const APatternControlEvent& a, const APatternControlEvent& b) { return a.when < b.when; }

// The remainder of a signed division, as C++ gives it.
int Remainder(int value, int divisor) { return divisor != 0 ? value % divisor : 0; }

// Gives up one reference to the kit; a null kit is skipped.
void ReleaseKit(ADrumkit* kit) {
  if (kit != nullptr) SoundCore::ARefCountedObject::Release(kit);
}

}  // namespace

// No note number has a placed note-on yet.
APatternTrack::APatternTrack() { lastPlacedOn_.fill(kNone); }

APatternTrack::~APatternTrack() { ReleaseKit(kit_); }

// The lists are copied before lock_ is taken and swapped in under it, so the lock is held only for
// the swap. The replaced kit and the old lists are let go after the lock. owner_, index_, the
// waiting note-ons and lastPlacedOn_ stay this track's own.
APatternTrack& APatternTrack::operator=(const APatternTrack& other) {
  if (this == &other) return *this;
  // The copied kit gets its own reference before it is stored, so both tracks hold one.
  if (other.kit_ != nullptr) other.kit_->AddRef();
  NoteList notes = other.notes_;
  ControlEventList events = other.controlEvents_;
  ADrumkit* replaced = nullptr;
  {
    const Lock lock(lock_);
    replaced = kit_;
    kit_ = other.kit_;
    kitFile_ = other.kitFile_;
    mixer_ = other.mixer_;
    notes_.swap(notes);
    controlEvents_.swap(events);
    noteCount_ = static_cast<int>(notes_.size());
    controlEventCount_ = static_cast<int>(controlEvents_.size());
  }
  ReleaseKit(replaced);
  // These settings are copied outside the lock, the atomic ones through load.
  kitFileExists_ = other.kitFileExists_.load();
  barLength_ = other.barLength_.load();
  external_ = other.external_.load();
  silenced_ = other.silenced_.load();
  quantization_ = other.quantization_;
  // The grid follows the copied quantization and swing, so that the notes are placed again on
  // the grid they were placed on.
  quantizeSetting_ = other.quantizeSetting_;
  swing_ = other.swing_;
  mutedPads_ = other.mutedPads_;
  soloedPads_ = other.soloedPads_;
  return *this;
}

// --- settings ---------------------------------------------------------------------------------

void APatternTrack::SetQuantization(int code) {
  quantization_ = code;
  // Only the resolution changes; strength and swing are kept. Every note is then placed again on
  // the new grid.
  quantizeSetting_.Set(static_cast<std::uint32_t>(code), quantizeSetting_.GetStrength(), quantizeSetting_.GetSwing());
  quantizeChanged_ = true;
  Requantize();
}

void APatternTrack::SetSwing(float fraction) {
  swing_ = fraction;
  quantizeSetting_.SetSwing(fraction);
  quantizeChanged_ = true;
  Requantize();
}

int APatternTrack::GetTicksPerQuarter() const {
  // Without an owning pattern, the clock's default resolution is used.
  return owner_ != nullptr ? owner_->GetTicksPerQuarter() : ABeatClock::GetTicksPerQuarter();
}

int APatternTrack::GetLoopTicks() const {
  const ATimeSignature signature =
      owner_ != nullptr ? owner_->GetTimeSignature() : ATimeSignature(ATimeSignature::kDefaultIndex);
  // Never below 1, so the remainders and modulos taken by loopTicks never divide by zero.
  return std::max(1, ABeatClock::TicksForBars(barLength_.load(), signature, GetTicksPerQuarter()));
}

// Returns 0 when the track belongs to no pattern.
int APatternTrack::GetTicksPerBeat() const { return owner_ != nullptr ? owner_->GetTicksPerBeat(true) : 0; }

// --- mixer ------------------------------------------------------------------------------------

void APatternTrack::BroadcastParameter(int parameter, float value) const {
  ANotificationCenter::Broadcast(kMessageTrackParamChanged, new ATrackParamMessage(parameter, index_, value));
}

// The mixer changes under the lock, and the broadcast comes after the lock is released. Level 127
// is sent as 1.0, and 64 as about 0.504.
void APatternTrack::SetLevel(int level, bool notify) {
  {
    const Lock lock(lock_);
    mixer_.SetLevel(level);
  }
  if (notify) BroadcastParameter(kLevelParameter, static_cast<float>(level) * kLevelScale);
}

void APatternTrack::SetPan(int pan, bool notify) {
  {
    const Lock lock(lock_);
    mixer_.SetPan(pan);
  }
  if (notify) BroadcastParameter(kPanParameter, static_cast<float>(pan) * kPanScale + kPanCentre);
}

void APatternTrack::SetFilterFreq(int value, bool notify) {
  {
    const Lock lock(lock_);
    mixer_.SetFilterParamValue(0, value);
  }
  if (notify) BroadcastParameter(kFilterFreqParameter, static_cast<float>(value) / kParameterScale);
}

void APatternTrack::SetFilterParam2(int value, bool notify) {
  {
    const Lock lock(lock_);
    mixer_.SetFilterParamValue(1, value);
  }
  if (notify) BroadcastParameter(kFilterParam2Parameter, static_cast<float>(value) / kParameterScale);
}

// Sends change the mixer only; unlike level, pan and filter, they broadcast nothing.
void APatternTrack::SetFreakSend(int send) {
  const Lock lock(lock_);
  mixer_.SetFreakSend(send);
}

void APatternTrack::SetDelaySend(int send) {
  const Lock lock(lock_);
  mixer_.SetDelaySend(send);
}

void APatternTrack::SetVerbSend(int send) {
  const Lock lock(lock_);
  mixer_.SetVerbSend(send);
}

void APatternTrack::SetFilterMode(int mode) {
  const Lock lock(lock_);
  mixer_.SetFilterMode(mode);
}

void APatternTrack::SetMixer(const AJamm& mixer) {
  const Lock lock(lock_);
  mixer_ = mixer;
}

// --- kit --------------------------------------------------------------------------------------

void APatternTrack::UpdateKitFileExists() { kitFileExists_ = !kitFile_.GetPath().empty() && kitFile_.Exists(); }

void APatternTrack::SetKitFile(const AHardwareFile& file) {
  // The loaded kit is dropped so that GetKit loads from the new file the next time it is used.
  ADrumkit* replaced = nullptr;
  {
    const Lock lock(lock_);
    replaced = kit_;
    kit_ = nullptr;
    kitFile_ = file;
  }
  ReleaseKit(replaced);
  UpdateKitFileExists();
}

void APatternTrack::SetKit(ADrumkit* kit) {
  // The track takes its own reference, and the caller keeps the one it had. A null kit also
  // empties the file path, so HasKit turns false.
  if (kit != nullptr) kit->AddRef();
  ADrumkit* replaced = nullptr;
  {
    const Lock lock(lock_);
    replaced = kit_;
    kit_ = kit;
    if (kit != nullptr) {
      kitFile_ = kit->GetFile();
    } else {
      kitFile_.SetPath(std::string());
    }
  }
  ReleaseKit(replaced);
  UpdateKitFileExists();
}

ADrumkit* APatternTrack::GetKit() {
  // Loads lazily, only when no kit is held and the file is on disk. A wait screen is shown, and
  // its close event is posted whether or not the load succeeds.
  if (kit_ == nullptr && !kitFile_.GetPath().empty() && kitFile_.Exists()) {
    DocumentServices::ShowWaitScreen(kLoadingSamplesText, kEventCloseWaitScreen);
    // Marks each note number below kMaskedNotes that this track's notes use; the mask is passed to
    // the load.
    bool mask[kMaskedNotes] = {};
    for (const AStoredNote& note : notes_) {
      if (note.number >= 0 && note.number < kMaskedNotes) mask[note.number] = true;
    }
    ADrumkit* loaded = nullptr;
    std::string reason;
    try {
      // Exceptions become the logged reason, so the wait screen still closes.
      loaded = ADrumkit::Load(kitFile_, 0, nullptr, nullptr, mask, &reason);
    } catch (const std::exception& e) {
      reason = e.what();
    }
    // Tracks are logged counting from 1.
    if (loaded == nullptr) ALog::Err("Track " + std::to_string(index_ + 1) + ": " + reason);
    AFirmwareEvent close;
    close.type = kEventCloseWaitScreen;
    PostFirmwareEvent(close);
    if (loaded != nullptr) {
      // The track keeps the reference the load gave.
      const Lock lock(lock_);
      kit_ = loaded;
    }
  }
  // Each call adds a reference the caller must release. Null is returned when there is no kit.
  if (kit_ != nullptr) kit_->AddRef();
  return kit_;
}

std::string APatternTrack::GetKitName() const {
  // External tracks report kExternalKitName, whatever file is set.
  return IsExternal() ? std::string(kExternalKitName) : kitFile_.GetBaseName();
}

void APatternTrack::RefreshKitFile() {
  {
    const Lock lock(lock_);
    // The file is taken from the held kit, or emptied when there is none.
    kitFile_ = kit_ != nullptr ? kit_->GetFile() : AHardwareFile();
  }
  UpdateKitFileExists();
}

bool APatternTrack::HasKit() {
  // A held kit counts even if its file is gone; otherwise the disk is checked on each call.
  if (kit_ != nullptr) return true;
  UpdateKitFileExists();
  return kitFileExists_.load();
}

// --- notes ------------------------------------------------------------------------------------

std::int32_t APatternTrack::QuantizeTick(std::int32_t tick, int loopTicks) const {
  // Places the tick on the grid, then wraps it into the loop: with 1536 loop ticks, a tick placed
  // at 1536 becomes 0.
  const std::uint32_t quantized =
      quantizeSetting_.Quantize(static_cast<std::uint32_t>(tick), false, GetTicksPerQuarter());
  return static_cast<std::int32_t>(quantized % static_cast<std::uint32_t>(loopTicks));
}

std::int32_t APatternTrack::NextGridLine(std::int32_t placed, int loopTicks) const {
  const int ticksPerQuarter = GetTicksPerQuarter();
  const int step = quantizeSetting_.GetStepTicks(ticksPerQuarter);
  // With the grid off, or a step shorter than one tick, there is no next line and the tick stays
  // where it is.
  if (quantizeSetting_.GetResolution() == AQuantizeSetting::kOff || step < 1) return placed;
  // A track places at full strength (kQuantizeStrength): a placed tick lies on its line, or later
  // by the swing, at most half a step, so its line is the tick less its remainder of a step. (Below
  // full strength a tick pulled forward would lie before its line, and this would take the line
  // before.) The next line is swung by the grid itself: a swung end added a step to the swung tick,
  // which the next placing moved back to the line.
  const std::int32_t line = placed - Remainder(placed, step);
  // Example with a 96-tick step: a note placed at 200 has its line at 192, and the next line is
  // the grid's placing of 288.
  const auto next = static_cast<std::int32_t>(
      quantizeSetting_.Quantize(static_cast<std::uint32_t>(line + step), false, ticksPerQuarter));
  // Never past the loop's end.
  return std::min(next, static_cast<std::int32_t>(loopTicks));
}

std::int32_t APatternTrack::PlaceEnd(std::int32_t start, std::int32_t rawEnd, int loopTicks) const {
  // The end is placed like a start, so it may wrap to 0 or land on the start; the two checks below
  // handle those cases.
  std::int32_t end = QuantizeTick(rawEnd, loopTicks);
  // An end on the loop's end stays there: wrapped to the loop's start it would come before the
  // note's own start.
  if (end == 0 && rawEnd > 0 &&
      quantizeSetting_.Quantize(static_cast<std::uint32_t>(rawEnd), false, GetTicksPerQuarter()) ==
          static_cast<std::uint32_t>(loopTicks))
    end = loopTicks;
  // A note never ends where it starts: an end the grid moves onto the start goes to the next
  // line, as it does for a note being recorded.
  if (end == start) end = NextGridLine(start, loopTicks);
  return end;
}

void APatternTrack::QuantizeNew(ANoteEvent& event) {
  const int loopTicks = GetLoopTicks();
  // The note-on's placed tick is kept per note number so that its note-off can be checked against
  // it.
  std::int32_t placed = QuantizeTick(event.when, loopTicks);
  if (!event.IsNoteOff()) {
    lastPlacedOn_[static_cast<std::size_t>(event.number)] = placed;
  } else {
    // A note never ends on or before the step it started on.
    const std::int32_t on = lastPlacedOn_[static_cast<std::size_t>(event.number)];
    // Example with a 96-tick step and no swing: a note-on placed at 96 and a note-off that also
    // places at 96 has the off moved to the next line, 192.
    if (on != kNone && on >= placed) placed = NextGridLine(placed, loopTicks);
  }
  // Only position is set; when keeps the raw tick, which Requantize places from again.
  event.position = placed;
}

void APatternTrack::InsertStored(const AStoredNote& note) {
  const Lock lock(lock_);
  // Inserted after notes with an equal start, so those keep their arrival order.
  notes_.insert(std::upper_bound(notes_.begin(), notes_.end(), note, StartsBefore), note);
  noteCount_ = static_cast<int>(notes_.size());
}

void APatternTrack::ReplaceNotes(NoteList notes) {
  {
    const Lock lock(lock_);
    // Readers that hold lock_ see either the whole old list or the whole new one, never a mix.
    notes_.swap(notes);
    noteCount_ = static_cast<int>(notes_.size());
  }
  // The old list is freed here, outside the lock.
}

void APatternTrack::AddNote(ANoteEvent& event, bool quantize) {
  // There are three paths. A note-off completes the note-on waiting for its number, a note-on with
  // a known duration is stored at once, and a note-on without one waits in pendingNotes_.
  if (!IsNoteNumber(event.number)) return;
  const auto slot = static_cast<std::size_t>(event.number);
  if (quantize) QuantizeNew(event);
  // Notes of a muted pad are stored already muted.
  if (mutedPads_.count(event.number) != 0) event.muted = true;
  // A quantized note ends where placing it again would end it, so a file read gives it back.
  const auto store = [this, quantize](const ANoteEvent& on, std::int32_t rawEnd) {
    AStoredNote stored(on, rawEnd);
    // The end is placed from the raw end, the same way Requantize and AddStoredNote place it.
    if (quantize) stored.end = PlaceEnd(stored.position, rawEnd, GetLoopTicks());
    InsertStored(stored);
  };
  ANoteEvent& pending = pendingNotes_[slot];
  if (event.IsNoteOff()) {
    // A note-off with no waiting note-on is dropped.
    if (pending.when == ANoteEvent::kNoTick) return;
    const ANoteEvent on = pending;
    // The slot is freed before storing, so a later note-on of this number waits on its own.
    pending.when = pending.position = ANoteEvent::kNoTick;
    store(on, event.GetStart());
    return;
  }
  if (event.duration >= 0) {
    store(event, event.GetStart() + event.duration);
    return;
  }
  if (pending.when == ANoteEvent::kNoTick) {
    pending = event;
    return;
  }
  // A second note-on while one waits: the waiting one ends where this one starts, and this one
  // waits for its own note-off.
  const ANoteEvent on = pending;
  pending = event;
  store(on, event.GetStart());
}

// Always placed on the grid. A note-on still waiting for this number is stored first, ending at
// this note's start, and its end does not go through PlaceEnd.
void APatternTrack::AddStoredNote(const ANoteEvent& on, std::int32_t rawEnd) {
  if (!IsNoteNumber(on.number)) return;
  // A note-on of the number that still waits ends where this one starts, as with AddNote.
  ANoteEvent& pending = pendingNotes_[static_cast<std::size_t>(on.number)];
  if (pending.when != ANoteEvent::kNoTick) {
    const AStoredNote waiting(pending, on.GetStart());
    pending.when = pending.position = ANoteEvent::kNoTick;
    InsertStored(waiting);
  }
  const int loopTicks = GetLoopTicks();
  AStoredNote stored(on, rawEnd);
  // Placed as it comes: notes that share a start keep the order the file gives them.
  stored.position = QuantizeTick(on.when, loopTicks);
  stored.end = PlaceEnd(stored.position, rawEnd, loopTicks);
  if (mutedPads_.count(on.number) != 0) stored.muted = true;
  InsertStored(stored);
}

void APatternTrack::AddNoteWithNoteOff(ANoteEvent& on, ANoteEvent& off, bool quantize) {
  if (quantize) {
    // Both events are placed. If the note-on carries a duration, it is recomputed, and when the
    // placed off is not after the placed on, the note runs to the loop's end: with a 1536-tick
    // loop, on at 1440 and off wrapped to 0 give a duration of 96.
    QuantizeNew(on);
    QuantizeNew(off);
    if (on.duration >= 0) {
      const std::int32_t end = off.GetStart() > on.GetStart() ? off.GetStart() : GetLoopTicks();
      on.duration = end - on.GetStart();
    }
  }
  // The range is cleared before the note goes in. Both events are then added unquantized, since
  // their positions are already set.
  EraseNoteRange(on.number, on.GetStart(), off.GetStart());
  AddNote(on, false);
  AddNote(off, false);
}

void APatternTrack::RemoveNoteLocked(const AStoredNote& note) {
  // Works on a copy, and the caller holds lock_. A start or end past the loop is folded back
  // before matching, so with a 1536-tick loop, position 1600 becomes 64. Every note equal as an
  // ANoteEvent is erased.
  AStoredNote target = note;
  const int loopTicks = GetLoopTicks();
  if (target.position > loopTicks) target.when = target.position = Remainder(target.GetStart(), loopTicks);
  if (target.rawEnd > loopTicks) target.rawEnd = target.end = Remainder(target.rawEnd, loopTicks);
  notes_.erase(std::remove(notes_.begin(), notes_.end(), static_cast<const ANoteEvent&>(target)), notes_.end());
  noteCount_ = static_cast<int>(notes_.size());
}

void APatternTrack::RemoveNote(const AStoredNote& note) {
  const Lock lock(lock_);
  RemoveNoteLocked(note);
}

void APatternTrack::ForgetPendingNotes() {
  // Waiting note-ons are dropped without being stored, and lastPlacedOn_ is left as it is.
  for (ANoteEvent& pending : pendingNotes_) pending.when = pending.position = ANoteEvent::kNoTick;
}

void APatternTrack::DeleteNotes(int number) {
  NoteList kept;
  // Number -1 leaves the kept list empty and so deletes every note.
  if (number != -1) {
    kept.reserve(notes_.size());
    std::copy_if(notes_.begin(), notes_.end(), std::back_inserter(kept),
                 [number](const AStoredNote& n) { return n.number != number; });
  }
  ReplaceNotes(std::move(kept));
}

void APatternTrack::ClearNotes() { ReplaceNotes(NoteList()); }

void APatternTrack::Clear() {
  ClearNotes();
  ClearControlEvents();
}

// Returns whether a cut-back note was put back in.
bool APatternTrack::EraseNoteRange(int number, int startTick, int endTick) {
  std::vector<int> truncated;
  bool kept = false;
  {
    const Lock lock(lock_);
    kept = EraseRangeLocked(number, startTick, endTick, truncated);
  }
  // Printed after the lock is given back: the audio thread may be waiting for it.
  for (int duration : truncated) std::cout << "Truncated duration = " << duration << "\n";
  return kept;
}

bool APatternTrack::EraseRangeLocked(int number, int startTick, int endTick, std::vector<int>& truncated) {
  endTick = std::max(endTick, 0);
  const int loopTicks = GetLoopTicks();
  // A range longer than one loop clears every note of the number, or every note at all for -1, and
  // returns false.
  if (std::abs(static_cast<long long>(endTick) - startTick) > loopTicks) {
    std::erase_if(notes_, [number](const AStoredNote& n) { return number == -1 || n.number == number; });
    noteCount_ = static_cast<int>(notes_.size());
    return false;
  }
  const int s = Remainder(startTick, loopTicks);
  const int e = Remainder(endTick, loopTicks);
  // Example with a 1536-tick loop: start 1400 and end 1700 give s 1400 and e 164, which are erased
  // as 0..164 and 1400..1535.
  if (e < s) {
    // The range wraps: both of its parts are erased.
    const bool first = EraseRangeLocked(number, 0, e, truncated);
    const bool second = EraseRangeLocked(number, s, loopTicks - 1, truncated);
    return first || second;
  }
  std::vector<AStoredNote> ofNumber;
  for (const AStoredNote& n : notes_) {
    if (n.number == number) ofNumber.push_back(n);
  }
  if (ofNumber.empty()) return false;
  // A note overlaps when it covers s, covers e-1, or lies wholly within s..e.
  const auto overlaps = [s, e](const AStoredNote& n) {
    const int b = n.GetStart();
    const int x = n.end;
    return (b <= s && s < x) || (b <= e - 1 && e - 1 < x) || (b >= s && x <= e);
  };
  auto first = std::find_if(ofNumber.begin(), ofNumber.end(), overlaps);
  // Relies on start order: only the first run of overlapping notes is handled, and the run ends at
  // the first note that does not overlap.
  auto last = std::find_if_not(first, ofNumber.end(), overlaps);
  bool kept = false;
  AStoredNote cut;
  for (auto it = first; it != last; ++it) {
    RemoveNoteLocked(*it);
    const int b = it->GetStart();
    // Notes starting inside the range are removed entirely, while a note starting before s is cut
    // to end at s-1.
    if (b >= s && b < e) continue;
    cut = *it;
    if (b < s) {
      // Example: a note at 0 with duration 200 and s at 96 ends at 95 with duration 95, and 95 is
      // reported.
      cut.end = s - 1;
      if (cut.duration >= 0) {
        cut.duration = std::abs(s - 1 - b);
        truncated.push_back(cut.duration);
      }
    }
    kept = true;
  }
  if (!kept) return false;
  // Put back in start order, after notes with an equal start.
  notes_.insert(std::upper_bound(notes_.begin(), notes_.end(), cut, StartsBefore), cut);
  noteCount_ = static_cast<int>(notes_.size());
  return true;
}

void APatternTrack::PasteNotes(int fromTick, int toTick, const NoteList& notes) {
  if (notes.empty()) return;
  const int loopTicks = GetLoopTicks();
  // Notes of any number starting in from..to, both ends included, give way to the pasted ones,
  // which go in as given, neither wrapped nor placed. When to is below from, every existing note
  // is kept.
  const int from = Remainder(fromTick, loopTicks);
  const int to = Remainder(toTick, loopTicks);
  NoteList pasted;
  pasted.reserve(notes_.size() + notes.size());
  for (const AStoredNote& n : notes_) {
    if (n.GetStart() < from || n.GetStart() > to) pasted.push_back(n);
  }
  for (const AStoredNote& n : notes) pasted.insert(std::upper_bound(pasted.begin(), pasted.end(), n, StartsBefore), n);
  ReplaceNotes(std::move(pasted));
}

std::pair<APatternTrack::NoteIterator, APatternTrack::NoteIterator> APatternTrack::FindNotesInRange(
    int fromTick, int toTick) const {
  const int loopTicks = GetLoopTicks();
  // Returns the notes starting in the half-open span from..from+span, with span capped at one
  // loop. With a 1536-tick loop, 96 and 192 give starts 96..191, and a to at or below from gives
  // an empty pair.
  const int from = Remainder(fromTick, loopTicks);
  const int to = Remainder(toTick, loopTicks);
  const int span = std::min(loopTicks, to - from);
  const auto startsBefore = [](const AStoredNote& n, int tick) { return n.GetStart() < tick; };
  // A binary search, so it needs notes_ in start order.
  const NoteIterator first = std::lower_bound(notes_.begin(), notes_.end(), from, startsBefore);
  if (span <= 0) return {first, first};
  return {first, std::lower_bound(first, notes_.end(), from + span, startsBefore)};
}

bool APatternTrack::HasNotesForPad(int number) const {
  return std::any_of(notes_.begin(), notes_.end(), [number](const AStoredNote& n) { return n.number == number; });
}

void APatternTrack::Requantize() {
  const int loopTicks = GetLoopTicks();
  // Each note is placed again from its raw tick and raw end, so repeated grid changes never build
  // on one another.
  NoteList placed = notes_;
  for (AStoredNote& n : placed) {
    n.position = QuantizeTick(n.when, loopTicks);
    n.end = PlaceEnd(n.position, n.rawEnd, loopTicks);
  }
  // Stable: notes that come to one start keep the order they had.
  std::stable_sort(placed.begin(), placed.end(), StartsBefore);
  ReplaceNotes(std::move(placed));
  // Cleared only after the new list is in place.
  quantizeChanged_ = false;
}

// --- controller moves -------------------------------------------------------------------------

void APatternTrack::ReplaceControlEvents(ControlEventList events) {
  const Lock lock(lock_);
  controlEvents_.swap(events);
  controlEventCount_ = static_cast<int>(controlEvents_.size());
}

void APatternTrack::AddControlEvent(APatternControlEvent& event, bool wrap) {
  const int loopTicks = GetLoopTicks();
  // With wrap, the tick itself is folded into the loop; without it, only the window uses folded
  // ticks.
  if (wrap) event.when = Remainder(event.when, loopTicks);
  const int from = Remainder(event.when, loopTicks);
  // The window spans half a quarter: at 96 ticks per quarter, a move at 100 clears this
  // controller's moves at 100..147.
  const int to = Remainder(event.when + GetTicksPerQuarter() / 2, loopTicks);
  const Lock lock(lock_);
  // The window from..to is cleared of the controller's moves, unless it wraps past the loop end.
  std::erase_if(controlEvents_, [&](const APatternControlEvent& e) {
    return e.controller == event.controller && e.when >= from && e.when < to;
  });
  // Inserted after moves with an equal tick.
  controlEvents_.insert(std::upper_bound(controlEvents_.begin(), controlEvents_.end(), event, HappensBefore), event);
  controlEventCount_ = static_cast<int>(controlEvents_.size());
}

void APatternTrack::RemoveControlEvent(int controller, int when) {
  // Only moves that match both the controller and the exact tick are removed.
  const Lock lock(lock_);
  std::erase_if(controlEvents_,
                [&](const APatternControlEvent& e) { return e.controller == controller && e.when == when; });
  controlEventCount_ = static_cast<int>(controlEvents_.size());
}

void APatternTrack::ClearControlEvents() { ReplaceControlEvents(ControlEventList()); }

void APatternTrack::PasteControlEvents(int fromTick, int toTick, const ControlEventList& events) {
  if (events.empty()) return;
  const int loopTicks = GetLoopTicks();
  const int from = Remainder(fromTick, loopTicks);
  const int to = Remainder(toTick, loopTicks);
  ControlEventList pasted;
  for (const APatternControlEvent& e : controlEvents_) {
    // The same inclusive window and wrap behaviour as PasteNotes.
    if (e.when < from || e.when > to) pasted.push_back(e);
  }
  for (const APatternControlEvent& e : events)
    pasted.insert(std::upper_bound(pasted.begin(), pasted.end(), e, HappensBefore), e);
  ReplaceControlEvents(std::move(pasted));
}

float APatternTrack::GetControllerValueAt(int tick) const {
  // Only pitch-bend moves count, and only those after tick 0. The latest one at or before tick
  // wins, and 0 comes back when there is none. The loop stops at the first later move, relying on
  // time order.
  float value = 0.0f;
  int latest = 0;
  for (const APatternControlEvent& e : controlEvents_) {
    if (e.when > tick) break;
    if (e.controller == APatternControlEvent::kPitchBend && e.when > 0 && e.when > latest) {
      value = e.value;
      latest = e.when;
    }
  }
  return value;
}

// --- pad marks --------------------------------------------------------------------------------

void APatternTrack::TogglePadMute(int pad) {
  // insert fails when the pad is already muted, so the pad is unmuted instead, making this a
  // toggle.
  if (!mutedPads_.insert(pad).second) mutedPads_.erase(pad);
  const bool soloed = IsPadSoloed(pad);
  const Lock lock(lock_);
  for (AStoredNote& n : notes_) {
    // Each note of the pad flips its flag, but the notes of a soloed pad end unmuted.
    if (n.number == pad) n.muted = !n.muted && !soloed;
  }
}

void APatternTrack::ClearPadMutes() {
  {
    const Lock lock(lock_);
    for (AStoredNote& n : notes_) {
      // Before the set is emptied, the notes of each muted pad flip back, with soloed pads' notes
      // ending unmuted.
      if (mutedPads_.count(n.number) != 0) n.muted = !n.muted && !IsPadSoloed(n.number);
    }
  }
  mutedPads_.clear();
}

void APatternTrack::RemarkAllNotes() {
  const bool anySoloed = !soloedPads_.empty();
  const Lock lock(lock_);
  // A note is muted when its pad is not soloed and either some pad is soloed or its pad is muted.
  // With solo {36} and mute {38}, 36 plays while 38 and 40 are muted; with no solo, only 38 is
  // muted.
  for (AStoredNote& n : notes_) n.muted = !IsPadSoloed(n.number) && (anySoloed || IsPadMuted(n.number));
}

void APatternTrack::TogglePadSolo(int pad) {
  // Toggled the same way as TogglePadMute, then every note is marked again.
  if (!soloedPads_.insert(pad).second) soloedPads_.erase(pad);
  RemarkAllNotes();
}

void APatternTrack::ClearPadSolos() {
  soloedPads_.clear();
  RemarkAllNotes();
}

void APatternTrack::SetSoloedPads(const PadSet& pads) {
  soloedPads_ = pads;
  RemarkAllNotes();
}

void APatternTrack::SetMutedPads(const PadSet& pads) {
  // The set is replaced, then every note's flag is recomputed.
  mutedPads_ = pads;
  RemarkAllNotes();
}
