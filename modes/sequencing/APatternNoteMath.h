// The arithmetic of Pattern mode's note paths: which track a MIDI message plays on, pitch bend from
// and to 14-bit MIDI, and the span a Delete-held pad erases.
//
// Pure functions, safe on any thread (the pads' GUI thread and the MIDI timer thread call them).
#pragma once

#include <cstdint>

namespace PatternNoteMath {

// The status pads give their note payloads: they are no channel messages.
inline constexpr std::uint32_t kPadStatus = 0xFFFF;
// Pitch-bend modes of the system settings.
inline constexpr int kPitchBendOnTrack = 0;
inline constexpr int kPitchBendOnAllTracks = 1;

// The selected track, unless multi-timbral reception is on and the message is a channel message
// (status below 0xF0): then the track the MIDI channel gave it.
int MessageTrack(std::uint32_t status, std::uint32_t channelTrack, int selectedTrack, bool multiTimbral);

// 0..1 (0.5 at rest) from the two 7-bit data bytes; the top value 16383 reaches exactly 1.
float PitchBendFromMidi(std::uint32_t data1, std::uint32_t data2);
// Semitones for a bend of 0..1 over +-range.
float PitchBendSemitones(float value, int range);

struct APitchBendBytes {
  std::uint8_t data1;
  std::uint8_t data2;
};
// The 14-bit value of a bend of 0..1 (cut toward zero, at most 16383) as its two 7-bit bytes.
APitchBendBytes PitchBendToMidi(float value);

// The ticks [start, end) a pad held with Delete erases: from the tick the pad went down to the tick
// it came up. Nothing during the count-in, nor when it came up on tick 0; a span whose start is
// before the pattern's start begins at 0 and its end moves back by as many ticks.
struct AEraseSpan {
  int start;
  int end;
};
AEraseSpan EraseSpan(int downTick, int upTick, bool inPreRoll);

// The pad 0..12 of the bank that plays the note, -1 for a note below the bank or above its top pad.
int PadOfNote(int note, int bank);
// How long a pad flashes for an engine note: its duration, 85 when the note has none (-1).
inline constexpr int kDefaultFlashTime = 85;
int FlashTime(int duration);

}  // namespace PatternNoteMath
