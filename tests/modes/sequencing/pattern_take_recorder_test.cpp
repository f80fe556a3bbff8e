// A recorded take: the first note or move snapshots every track, commits enter the notes once, Undo
// gives the take back as a whole, and an overdub's next take is undone on its own.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "core/ACommand.h"
#include "documents/APattern.h"
#include "modes/sequencing/APatternTakeRecorder.h"

namespace {

using TakeNote = std::tuple<int, float, int, int>;    // number, volume, start, end
using MoveImage = std::tuple<int, float, int>;        // controller, value, tick

// Flattens a track's notes into tuples so whole tracks compare with == before and after undo.
std::vector<TakeNote> Notes(const APattern& pattern, int track) {
  std::vector<TakeNote> notes;
  const APatternTrack& t = pattern.GetTrack(track);
  for (auto n = t.NotesBegin(); n != t.NotesEnd(); ++n) notes.emplace_back(n->number, n->volume, n->GetStart(), n->end);
  return notes;
}

// Same for control moves: controller, value and tick.
std::vector<MoveImage> Moves(const APattern& pattern, int track) {
  std::vector<MoveImage> moves;
  const APatternTrack& t = pattern.GetTrack(track);
  for (auto e = t.ControlEventsBegin(); e != t.ControlEventsEnd(); ++e) moves.emplace_back(e->controller, e->value, e->when);
  return moves;
}

class PatternTakeRecorderTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fresh undo singleton per test, and the reset in TearDown, keep one test's history out of
    // the next.
    AUndoBuffer::SetInstance(std::make_unique<AUndoBuffer>());
    for (int i = 0; i < APattern::kTrackCount; ++i) {
      pattern.SetTrackBarLength(i, 1, false);
      pattern.SetTrackQuantization(i, 4, false);  // 1/16: 24 ticks at 96 per quarter
    }
  }
  void TearDown() override { AUndoBuffer::SetInstance(nullptr); }

  void Play(int track, int note, int on, int off) {
    // A volume of 0 at the off tick acts as the note-off for the note started at on.
    recorder.RecordNote(&pattern, track, note, 0.8f, on, on, -1);
    recorder.RecordNote(&pattern, track, note, 0.0f, off, off, -1);
  }

  APattern pattern;
  APatternTakeRecorder recorder;
};

TEST_F(PatternTakeRecorderTest, ATakeEntersOnCommitAndUndoesAsAWhole) {
  pattern.AddTrackNote(2, ANoteEvent(40, 1.0f, 0, 0, 0, 24));
  pattern.AddTrackControlEventRecord(2, APatternControlEvent::kModulation, 0.3f, 48);
  const auto notesBefore = Notes(pattern, 2);
  const auto movesBefore = Moves(pattern, 2);

  Play(2, 36, 50, 70);
  // Unlike controls, notes reach the pattern only on Commit.
  EXPECT_EQ(Notes(pattern, 2), notesBefore);  // waits for the commit
  recorder.Commit();                          // a beat
  Play(2, 38, 100, 110);
  recorder.RecordControl(&pattern, 2, APatternControlEvent::kModulation, 0.9f, 120, 0);
  recorder.Commit();
  recorder.Commit();  // entered once only
  const auto notesAfter = Notes(pattern, 2);
  ASSERT_EQ(notesAfter.size(), 3u);
  // With a 24-tick grid the take's 50 snaps to 48 and 100 to 96, sorting after the existing note
  // at 0.
  EXPECT_EQ(std::get<2>(notesAfter[1]), 48);
  EXPECT_EQ(std::get<2>(notesAfter[2]), 96);

  // One undo removes both commits' notes and the modulation move together. The second ToggleUndo
  // redoes them.
  ASSERT_TRUE(AUndoBuffer::Instance()->ToggleUndo());
  EXPECT_EQ(Notes(pattern, 2), notesBefore);
  EXPECT_EQ(Moves(pattern, 2), movesBefore);
  ASSERT_TRUE(AUndoBuffer::Instance()->ToggleUndo());
  EXPECT_EQ(Notes(pattern, 2), notesAfter);
}

TEST_F(PatternTakeRecorderTest, AfterAnOverdubStopTheNextTakeIsUndoneOnItsOwn) {
  Play(0, 36, 0, 10);
  recorder.Commit();
  // After Clear the next note opens a separate take, so the undo below removes only the note at
  // 96.
  recorder.Clear();  // Stop in overdub: commit, then empty
  const auto afterFirst = Notes(pattern, 0);
  ASSERT_EQ(afterFirst.size(), 1u);

  Play(0, 37, 96, 100);
  recorder.Commit();
  ASSERT_EQ(Notes(pattern, 0).size(), 2u);
  ASSERT_TRUE(AUndoBuffer::Instance()->ToggleUndo());
  EXPECT_EQ(Notes(pattern, 0), afterFirst);
}

TEST_F(PatternTakeRecorderTest, PitchBendModesDecideWhichTracksRecordTheBend) {
  const struct {
    int type;
    int mode;
    std::vector<int> tracks;
  } cases[] = {
      {APatternControlEvent::kPitchBend, 0, {5}},
      {APatternControlEvent::kPitchBend, 2, {}},
      {APatternControlEvent::kModulation, 1, {5}},  // only a bend goes to every track
      {APatternControlEvent::kModulation, 2, {5}},
  };
  for (const auto& c : cases) {
    APattern fresh;
    APatternTakeRecorder take;
    // A time of -1 is recorded at tick 0.
    take.RecordControl(&fresh, 5, c.type, 0.25f, -1, c.mode);
    std::vector<int> tracks;
    for (int t = 0; t < APattern::kTrackCount; ++t) {
      const auto moves = Moves(fresh, t);
      if (moves.empty()) continue;
      tracks.push_back(t);
      EXPECT_EQ(moves, (std::vector<MoveImage>{{c.type, 0.25f, 0}})) << "time -1 records at 0";
    }
    EXPECT_EQ(tracks, c.tracks) << "type " << c.type << " mode " << c.mode;
  }
  APatternTakeRecorder all;
  // Controls are written at once: mode 1 puts this bend at tick 30 on all tracks, and GetMoveCount
  // counts each track's move.
  all.RecordControl(&pattern, 5, APatternControlEvent::kPitchBend, 0.75f, 30, 1);
  for (int t = 0; t < APattern::kTrackCount; ++t)
    EXPECT_EQ(Moves(pattern, t), (std::vector<MoveImage>{{1, 0.75f, 30}})) << t;
  EXPECT_EQ(all.GetMoveCount(), 16u);
  all.Commit();  // already entered: nothing twice
  EXPECT_EQ(Moves(pattern, 0).size(), 1u);
  // One undo clears the bend from every track.
  ASSERT_TRUE(AUndoBuffer::Instance()->ToggleUndo());
  for (int t = 0; t < APattern::kTrackCount; ++t) EXPECT_TRUE(Moves(pattern, t).empty()) << t;
}

TEST_F(PatternTakeRecorderTest, AReplaceTakeEmptiesTheTrackUndoablyAndNothingIsRecordedWithoutAPattern) {
  Play(4, 36, 0, 10);
  recorder.Commit();
  recorder.Clear();
  const auto before = Notes(pattern, 4);
  // A replace take empties the track immediately, and that emptying is itself undoable.
  recorder.StartReplaceTake(&pattern, 4);
  EXPECT_TRUE(Notes(pattern, 4).empty());
  ASSERT_TRUE(AUndoBuffer::Instance()->ToggleUndo());
  EXPECT_EQ(Notes(pattern, 4), before);

  AUndoBuffer::Instance()->Clear();
  APatternTakeRecorder none;
  // Without a pattern none of these calls records, opens a take or leaves a command held in the
  // undo buffer.
  none.RecordNote(nullptr, 0, 36, 1.0f, 0, 0, -1);
  none.RecordControl(nullptr, 0, 2, 0.5f, 0, 0);
  APatternTakeRecorder::BeginTake(nullptr);
  none.StartReplaceTake(nullptr, 0);
  none.OpenTake(nullptr);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_FALSE(none.IsTakeOpen());
  EXPECT_EQ(AUndoBuffer::Instance()->GetHeld(), nullptr);
}

// The replace take, its notes and moves and an erase while it records are one step: the first Undo
// gives every track back as it was before the take, the next the take. A take undone, deleted from
// the buffer or cleared is closed: the next note opens a new one.
TEST_F(PatternTakeRecorderTest, EverythingAReplaceTakeChangesUndoesAsOneStep) {
  pattern.AddTrackNote(4, ANoteEvent(40, 1.0f, 0, 0, 0, 24));
  pattern.AddTrackNote(4, ANoteEvent(42, 0.5f, 48, 48, 0, 24));
  pattern.AddTrackControlEventRecord(4, APatternControlEvent::kModulation, 0.3f, 48);
  pattern.AddTrackNote(6, ANoteEvent(36, 1.0f, 24, 24, 0, 24));
  std::vector<std::vector<TakeNote>> notesBefore;
  std::vector<std::vector<MoveImage>> movesBefore;
  for (int t = 0; t < APattern::kTrackCount; ++t) {
    notesBefore.push_back(Notes(pattern, t));
    movesBefore.push_back(Moves(pattern, t));
  }

  recorder.StartReplaceTake(&pattern, 4);
  EXPECT_TRUE(Notes(pattern, 4).empty());
  EXPECT_TRUE(recorder.IsTakeOpen());
  // The command held right after StartReplaceTake is the take's snapshot. It is compared later to
  // show the notes, moves and erase joined it rather than adding commands.
  const ACommand* snapshot = AUndoBuffer::Instance()->GetHeld();
  Play(4, 38, 10, 20);
  recorder.RecordControl(&pattern, 4, APatternControlEvent::kModulation, 0.9f, 30, 0);
  // Opening the take before the erase lets the deletion on track 6 join the same undo step.
  recorder.OpenTake(&pattern);  // an erase while the take records
  pattern.DeleteTrackPadNotes(6, 36);
  recorder.Commit();
  EXPECT_EQ(AUndoBuffer::Instance()->GetHeld(), snapshot) << "the take's events joined its snapshot";
  const auto takeNotes = Notes(pattern, 4);
  const auto takeMoves = Moves(pattern, 4);
  ASSERT_EQ(takeNotes.size(), 1u);

  // The first undo restores every track, track 6 included, and closes the take.
  ASSERT_TRUE(AUndoBuffer::Instance()->ToggleUndo());
  for (int t = 0; t < APattern::kTrackCount; ++t) {
    EXPECT_EQ(Notes(pattern, t), notesBefore[static_cast<std::size_t>(t)]) << "track " << t;
    EXPECT_EQ(Moves(pattern, t), movesBefore[static_cast<std::size_t>(t)]) << "track " << t;
  }
  EXPECT_FALSE(recorder.IsTakeOpen()) << "an undone take takes no more events";
  // Redo brings back the take's one note and move on track 4 and the erase of track 6.
  ASSERT_TRUE(AUndoBuffer::Instance()->ToggleUndo());
  EXPECT_EQ(Notes(pattern, 4), takeNotes);
  EXPECT_EQ(Moves(pattern, 4), takeMoves);
  EXPECT_TRUE(Notes(pattern, 6).empty());

  // Clearing the buffer lets the take go; the next note opens a new one, and recorder.Clear closes
  // it again.
  AUndoBuffer::Instance()->Clear();
  EXPECT_FALSE(recorder.IsTakeOpen());
  Play(4, 40, 60, 70);
  EXPECT_TRUE(recorder.IsTakeOpen()) << "a note after the buffer let the take go opens a new one";
  recorder.Clear();
  EXPECT_FALSE(recorder.IsTakeOpen());
}

}  // namespace
