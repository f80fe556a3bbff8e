// Loading samples from sound files and saving them back: formats, loops, damaged files, the
// data cache shared by samples of one file, atomic saves and clipping.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ALog.h"
#include "core/ATamboroException.h"
#include "engine/sound/ASampleOperation.h"
#include "engine/sound/Sample.h"
#include "SoundFixture.h"

using SoundCore::ASampleData;
using SoundCore::Sample;
using SoundCore::SampleDataCache;
using namespace SoundTesting;

namespace {

// A recognisable signal per channel: channel c, frame i.
float Signal(int channel, std::size_t i) {
  // The amplitude of 0.8 stays within full scale; channel c runs at (c + 1) times the base rate
  // and every channel other than 0 is inverted, so swapped or mixed channels fail the comparisons.
  // Frame 0 is 0 on every channel.
  return 0.8f * std::sin(0.01f * static_cast<float>(i) * static_cast<float>(channel + 1)) * (channel == 0 ? 1.0f : -1.0f);
}

std::vector<float> Interleaved(int channels, std::size_t frames) {
  // Frames are stored one after another, each holding all its channels: value c of frame i sits at
  // i * channels + c.
  std::vector<float> data(frames * channels);
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) data[i * channels + c] = Signal(c, i);
  return data;
}

// +0.5 and -0.5 in runs of 300 frames: the sign changes between frames 299/300, 599/600, ...
std::vector<float> SquareRuns(std::size_t frames) {
  std::vector<float> data(frames);
  // Integer division picks the run: frame 299 gives 299 / 300 = 0, even, so +0.5; frame 300 gives
  // 1, odd, so -0.5.
  for (std::size_t i = 0; i < frames; ++i) data[i] = (i / 300) % 2 == 0 ? 0.5f : -0.5f;
  return data;
}

// An edit that keeps only the first frames.
class KeepFirstFrames : public SoundCore::ASampleOperation {
 public:
  explicit KeepFirstFrames(std::uint32_t frames) : frames_(frames) {}
  std::unique_ptr<float[]> Process(std::unique_ptr<float[]> buffer, int channels, std::uint32_t) override {
    // The incoming buffer must hold at least frames_ interleaved frames, since exactly that many
    // values are copied.
    std::unique_ptr<float[]> kept(new float[std::size_t{frames_} * channels]);
    std::copy(buffer.get(), buffer.get() + std::size_t{frames_} * channels, kept.get());
    return kept;
  }
  // Save learns from this how many frames Process returns.
  std::int64_t GetNewFrameCount() const override { return frames_; }

 private:
  std::uint32_t frames_;
};

// An edit that fails half-way.
class FailingEdit : public SoundCore::ASampleOperation {
 public:
  std::unique_ptr<float[]> Process(std::unique_ptr<float[]>, int, std::uint32_t) override {
    // Save has to catch this exception: the failed-save test expects false and an unchanged file.
    throw std::runtime_error("edit failed");
  }
};

}  // namespace

class SampleFiles : public SoundFilesTest {};

TEST_F(SampleFiles, LoadsMonoStereoPcmAndFloatWavAndAiffWithTheirOwnRate) {
  struct Case {
    const char* name;
    int format;
    int channels;
    int rate;
    float tolerance;
  };
  // Each PCM tolerance is two steps of its bit depth, 2 / 32768 for 16-bit and 2 / 8388608 for
  // 24-bit; float files must match exactly.
  const Case cases[] = {
      {"samples\\mono16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 2.0f / 32768},
      {"samples\\stereo24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 2.0f / 8388608},
      {"samples\\stereoFloat.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 96000, 0.0f},
      {"samples\\mono16.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 22050, 2.0f / 32768},
      {"samples\\stereo24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 44100, 2.0f / 8388608},
  };
  constexpr std::size_t kFrames = 10000;  // more than two read blocks
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ASampleFile file = FactoryFile(c.name);
    ASSERT_TRUE(WriteSound(OnDisk(FactoryRoot(), c.name), c.format, c.channels, c.rate, Interleaved(c.channels, kFrames)));
    std::unique_ptr<Sample> sample = Sample::load(file);
    ASSERT_NE(sample, nullptr);
    // The whole file is one range: it starts at frame 0 and ends at the frame count.
    EXPECT_EQ(sample->get_total_frames(), kFrames);
    EXPECT_EQ(sample->get_start_frame(), 0u);
    EXPECT_EQ(sample->get_end_frame(), kFrames);
    EXPECT_EQ(sample->get_sample_rate(), static_cast<std::uint32_t>(c.rate));
    EXPECT_FALSE(sample->is_looping());
    // Only stereo files get a right channel; mono files leave it null.
    ASSERT_EQ(sample->get_data_r() != nullptr, c.channels == 2);
    // Stepping by 997 spreads the checks across all read blocks.
    for (std::size_t i = 0; i < kFrames; i += 997) {
      EXPECT_NEAR(sample->get_data_l()[i], Signal(0, i), c.tolerance) << i;
      if (c.channels == 2) {
        EXPECT_NEAR(sample->get_data_r()[i], Signal(1, i), c.tolerance) << i;
      }
    }
  }
}

TEST_F(SampleFiles, AFileOfMoreThanTwoChannelsGivesItsFirstTwo) {
  const ASampleFile file = FactoryFile("samples\\quad.wav");
  // Four channels are written; only channels 0 and 1 may reach the sample.
  ASSERT_TRUE(WriteSound(OnDisk(FactoryRoot(), "samples/quad.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4, 44100,
                         Interleaved(4, 5000)));
  std::unique_ptr<Sample> sample = Sample::load(file);
  ASSERT_NE(sample, nullptr);
  ASSERT_NE(sample->get_data_r(), nullptr);
  EXPECT_EQ(sample->get_total_frames(), 5000u);
  for (std::size_t i = 0; i < 5000; i += 499) {
    // The file holds floats, so the kept channels must match exactly.
    EXPECT_FLOAT_EQ(sample->get_data_l()[i], Signal(0, i));
    EXPECT_FLOAT_EQ(sample->get_data_r()[i], Signal(1, i));
  }
}

TEST_F(SampleFiles, InstrumentChunkLoopsAreTakenAndMovedToZeroCrossings) {
  struct Case {
    const char* name;
    Loop loop;
    bool looping;
    std::uint32_t start, end;
  };
  constexpr std::uint32_t kFrames = 9000;
  const Case cases[] = {
      // 1000 lies 101 frames above the crossing at 899 and 199 below the one at 1199; 5000 lies
      // 99 below the crossing at 5099.
      {"samples\\loop.wav", {1000, 5000}, true, 899, 5099},
      // A loop of one frame is no loop: the whole sample, its start moved to the file's start.
      {"samples\\oneFrameLoop.wav", {1000, 1001}, false, 0, kFrames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop is written into the file's instrument chunk, which load reads.
    ASSERT_TRUE(WriteSound(OnDisk(FactoryRoot(), c.name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100,
                           SquareRuns(kFrames), &c.loop));
    // SquareRuns changes sign between frames 899 and 900 and between 5099 and 5100, the crossings
    // the loop points move to.
    std::unique_ptr<Sample> sample = Sample::load(FactoryFile(c.name));
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->is_looping(), c.looping);
    EXPECT_EQ(sample->get_data()->get_loop_start(), c.start);
    EXPECT_EQ(sample->get_data()->get_loop_end(), c.end);
  }
}

TEST_F(SampleFiles, ZeroCrossingSearchKeepsTheEndsAndTiesGoDown) {
  const std::vector<float> runs = SquareRuns(1000);
  const float* d = runs.data();
  struct Case {
    std::uint32_t point, expected;
  };
  const Case cases[] = {
      {0, 0}, {999, 999}, {1000, 1000},  // the start, the last frame and the end stay
      {100, 0},                          // 0 is nearer than the first crossing at 299
      {200, 299},                        // the crossing is nearer than 0
      {449, 299}, {450, 599},            // 449 - 299 = 150 = 599 - 449: the tie goes down
      {599, 599},
  };
  // Left and right are the same buffer, so the search sees a mono signal of 1000 frames.
  for (const Case& c : cases) EXPECT_EQ(ASampleData::find_zero_crossing(c.point, d, d, 1000), c.expected) << c.point;
}

TEST_F(SampleFiles, DamagedFilesFailCleanly) {
  // Not a sound file at all: the open fails and says which file.
  TestSupport::WriteFile(OnDisk(FactoryRoot(), "samples/garbage.wav"), std::string(5000, 'x'));
  const ASampleFile garbage = FactoryFile("samples\\garbage.wav");
  try {
    Sample::load(garbage);
    FAIL() << "no exception";
  } catch (const AFileException& e) {
    // The message names both the failure and the file.
    EXPECT_NE(std::string(e.what()).find("File error: Error opening file "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("garbage.wav"), std::string::npos) << e.what();
  }
  // A failed load leaves no entry in the data cache.
  EXPECT_EQ(SampleDataCache::Instance().Find(garbage), nullptr);

  // Cut off in the middle of its audio: what is there loads, nothing beyond it.
  const fs::path cutPath = OnDisk(FactoryRoot(), "samples/cut.wav");
  ASSERT_TRUE(WriteSound(cutPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, Interleaved(2, 20000)));
  // Halving the size cuts the file in the middle of its audio.
  fs::resize_file(cutPath, fs::file_size(cutPath) / 2);
  std::unique_ptr<Sample> cut = Sample::load(FactoryFile("samples\\cut.wav"));
  ASSERT_NE(cut, nullptr);
  EXPECT_GT(cut->get_total_frames(), 0u);
  EXPECT_LT(cut->get_total_frames(), 20000u);
  // Every frame that did load must match what was written, within one 16-bit step.
  for (std::uint32_t i = 0; i < cut->get_total_frames(); i += 1009)
    EXPECT_NEAR(cut->get_data_l()[i], Signal(0, i), 1.0f / 32768) << i;

  // A header that promises audio the file does not hold.
  const fs::path emptyPath = OnDisk(FactoryRoot(), "samples/headerOnly.wav");
  ASSERT_TRUE(WriteSound(emptyPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, Interleaved(1, 100)));
  fs::resize_file(emptyPath, 44);
  try {
    std::unique_ptr<Sample> headerOnly = Sample::load(FactoryFile("samples\\headerOnly.wav"));
    // A null result, silent frames or an exception are all accepted; only frames holding anything
    // but silence would fail.
    if (headerOnly != nullptr) {
      for (std::uint32_t i = 0; i < headerOnly->get_total_frames(); ++i)
        EXPECT_EQ(headerOnly->get_data_l()[i], 0.0f) << "frames the file does not deliver are silent";
    }
  } catch (const AFileException&) {
    // Refusing the file is as good as loading what it holds.
  }
}

TEST_F(SampleFiles, MissingFilesAndMissingPacksThrowFileErrors) {
  EXPECT_THROW(Sample::load(FactoryFile("samples\\none.wav")), AFileException);
  // The filesystem is not mounted, so the file cannot be reached and load throws rather than
  // returning null.
  const ASampleFile unmounted(AHardwareFile("samples\\kick.wav", AFilesystem("not-mounted", "Card", std::string())));
  EXPECT_THROW(Sample::load(unmounted), AFileException);
}

TEST_F(SampleFiles, FlacIsRefusedByNameAndShortNamesAreOrdinaryFiles) {
  const std::vector<float> audio = Interleaved(1, 100);
  for (const char* name : {"samples/a.flac", "samples/b.FLAC", "samples/c.Flac", "samples/k.w", "w"}) {
    // Every name gets a readable WAV, so only the name decides whether load refuses it.
    ASSERT_TRUE(WriteSound(OnDisk(FactoryRoot(), name), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, audio));
  }
  // Refused names give null, not an exception.
  EXPECT_EQ(Sample::load(FactoryFile("samples\\a.flac")), nullptr);
  EXPECT_EQ(Sample::load(FactoryFile("samples\\b.FLAC")), nullptr);
  // The comparison is exact: other spellings go to the decoder, which reads the WAV inside.
  EXPECT_NE(Sample::load(FactoryFile("samples\\c.Flac")), nullptr);
  // Names shorter than an extension are files like any other.
  EXPECT_NE(Sample::load(FactoryFile("samples\\k.w")), nullptr);
  EXPECT_NE(Sample::load(FactoryFile("w")), nullptr);
  // No file was written for "x", so load throws as for any missing file.
  EXPECT_THROW(Sample::load(FactoryFile("x")), AFileException);
}

TEST_F(SampleFiles, SameNamedFilesInTwoFoldersOrPacksPlayTheirOwnAudio) {
  const std::vector<float> one(1000, 0.25f), two(2000, -0.5f), three(3000, 0.75f);
  ASSERT_TRUE(WriteSound(OnDisk(FactoryRoot(), "samples/A/kick.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, one));
  ASSERT_TRUE(WriteSound(OnDisk(FactoryRoot(), "samples/B/KICK.aif"), SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1, 44100, two));
  // The user root's file has the same relative name as the first factory file.
  ASSERT_TRUE(WriteSound(OnDisk(UserRoot(), "samples/A/kick.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, three));

  std::unique_ptr<Sample> a = Sample::load(FactoryFile("samples\\A\\kick.wav"));
  std::unique_ptr<Sample> b = Sample::load(FactoryFile("samples\\B\\KICK.aif"));
  std::unique_ptr<Sample> user = Sample::load(UserFile("samples\\A\\kick.wav"));
  ASSERT_TRUE(a && b && user);
  EXPECT_EQ(a->get_total_frames(), 1000u);
  EXPECT_FLOAT_EQ(a->get_data_l()[10], 0.25f);
  EXPECT_EQ(b->get_total_frames(), 2000u);
  // Each sample holds its own file's audio, told apart by frame count and value.
  EXPECT_FLOAT_EQ(b->get_data_l()[10], -0.5f);
  EXPECT_EQ(user->get_total_frames(), 3000u);
  EXPECT_FLOAT_EQ(user->get_data_l()[10], 0.75f);

  // The same file named with other letter cases is the same file.
  std::unique_ptr<Sample> again = Sample::load(FactoryFile("Samples\\a\\KICK.WAV"));
  ASSERT_NE(again, nullptr);
  // Both names lead to the same cache entry, so the data pointer is the same.
  EXPECT_EQ(again->get_data(), a->get_data());
}

TEST_F(SampleFiles, AFileIsDecodedOnceWhileItsSamplesLiveAndAgainAfterTheLastGoes) {
  const fs::path path = OnDisk(FactoryRoot(), "samples/snare.wav");
  const ASampleFile file = FactoryFile("samples\\snare.wav");
  ASSERT_TRUE(WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, std::vector<float>(500, 0.1f)));

  std::unique_ptr<Sample> first = Sample::load(file);
  // The file is rewritten with 700 frames while the first sample still holds the 500-frame data.
  ASSERT_TRUE(WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, std::vector<float>(700, 0.2f)));
  std::unique_ptr<Sample> second = Sample::load(file);
  // A copied Sample shares its data with the one it was copied from.
  auto copy = std::make_unique<Sample>(*second);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->get_data(), first->get_data()) << "served from the cache, not decoded again";
  EXPECT_EQ(copy->get_data(), first->get_data());

  first.reset();
  second.reset();
  // The entry lives as long as any sample holds its data.
  EXPECT_NE(SampleDataCache::Instance().Find(file), nullptr) << "the copy still uses the entry";
  copy.reset();
  // Once the last sample is gone, the entry is gone too.
  EXPECT_EQ(SampleDataCache::Instance().Find(file), nullptr);

  std::unique_ptr<Sample> reloaded = Sample::load(file);
  ASSERT_NE(reloaded, nullptr);
  // The next load decodes the file again and sees the 700 frames written after the first load.
  EXPECT_EQ(reloaded->get_total_frames(), 700u);
  EXPECT_FLOAT_EQ(reloaded->get_data_l()[0], 0.2f);
}

TEST_F(SampleFiles, TwoSamplesMadeWithTheirOwnDataShareTheFirstOnes) {
  const ASampleFile file = FactoryFile("samples\\made.wav");
  auto data1 = std::make_shared<ASampleData>(4, 44100, std::unique_ptr<float[]>(new float[4]()), nullptr, false, 0, 4);
  auto data2 = std::make_shared<ASampleData>(4, 44100, std::unique_ptr<float[]>(new float[4]()), nullptr, false, 0, 4);
  Sample one(4, file, data1);
  Sample two(4, file, data2);
  // The second sample dropped its own data for the first one's, since both name the same file.
  EXPECT_EQ(two.get_data(), data1);
}

TEST_F(SampleFiles, AnEditorReleaseMakesTheNextLoadDecodeAndOldSamplesLeaveTheNewEntryAlone) {
  const fs::path path = OnDisk(FactoryRoot(), "samples/edit.wav");
  const ASampleFile file = FactoryFile("samples\\edit.wav");
  ASSERT_TRUE(WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, std::vector<float>(100, 0.1f)));
  std::unique_ptr<Sample> old = Sample::load(file);
  ASSERT_TRUE(WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, std::vector<float>(200, 0.3f)));
  // Releasing the entry makes the next load decode the rewritten file even though old still holds
  // the 100-frame data.
  SampleDataCache::Instance().Release(file);
  std::unique_ptr<Sample> fresh = Sample::load(file);
  ASSERT_TRUE(old && fresh);
  EXPECT_EQ(fresh->get_total_frames(), 200u);
  old.reset();
  // Dropping old's data does not remove the entry that fresh's load made.
  EXPECT_EQ(SampleDataCache::Instance().Find(file), fresh->get_data());
}

TEST_F(SampleFiles, SavingRoundTripsAtSixteenAndTwentyFourBits) {
  struct Case {
    int bitDepth;
    int expectedFormat;
    float tolerance;
  };
  const Case cases[] = {
      {16, SF_FORMAT_PCM_16, 2.0f / 32768},
      {24, SF_FORMAT_PCM_24, 2.0f / 8388608},
      {32, SF_FORMAT_PCM_16, 2.0f / 32768},  // only 24 selects 24-bit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitDepth);
    const std::string name = "samples\\round" + std::to_string(c.bitDepth) + ".wav";
    ASSERT_TRUE(WriteSound(OnDisk(FactoryRoot(), name), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, Interleaved(2, 3000)));
    std::unique_ptr<Sample> sample = Sample::load(FactoryFile(name));
    ASSERT_NE(sample, nullptr);
    sample->set_range(100, 200);  // the whole audio is written whatever the range
    // Without an edit, save writes the sample's own audio back to its file at the given depth.
    ASSERT_TRUE(sample->save(nullptr, c.bitDepth));

    // The file is read back from disk, so the checks see what was written, not what is in memory.
    const SoundContent saved = ReadSound(OnDisk(FactoryRoot(), name));
    EXPECT_EQ(saved.info.format, SF_FORMAT_WAV | c.expectedFormat);
    EXPECT_EQ(saved.info.channels, 2);
    EXPECT_EQ(saved.info.samplerate, 48000);
    // All 3000 frames are written, not the 100 to 200 of the range.
    ASSERT_EQ(saved.info.frames, 3000);
    for (std::size_t i = 0; i < 3000; i += 101) {
      EXPECT_NEAR(saved.interleaved[i * 2], Signal(0, i), c.tolerance);
      EXPECT_NEAR(saved.interleaved[i * 2 + 1], Signal(1, i), c.tolerance);
    }
  }
}

TEST_F(SampleFiles, SavingClipsValuesBeyondFullScaleInsteadOfWrappingThem) {
  const ASampleFile file = UserFile("samples\\hot.wav");
  const float values[] = {1.5f, -2.0f, 0.5f, 1.0f, -1.0f};
  std::unique_ptr<float[]> left(new float[5]);
  std::copy(values, values + 5, left.get());
  // The values are written at 16 bits; 1.5 and -2.0 lie beyond full scale.
  Sample hot(5, file, std::make_shared<ASampleData>(5, 44100, std::move(left), nullptr, false, 0, 5));
  ASSERT_TRUE(hot.save(nullptr, 16));
  const SoundContent saved = ReadSound(OnDisk(UserRoot(), "samples/hot.wav"));
  ASSERT_EQ(saved.interleaved.size(), 5u);
  // 1.5 is clipped to 1.0 and -2.0 to -1.0, while 0.5 passes unchanged.
  EXPECT_NEAR(saved.interleaved[0], 1.0f, 1e-4f);
  EXPECT_NEAR(saved.interleaved[1], -1.0f, 1e-4f);
  EXPECT_NEAR(saved.interleaved[2], 0.5f, 1e-4f);
}

TEST_F(SampleFiles, SavingAnAiffWritesAWavBesideItAndTheSampleNamesIt) {
  ASSERT_TRUE(WriteSound(OnDisk(FactoryRoot(), "samples/Loops/hat.aif"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 44100,
                         Interleaved(1, 800)));
  const std::string aiffBytes = TestSupport::ReadFile(OnDisk(FactoryRoot(), "samples/Loops/hat.aif"));
  std::unique_ptr<Sample> sample = Sample::load(FactoryFile("samples\\Loops\\hat.aif"));
  ASSERT_NE(sample, nullptr);
  ASSERT_TRUE(sample->save(nullptr, 16));
  // The sample now names the WAV, with the folder and base name of the AIFF it came from.
  EXPECT_EQ(sample->get_file().GetPath(), "samples\\Loops\\hat.wav");
  EXPECT_EQ(ReadSound(OnDisk(FactoryRoot(), "samples/Loops/hat.wav")).info.frames, 800);
  // The AIFF's bytes are the same as before the save.
  EXPECT_EQ(TestSupport::ReadFile(OnDisk(FactoryRoot(), "samples/Loops/hat.aif")), aiffBytes);
  EXPECT_EQ(sample->get_total_frames(), 800u) << "the sample in memory is unchanged";
}

TEST_F(SampleFiles, AnEditGivenToSaveDecidesWhatIsWritten) {
  ASSERT_TRUE(WriteSound(OnDisk(FactoryRoot(), "samples/long.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100,
                         Interleaved(2, 4000)));
  std::unique_ptr<Sample> sample = Sample::load(FactoryFile("samples\\long.wav"));
  ASSERT_NE(sample, nullptr);
  KeepFirstFrames keep(1500);
  // The edit's 1500 frames are what the file receives, at 24 bits.
  ASSERT_TRUE(sample->save(&keep, 24));
  const SoundContent saved = ReadSound(OnDisk(FactoryRoot(), "samples/long.wav"));
  EXPECT_EQ(saved.info.frames, 1500);
  // Index 2 * 1499 + 1 is the right channel of the last kept frame.
  EXPECT_NEAR(saved.interleaved[2 * 1499 + 1], Signal(1, 1499), 1e-6f);
  // The edit shapes only the file: the sample in memory keeps all 4000 frames.
  EXPECT_EQ(sample->get_total_frames(), 4000u);
}

TEST_F(SampleFiles, AFailedSaveReportsFalseAndLeavesTheOriginalIntact) {
  const fs::path path = OnDisk(FactoryRoot(), "samples/keep.wav");
  ASSERT_TRUE(WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, Interleaved(1, 2000)));
  const std::string original = TestSupport::ReadFile(path);
  std::unique_ptr<Sample> sample = Sample::load(FactoryFile("samples\\keep.wav"));
  ASSERT_NE(sample, nullptr);

  FailingEdit failing;
  // The exception thrown by the edit turns into false.
  EXPECT_FALSE(sample->save(&failing, 16));
  // The file on disk is byte for byte what it was before the failed save.
  EXPECT_EQ(TestSupport::ReadFile(path), original);

  // A target that cannot be replaced (a folder stands where the WAV file would go).
  fs::create_directories(OnDisk(FactoryRoot(), "samples/blocked.wav"));
  ASSERT_TRUE(WriteSound(OnDisk(FactoryRoot(), "samples/blocked.aif"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 44100,
                         Interleaved(1, 100)));
  std::unique_ptr<Sample> blocked = Sample::load(FactoryFile("samples\\blocked.aif"));
  ASSERT_NE(blocked, nullptr);
  // Saving this AIFF targets blocked.wav, where a folder stands, so the save reports false.
  EXPECT_FALSE(blocked->save(nullptr, 16));
  // The folder in the way is left as it was.
  EXPECT_TRUE(fs::is_directory(OnDisk(FactoryRoot(), "samples/blocked.wav")));

  // Only the finished files remain in the folder: no temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(OnDisk(FactoryRoot(), "samples")))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();

  // Without audio there is nothing to save.
  Sample empty(0, FactoryFile("samples\\empty.wav"), nullptr);
  // A sample with no frames and null data saves nothing and reports false.
  EXPECT_FALSE(empty.save(nullptr, 16));
}
