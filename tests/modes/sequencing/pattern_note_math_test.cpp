// Pattern mode's note arithmetic: the track of a MIDI message, pitch bend both ways, and the span a
// Delete-held pad erases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "modes/sequencing/APatternNoteMath.h"

namespace {

namespace M = PatternNoteMath;

TEST(PatternNoteMath, AChannelMessagePlaysOnItsOwnTrackOnlyWithMultiTimbralReception) {
  const struct {
    std::uint32_t status;
    std::uint32_t channelTrack;
    bool multiTimbral;
    int expected;
  } cases[] = {
      {0x93, 3, false, 5}, {0x93, 3, true, 3}, {0xE9, 9, true, 9},
      {M::kPadStatus, 7, true, 5},  // a pad
      {0xF8, 2, true, 5},           // a system message
  };
  for (const auto& c : cases)
    EXPECT_EQ(M::MessageTrack(c.status, c.channelTrack, 5, c.multiTimbral), c.expected) << std::hex << c.status;
}

TEST(PatternNoteMath, PitchBendReachesMinusAndPlusTheRangeAndRestsAtZero) {
  const struct {
    int bend;  // 14-bit
    float semitones;
  } cases[] = {{0, -12.0f}, {8192, 0.0f}, {16383, 12.0f}, {4096, -6.0f}};
  for (const auto& c : cases) {
    const float value = M::PitchBendFromMidi(c.bend & 0x7F, c.bend >> 7);
    EXPECT_FLOAT_EQ(M::PitchBendSemitones(value, 12), c.semitones) << c.bend;
    // Sent on to an External track, the same bend comes back (the top is held at 16383).
    const M::APitchBendBytes bytes = M::PitchBendToMidi(value);
    EXPECT_EQ(bytes.data1 + 128 * bytes.data2, c.bend) << c.bend;
  }
  EXPECT_FLOAT_EQ(M::PitchBendSemitones(0.75f, 2), 1.0f);
  const struct {
    float value;
    int bend;
  } outward[] = {{-0.5f, 0}, {2.0f, 16383}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : outward) {
    const M::APitchBendBytes bytes = M::PitchBendToMidi(c.value);
    EXPECT_EQ(bytes.data1 + 128 * bytes.data2, c.bend) << c.value;
  }
}

TEST(PatternNoteMath, TheErasedSpanRunsFromPadDownToPadUp) {
  const struct {
    int down;
    int up;
    bool preRoll;
    M::AEraseSpan expected;
  } cases[] = {
      {96, 192, false, {96, 192}},
      {96, 192, true, {0, 0}},     // during the count-in nothing is erased
      {96, 0, false, {0, 0}},      // came up on the loop's first tick
      {-20, 50, false, {0, 30}},   // began before the start: from 0, the end moved back as much
  };
  for (const auto& c : cases) {
    const M::AEraseSpan span = M::EraseSpan(c.down, c.up, c.preRoll);
    EXPECT_EQ(span.start, c.expected.start) << c.down << ".." << c.up;
    EXPECT_EQ(span.end, c.expected.end) << c.down << ".." << c.up;
  }
}

TEST(PatternNoteMath, AnEngineNoteFlashesThePadOfItsBankForItsDuration) {
  const struct {
    int note;
    int bank;
    int pad;
  } cases[] = {{24, 1, 12}, {12, 1, 0}, {11, 1, -1}, {25, 1, -1}, {0, 0, 0}, {96, 7, 12}, {-1, 0, -1}};
  for (const auto& c : cases) EXPECT_EQ(M::PadOfNote(c.note, c.bank), c.pad) << c.note << " in bank " << c.bank;
  EXPECT_EQ(M::FlashTime(-1), 85);
  EXPECT_EQ(M::FlashTime(40), 40);
  EXPECT_EQ(M::FlashTime(0), 0);
}

}  // namespace
