// The pad-to-sound probe: presses marked by the panel, the note's onset found in the driver's blocks,
// and the figures it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/ALatencyProbe.h"
#include "platform/MonotonicClock.h"
#include "support/LogCapture.h"

namespace {

constexpr unsigned kFrames = 256;
constexpr double kRate = 44100.0;

// One press of `source`: its note handed to the engine, a silent block, then the block in which the
// note begins at frame `onset`.
void Press(const char* source, unsigned onset) {
  ALatencyProbe::MarkPadPress(source);
  ALatencyProbe::MarkNoteToEngine();
  const std::vector<float> silence(kFrames, 0.0f);
  std::vector<float> note(kFrames, 0.0f);
  for (unsigned i = onset; i < kFrames; ++i) note[i] = 0.5f;
  const double now = Platform::NowMs();
  ALatencyProbe::OutputBlock(silence.data(), silence.data(), kFrames, kRate, now, now);
  ALatencyProbe::OutputBlock(note.data(), note.data(), kFrames, kRate, now, now);
}

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LatencyProbe, ReportsEachPressThenAllWithTheBlockSizeThenEachSource) {
  setenv("TAMBORO_LATENCY_PROBE", "1", 1);
  ASSERT_TRUE(ALatencyProbe::Enabled());
  TestSupport::LogCapture log(ALog::Stream::Out);
  Press("key", 0);
  Press("key", 0);
  Press("mouse", 128);
  ALatencyProbe::Report();

  const std::vector<std::string> lines = log.Lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(StartsWith(lines[0], "Pad latency: key ")) << lines[0];
  EXPECT_TRUE(StartsWith(lines[2], "Pad latency: mouse ")) << lines[2];
  EXPECT_TRUE(Holds(lines[2], "sample 2.90 ms into the block")) << "frame 128 at 44.1 kHz: " << lines[2];
  // Where the output holds each note: two blocks a press, the note in the second.
  EXPECT_TRUE(Holds(lines[0], "output frame 256, handed to the engine at 0, its block at 0)")) << lines[0];
  EXPECT_TRUE(Holds(lines[1], "output frame 768, handed to the engine at 512, its block at 512)"))
      << lines[1];
  EXPECT_TRUE(Holds(lines[2], "output frame 1408, handed to the engine at 1024, its block at 1024)"))
      << lines[2];
  EXPECT_TRUE(StartsWith(lines[3], "Pad latency summary: 3 presses, ")) << lines[3];
  EXPECT_TRUE(Holds(lines[3], "(256-frame blocks, 5.80 ms at 44100 Hz)")) << lines[3];
  EXPECT_TRUE(StartsWith(lines[4], "Pad latency summary, key: 2 presses, ")) << lines[4];
  EXPECT_TRUE(Holds(lines[4], "press to engine median ")) << lines[4];
  EXPECT_TRUE(StartsWith(lines[5], "Pad latency summary, mouse: 1 press, ")) << lines[5];

  ALatencyProbe::Report();
  EXPECT_EQ(log.Lines().size(), 6u) << "reported presses are forgotten";
  Press("key", 0);
  ALatencyProbe::Report();
  ASSERT_EQ(log.Lines().size(), 9u);
  EXPECT_TRUE(Holds(log.Lines()[6], "output frame 256, handed to the engine at 0, its block at 0)"))
      << "the frames are counted again from the report (the driver's next connection): " << log.Lines()[6];
}

// Rendering late on a busy machine, the driver may hear a press only after the next one: each press
// whose note was in the engine before the block is measured in it, and a key that played no note
// gives way to the press after it.
TEST(LatencyProbe, MeasuresEachPressWhoseNoteWaitedForTheSameBlock) {
  setenv("TAMBORO_LATENCY_PROBE", "1", 1);
  TestSupport::LogCapture log(ALog::Stream::Out);
  ALatencyProbe::MarkPadPress("key");  // plays no note
  ALatencyProbe::MarkPadPress("key");
  ALatencyProbe::MarkNoteToEngine();
  ALatencyProbe::MarkPadPress("mouse");
  ALatencyProbe::MarkNoteToEngine();
  const std::vector<float> silence(kFrames, 0.0f);
  std::vector<float> note(kFrames, 0.0f);
  for (unsigned i = 64; i < kFrames; ++i) note[i] = 0.5f;
  const double now = Platform::NowMs();
  ALatencyProbe::OutputBlock(silence.data(), silence.data(), kFrames, kRate, now, now);
  ALatencyProbe::OutputBlock(note.data(), note.data(), kFrames, kRate, now, now);
  ALatencyProbe::Report();

  const std::vector<std::string> lines = log.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(StartsWith(lines[0], "Pad latency: key ")) << lines[0];
  EXPECT_TRUE(StartsWith(lines[1], "Pad latency: mouse ")) << lines[1];
  for (std::size_t n = 0; n < 2; ++n)
    EXPECT_TRUE(Holds(lines[n], "output frame 320, handed to the engine at 0, its block at 0)")) << lines[n];
  ASSERT_GT(lines.size(), 2u);
  EXPECT_TRUE(StartsWith(lines[2], "Pad latency summary: 2 presses, ")) << lines[2];
}

}  // namespace
