// Measuring aids for acceptance runs (scripts/measure-*.sh), off unless the environment asks: the
// time from a pad played on the panel to its first sound in the audio driver's output
// (TAMBORO_LATENCY_PROBE), and the moment the panel is first drawn (TAMBORO_STARTUP_PROBE).
//
// Design note. The panel marks each pad press when its key or mouse event reaches the window
// (GUI thread). The audio driver hands every output block to OutputBlock right after the engine
// rendered it (audio thread: no lock, no allocation, no print): the first frame after a mark that
// rises above the silence before it is the note's first sample, and the pair is stored in a fixed
// table with the sample's place in the driver's output (the frames handed over before it, which is
// where a file the driver writes holds it), the place where the note went to the engine and that of
// the first block begun after it, the one the note begins in (a ringing tail can hide the first
// sample from the level's rise; the block is where the note starts whatever it sounds like). Report writes the table to standard output (the driver
// calls it when it disconnects) and starts the count of frames again.
#pragma once

namespace ALatencyProbe {

// True when the environment asks for the probe.
bool Enabled();
// A pad press reached the window; `source` is a constant text ("key", "mouse").
void MarkPadPress(const char* source);
// The press's note was handed to the engine (any thread but the audio thread).
void MarkNoteToEngine();
// One output block, begun at `beganMs` and handed over at `readyMs` (Platform::NowMs): `frames`
// frames at `rate`.
void OutputBlock(const float* left, const float* right, unsigned frames, double rate, double beganMs,
                 double readyMs);
// Writes each measured press; then the minimum, median and maximum of all of them with the block size
// they were measured at, and of each source ("key", "mouse") with its press-to-engine share; then
// forgets them.
void Report();

// GUI thread, after the panel has painted its skin: the first call writes "Panel drawn at <ms>,
// processor time <ms>": the wall clock (CLOCK_REALTIME) in milliseconds, which a script compares
// with its start time, and the processor time all the program's threads have used until then.
void PanelDrawn();

}  // namespace ALatencyProbe
