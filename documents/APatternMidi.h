// How the external tracks of a pattern reach the MIDI output: the one place where the documents
// call AMidiOutput.
//
// Notes are scheduled with PortTime time stamps and flushed a step ahead; controller moves are
// sent at once with their time stamp. Every call does nothing while the program has no MIDI
// output. Called on the audio thread (the pattern's tick) and the firmware thread (all notes
// off).
#pragma once

namespace PatternMidi {

// PortTime's clock in milliseconds: the time base of the schedule.
int Now();
void ScheduleNoteOn(int note, int velocity, int channel, int timeMs);
void ScheduleNoteOff(int note, int velocity, int channel, int timeMs);
// Sends what falls due within the look-ahead.
void FlushScheduled(int lookAheadMs);
// One short message to every open output.
void SendToAll(int status, int data1, int data2, int timeMs);
// Drops the schedule and sends all notes off on every channel.
void AllNotesOff();

}  // namespace PatternMidi
