/*
 * Record commands enter their note or move into the pattern on Execute and withdraw it on undo,
 * with an executed flag so that repeats do nothing. The snapshot commands share
 * APatternTrackContent, which collects a track's notes or moves into kept lists and later swaps
 * them with what the track holds, so one ToggleUndo both restores and keeps the other state for
 * redo.
 */
#include "modes/sequencing/APatternCommands.h"

#include <iterator>

#include "documents/APattern.h"

// --- recorded notes and moves ------------------------------------------------------------------

ARecordPatternNoteCommand::ARecordPatternNoteCommand(APattern* pattern, int track, int note, float volume, int time,
                                                     int recordTick, int duration)
    : pattern_(pattern),
      track_(track),
      note_(std::make_shared<ANoteEvent>(note, volume, time, recordTick, 0, duration)) {}

void ARecordPatternNoteCommand::Execute() {
  // The flag makes a repeated Execute a no-op, so a redo through ToggleUndo never enters the same
  // note twice.
  if (executed_ || pattern_ == nullptr) return;
  executed_ = true;
  pattern_->ApplyRecordNoteCommand(track_, note_);
}

bool ARecordPatternNoteCommand::ToggleUndo() {
  if (IsUndone()) {
    Execute();
  } else if (pattern_ != nullptr) {
    // Withdraws by the same shared note object that Execute handed in.
    pattern_->WithdrawRecordNote(track_, note_);
    executed_ = false;
  }
  return ACommand::ToggleUndo();
}

ARecordControlDataCommand::ARecordControlDataCommand(APattern* pattern, int track, int type, float value, int time)
    : pattern_(pattern), track_(track), event_(type, value, time) {}

void ARecordControlDataCommand::Execute() {
  if (executed_ || pattern_ == nullptr) return;
  executed_ = true;
  pattern_->AddTrackControlEvent(track_, event_);
}

bool ARecordControlDataCommand::ToggleUndo() {
  if (IsUndone()) {
    Execute();
  } else if (pattern_ != nullptr) {
    pattern_->RemoveTrackControlEvent(track_, event_);
    executed_ = false;
  }
  return ACommand::ToggleUndo();
}

// --- kept track content ------------------------------------------------------------------------

bool APatternTrackContent::IsValid() const {
  // The track operations below use the pattern with no null check of their own, so callers test
  // this first.
  return pattern_ != nullptr && track_ >= 0 && track_ < APattern::kTrackCount;
}

void APatternTrackContent::KeepNotes() {
  notes_.clear();
  pattern_->CollectTrackNotes(track_, std::back_inserter(notes_));
}

void APatternTrackContent::KeepControlEvents() {
  controlEvents_.clear();
  pattern_->CollectTrackControlEvents(track_, std::back_inserter(controlEvents_));
}

void APatternTrackContent::ClearNotes() { pattern_->ClearTrackNotes(track_); }

void APatternTrackContent::SwapNotes() {
  APatternTrack::NoteList current;
  pattern_->CollectTrackNotes(track_, std::back_inserter(current));
  pattern_->ClearTrackNotes(track_);
  // Put back as stored: on an empty track the paste inserts every kept note unchanged.
  pattern_->PasteTrackNotes(track_, 0, 0, notes_);
  // After the swap the kept list holds what was on the track, so a second swap redoes the edit.
  notes_.swap(current);
}

void APatternTrackContent::SwapControlEvents() {
  APatternTrack::ControlEventList current;
  pattern_->CollectTrackControlEvents(track_, std::back_inserter(current));
  pattern_->ClearTrackControlEvents(track_);
  pattern_->PasteTrackControlEvents(track_, 0, 0, controlEvents_);
  controlEvents_.swap(current);
}

// --- snapshots ---------------------------------------------------------------------------------

void APreservePatternEventsCommand::Execute() {
  if (!content_.IsValid()) return;
  content_.KeepNotes();
  content_.KeepControlEvents();
}

bool APreservePatternEventsCommand::ToggleUndo() {
  if (content_.IsValid()) {
    // Notes and moves swap independently; each keeps the track's current content for redo.
    content_.SwapNotes();
    content_.SwapControlEvents();
  }
  return ACommand::ToggleUndo();
}

void AReplacePatternNotesCommand::Execute() {
  if (!content_.IsValid()) return;
  content_.KeepNotes();
  // Keeping comes before clearing, so undo's swap puts the old notes back and keeps the emptied
  // track for redo.
  content_.ClearNotes();
}

bool AReplacePatternNotesCommand::ToggleUndo() {
  if (content_.IsValid()) content_.SwapNotes();
  return ACommand::ToggleUndo();
}

void ADeletePatternNotesCommand::Execute() {
  // Only keeps the notes: the pads do the erasing afterwards, and undo swaps the kept notes back.
  if (content_.IsValid()) content_.KeepNotes();
}

bool ADeletePatternNotesCommand::ToggleUndo() {
  if (content_.IsValid()) content_.SwapNotes();
  return ACommand::ToggleUndo();
}
