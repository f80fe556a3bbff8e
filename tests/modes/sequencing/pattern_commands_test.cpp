// The undoable edits Pattern mode records: recorded notes and moves entered once and taken out again,
// the snapshots that give a track back exactly what it held, and the sequences that undo backwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>
#include <tuple>
#include <vector>

#include "core/ACommand.h"
#include "documents/APattern.h"
#include "modes/sequencing/ACommandSequence.h"
#include "modes/sequencing/APatternCommands.h"

namespace {

// Everything a stored note carries that playing or saving reads.
using NoteImage = std::tuple<int, float, int, int, int, int, int, bool>;
using MoveImage = std::tuple<int, float, int>;

struct TrackImage {
  std::vector<NoteImage> notes;
  std::vector<MoveImage> moves;
  bool operator==(const TrackImage&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TrackImage& t) {
  out << "notes:";
  for (const auto& n : t.notes) out << " " << std::get<0>(n) << "@" << std::get<3>(n) << ".." << std::get<5>(n);
  out << " moves:";
  for (const auto& m : t.moves) out << " " << std::get<0>(m) << "=" << std::get<1>(m) << "@" << std::get<2>(m);
  return out;
}

TrackImage Image(const APattern& pattern, int track) {
  TrackImage image;
  const APatternTrack& t = pattern.GetTrack(track);
  for (auto n = t.NotesBegin(); n != t.NotesEnd(); ++n)
    image.notes.emplace_back(n->number, n->volume, n->when, n->GetStart(), n->duration, n->end, n->rawEnd, n->muted);
  for (auto e = t.ControlEventsBegin(); e != t.ControlEventsEnd(); ++e)
    image.moves.emplace_back(e->controller, e->value, e->when);
  return image;
}

std::vector<TrackImage> Images(const APattern& pattern) {
  std::vector<TrackImage> images;
  for (int i = 0; i < APattern::kTrackCount; ++i) images.push_back(Image(pattern, i));
  return images;
}

// One bar at 96 ticks per quarter, 1/16 grid (24 ticks): recorded times land on the grid.
void OneBarSixteenths(APattern& pattern) {
  for (int i = 0; i < APattern::kTrackCount; ++i) {
    pattern.SetTrackBarLength(i, 1, false);
    pattern.SetTrackQuantization(i, 4, false);
  }
}

void RecordNote(APattern& pattern, int track, int note, int on, int off, float volume = 0.8f) {
  pattern.ApplyRecordNoteCommand(track, std::make_shared<ANoteEvent>(note, volume, on, on, 0, -1));
  pattern.ApplyRecordNoteCommand(track, std::make_shared<ANoteEvent>(note, 0.0f, off, off, 0, -1));
}

TEST(PatternCommands, ARecordedTakeEntersOnceAndUndoesBackwardsIncludingAWaitingNoteOn) {
  APattern pattern;
  OneBarSixteenths(pattern);
  RecordNote(pattern, 2, 40, 0, 20);
  const TrackImage before = Image(pattern, 2);

  ACommandSequence<ARecordPatternNoteCommand> notes;
  notes.Append(ARecordPatternNoteCommand(&pattern, 2, 36, 1.0f, 50, 50, -1));
  notes.Append(ARecordPatternNoteCommand(&pattern, 2, 36, 0.0f, 70, 70, -1));
  notes.Append(ARecordPatternNoteCommand(&pattern, 2, 38, 0.5f, 100, 100, -1));  // still held
  notes.Execute();
  notes.Execute();  // a second commit of the same commands changes nothing
  const TrackImage recorded = Image(pattern, 2);
  ASSERT_EQ(recorded.notes.size(), 2u) << recorded;
  EXPECT_EQ(std::get<3>(recorded.notes[1]), 48);  // 50 on the 1/16 grid
  EXPECT_EQ(pattern.GetHeldRecordNoteCount(), 1u);

  EXPECT_TRUE(notes.ToggleUndo());
  EXPECT_EQ(Image(pattern, 2), before);
  EXPECT_EQ(pattern.GetHeldRecordNoteCount(), 0u);
  EXPECT_FALSE(notes.ToggleUndo());
  EXPECT_EQ(Image(pattern, 2), recorded);
  EXPECT_EQ(pattern.GetHeldRecordNoteCount(), 1u);
}

TEST(PatternCommands, ARecordedMoveEntersOnceAndLeavesOnUndo) {
  APattern pattern;
  OneBarSixteenths(pattern);
  ARecordControlDataCommand move(&pattern, 0, APatternControlEvent::kModulation, 0.25f, 60);
  move.Execute();
  move.Execute();
  EXPECT_EQ(Image(pattern, 0).moves, (std::vector<MoveImage>{{2, 0.25f, 60}}));
  EXPECT_TRUE(move.ToggleUndo());
  EXPECT_TRUE(Image(pattern, 0).moves.empty());
  EXPECT_FALSE(move.ToggleUndo());
  EXPECT_EQ(Image(pattern, 0).moves, (std::vector<MoveImage>{{2, 0.25f, 60}}));
}

// A take's snapshot through the undo buffer: a track with notes and moves, one with only moves (the
// take must not wipe them on undo), one empty; moves closer than half a quarter note and a muted
// note must come back as they were, not recorded again.
TEST(PatternCommands, UndoingATakeGivesEveryTrackBackExactlyAndRedoBringsTheTakeBack) {
  APattern pattern;
  OneBarSixteenths(pattern);
  RecordNote(pattern, 0, 36, 0, 30);
  RecordNote(pattern, 0, 37, 96, 110, 0.4f);
  pattern.AddTrackControlEventRecord(0, APatternControlEvent::kPitchBend, 0.5f, 10);
  pattern.TogglePadMute(0, 37);
  pattern.AddTrackControlEventRecord(1, APatternControlEvent::kModulation, 0.1f, 30);
  pattern.PasteTrackControlEvents(1, 0, 0,
                                  {APatternControlEvent(1, 0.2f, 5), APatternControlEvent(1, 0.3f, 9),
                                   APatternControlEvent(1, 0.4f, 14)});
  const std::vector<TrackImage> before = Images(pattern);
  ASSERT_EQ(before[1].moves.size(), 4u);

  AUndoBuffer buffer;
  auto* take = new ACommandSequence<APreservePatternEventsCommand>;
  for (int i = 0; i < APattern::kTrackCount; ++i) take->Append(APreservePatternEventsCommand(&pattern, i));
  buffer.Perform(take);

  // The take: notes on 0, a move on 1, notes and moves on the empty track 5, a cleared track 0 move.
  RecordNote(pattern, 0, 36, 48, 60);
  pattern.RemoveTrackControlEvent(0, APatternControlEvent(APatternControlEvent::kPitchBend, 0.5f, 10));
  pattern.AddTrackControlEventRecord(1, APatternControlEvent::kModulation, 0.9f, 7);
  RecordNote(pattern, 5, 50, 24, 40);
  pattern.AddTrackControlEventRecord(5, APatternControlEvent::kPitchBend, 0.7f, 24);
  const std::vector<TrackImage> after = Images(pattern);

  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(buffer.ToggleUndo());
    for (int i = 0; i < APattern::kTrackCount; ++i) EXPECT_EQ(Image(pattern, i), before[i]) << "undo, track " << i;
    EXPECT_TRUE(buffer.ToggleUndo());
    for (int i = 0; i < APattern::kTrackCount; ++i) EXPECT_EQ(Image(pattern, i), after[i]) << "redo, track " << i;
  }
}

TEST(PatternCommands, ReplaceEmptiesTheTrackOfNotesAndDeleteKeepsThemForUndo) {
  APattern pattern;
  OneBarSixteenths(pattern);
  RecordNote(pattern, 3, 36, 0, 30);
  RecordNote(pattern, 3, 36, 96, 120);
  RecordNote(pattern, 3, 38, 192, 200);
  pattern.AddTrackControlEventRecord(3, APatternControlEvent::kModulation, 0.6f, 12);
  const TrackImage before = Image(pattern, 3);
  AUndoBuffer buffer;

  buffer.Perform(new AReplacePatternNotesCommand(&pattern, 3));
  EXPECT_TRUE(Image(pattern, 3).notes.empty());
  EXPECT_EQ(Image(pattern, 3).moves, before.moves);
  EXPECT_TRUE(buffer.ToggleUndo());
  EXPECT_EQ(Image(pattern, 3), before);
  EXPECT_TRUE(buffer.ToggleUndo());
  EXPECT_TRUE(Image(pattern, 3).notes.empty());
  EXPECT_TRUE(buffer.ToggleUndo());
  EXPECT_EQ(Image(pattern, 3), before);

  buffer.Perform(new ADeletePatternNotesCommand(&pattern, 3));
  EXPECT_EQ(Image(pattern, 3), before);  // nothing leaves until the pads erase
  pattern.GetTrack(3).EraseNoteRange(36, 96, 192);
  const TrackImage erased = Image(pattern, 3);
  ASSERT_EQ(erased.notes.size(), 2u) << erased;
  EXPECT_TRUE(buffer.ToggleUndo());
  EXPECT_EQ(Image(pattern, 3), before);
  EXPECT_TRUE(buffer.ToggleUndo());
  EXPECT_EQ(Image(pattern, 3), erased);
}

TEST(PatternCommands, CommandsWithoutAPatternOrOutsideTheTracksDoNothing) {
  APattern pattern;
  RecordNote(pattern, 0, 36, 0, 30);
  const std::vector<TrackImage> before = Images(pattern);
  std::vector<std::unique_ptr<ACommand>> commands;
  commands.push_back(std::make_unique<APreservePatternEventsCommand>(nullptr, 0));
  commands.push_back(std::make_unique<APreservePatternEventsCommand>(&pattern, 16));
  commands.push_back(std::make_unique<APreservePatternEventsCommand>(&pattern, -1));
  commands.push_back(std::make_unique<AReplacePatternNotesCommand>(&pattern, 16));
  commands.push_back(std::make_unique<ADeletePatternNotesCommand>(nullptr, 0));
  commands.push_back(std::make_unique<ARecordPatternNoteCommand>(nullptr, 0, 36, 1.0f, 0, 0, -1));
  commands.push_back(std::make_unique<ARecordControlDataCommand>(nullptr, 0, 1, 0.5f, 0));
  for (auto& command : commands) {
    command->Execute();
    EXPECT_TRUE(command->ToggleUndo());
    EXPECT_FALSE(command->ToggleUndo());
  }
  EXPECT_EQ(Images(pattern), before);
}

// The pads and MIDI append from their threads while the firmware thread commits and empties.
TEST(PatternCommands, AppendsFromTwoThreadsInterleaveSafelyWithCommitsAndEmpties) {
  APattern pattern;
  OneBarSixteenths(pattern);
  ACommandSequence<ARecordControlDataCommand> moves;
  std::atomic<bool> stop{false};
  std::atomic<int> appended{0};
  auto append = [&](int track) {
    for (int i = 0; i < 2000 && !stop; ++i) {
      moves.Append(ARecordControlDataCommand(&pattern, track, 2, 0.5f, i % 384));
      ++appended;
    }
  };
  std::thread first(append, 0);
  std::thread second(append, 1);
  // Until both threads have appended a good share, or ten seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int i = 0; appended < 2000 && std::chrono::steady_clock::now() < deadline; ++i) {
    moves.Execute();
    if (i % 10 == 9) moves.Clear();
  }
  stop = true;
  first.join();
  second.join();
  EXPECT_GE(appended.load(), 2000);
  moves.Clear();
  EXPECT_TRUE(moves.IsEmpty());
}

}  // namespace
