// Facts about the factory pack that the build lays out beside the program.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

#include "tests/storage/StorageFixture.h"

namespace fs = std::filesystem;

namespace {

// The libsndfile header of a sound, plus its samples as interleaved floats.
struct Sound {
  SF_INFO info{};
  std::vector<float> frames;
};

// EXPECT_NE lets the calling test go on after a failed open. It then gets a zeroed header and no
// frames.
Sound Load(const fs::path& file) {
  Sound sound;
  SNDFILE* f = sf_open(file.c_str(), SFM_READ, &sound.info);
  EXPECT_NE(f, nullptr) << file;
  if (!f) return sound;
  // The buffer holds frames × channels floats, because each frame interleaves one sample per
  // channel.
  sound.frames.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
  // sf_readf_float counts frames, not samples.
  sf_readf_float(f, sound.frames.data(), sound.info.frames);
  sf_close(f);
  return sound;
}

// The largest absolute sample value, or 0 for a sound with no frames.
float Peak(const Sound& sound) {
  float peak = 0.0f;
  for (float v : sound.frames) peak = std::max(peak, std::fabs(v));
  return peak;
}

}  // namespace

TEST(FactoryData, TheDataFolderIsTheFactoryPackWithItsContentFolders) {
  // TAMBORO_DATA_DIR is a macro holding the built data folder.
  const fs::path data = TAMBORO_DATA_DIR;
  EXPECT_EQ(ReadFilesystemIdentity(data.string()).GetFilesystemId(), AFilesystem::kFactoryId);
  EXPECT_EQ(ReadFilesystemIdentity(data.string()).GetFilesystemName(), "Factory");
  for (const char* folder : {"drumkits", "instruments", "patterns", "songs", "samples", "temp", "effects/compEq",
                             "effects/freak", "effects/reverb", "effects/delay"})
    EXPECT_TRUE(fs::is_directory(data / folder)) << folder;
}

TEST(FactoryData, TheSoundsAreShort16BitWavesAt44100) {
  const fs::path data = TAMBORO_DATA_DIR;
  const struct {
    const char* file;
    bool silent;
  } cases[] = {{"click.wav", false}, {"emptySample.wav", true}, {"samples/NewSample.wav", true}};
  for (const auto& c : cases) {
    const Sound sound = Load(data / c.file);
    SCOPED_TRACE(c.file);
    EXPECT_EQ(sound.info.samplerate, 44100);
    // The whole format field is compared: WAV container plus 16-bit PCM encoding.
    EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(sound.info.channels, 1);
    EXPECT_GT(sound.info.frames, 0);
    // At 44100 frames per second, fewer than 44100 frames is under one second.
    EXPECT_LT(sound.info.frames, 44100) << "under a second";
    if (c.silent)
      EXPECT_EQ(Peak(sound), 0.0f);
    else
      EXPECT_GT(Peak(sound), 0.5f);
  }
  const Sound click = Load(data / "click.wav");
  ASSERT_FALSE(click.frames.empty());
  // The last sample must be below 0.01 in magnitude.
  EXPECT_LT(std::fabs(click.frames.back()), 0.01f) << "the click has died away at its end";
}

TEST(FactoryData, TheProgramFindsItsWellKnownFactoryFilesThere) {
  TestSupport::TempDir home;
  TestSupport::ScopedEnv h("HOME", home.path().string());
  // The install folder is the built runtime folder, so the manager looks for the real factory
  // pack. HOME is an empty temporary folder.
  TestSupport::ScopedEnv install("TAMBORO_INSTALL_DIR", TAMBORO_RUNTIME_DIR);
  AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
  const AHardwareFileManager& manager = *AHardwareFileManager::Instance();
  EXPECT_TRUE(manager.GetClickSampleFile().Exists());
  EXPECT_TRUE(manager.GetEmptySampleFile().Exists());
  EXPECT_TRUE(manager.GetNewSampleFile().Exists());
  EXPECT_EQ(manager.GetClickSampleFile().GetCategory(), "") << "a file in the pack root";
  EXPECT_EQ(manager.GetNewSampleFile().GetCategory(), "<none>") << "factory content has no category";
  // This test has no fixture, so it clears the singleton itself. EXPECT failures do not return
  // early, so this reset always runs.
  AHardwareFileManager::SetInstance(nullptr);
}
