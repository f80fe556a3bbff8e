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
  EXPECT_TRUE(StartsWith(lines[3], "Pad latency summary: 3 presses, ")) << lines[3];
  EXPECT_TRUE(Holds(lines[3], "(256-frame blocks, 5.80 ms at 44100 Hz)")) << lines[3];
  EXPECT_TRUE(StartsWith(lines[4], "Pad latency summary, key: 2 presses, ")) << lines[4];
  EXPECT_TRUE(Holds(lines[4], "press to engine median ")) << lines[4];
  EXPECT_TRUE(StartsWith(lines[5], "Pad latency summary, mouse: 1 press, ")) << lines[5];

  ALatencyProbe::Report();
  EXPECT_EQ(log.Lines().size(), 6u) << "reported presses are forgotten";
}

}  // namespace
