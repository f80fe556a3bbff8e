// What Pattern mode records while the transport plays with recording armed: the notes and controller
// moves of the current take, and the snapshot that lets Undo give the whole take back.
//
// Design note
// - A take is one undoable step: when it opens, every track is snapshot into the undo buffer, and
//   whatever the take then changes (the replace take's emptied track, the notes, the moves, a
//   Delete-held erase) goes back with that one snapshot. A replace take opens when playback starts;
//   any other take with its first note, move or erase. Each later event of the take joins the open
//   snapshot instead of performing a command of its own, since the one-step buffer would drop the
//   snapshot and with it what the take had already changed.
// - The take stays open while its snapshot is the buffer's command and not undone; Clear closes it.
// - Notes wait in their sequence until a commit (each beat, Stop, disarming, Undo) enters them into the
//   pattern; moves enter at once and are kept only so a commit does not enter them twice.
// - The controller calls every operation under its own lock, from the pads' thread, the MIDI timer
//   thread or the firmware thread; that lock also makes "both sequences empty, then append" one step.
//   The sequences guard their own vectors besides. The undo buffer is the firmware's (Instance);
//   without one a take has no snapshot.
#pragma once

#include <cstddef>
#include <memory>

#include "modes/sequencing/ACommandSequence.h"
#include "modes/sequencing/APatternCommands.h"

class APattern;

class APatternTakeRecorder {
 public:
  // Pitch-bend modes of the system settings: 0 bends the track, 1 every track, others none.
  static constexpr int kPitchBendOnTrack = 0;
  static constexpr int kPitchBendOnAllTracks = 1;
  static constexpr int kPitchBendType = APatternControlEvent::kPitchBend;

  // A played note (volume 0 a note-off) at the tick position and record tick; duration -1, or 0 for
  // an instrument that gates. Nothing without a pattern.
  void RecordNote(APattern* pattern, int track, int note, float volume, int time, int recordTick,
                  int duration);
  // A controller move entered at once; time -1 (no position yet) records at 0. A pitch bend with a
  // mode other than 0 is recorded on all 16 tracks in mode 1 and not at all in other modes.
  void RecordControl(APattern* pattern, int track, int type, float value, int time, int pitchBendMode);

  // The snapshot of every track, performed by the undo buffer. Nothing without a pattern.
  static void BeginTake(APattern* pattern);
  // Opens a take unless this recorder's take is open (a Delete-held erase while recording).
  void OpenTake(APattern* pattern);
  // A replace take: a new take opens, then the track's notes leave it; one Undo gives them back.
  void StartReplaceTake(APattern* pattern, int track);
  bool IsTakeOpen() const;

  // Enters what was recorded since the last commit.
  void Commit();
  // Drops every recorded command, entered or not, and closes the take: the next recording begins a
  // new take.
  void Clear();
  bool IsEmpty() const { return notes_.IsEmpty() && moves_.IsEmpty(); }
  std::size_t GetNoteCount() const { return notes_.GetSize(); }
  std::size_t GetMoveCount() const { return moves_.GetSize(); }

 private:
  ACommandSequence<ARecordPatternNoteCommand> notes_;
  ACommandSequence<ARecordControlDataCommand> moves_;
  // The open take's snapshot while the undo buffer keeps it (expires when the buffer deletes it).
  std::weak_ptr<const ACommand* const> take_;
};
