// The external tracks' way to the MIDI output.
#include "documents/APatternMidi.h"

#include <atomic>

namespace PatternMidi {
namespace {
constinit std::atomic<AOutput*> gOutput{nullptr};
}  // namespace

void SetOutput(AOutput* output) { gOutput.store(output); }

AOutput* GetOutput() { return gOutput.load(); }

int Now() {
  AOutput* output = gOutput.load();
  return output != nullptr ? output->Now() : 0;
}

void ScheduleNoteOn(int note, int velocity, int channel, int timeMs) {
  if (AOutput* output = gOutput.load()) output->ScheduleNoteOn(note, velocity, channel, timeMs);
}

void ScheduleNoteOff(int note, int velocity, int channel, int timeMs) {
  if (AOutput* output = gOutput.load()) output->ScheduleNoteOff(note, velocity, channel, timeMs);
}

void FlushScheduled(int lookAheadMs) {
  if (AOutput* output = gOutput.load()) output->FlushScheduled(lookAheadMs);
}

void SendToAll(int status, int data1, int data2, int timeMs) {
  if (AOutput* output = gOutput.load()) output->SendToAll(status, data1, data2, timeMs);
}

void AllNotesOff() {
  if (AOutput* output = gOutput.load()) output->AllNotesOff();
}

}  // namespace PatternMidi
