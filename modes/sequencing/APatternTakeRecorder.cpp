/*
 * Records a take as undo-buffer commands. The take's first event performs a snapshot of every
 * track; notes then wait in one sequence until Commit, while controller moves execute at once and
 * are kept in another. The recorder follows its take only through a weak token of that snapshot.
 */
#include "modes/sequencing/APatternTakeRecorder.h"

#include "core/ACommand.h"
#include "documents/APattern.h"

namespace {

// The snapshot of every track that a take opens with; the recorder watches it through its token.
class ATakeSnapshot final : public ACommandSequence<APreservePatternEventsCommand> {
 public:
  explicit ATakeSnapshot(APattern* pattern) {
    for (int t = 0; t < APattern::kTrackCount; ++t) Append(APreservePatternEventsCommand(pattern, t));
  }
  std::weak_ptr<const ACommand* const> GetToken() const { return token_; }

 private:
  // Shares a pointer to this snapshot; the token expires when the snapshot is deleted, and that
  // closes the take.
  std::shared_ptr<const ACommand* const> token_ = std::make_shared<const ACommand* const>(this);
};

// Performs a new snapshot; its token, or an expired one without a pattern or buffer.
std::weak_ptr<const ACommand* const> PerformSnapshot(APattern* pattern) {
  AUndoBuffer* buffer = AUndoBuffer::Instance();
  if (pattern == nullptr || buffer == nullptr) return {};
  auto* snapshot = new ATakeSnapshot(pattern);
  std::weak_ptr<const ACommand* const> token = snapshot->GetToken();
  buffer->Perform(snapshot);
  return token;
}

}  // namespace

void APatternTakeRecorder::RecordNote(APattern* pattern, int track, int note, float volume, int time,
                                      int recordTick, int duration) {
  if (pattern == nullptr) return;
  OpenTake(pattern);
  notes_.Append(ARecordPatternNoteCommand(pattern, track, note, volume, time, recordTick, duration));
}

void APatternTakeRecorder::RecordControl(APattern* pattern, int track, int type, float value, int time,
                                         int pitchBendMode) {
  if (pattern == nullptr) return;
  if (time == -1) time = 0;
  const bool bend = type == kPitchBendType;
  if (bend && pitchBendMode != kPitchBendOnTrack && pitchBendMode != kPitchBendOnAllTracks) return;
  OpenTake(pattern);
  // Mode 1 spreads a bend over every track: track 5 in mode 1 records on tracks 0 to kTrackCount -
  // 1, while any other type records on track 5 only.
  const int first = bend && pitchBendMode == kPitchBendOnAllTracks ? 0 : track;
  const int last = bend && pitchBendMode == kPitchBendOnAllTracks ? APattern::kTrackCount - 1 : track;
  for (int t = first; t <= last; ++t) {
    ARecordControlDataCommand move(pattern, t, type, value, time);
    // Executed here so the move takes effect at once, then kept in moves_.
    move.Execute();
    moves_.Append(move);
  }
}

// The token is dropped, so no recorder's IsTakeOpen sees this snapshot as its take.
void APatternTakeRecorder::BeginTake(APattern* pattern) { PerformSnapshot(pattern); }

void APatternTakeRecorder::OpenTake(APattern* pattern) {
  if (!IsTakeOpen()) take_ = PerformSnapshot(pattern);
}

void APatternTakeRecorder::StartReplaceTake(APattern* pattern, int track) {
  if (pattern == nullptr || track < 0 || track >= APattern::kTrackCount) return;
  // A new take: whatever an earlier one recorded stays in the pattern (Stop committed it already).
  Commit();
  Clear();
  take_ = PerformSnapshot(pattern);
  // The notes are cleared only when a snapshot was performed, so that one Undo brings them back.
  if (IsTakeOpen()) pattern->ClearTrackNotes(track);
}

bool APatternTakeRecorder::IsTakeOpen() const {
  const std::shared_ptr<const ACommand* const> take = take_.lock();
  // A take is closed both when the token has expired (the snapshot was deleted) and when the
  // snapshot has been undone.
  return take != nullptr && !(*take)->IsUndone();
}

void APatternTakeRecorder::Commit() {
  notes_.Execute();
  moves_.Execute();
}

void APatternTakeRecorder::Clear() {
  notes_.Clear();
  moves_.Clear();
  // Resetting the token closes the take even while the buffer still holds the snapshot.
  take_.reset();
}
