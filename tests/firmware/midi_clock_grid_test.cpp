// The MIDI clock master over a stretch of bars: 24 clocks in every quarter note, none skipped and
// none added, each stamped on one exact grid however late its thread wakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "MidiTestSupport.h"
#include "firmware/AMidiClockMaster.h"

namespace {

using MidiTesting::MidiFirmwareTest;

class ClockGrid : public MidiFirmwareTest {
 protected:
  ClockGrid() {
    EXPECT_EQ(Output().OpenDevice("Synth"), 0);
    ASystemSettings::Instance()->SetMidiClockOut(1);
  }
};

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Each clock is stamped with the time it is due: the k-th one at first + k intervals, give or take
// the whole-millisecond stamps and the odd clock whose thread was held up between waking and
// stamping. A clock skipped moves every later stamp a whole interval off that line; 23 or 25
// clocks a quarter make them drift off it. The median of each quarter's offsets shows both, and no
// single late clock does.
TEST_F(ClockGrid, TwentyFourClocksInEveryQuarterNoteForSixteenQuarters) {
  constexpr int kQuarters = 16;
  constexpr std::size_t kClocks = AMidiClockMaster::kClocksPerQuarter * kQuarters;
  bpm = 312.5f;  // a quarter note of 192 ms at 96 ticks per quarter
  constexpr double kQuarterMs = 192.0;
  constexpr double kIntervalMs = kQuarterMs / AMidiClockMaster::kClocksPerQuarter;  // 8 ms
  midi_->UseRealClock();

  AMidiClockMaster master;
  master.SetRunning(true);
  // Three seconds of clocks; a loaded machine may take longer, and they are stamped the same.
  const bool sent =
      TestSupport::WaitFor([&] { return midi_->Written().size() >= kClocks; }, std::chrono::seconds(60));
  master.SetRunning(false);
  ASSERT_TRUE(sent) << midi_->Written().size() << " clocks";
  const auto clocks = midi_->TakeWritten();

  std::vector<double> offsets;
  for (std::size_t k = 0; k < kClocks; ++k) {
    ASSERT_EQ(clocks[k].Status(), 0xF8u) << k;
    offsets.push_back(clocks[k].when - static_cast<double>(k) * kIntervalMs);
  }
  std::vector<double> medians;
  for (int q = 0; q < kQuarters; ++q) {
    const auto first = offsets.begin() + q * AMidiClockMaster::kClocksPerQuarter;
    medians.push_back(Median({first, first + AMidiClockMaster::kClocksPerQuarter}));
  }
  for (int q = 1; q < kQuarters; ++q)
    EXPECT_NEAR(medians[q], medians[0], kIntervalMs / 2) << "quarter " << q << " is off the first one's grid";
}

}  // namespace
