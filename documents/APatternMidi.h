// How the external tracks of a pattern reach the MIDI output: the one place where the documents
// call it.
//
// Notes are scheduled with PortTime time stamps and flushed a step ahead; controller moves are
// sent with their time stamp. The calls go to the installed output (tests install a recorder),
// else to the program's AMidiOutput; without either they do nothing. Called on the audio thread (the pattern's tick) and the firmware thread (all
// notes off), so an output must not block: on the audio thread it gives up rather than wait.
#pragma once

namespace PatternMidi {

class AOutput {
 public:
  virtual ~AOutput() = default;
  // PortTime's clock in milliseconds: the time base of the schedule.
  virtual int Now() = 0;
  virtual void ScheduleNoteOn(int note, int velocity, int channel, int timeMs) = 0;
  virtual void ScheduleNoteOff(int note, int velocity, int channel, int timeMs) = 0;
  // Sends what falls due within the look-ahead.
  virtual void FlushScheduled(int lookAheadMs) = 0;
  // One short message to every open output.
  virtual void SendToAll(int status, int data1, int data2, int timeMs) = 0;
  // Drops the schedule and sends all notes off on every channel.
  virtual void AllNotesOff() = 0;
};

// The output the patterns play through (not owned); null for none. Install it before patterns
// play and remove it only while none plays.
void SetOutput(AOutput* output);
AOutput* GetOutput();

int Now();
void ScheduleNoteOn(int note, int velocity, int channel, int timeMs);
void ScheduleNoteOff(int note, int velocity, int channel, int timeMs);
void FlushScheduled(int lookAheadMs);
void SendToAll(int status, int data1, int data2, int timeMs);
void AllNotesOff();

}  // namespace PatternMidi
