// The timing of note repeat ("roll"): how often a held pad repeats and how long a repeat started
// while the transport runs waits for the next grid line. The pattern and kit controllers both
// take their timings from ComputeRollTiming; the pattern controller finds the next grid line
// with AQuantizeSetting (the track's resolution, strength 1.0, the pattern's swing) quantizing
// the transport's tick forward.
#pragma once

struct ARollTimingRequest {
  // The tempo in beats per minute.
  double bpm = 120.0;
  // The quantize resolution index 0..8 (0 counts as 1: a quarter note).
  int resolutionIndex = 1;
  // When above 0, the interval in ms whatever the tempo (Kit mode repeats every 125 ms).
  int fixedIntervalMs = 0;
  // While the transport plays, the repeat waits for the next grid line.
  bool playing = false;
  int ticksPerQuarter = 0;
  double currentTick = 0.0;
  // The first grid line at or after currentTick (the quantize setting applied forward).
  double nextGridTick = 0.0;
};

struct ARollTiming {
  int intervalMs = 0;
  // 0: the repeat starts at once.
  int delayMs = 0;
};

// Kit mode's interval, and what an interval below 1 ms becomes.
inline constexpr int kDefaultRollIntervalMs = 125;

// The quantize setting's beat fraction of a resolution index (1, 0.5, 0.3333, 0.25, 0.1666, 0.125,
// 0.0833 and 0.0625 for 1..8); 0 and below count as 1, above 8 as 8.
double RollBeatFraction(int resolutionIndex);

// interval = (int)(60000 / bpm x fraction) ms, 125 when that is below 1 ms (or the tempo is not a
// positive number). While playing, delay = (int)((60000 / bpm) / ticksPerQuarter x
// (nextGridTick - currentTick)) ms; 0 while stopped.
ARollTiming ComputeRollTiming(const ARollTimingRequest& request);
