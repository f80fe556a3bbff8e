// Samples in memory for the LCD tests (wave displays, autochop): the audio given as vectors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/Sample.h"
#include "engine/sound/SampleData.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"
#include "support/TestSupport.h"

namespace LcdTest {

// Each test names its own file, because samples of one file share their audio. No right side: mono.
inline std::unique_ptr<SoundCore::Sample> MakeSample(const std::string& name, const std::vector<float>& left,
                                                     const std::vector<float>& right = {},
                                                     std::uint32_t rate = 44100) {
  const auto frames = static_cast<std::uint32_t>(left.size());
  return std::make_unique<SoundCore::Sample>(
      frames, ASampleFile(AHardwareFile("samples\\lcd-test-" + name + ".wav", AFilesystem())),
      std::make_shared<SoundCore::ASampleData>(frames, rate, TestSupport::SampleBuffer(left),
                                               TestSupport::SampleBuffer(right), false, 0, frames));
}

}  // namespace LcdTest
