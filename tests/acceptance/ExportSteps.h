// The first hour's export: the pattern Pattern mode shows, exported through the panel as one
// mixdown and then one file per track, and the files checked as a musician would use them: they
// open in any sound program, the beat sits where the pattern's notes are, and the track files
// mixed together give the mixdown.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/acceptance/AcceptanceSupport.h"

namespace Acceptance {

// Where an export of a pattern must sound: the starts of its notes, and the tempo and resolution
// that turn ticks into frames.
struct PatternNotes {
  float tempo = 0.0f;
  int ticksPerQuarter = 0;
  int lengthTicks = 0;
  std::vector<int> startTicks;  // sorted, each start once, over every track
  std::vector<int> tracks;      // the tracks (0..15) that hold notes
  // Reads a pattern file with the program's own pattern reader; ticksPerQuarter stays 0 (and the
  // reason is given) when it cannot.
  static PatternNotes Read(const std::filesystem::path& file, std::string* reason = nullptr);
  bool Valid() const { return ticksPerQuarter > 0 && tempo > 0.0f; }
  double FrameOf(double tick, int rate) const;
};

// Step 8: exports the pattern on Pattern mode's page as a mixdown, then per track, onto the User
// pack, each named with the name screen's own proposal, and checks the files: every WAV reads back
// (its rate, stereo, frames), the mixdown's onsets fall on the notes' frames, and the track files
// summed frame by frame give the mixdown. Before: Pattern mode's page on top, the transport
// stopped, no dialog open, `notes` read from the pattern's file. After: Pattern mode's page again.
// Failures name the step (the caller's SCOPED_TRACE) and leave pictures and files in the test
// output.
void ExportsThePatternAsMixdownAndPerTrack(ProgramRun& run, const std::filesystem::path& home,
                                          const PatternNotes& notes);

// How a live take is ended: the Space key or the panel's Stop button.
enum class LiveStop { kSpace, kStopButton };

// Live takes of the pattern on Export mode's page, one for each stop: Space starts the take, it plays
// for about two seconds, the stop ends it, and the name screen's own proposal is kept on the User pack.
// Each WAV reads back (the program's rate, stereo) and holds sound of about the length the take
// played. Before: Pattern mode's page on top, the transport stopped, no dialog open. After: Pattern
// mode's page again (Exit).
void ExportsLiveTakes(ProgramRun& run, const std::filesystem::path& home, const std::vector<LiveStop>& stops);

}  // namespace Acceptance
