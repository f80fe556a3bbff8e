// Renders compared with stored ones: the audio a test renders must match, sample by sample
// within a tolerance, a render stored in the source tree when its behaviour was last settled.
//
// A golden file holds float32 samples in little-endian order, one channel after the other.
// It is written (and the comparison skipped) only when the developer asks for it by setting
// TAMBORO_WRITE_GOLDEN_RENDERS=1, never in CI.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace TestSupport {

static_assert(std::endian::native == std::endian::little, "golden renders are stored little-endian");

inline bool WritingGoldenRenders() {
  const char* value = std::getenv("TAMBORO_WRITE_GOLDEN_RENDERS");
  return value != nullptr && std::string(value) == "1";
}

// Expects every channel to hold the golden file's samples within the tolerance (all channels
// of equal length).
inline void ExpectMatchesGolden(const std::filesystem::path& file,
                                const std::vector<std::vector<float>>& channels, float tolerance) {
  const std::size_t frames = channels.empty() ? 0 : channels.front().size();
  for (const auto& channel : channels) ASSERT_EQ(channel.size(), frames);
  if (WritingGoldenRenders()) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const auto& channel : channels)
      out.write(reinterpret_cast<const char*>(channel.data()),
                static_cast<std::streamsize>(frames * sizeof(float)));
    ASSERT_TRUE(out.good()) << "cannot write " << file;
    GTEST_SKIP() << "wrote " << file;
  }

  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden render " << file;
  std::vector<float> golden(frames * channels.size());
  in.read(reinterpret_cast<char*>(golden.data()),
          static_cast<std::streamsize>(golden.size() * sizeof(float)));
  ASSERT_EQ(static_cast<std::size_t>(in.gcount()), golden.size() * sizeof(float)) << file << " is too short";
  ASSERT_EQ(in.peek(), std::char_traits<char>::eof()) << file << " is longer than the render";

  for (std::size_t c = 0; c < channels.size(); ++c) {
    float largest = 0.0f;
    std::size_t first = frames;
    for (std::size_t j = 0; j < frames; ++j) {
      const float difference = std::fabs(channels[c][j] - golden[c * frames + j]);
      if (!(difference <= tolerance) && first == frames) first = j;
      if (!(difference <= largest)) largest = difference;
    }
    EXPECT_EQ(first, frames) << "channel " << c << " first differs at frame " << first << " ("
                             << channels[c][first] << " against " << golden[c * frames + first]
                             << "); largest difference " << largest;
  }
}

}  // namespace TestSupport
