// Facts about the waveform overview: every length gives the same number of columns, long
// recordings included, and each column shows the extremes of the frames it covers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/sound/Sample.h"

using SoundCore::ASampleData;
using SoundCore::Sample;

namespace {

constexpr std::uint32_t kOverviewRate = 44100;

// A silent mono sample of its own file with a full-scale spike of three frames (the walk
// steps by less than two frames, so it meets the spike).
std::unique_ptr<Sample> MakeSilenceWithSpike(std::uint32_t frames, std::uint32_t spikeFrame) {
  static int serial = 0;
  std::unique_ptr<float[]> left(new float[frames]());
  for (std::uint32_t i = spikeFrame; i < spikeFrame + 3; ++i) left[i] = 1.0f;
  auto data =
      std::make_shared<ASampleData>(frames, kOverviewRate, std::move(left), nullptr, false, 0, frames);
  const ASampleFile file(AHardwareFile("samples\\overview" + std::to_string(++serial) + ".wav",
                                       AFilesystem("overview-tests", "Overview tests", "")));
  return std::make_unique<Sample>(frames, file, data);
}

}  // namespace

TEST(SampleOverview, EveryLengthGivesItsColumnsAndShowsItsPeak) {
  struct Case {
    std::uint32_t frames;
    std::uint32_t columns;
  };
  // The walk leaves out the last, incomplete column and the one it starts in: columns - 2.
  const Case cases[] = {
      {319 * 1000, 320},
      {(1u << 24) - 100, 320},   // a float walk gave far fewer columns here
      {(1u << 25) + 1000, 320},  // and never ended from 2^25 frames on
      {40000000, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.columns << " columns");
    const std::uint32_t spike = c.frames / 2;
    auto sample = MakeSilenceWithSpike(c.frames, spike);
    sample->build_overview(c.columns, 0, c.frames);
    ASSERT_EQ(sample->get_overview_size(), c.columns - 2);

    // Silence everywhere but in the spike's column (or the two it straddles).
    const double framesPerColumn = static_cast<double>(c.frames) / (c.columns - 1);
    const double expectedColumn = spike / framesPerColumn;
    std::vector<double> peakColumns;
    double column = 0;
    for (auto it = sample->overview_begin(); it != sample->overview_end(); ++it, ++column) {
      EXPECT_FLOAT_EQ(it->first, 0.5f) << "column " << column;
      if (it->second == 1.0f)
        peakColumns.push_back(column);
      else
        EXPECT_FLOAT_EQ(it->second, 0.5f) << "column " << column;
    }
    ASSERT_FALSE(peakColumns.empty());
    EXPECT_LE(peakColumns.size(), 2u);
    for (double peak : peakColumns) EXPECT_NEAR(peak, expectedColumn, 2.0);
  }
}
