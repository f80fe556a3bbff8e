// The undoable edits of a pattern that Pattern mode makes while it records: a recorded note, a
// recorded controller move, and the snapshots taken of a track before a take or an erase changes it.
//
// Design note
// - A command keeps a plain pointer to the pattern: the mode owns the pattern and empties the undo
//   buffer and its record sequences before it lets the pattern go.
// - The snapshot commands restore a track exactly as kept: the stored notes (with their ends and
//   places on the grid) and the controller moves go back as they were, not recorded again, so a
//   note still waiting for its note-off or two moves close together are not lost by an undo.
// - A snapshot keeps every track it is given, also one that holds only controller moves: undoing a
//   take gives each track back its notes and its moves.
// - Editing thread only (the record sequences serialise the recording threads' appends).
#pragma once

#include <memory>
#include <vector>

#include "core/ACommand.h"
#include "documents/ANoteEvent.h"
#include "documents/APatternTrack.h"

class APattern;

// A note played while recording: entered into the pattern once, when the take is committed.
class ARecordPatternNoteCommand : public ACommand {
 public:
  ARecordPatternNoteCommand(APattern* pattern, int track, int note, float volume, int time, int recordTick,
                            int duration);

  void Execute() override;
  bool ToggleUndo() override;

  const ANoteEvent& GetNote() const { return *note_; }
  bool IsExecuted() const { return executed_; }

 private:
  APattern* pattern_;
  int track_;
  // Shared with the pattern while the note-on waits for its note-off.
  std::shared_ptr<ANoteEvent> note_;
  bool executed_ = false;
};

// A controller move (1 pitch bend, 2 modulation or a MIDI controller) recorded on a track.
class ARecordControlDataCommand : public ACommand {
 public:
  ARecordControlDataCommand(APattern* pattern, int track, int type, float value, int time);

  void Execute() override;
  bool ToggleUndo() override;

  const APatternControlEvent& GetEvent() const { return event_; }
  bool IsExecuted() const { return executed_; }

 private:
  APattern* pattern_;
  int track_;
  APatternControlEvent event_;
  bool executed_ = false;
};

// What a track held: its stored notes and controller moves. Swapping exchanges the track's content
// with the kept content.
class APatternTrackContent {
 public:
  APatternTrackContent(APattern* pattern, int track) : pattern_(pattern), track_(track) {}

  bool IsValid() const;
  void KeepNotes();
  void KeepControlEvents();
  // Empties the track of its notes (the kept ones stay kept).
  void ClearNotes();
  void SwapNotes();
  void SwapControlEvents();
  const APatternTrack::NoteList& GetKeptNotes() const { return notes_; }
  const APatternTrack::ControlEventList& GetKeptControlEvents() const { return controlEvents_; }

 private:
  APattern* pattern_;
  int track_;
  APatternTrack::NoteList notes_;
  APatternTrack::ControlEventList controlEvents_;
};

// A track as it was when a take began: its notes and its controller moves.
class APreservePatternEventsCommand : public ACommand {
 public:
  APreservePatternEventsCommand(APattern* pattern, int track) : content_(pattern, track) {}

  void Execute() override;
  bool ToggleUndo() override;

  const APatternTrackContent& GetContent() const { return content_; }

 private:
  APatternTrackContent content_;
};

// A replace take's start: the track's notes are kept and the track is emptied of them.
class AReplacePatternNotesCommand : public ACommand {
 public:
  AReplacePatternNotesCommand(APattern* pattern, int track) : content_(pattern, track) {}

  void Execute() override;
  bool ToggleUndo() override;

 private:
  APatternTrackContent content_;
};

// The track's notes as they were when Delete was first held during playback; the pads then erase.
class ADeletePatternNotesCommand : public ACommand {
 public:
  ADeletePatternNotesCommand(APattern* pattern, int track) : content_(pattern, track) {}

  void Execute() override;
  bool ToggleUndo() override;

 private:
  APatternTrackContent content_;
};
