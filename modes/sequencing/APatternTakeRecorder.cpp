#include "modes/sequencing/APatternTakeRecorder.h"

#include "core/ACommand.h"
#include "documents/APattern.h"

void APatternTakeRecorder::RecordNote(APattern* pattern, int track, int note, float volume, int time, int recordTick,
                                      int duration) {
  if (pattern == nullptr) return;
  if (IsEmpty()) BeginTake(pattern);
  notes_.Append(ARecordPatternNoteCommand(pattern, track, note, volume, time, recordTick, duration));
}

void APatternTakeRecorder::RecordControl(APattern* pattern, int track, int type, float value, int time,
                                         int pitchBendMode) {
  if (pattern == nullptr) return;
  if (time == -1) time = 0;
  const bool bend = type == kPitchBendType;
  if (bend && pitchBendMode != kPitchBendOnTrack && pitchBendMode != kPitchBendOnAllTracks) return;
  if (IsEmpty()) BeginTake(pattern);
  const int first = bend && pitchBendMode == kPitchBendOnAllTracks ? 0 : track;
  const int last = bend && pitchBendMode == kPitchBendOnAllTracks ? APattern::kTrackCount - 1 : track;
  for (int t = first; t <= last; ++t) {
    ARecordControlDataCommand move(pattern, t, type, value, time);
    move.Execute();
    moves_.Append(move);
  }
}

void APatternTakeRecorder::BeginTake(APattern* pattern) {
  AUndoBuffer* buffer = AUndoBuffer::Instance();
  if (pattern == nullptr || buffer == nullptr) return;
  auto* snapshot = new ACommandSequence<APreservePatternEventsCommand>;
  for (int t = 0; t < APattern::kTrackCount; ++t) snapshot->Append(APreservePatternEventsCommand(pattern, t));
  buffer->Perform(snapshot);
}

void APatternTakeRecorder::StartReplaceTake(APattern* pattern, int track) {
  AUndoBuffer* buffer = AUndoBuffer::Instance();
  if (pattern == nullptr || buffer == nullptr) return;
  buffer->Perform(new AReplacePatternNotesCommand(pattern, track));
}

void APatternTakeRecorder::Commit() {
  notes_.Execute();
  moves_.Execute();
}

void APatternTakeRecorder::Clear() {
  notes_.Clear();
  moves_.Clear();
}
