// Song mode's playback and entry list: play and stop with the MIDI clock output, stepping between
// entries, locating to a song position, adding, removing, copying and changing entries, the data
// wheel on the entry table, and the drawing of the entry rows and of the bar and beat.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/AProperty.h"
#include "firmware/AFirmware.h"
#include "firmware/AMidiClockMaster.h"
#include "documents/ABeatClock.h"
#include "documents/ATransport.h"
#include "engine/audio/CoreFacade.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/screens/AAuditionSongScreen.h"
#include "lcd/screens/AEditSongScreen.h"
#include "modes/sequencing/ASongModeController.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr const char* kOk = "OK";

// Pads the absolute value with zeros to at least the given digits and never truncates. For
// example, -7 with 3 digits gives "007" and 1234 gives "1234"; RefreshPosition adds the sign.
std::string ZeroPadded(int value, int digits) {
  std::string text = std::to_string(std::abs(value));
  if (static_cast<int>(text.size()) < digits)
    text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return text;
}

}  // namespace

// --- playback --------------------------------------------------------------------------------------

bool ASongModeController::CurrentEntryLoaded() {
  // True only when there is a song, it has a current entry, and that entry's pattern is loaded.
  ASong* song = GetSong();
  const ASong::APatternEntry* entry = song != nullptr ? song->GetCurrentEntry() : nullptr;
  return entry != nullptr && entry->loaded;
}

void ASongModeController::ReportUnreadable(const std::vector<AHardwareFile>& files) {
  // Shows one OK-only confirmation per file.
  for (const AHardwareFile& file : files)
    ShowConfirmation(PatternNotLoadedText(file), "", kOk, nullptr, nullptr, nullptr);
}

void ASongModeController::LoadSongPatterns() {
  // Files that could not be read are gathered by ASong and reported after the load.
  const EntryLock lock(*this);
  ASong* song = GetSong();
  if (song == nullptr) return;
  std::vector<AHardwareFile> unreadable;
  song->LoadPatterns(&unreadable);
  ReportUnreadable(unreadable);
}

void ASongModeController::Restart() {
  // Callers call this after their EntryLock scope ends.
  const Lock lock(mutex_);
  transport_->Play(false);
}

void ASongModeController::PlaySong() {
  const Lock entries(mutex_);
  ASong* song = GetSong();
  // Does nothing without a song or while playing. Fewer than two entries also returns without
  // playing. When the current entry is not loaded, playback starts from the first entry, except
  // when running as a plug-in, where it returns.
  if (song == nullptr || transport_->IsPlaying()) return;
  {
    const EntryLock lock(*this);
    LoadSongPatterns();
    if (song->GetEntries().size() < 2) return;
    if (!CurrentEntryLoaded()) {
      if (RunsAsPlugIn()) return;
      song->GoToFirstEntry();
    }
    if (transport_->GetMedia() != song) transport_->SetMedia(song);
    // Each start resets the tempo factor to 1 and clears hold.
    transport_->SetTempoFactor(1.0f);
    transport_->SetHold(false);
  }
  // A slave follows from where the song stands: its absolute position, not the entry's own clock.
  if (clock_ != nullptr && clock_->GetTickPosition() != 0) {
    AMidiClockMaster::SendContinue(song->GetPositionTicks());
  } else {
    AMidiClockMaster::SendStart();
  }
  transport_->Play(false);
}

void ASongModeController::PlayForExport() {
  {
    const EntryLock lock(*this);
    ASong* song = GetSong();
    if (song == nullptr) return;
    LoadSongPatterns();
    if (CurrentEntryLoaded()) {
      song->ActivateCurrentEntry(true);
      song->PublishPendingEntry();
    }
  }
  PlaySong();
}

void ASongModeController::StopSong() {
  // Differs from StopTransportAndRedraw only in sending MIDI Stop to the slaves.
  AMidiClockMaster::SendStop();
  transport_->Stop(true);
  RefreshEntryList();
}

void ASongModeController::StopTransportAndRedraw() {
  transport_->Stop(true);
  RefreshEntryList();
}

void ASongModeController::SeekBackEntry() {
  // While playing, an entry that is past pass 1, bar 1, beat 1 is rewound to its own start; only
  // exactly at that point does the key step to the previous entry. For example, pass 2, bar 1,
  // beat 1 restarts the same entry at pass 1. When stopped, it always steps back.
  bool restart = false;
  {
    const EntryLock lock(*this);
    ASong* song = GetSong();
    if (song == nullptr) return;
    const ABarBeatPosition position = clock_ != nullptr ? clock_->GetPosition() : ABarBeatPosition{};
    const bool played = transport_->IsPlaying();
    transport_->Stop(true);
    if (played) {
      ASong::APatternEntry* entry = song->GetCurrentEntry();
      if (entry != nullptr && (entry->passCounter != 1 || position.bar != 1 || position.beat != 1)) {
        entry->passCounter = 1;
        song->ActivateCurrentEntry(false);
      } else {
        song->StepCurrentEntry(-1);
      }
      restart = true;
    } else {
      song->StepCurrentEntry(-1);
    }
  }
  if (restart) Restart();
  RefreshEntryList();
  RefreshPosition();
}

void ASongModeController::SeekForwardEntry() {
  bool restart = false;
  {
    const EntryLock lock(*this);
    ASong* song = GetSong();
    if (song == nullptr) return;
    const bool played = transport_->IsPlaying();
    transport_->Stop(true);
    song->StepCurrentEntry(1);
    // Playback resumes only when it was running and the new current entry is loaded.
    restart = played && CurrentEntryLoaded();
  }
  if (restart) Restart();
  RefreshEntryList();
  RefreshPosition();
}

void ASongModeController::RewindForExport() {
  // Returns to the first entry and resumes playback if it was running.
  bool restart = false;
  {
    const EntryLock lock(*this);
    ASong* song = GetSong();
    if (song == nullptr) return;
    restart = transport_->IsPlaying();
    transport_->Stop(true);
    song->GoToFirstEntry();
  }
  if (restart) Restart();
  RefreshEntryList();
  RefreshPosition();
}

void ASongModeController::LocateSong(float ticks, int frames, bool realtime) {
  // Locates, restarts when LocateWithinSong asks for it, then redraws.
  if (LocateWithinSong(ticks, frames, realtime)) Restart();
  RefreshEntryList();
  RefreshPosition();
}

bool ASongModeController::LocateWithinSong(float ticks, int frames, bool realtime) {
  // A tick value that is not finite fails; negative ticks and frames are clamped to 0. A target at
  // or past the song's length moves to the last entry and returns false.
  const EntryLock lock(*this);
  ASong* song = GetSong();
  if (song == nullptr || !std::isfinite(ticks)) return false;
  if (ticks < 0.0f) ticks = 0.0f;
  if (frames < 0) frames = 0;
  const bool played = transport_->IsPlaying();
  // Stop receives the inverse of realtime.
  if (played) transport_->Stop(!realtime);
  if ((ticks != 0.0f && static_cast<float>(song->GetLengthTicks(true)) <= ticks) ||
      (frames != 0 && song->GetLengthFrames(true) <= static_cast<float>(frames))) {
    song->GoToLastEntry();
    return false;
  }
  const int whole = static_cast<int>(ticks);
  float fraction = ticks - static_cast<float>(whole);
  // Frames take precedence when nonzero; ticks are used only when frames are 0.
  const bool tickMode = frames == 0;
  RewindForExport();

  // Ticks 0 and frames 0 mean the first entry's start, so the walk is skipped.
  bool found = ticks == 0.0f && frames == 0;
  long long consumedTicks = 0;
  double consumedFrames = 0.0;
  // Walks each pass of each entry from the first one, adding pass lengths and advancing
  // passCounter until the target falls inside a pass. Example: a 384-tick pattern repeated twice,
  // target 500: pass 0 covers 0 to 383 and is missed, consumed becomes 384, and pass 1 (384 to
  // 767) holds it, giving offset 116.
  while (!found) {
    ASong::APatternEntry* entry = song->GetCurrentEntry();
    if (entry == nullptr || !entry->loaded) break;
    const int passTicks = entry->pattern.GetLengthTicks(true);
    const double passFrames = entry->pattern.GetLengthFrames(true);
    // An empty pattern would never move the walk on.
    if (passTicks <= 0 || passFrames <= 0.0) break;
    for (int pass = 0; pass < entry->RepeatCount; ++pass) {
      found = tickMode ? consumedTicks <= whole && whole < consumedTicks + passTicks
                       : consumedFrames <= frames && frames < std::llround(consumedFrames + passFrames);
      if (found) break;
      consumedTicks += passTicks;
      consumedFrames += passFrames;
      ++entry->passCounter;
    }
    if (found) break;
    const int before = song->GetCurrentEntryIndex();
    // An unchanged index means the list's end was reached without finding the target.
    SeekForwardEntry();
    if (song->GetCurrentEntryIndex() == before) break;
  }
  if (!found) return false;

  ASong::APatternEntry* entry = song->GetCurrentEntry();
  int offset = 0;
  if (tickMode) {
    // Tick mode locates to the whole ticks into the pass found; the fractional tick goes to the
    // frame offset below.
    offset = static_cast<int>(whole - consumedTicks);
  } else if (entry != nullptr && entry->loaded) {
    const float position =
        entry->pattern.FramesToTicks(static_cast<float>(frames - std::llround(consumedFrames)));
    offset = static_cast<int>(position);
    fraction = position - static_cast<float>(offset);
  }
  transport_->Locate(offset);
  if (entry != nullptr && entry->loaded) Core::SetLocateFrameOffset(entry->pattern.TicksToFrames(fraction));
  // True only when it was playing and landed on a loaded entry. LocateSong uses this to decide
  // whether to restart.
  return played && CurrentEntryLoaded();
}

// --- the entry list --------------------------------------------------------------------------------

void ASongModeController::AddEntry() {
  {
    const EntryLock lock(*this);
    ASong* song = GetSong();
    if (song == nullptr) return;
    // Inserts a blank entry at the selected row's offset from the current entry.
    song->InsertEntry(SelectedEntryOffset(), ASong::APatternEntry());
  }
  RefreshEntryList();
}

void ASongModeController::DeleteEntry() {
  bool played = false;
  {
    const EntryLock lock(*this);
    ASong* song = GetSong();
    // Refuses when the song has fewer than two entries. Playback is stopped with MIDI Stop before
    // removal and restarted through PlaySong after the lock is released.
    if (song == nullptr || song->GetEntries().size() < 2) return;
    played = transport_->IsPlaying();
    if (played) {
      AMidiClockMaster::SendStop();
      StopTransportAndRedraw();
    }
    song->RemoveEntry(SelectedEntryOffset());
    RefreshEntryList();
  }
  if (played) PlaySong();
}

void ASongModeController::CopyOrPasteEntry() {
  {
    const EntryLock lock(*this);
    ASong* song = GetSong();
    if (song == nullptr) return;
    // A full clipboard is pasted at the selection and emptied. Otherwise the selected entry is
    // copied, but an entry with no pattern file leaves the clipboard empty, so the next press
    // copies again.
    if (clipboardFull_) {
      song->InsertEntry(SelectedEntryOffset(), clipboard_);
      clipboardFull_ = false;
    } else if (const ASong::APatternEntry* entry = song->GetEntryAtOffset(SelectedEntryOffset())) {
      clipboard_ = *entry;
      clipboardFull_ = !entry->patternFile.GetBaseName().empty();
    }
  }
  RefreshEntryList();
}

void ASongModeController::SetSelectedEntryPatternFile(const AHardwareFile& file) {
  // Stops playback around the change the same way DeleteEntry does. It marks the song dirty and
  // keeps an empty entry at the end.
  bool played = false;
  {
    const EntryLock lock(*this);
    ASong* song = GetSong();
    if (song == nullptr) return;
    played = transport_->IsPlaying();
    if (played) {
      AMidiClockMaster::SendStop();
      StopTransportAndRedraw();
    }
    ASong::APatternEntry* entry = song->GetEntryAtOffset(SelectedEntryOffset());
    if (entry == nullptr) return;
    entry->SetPatternFile(file);
    song->EnsureTrailingEmptyEntry();
    song->SetDirty();
    RefreshEntryList();
  }
  if (played) PlaySong();
}

// --- the data wheel --------------------------------------------------------------------------------

bool ASongModeController::ApplyDataWheel(DataInfo* info, bool relative, bool wrap) {
  // Returns false only for a null info; every other case reports the wheel as handled.
  if (info == nullptr) return false;
  const bool edit = shownScreen_ == kEditScreenIndex;
  if (edit && IsCellId(selected_) && CellOfId(selected_) == 0) {
    // A part cell steps through the entries as the seek keys do (they restart playback themselves).
    if (selected_ != kFirstCellId) transport_->Stop(true);
    if (GetSong() == nullptr) return true;
    if (info->delta > 0.0f) {
      SeekForwardEntry();
    } else {
      SeekBackEntry();
    }
    return true;
  }
  bool restart = false;
  {
    const EntryLock lock(*this);
    ASong* song = GetSong();
    const bool played = transport_->IsPlaying();
    // Turning on any cell other than the first stops the transport.
    if (selected_ != kFirstCellId) transport_->Stop(true);
    if (edit) {
      // No song property is bound to the soft keys: the wheel on one changes nothing.
      if (IsCellId(selected_) && song != nullptr)
        restart = ApplyWheelToEntry(CellOfId(selected_), info, relative, played);
    } else if (played && song != nullptr) {
      // Outside the edit screen, while playing, patterns are reloaded and playback restarts on a
      // loaded current entry.
      LoadSongPatterns();
      restart = CurrentEntryLoaded();
    }
  }
  (void)wrap;  // the loop count is held at its ends and the pattern list always wraps
  if (restart) Restart();
  return true;
}

// Cell 2 sets the loop count and any other cell chooses the pattern file. The caller guarantees
// the song is not null. Returns whether the caller should restart playback.
bool ASongModeController::ApplyWheelToEntry(int cell, const DataInfo* info, bool relative, bool played) {
  ASong* song = GetSong();
  ASong::APatternEntry* entry = song->GetEntryAtOffset(SelectedEntryOffset());
  if (cell == 2) {
    if (entry != nullptr) {
      // The wheel works on a zero-based count, so 1 is subtracted and added back; the pass counter
      // restarts at 1.
      entry->RepeatCount =
          IndexFromDataWheel(entry->RepeatCount - 1, kMaxLoopCount, info, relative, false) + 1;
      entry->passCounter = 1;
      song->SetDirty();
    }
  } else if (entry != nullptr && patternList_) {
    // The transport is detached and control values reset while the entry's pattern changes, and
    // the song is handed back at the end.
    transport_->SetMedia(nullptr);
    Core::ResetControlValues();
    AFileListView& list = *patternList_;
    const auto whole = AFileListView::Range::WholeView;
    const int count = list.GetCount(whole);
    if (count > 0) {
      // A file that is not listed leaves the cursor one before the first file, so with wrapping a
      // step of +1 selects the first.
      if (!list.SelectFile(entry->patternFile)) {
        list.MoveToFirst(whole);
        list.Previous(whole, 1);
      }
      if (relative) {
        // Relative turns move by the delta truncated to whole files. Absolute turns pick an index
        // from 0 up to count, counted from the first file.
        const int step = static_cast<int>(info->delta);
        if (step > 0) list.Next(whole, step);
        if (step < 0) list.Previous(whole, -step);
      } else {
        const int index = IndexFromDataWheel(0, count, info, false, true);
        list.MoveToFirst(whole);
        if (index > 0) list.Next(whole, index);
      }
      entry->SetPatternFile(list.GetCurrentFile());
      song->EnsureTrailingEmptyEntry();
      song->SetDirty();
      if (played) {
        // While playing, the new pattern is loaded at once and any read failure is reported.
        if (!entry->LoadPattern()) ReportUnreadable({entry->patternFile});
        entry->passCounter = 1;
      }
    }
    transport_->SetMedia(song);
  }
  RefreshEntryList();
  if (!played) return false;
  // Reactivates the current entry so the restart plays the changed data.
  song->ActivateCurrentEntry(false);
  return true;
}

void ASongModeController::ScaleDataWheelDeltaForSelection(DataInfo* info, std::uint32_t flags,
                                                          std::uint32_t interval, bool& relative) {
  // Scales only on the loop-count cell, using the selected entry's repeat count (1 when there is
  // none) as the current value.
  if (!IsCellId(selected_) || CellOfId(selected_) != 2) return;
  float loops = 1.0f;
  {
    const Lock lock(mutex_);
    if (ASong* song = GetSong())
      if (const ASong::APatternEntry* entry = song->GetEntryAtOffset(SelectedEntryOffset()))
        loops = static_cast<float>(entry->RepeatCount);
  }
  ScaleDataWheelDelta(info, flags, interval, relative, APropertyKind::kStepsOfTen, loops, true);
}

// --- drawing ---------------------------------------------------------------------------------------

void ASongModeController::RefreshEntryList() {
  // The audition screen starts one row before the current entry (offset -1) and the edit screen
  // starts at it. Part numbers are one-based: current 3 and offset -1 shows "3". The first empty
  // entry shows the end or new-entry text and blanks the rows after it. filled counts the rows
  // that have text.
  const Lock lock(mutex_);
  ASongScreen* screen = GetShownScreen();
  if (screen == nullptr) return;
  ASong* song = GetSong();
  const bool edit = shownScreen_ == kEditScreenIndex;
  const bool playing = transport_->IsPlaying();
  const int rows = screen->GetVisibleRowCount();
  const int firstOffset = edit ? 0 : -1;
  const int current = song != nullptr ? song->GetCurrentEntryIndex() : 0;
  int filled = 0;
  bool ended = song == nullptr;
  for (int row = 0; row < rows; ++row) {
    const int offset = firstOffset + row;
    ASong::APatternEntry* entry = ended ? nullptr : song->GetEntryAtOffset(offset);
    // When there is no entry before the current one, the top audition row shows the start text.
    if (entry == nullptr && !ended && offset < 0 && row == 0) {
      screen->SetEntryPartText(row, "");
      screen->SetEntryPatternText(row, kStartText, true);
      screen->SetEntryLoopTexts(row, "", "");
      ++filled;
      continue;
    }
    if (entry == nullptr) {
      ended = true;
      screen->SetEntryPartText(row, "");
      screen->SetEntryPatternText(row, "", true);
      screen->SetEntryLoopTexts(row, "", "");
      continue;
    }
    ++filled;
    if (entry->patternFile.GetBaseName().empty()) {
      // The list shows entries up to the first empty one, which stands for the end.
      screen->SetEntryPartText(row, edit ? std::to_string(current + offset + 1) : "");
      screen->SetEntryPatternText(row, edit ? kNewEntryText : kEndText, true);
      screen->SetEntryLoopTexts(row, "", "");
      ended = true;
      continue;
    }
    screen->SetEntryPartText(row, std::to_string(current + offset + 1));
    screen->SetEntryPatternText(row, entry->patternFile.GetBaseName(), entry->patternFile.Exists());
    screen->SetEntryLoopTexts(row, std::to_string(entry->RepeatCount),
                              playing && offset == 0 ? std::to_string(entry->passCounter) : "");
  }
  // A selection on the first blank row moves up to the last filled row in the same cell. For
  // example, with 4 filled rows, row 4 becomes row 3.
  if (IsCellId(selected_) && selected_ != kFirstCellId && RowOfId(selected_) == filled && filled > 0) {
    HighlightId(selected_, false);
    selected_ = CellId(filled - 1, CellOfId(selected_));
  }
  HighlightId(selected_, true);
}

void ASongModeController::RefreshPosition() {
  // Only the audition screen shows the position. The sign is "-" when the bar or beat is negative,
  // otherwise a space. Bar 12, beat 3 shows " 012" and "03".
  if (shownScreen_ != kAuditionScreenIndex || !auditionScreen_ || clock_ == nullptr) return;
  const ABarBeatPosition position = clock_->GetPosition();
  const std::string sign = position.bar < 0 || position.beat < 0 ? "-" : " ";
  auditionScreen_->SetPosition(sign + ZeroPadded(position.bar, 3), ZeroPadded(position.beat, 2));
}
