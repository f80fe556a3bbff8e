// The whole engine playing the benchmark's drum pattern renders the same audio, block size
// after block size, as the stored render: speed work on the engine must not change its sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "EngineTestSupport.h"
#include "bench/PatternRig.h"
#include "support/GoldenRender.h"

namespace {

// The first second: the time budget never drops a note there, so a slow (sanitised, loaded)
// machine renders it exactly as a fast one. The voices have built up to about 19 by its end.
constexpr std::size_t kRenderedFrames = 44100;
constexpr float kTolerance = 1e-6f;

TEST(PatternRender, EveryBlockSizeRendersTheStoredPattern) {
  // The render stored is the 256-frame one; every block size must give the same audio.
  for (std::uint32_t block : {256u, 64u, 1024u, 100u}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << block);
    EngineTest::Environment environment("Fake", EngineTest::Environment::Factory::Absent);
    std::vector<float> left, right;
    {
      PatternRig::Player player(block, 2.0);
      while (left.size() < kRenderedFrames) {
        player.Block();
        left.insert(left.end(), player.Left(), player.Left() + block);
        right.insert(right.end(), player.Right(), player.Right() + block);
      }
      const SoundCore::SamplerStatistics voices = player.sampler->GetStatistics();
      EXPECT_EQ(voices.notesDropped + voices.notesEvicted, 0u);
      // A busy pattern (12 voices on average over the second), not a few notes.
      EXPECT_GT(voices.noteBlocks, 10u * voices.blocks);
    }
    left.resize(kRenderedFrames);
    right.resize(kRenderedFrames);
    TestSupport::ExpectMatchesGolden(TAMBORO_SOURCE_DIR "/tests/engine/audio/golden/pattern.f32",
                                     {left, right}, kTolerance);
    if (TestSupport::WritingGoldenRenders()) return;
  }
}

}  // namespace
