/*
 * Stateless integer and float helpers for Pattern mode's note paths. They choose the track for a
 * MIDI message, convert pitch bend between 0..1 and 14-bit MIDI both ways, work out the span a
 * Delete-held pad erases, and give the pad and flash time for an engine note.
 */
#include "modes/sequencing/APatternNoteMath.h"

#include <algorithm>

namespace PatternNoteMath {

namespace {
constexpr int kPitchBendCentre = 8192;
constexpr int kPitchBendTop = 16383;
}  // namespace

int MessageTrack(std::uint32_t status, std::uint32_t channelTrack, int selectedTrack, bool multiTimbral) {
  // channelTrack is masked to its low four bits, so any value maps to track 0..15.
  if (multiTimbral && status < 0xF0) return static_cast<int>(channelTrack & 15u);
  return selectedTrack;
}

float PitchBendFromMidi(std::uint32_t data1, std::uint32_t data2) {
  // Data bytes 0 and 64 give 64*128 - 8192 = 0, which is 0.5. Values below the centre are divided
  // by 8192 and values above it by 8191, so 0 reaches exactly 0 and 16383 reaches exactly 1.
  const int v = static_cast<int>((data2 & 0x7Fu) * 128u + (data1 & 0x7Fu)) - kPitchBendCentre;
  const float f = v < 0 ? static_cast<float>(v) / 8192.0f : static_cast<float>(v) / 8191.0f;
  return f * 0.5f + 0.5f;
}

float PitchBendSemitones(float value, int range) { return static_cast<float>(range) * (2.0f * value - 1.0f); }

APitchBendBytes PitchBendToMidi(float value) {
  // Below 0 (or not a number) is the bottom: the cast of such a value would be undefined.
  const float scaled = (value >= 0.0f ? std::min(value, 1.0f) : 0.0f) * 16384.0f;
  // A value of 1.0 scales to 16384, which is held at 16383 so that data2 cannot wrap to 0.
  const int bend = std::min(static_cast<int>(scaled), kPitchBendTop);
  return {static_cast<std::uint8_t>(bend & 0x7F), static_cast<std::uint8_t>((bend >> 7) & 0x7F)};
}

AEraseSpan EraseSpan(int downTick, int upTick, bool inPreRoll) {
  AEraseSpan span{downTick, upTick};
  if (inPreRoll) span = {0, 0};
  // Example: down at -30 and up at 100 gives start -30. The end moves to 70 and the start to 0, so
  // the erase covers [0, 70).
  if (span.end == 0) span.start = 0;
  if (span.start < 0) {
    span.end += span.start;
    span.start = 0;
  }
  return span;
}

int PadOfNote(int note, int bank) {
  const int pad = note - 12 * bank;
  // The unsigned compare turns a negative pad into a large number, so one test rejects both sides.
  // Pads run 0..12, thirteen notes per bank.
  return static_cast<unsigned>(pad) <= 12u ? pad : -1;
}

int FlashTime(int duration) { return duration == -1 ? kDefaultFlashTime : duration; }

}  // namespace PatternNoteMath
