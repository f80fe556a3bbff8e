// Facts about SysEx collection and the MIDI Machine Control commands the device obeys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../engine/sound/HeapCounter.h"
#include "core/ASysExAssembler.h"
#include "core/ATamboroException.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds the bytes as PortMidi delivers them (four per event) and says what was decoded:
// the event type, "none" when the message was not recognised, "open" when it did not end.
std::string Feed(ASysExAssembler& assembler, const Bytes& bytes) {
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4 && i + k < bytes.size(); ++k)
      word |= std::uint32_t{bytes[i + k]} << (8 * k);
    const PmEvent event{static_cast<PmMessage>(word), static_cast<PmTimestamp>(i)};
    assembler.Begin(event);
    if (assembler.IsInProgress()) assembler.Append(event);
  }
  if (!assembler.IsComplete()) return "open";
  return assembler.IsRecognised() ? std::to_string(assembler.GetDecodedEvent().type) : "none";
}

std::string Decode(const Bytes& bytes) {
  ASysExAssembler assembler;
  return Feed(assembler, bytes);
}

TEST(SysEx, MachineControlCommands) {
  struct Case {
    Bytes bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}, "0"},  // Play, all devices
      {{0xF0, 0x7F, 0x10, 0x06, 0x09, 0xF7}, "1"},  // Pause, device 16
      {{0xF0, 0x7F, 0x00, 0x06, 0x01, 0xF7}, "1"},  // Stop
      {{0xF0, 0x7F, 0x00, 0x06, 0x03, 0xF7}, "0"},  // Deferred Play
      {{0xF0, 0x7F, 0x00, 0x06, 0x04, 0xF7}, "7"},  // Fast Forward
      {{0xF0, 0x7F, 0x00, 0x06, 0x05, 0xF7}, "6"},  // Rewind
      {{0xF0, 0x7F, 0x00, 0x06, 0x06, 0xF7}, "3"},  // Record Strobe
      {{0xF0, 0x7F, 0x00, 0x06, 0x07, 0xF7}, "4"},  // Record Exit
      {{0xF0, 0x7F, 0x00, 0x06, 0x08, 0xF7}, "none"},
      {{0xF0, 0x7F, 0x00, 0x06, 0x00, 0xF7}, "none"},
      {{0xF0, 0x7F, 0x00, 0x06, 0x45, 0xF7}, "none"},
      {{0xF0, 0x7E, 0x00, 0x06, 0x02, 0xF7}, "none"},                                // non-real-time
      {{0xF0, 0x7F, 0x00, 0x05, 0x02, 0xF7}, "none"},                                // not an MMC command
      {{0xF0, 0x7F, 0x00, 0x06, 0xF7}, "none"},                                      // no command byte
      {{0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x21, 0, 0, 0, 0, 0xF7}, "5"},     // Locate to hour 1
      {{0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x60, 0, 0, 0, 0, 0xF7}, "5"},     // frame-rate bits
      {{0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x21, 1, 0, 0, 0, 0xF7}, "none"},  // minute 1
      {{0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x21, 0, 0, 0, 5, 0xF7}, "none"},  // sub-frames
      {{0xF0, 0x7F, 0x00, 0x06, 0x44, 0x07, 0x01, 0x21, 0, 0, 0, 0, 0xF7}, "none"},  // byte count
      {{0xF0, 0x7F, 0x00, 0x06, 0x44, 0x06, 0x01, 0x21, 0xF7}, "none"},              // too short
      {{0xF0, 0x7F, 0x00, 0x06, 0x02}, "open"},
  };
  for (const Case& c : cases) {
    std::string text;
    for (std::uint8_t b : c.bytes) text += std::to_string(b) + " ";
    EXPECT_EQ(Decode(c.bytes), c.expected) << text;
  }
}

TEST(SysEx, AnEndByteInAnyPlaceOfAWordEndsTheMessage) {
  for (int place = 0; place < 4; ++place) {
    ASysExAssembler assembler;
    assembler.Begin(PmEvent{0x067F7FF0, 1});
    assembler.Append(PmEvent{0x067F7FF0, 1});
    // F0 7F 7F 06, then 02 followed by F7 in the given place (in place 0 the F7 replaces the 02).
    const std::uint32_t word = place == 0 ? 0xF7u : (0x02u | 0xF7u << (8 * place));
    assembler.Append(PmEvent{static_cast<PmMessage>(word), 7});
    EXPECT_TRUE(assembler.IsComplete()) << place;
    EXPECT_FALSE(assembler.IsInProgress()) << place;
    EXPECT_EQ(assembler.GetEndTime(), 7) << place;
    EXPECT_EQ(assembler.IsRecognised(), place != 0)
        << "F7 in place " << place << " leaves the Play byte before it";
  }
}

TEST(SysEx, ANewStartInsideAMessageIsAnError) {
  ASysExAssembler assembler;
  EXPECT_FALSE(assembler.Begin(PmEvent{0x000090, 0})) << "not a start";
  EXPECT_FALSE(assembler.IsInProgress());
  ASSERT_TRUE(assembler.Begin(PmEvent{0x067F7FF0, 3}));
  EXPECT_EQ(assembler.GetStartTime(), 3);
  try {
    assembler.Begin(PmEvent{0x067F7FF0, 4});
    FAIL() << "no exception";
  } catch (const ASysExException& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "SysEx error: New System Exclusive message started before current message completed."),
              std::string::npos)
        << e.what();
  }
  // Reset keeps the last decoded event.
  ASysExAssembler fresh;
  EXPECT_EQ(fresh.GetDecodedEvent().type, static_cast<std::uint32_t>(kEventNone));
  EXPECT_EQ(Feed(fresh, {0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}), "0");
  fresh.Reset();
  EXPECT_EQ(fresh.GetDecodedEvent().type, static_cast<std::uint32_t>(kEventPlay));
}

TEST(SysEx, AMessageLongerThanTheLimitIsCollectedNoFurtherAndNeverDecoded) {
  ASysExAssembler assembler;
  const long before = HeapCounter::allocations;
  assembler.Begin(PmEvent{0x067F7FF0, 0});
  assembler.Append(PmEvent{0x067F7FF0, 0});
  assembler.Append(PmEvent{0x000002, 0});  // an MMC Play so far
  for (int i = 0; i < (1 << 20) / 4; ++i) assembler.Append(PmEvent{0x11111111, 0});
  EXPECT_EQ(HeapCounter::allocations, before) << "collecting never allocates";
  EXPECT_TRUE(assembler.IsTooLong());
  EXPECT_EQ(assembler.GetWordCount(), ASysExAssembler::kMaxWords);
  assembler.Append(PmEvent{0x0000F7, 0});
  EXPECT_TRUE(assembler.IsComplete());
  EXPECT_FALSE(assembler.IsRecognised());
  assembler.Reset();
  EXPECT_FALSE(assembler.IsTooLong());
  EXPECT_EQ(Feed(assembler, {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}), "1") << "the next message is decoded";
}

}  // namespace
