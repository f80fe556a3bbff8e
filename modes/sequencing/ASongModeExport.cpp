// Song mode's part in export: which tracks and pads hold data in any entry's pattern, the mix state and
// the solos set in every entry's pattern, and the song's file.
#include <mutex>

#include "modes/sequencing/ASongModeController.h"

// Holds mutex_ for the whole walk and stops at the first entry whose pattern passes the test.
// Returns false when there is no song or no entry passes.
template <typename Test>
bool ASongModeController::AnyEntryPattern(Test test) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (ASong* song = GetSong()) {
    for (const ASong::APatternEntry& entry : song->GetEntries())
      if (test(entry.pattern)) return true;
  }
  return false;
}

// Takes EntryLock on this controller rather than the bare mutex, then applies the change to each
// entry's pattern in list order. Does nothing when there is no song.
template <typename Change>
void ASongModeController::ForEachEntryPattern(Change change) {
  const EntryLock lock(*this);
  if (ASong* song = GetSong())
    for (ASong::APatternEntry& entry : song->GetEntries()) change(entry.pattern);
}

bool ASongModeController::TrackHasData(int track) {
  return AnyEntryPattern([track](const APattern& pattern) { return pattern.TrackHasNotes(track); });
}

bool ASongModeController::TrackHasDrumKit(int track) {
  return AnyEntryPattern(
      [track](const APattern& pattern) { return pattern.IsTrackKitFromKitsFolder(track); });
}

bool ASongModeController::PadHasData(int track, int pad) {
  return AnyEntryPattern(
      [track, pad](const APattern& pattern) { return pattern.TrackHasNotesForPad(track, pad); });
}

// Pairs with RestoreTracksAfterExport: every entry's mix state is saved here before export, and
// each entry restores its own state afterwards.
void ASongModeController::PrepareTracksForExport() {
  ForEachEntryPattern([](APattern& pattern) { pattern.SaveMixStateForExport(); });
}

void ASongModeController::RestoreTracksAfterExport() {
  ForEachEntryPattern([](APattern& pattern) { pattern.RestoreMixStateAfterExport(); });
}

// Sets one track's solo in each entry's pattern, so the whole song plays with the same solo.
void ASongModeController::SetTrackSoloInAllEntries(int track, bool soloed) {
  ForEachEntryPattern([track, soloed](APattern& pattern) { pattern.SetTrackSolo(track, soloed); });
}

void ASongModeController::SetPadSoloInAllEntries(int track, int pad, bool soloed) {
  ForEachEntryPattern([track, pad, soloed](APattern& pattern) { pattern.SetPadSolo(track, pad, soloed); });
}

void ASongModeController::ClearPadSolosInAllEntries() {
  ForEachEntryPattern([](APattern& pattern) { pattern.ClearPadSolos(); });
}

// With no song, returns an empty AHardwareFile rather than failing.
AHardwareFile ASongModeController::GetExportObjectFile() {
  ASong* song = GetSong();
  return song != nullptr ? song->GetFile() : AHardwareFile();
}
