// The external tracks' way to the MIDI output: the installed output, else the program's
// AMidiOutput when there is one.
#include "documents/APatternMidi.h"

#include <atomic>

#include "core/AMidiOutput.h"

namespace PatternMidi {
namespace {
// The installed output, atomic because the audio and firmware threads read it while another thread
// may install one; constinit makes it null before any static constructor runs, and null sends
// every call on to AMidiOutput.
constinit std::atomic<AOutput*> gOutput{nullptr};
}  // namespace

void SetOutput(AOutput* output) { gOutput.store(output); }

AOutput* GetOutput() { return gOutput.load(); }

// With no installed output and no AMidiOutput there is no clock, so the time is 0.
int Now() {
  if (AOutput* output = gOutput.load()) return output->Now();
  return AMidiOutput::Instance() != nullptr ? static_cast<int>(AMidiOutput::Now()) : 0;
}

// Each call loads the pointer once into a local: a SetOutput between the test and the call cannot
// make it call through null.
void ScheduleNoteOn(int note, int velocity, int channel, int timeMs) {
  if (AOutput* output = gOutput.load()) {
    output->ScheduleNoteOn(note, velocity, channel, timeMs);
  } else if (AMidiOutput* midi = AMidiOutput::Instance()) {
    midi->ScheduleNoteOn(note, velocity, channel, timeMs);
  }
}

void ScheduleNoteOff(int note, int velocity, int channel, int timeMs) {
  if (AOutput* output = gOutput.load()) {
    output->ScheduleNoteOff(note, velocity, channel, timeMs);
  } else if (AMidiOutput* midi = AMidiOutput::Instance()) {
    midi->ScheduleNoteOff(note, velocity, channel, timeMs);
  }
}

void FlushScheduled(int lookAheadMs) {
  if (AOutput* output = gOutput.load()) {
    output->FlushScheduled(lookAheadMs);
  } else if (AMidiOutput* midi = AMidiOutput::Instance()) {
    midi->FlushScheduled(lookAheadMs);
  }
}

void SendToAll(int status, int data1, int data2, int timeMs) {
  if (AOutput* output = gOutput.load()) {
    output->SendToAll(status, data1, data2, timeMs);
  } else if (AMidiOutput* midi = AMidiOutput::Instance()) {
    // The audio thread never waits: a busy output loses this controller move.
    midi->TrySendToAll(status, data1, data2, timeMs);
  }
}

// Unlike SendToAll, the fallback here calls the blocking AllNotesOff, not a try variant.
void AllNotesOff() {
  if (AOutput* output = gOutput.load()) {
    output->AllNotesOff();
  } else if (AMidiOutput* midi = AMidiOutput::Instance()) {
    midi->AllNotesOff();
  }
}

}  // namespace PatternMidi
