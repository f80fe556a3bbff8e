// The external tracks' way to the MIDI output.
#include "documents/APatternMidi.h"

// The MIDI output is not part of the program yet: until it is, external tracks send nothing.
namespace PatternMidi {

int Now() { return 0; }

void ScheduleNoteOn(int, int, int, int) {}

void ScheduleNoteOff(int, int, int, int) {}

void FlushScheduled(int) {}

void SendToAll(int, int, int, int) {}

void AllNotesOff() {}

}  // namespace PatternMidi
