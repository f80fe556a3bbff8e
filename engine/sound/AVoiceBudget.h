// The sampler's time budget for one block: asked before each note whether the block's share of
// time is spent (the note and every later one are then dropped), it reads the clock only as
// often as the answer can change.
//
// Reading the monotonic clock costs about as much as mixing a short voice in a small block, and
// a block renders tens of voices. The budget reads the clock before the first note; from there
// it skips reading for as many notes as could not use up the time left even at four times what
// a note costs (at most 31 in a row). What a note costs it knows from the blocks before (the
// caller keeps the figure) or, in a block without one, from its second reading, taken before
// the second note; each later reading refines it. Near the deadline it reads before every note.
// So a note is dropped exactly when reading the clock before every note would drop it — unless
// a note costs more than four times the figure, when the drop can come up to 31 notes late.
#pragma once

#include "engine/audio/TimeOfDay.h"

namespace SoundCore {

class AVoiceBudget {
 public:
  using Clock = double (*)();
  static constexpr int kMaxNotesBetweenReads = 32;
  static constexpr double kCostMargin = 4.0;

  // The block started at startMs on the clock and may use shareMs of it; msPerNote is what a
  // note cost in earlier blocks (0: not known). A budget that may not drop notes (while
  // exporting, early in the transport) never reads the clock.
  AVoiceBudget(double startMs, double shareMs, bool mayDrop, double msPerNote = 0.0,
               Clock clock = &GetTimeOfDayMs)
      : start_(startMs), share_(shareMs), mayDrop_(mayDrop), clock_(clock), msPerNote_(msPerNote) {}

  // Before each note: true when the share is spent. Once spent it stays spent.
  bool Spent() {
    // Notes left unread only follow a reading that found time left.
    if (notesUnread_ > 0) {
      --notesUnread_;
      ++notes_;
      return false;
    }
    if (!mayDrop_) return false;
    if (spent_) return true;
    const double elapsed = Read();
    if (elapsed >= share_) {
      spent_ = true;
      return true;
    }
    notesUnread_ = msPerNote_ > 0.0 ? NotesThatFit(share_ - elapsed) : 0;
    ++notes_;
    return false;
  }

  // After the last note: what a note cost, measured in this block when the clock was read after
  // a note was rendered, else the figure it started with. With measureNow, reads the clock once
  // more to measure the notes rendered since the first reading.
  double CostPerNote(bool measureNow) {
    if (measureNow && mayDrop_ && reads_ > 0 && !spent_) Read();
    return msPerNote_;
  }

  // Whether the next Spent() reads the clock.
  bool ReadsClockNext() const { return notesUnread_ == 0 && mayDrop_ && !spent_; }

  // How often the clock was read.
  int GetReads() const { return reads_; }

 private:
  // Milliseconds since the block's start; measures what a note costs from the notes since the
  // first reading.
  double Read() {
    const double elapsed = clock_() - start_;
    if (reads_ == 0) {
      firstElapsed_ = elapsed;
    } else if (notes_ > 0) {
      msPerNote_ = (elapsed - firstElapsed_) / static_cast<double>(notes_);
    }
    ++reads_;
    return elapsed;
  }

  // How many notes may pass without a reading: the note now and those after it all fit in the
  // time left at kCostMargin times the cost of a note.
  int NotesThatFit(double leftMs) const {
    const double notes = leftMs / (kCostMargin * msPerNote_);
    if (notes >= kMaxNotesBetweenReads) return kMaxNotesBetweenReads - 1;
    return notes >= 1.0 ? static_cast<int>(notes) - 1 : 0;
  }

  const double start_;
  const double share_;
  const bool mayDrop_;
  const Clock clock_;
  double msPerNote_;
  bool spent_ = false;
  int notesUnread_ = 0;
  int notes_ = 0;  // notes allowed since the first reading
  int reads_ = 0;
  double firstElapsed_ = 0.0;
};

}  // namespace SoundCore
