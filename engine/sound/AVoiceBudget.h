// The sampler's time budget for one block: asked before each note whether the block's share of
// time is spent (the note and every later one are then dropped), it reads the clock only as
// often as the answer can change.
//
// Reading the monotonic clock costs about as much as mixing a short voice in a small block, and
// a block renders tens of voices. The budget reads the clock before the first two notes, takes
// what a note costs from the time between those reads and the notes since, and skips reading
// for as many notes as could not use up the time left even at four times that cost (at most 15
// in a row). Near the deadline it reads before every note. So a note is dropped exactly when
// reading the clock before every note would drop it — unless a note costs more than four times
// the average of those before it, when the drop can come up to 15 notes late.
#pragma once

#include "engine/audio/TimeOfDay.h"

namespace SoundCore {

class AVoiceBudget {
 public:
  using Clock = double (*)();
  static constexpr int kMaxNotesBetweenReads = 16;
  static constexpr double kCostMargin = 4.0;

  // The block started at startMs on the clock and may use shareMs of it; a budget that may not
  // drop notes (while exporting, early in the transport) never reads the clock.
  AVoiceBudget(double startMs, double shareMs, bool mayDrop, Clock clock = &GetTimeOfDayMs)
      : start_(startMs), share_(shareMs), mayDrop_(mayDrop), clock_(clock) {}

  // Before each note: true when the share is spent. Once spent it stays spent.
  bool Spent() {
    if (!mayDrop_) return false;
    if (spent_) return true;
    if (notesUnread_ > 0) {
      --notesUnread_;
      ++notes_;
      return false;
    }
    ++reads_;
    const double elapsed = clock_() - start_;
    if (elapsed >= share_) {
      spent_ = true;
      return true;
    }
    if (notes_ == 0) {
      firstElapsed_ = elapsed;
    } else {
      const double perNote = (elapsed - firstElapsed_) / static_cast<double>(notes_);
      const double notesLeft = (share_ - elapsed) / (kCostMargin * perNote);
      // The note now and the ones read for without the clock all fit in the time left.
      notesUnread_ = notesLeft >= kMaxNotesBetweenReads ? kMaxNotesBetweenReads - 1
                     : notesLeft >= 1.0                 ? static_cast<int>(notesLeft) - 1
                                                        : 0;
    }
    ++notes_;
    return false;
  }

  // How often the clock was read.
  int GetReads() const { return reads_; }

 private:
  const double start_;
  const double share_;
  const bool mayDrop_;
  const Clock clock_;
  bool spent_ = false;
  int notesUnread_ = 0;
  int notes_ = 0;  // notes allowed since the first read
  int reads_ = 0;
  double firstElapsed_ = 0.0;
};

}  // namespace SoundCore
