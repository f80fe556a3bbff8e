// Hostile sample files: headers that claim far more audio than the file holds, FLAC content under
// another name, a sample longer than the limit, and float data that is not a number. Memory must
// follow the audio a file really delivers: this program records the largest block it asks for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "SoundFixture.h"
#include "core/AMessage.h"
#include "core/ATamboroException.h"
#include "engine/audio/EventQueue.h"
#include "engine/sound/Sample.h"
#include "support/LogCapture.h"

namespace LargestAllocation {
// The largest block operator new was asked for on this thread since the last Reset.
inline thread_local std::size_t bytes = 0;
void Reset() { bytes = 0; }
}  // namespace LargestAllocation

[[gnu::noinline]] void* operator new(std::size_t size) {
  LargestAllocation::bytes = std::max(LargestAllocation::bytes, size);
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

using SoundCore::EventQueue;
using SoundCore::Sample;
using namespace SoundTesting;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A short FLAC stream whose STREAMINFO claims another number of frames (its 36-bit total at
// bytes 21..25, after "fLaC", the block header and 10 bytes of sizes).
void WriteFlacClaiming(const fs::path& file, std::uint64_t claimedFrames) {
  const fs::path real = file.string() + ".real.flac";
  ASSERT_TRUE(WriteSound(real, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, std::vector<float>(1000, 0.0f)));
  std::string bytes = ReadBytes(real);
  fs::remove(real);
  ASSERT_EQ(bytes.substr(0, 4), "fLaC");
  std::uint64_t field = 0;
  for (int i = 18; i < 26; ++i) field = (field << 8) | static_cast<unsigned char>(bytes[i]);
  field = (field & ~((std::uint64_t{1} << 36) - 1)) | claimedFrames;
  for (int i = 25; i >= 18; --i, field >>= 8) bytes[i] = static_cast<char>(field & 0xff);
  WriteBytes(file, bytes);
}

// A valid 8-bit mono WAV of the given length, sparse on disk (its audio all zero bytes).
void WriteSparseWav(const fs::path& file, std::uint32_t frames) {
  std::string header = "RIFF____WAVEfmt ";
  auto put32 = [&header](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto put16 = [&header](std::uint16_t v) {
    header.push_back(static_cast<char>(v & 0xff));
    header.push_back(static_cast<char>(v >> 8));
  };
  put32(16);
  put16(1);  // PCM
  put16(1);  // mono
  put32(44100);
  put32(44100);
  put16(1);
  put16(8);
  header += "data";
  put32(frames);
  const std::uint32_t riff = static_cast<std::uint32_t>(header.size()) - 8 + frames;
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>((riff >> (8 * i)) & 0xff);
  WriteBytes(file, header);
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(header.size() + frames)), 0);
}

std::vector<std::string> ErrorTexts() {
  std::vector<std::string> texts;
  for (auto event = EventQueue::Instance()->PopEvent(); event.type != SoundCore::EVENT_NONE;
       event = EventQueue::Instance()->PopEvent()) {
    if (event.type == SoundCore::EVENT_ERROR) texts.push_back(event.envelope.GetMessageAs<AErrorMessage>().GetText());
  }
  return texts;
}

class SampleLimits : public SoundFilesTest {
 protected:
  SampleLimits() { EventQueue::Instance()->Clear(); }
};

// What the loader tells the user, as the firmware's alert hook would show it.
std::vector<std::string>& Told() {
  static std::vector<std::string> told;
  return told;
}
void RecordAlert(const std::string& text) { Told().push_back(text); }

class DamagedSampleFiles : public SampleLimits {
 protected:
  DamagedSampleFiles() {
    Told().clear();
    SoundCore::SetSampleAlertHook(&RecordAlert);
  }
  ~DamagedSampleFiles() override { SoundCore::SetSampleAlertHook(nullptr); }
};

}  // namespace

TEST_F(SampleLimits, FlacContentUnderAnotherNameIsRefusedWhateverItClaims) {
  struct Case {
    const char* name;
    std::uint64_t claimedFrames;
  };
  const Case cases[] = {{"samples/claims2e27.wav", std::uint64_t{1} << 27}, {"samples/claimsAll.wav", 0xFFFFFFF0u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFlacClaiming(OnDisk(FactoryRoot(), c.name), c.claimedFrames);
    ASSERT_LT(fs::file_size(OnDisk(FactoryRoot(), c.name)), 4096u);
    TestSupport::LogCapture log;
    LargestAllocation::Reset();
    std::string path = c.name;
    std::replace(path.begin(), path.end(), '/', '\\');
    EXPECT_EQ(Sample::load(FactoryFile(path)), nullptr);
    EXPECT_LT(LargestAllocation::bytes, kMiB) << "memory for audio the file does not hold";
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("FLAC"), std::string::npos) << lines[0];
  }
}

TEST_F(SampleLimits, ASampleLongerThanTheLimitIsRefusedWithAMessageTheUserSees) {
  const std::uint32_t frames = (1u << 28) + 1;
  WriteSparseWav(OnDisk(FactoryRoot(), "samples/long.wav"), frames);
  TestSupport::LogCapture log;
  LargestAllocation::Reset();
  EXPECT_EQ(Sample::load(FactoryFile("samples\\long.wav")), nullptr);
  EXPECT_LT(LargestAllocation::bytes, kMiB);
  const std::string expected = "The sample long is too long to load: 268435457 frames, more than the 268435456 "
                               "frames (101 minutes at 44.1 kHz) a sample may have.";
  EXPECT_EQ(log.Lines(), std::vector<std::string>{expected});
  EXPECT_EQ(ErrorTexts(), std::vector<std::string>{expected});
}

// The same kind of file within the limit loads whole (its audio read block by block), and a
// compressed file longer than the first room given to it grows to hold all of it.
TEST_F(SampleLimits, LongFilesWithinTheLimitLoadWhole) {
  WriteSparseWav(OnDisk(FactoryRoot(), "samples/sparse.wav"), 3'000'000);
  LargestAllocation::Reset();
  auto sparse = Sample::load(FactoryFile("samples\\sparse.wav"));
  ASSERT_NE(sparse, nullptr);
  EXPECT_EQ(sparse->get_total_frames(), 3'000'000u);
  EXPECT_LE(LargestAllocation::bytes, 3'000'000u * sizeof(float));
  // Zero bytes are the lowest level of unsigned 8-bit audio.
  EXPECT_EQ(sparse->get_data_l()[0], -1.0f);
  EXPECT_EQ(sparse->get_data_l()[2'999'999], -1.0f);

  std::vector<float> tone(200'000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
  ASSERT_TRUE(WriteSound(OnDisk(FactoryRoot(), "samples/tone.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, tone));
  const SoundContent reference = ReadSound(OnDisk(FactoryRoot(), "samples/tone.ogg"));
  auto ogg = Sample::load(FactoryFile("samples\\tone.ogg"));
  ASSERT_NE(ogg, nullptr);
  ASSERT_EQ(ogg->get_total_frames(), reference.interleaved.size());
  for (std::size_t i = 0; i < reference.interleaved.size(); i += 997)
    ASSERT_EQ(ogg->get_data_l()[i], reference.interleaved[i]) << i;
}

TEST_F(SampleLimits, ValuesThatAreNotNumbersPlayAsSilenceAndAreReportedOncePerFile) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Stereo: left, right per frame.
  const std::vector<float> audio = {0.25f, -0.25f, nan, 0.5f, 0.75f, inf, -inf, nan, -0.5f, 0.125f};
  ASSERT_TRUE(WriteSound(OnDisk(FactoryRoot(), "samples/nan.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, audio));
  TestSupport::LogCapture log(ALog::Stream::Err);
  auto sample = Sample::load(FactoryFile("samples\\nan.wav"));
  ASSERT_NE(sample, nullptr);
  ASSERT_EQ(sample->get_total_frames(), 5u);
  const std::vector<float> left(sample->get_data_l(), sample->get_data_l() + 5);
  const std::vector<float> right(sample->get_data_r(), sample->get_data_r() + 5);
  EXPECT_EQ(left, (std::vector<float>{0.25f, 0.0f, 0.75f, 0.0f, -0.5f}));
  EXPECT_EQ(right, (std::vector<float>{-0.25f, 0.5f, 0.0f, 0.0f, 0.125f}));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"The sample nan holds 4 values that are not numbers (NaN or "
                                                  "infinite); they play as silence."});
  // A second sample of the file shares the decoded audio and says nothing more.
  auto again = Sample::load(FactoryFile("samples\\nan.wav"));
  EXPECT_EQ(log.Lines().size(), 1u);
}

// Every damaged file is told once, in the words of the LCD's alerts (the sample, its file, what is
// wrong): a file that holds no audio is refused, one that holds less than its header promises loads
// what it holds, and memory follows what is there, not what the header promises.
TEST_F(DamagedSampleFiles, AreToldInTheAlertsWordsAndLoadWhatTheyHold) {
  for (const DamagedSampleFile& c : SoundTesting::DamagedSampleFiles()) {
    SCOPED_TRACE(c.name);
    WriteBytes(OnDisk(FactoryRoot(), "samples/" + c.name), c.bytes);
    Told().clear();
    LargestAllocation::Reset();
    std::unique_ptr<Sample> sample;
    try {
      sample = Sample::load(FactoryFile("samples\\" + c.name));
    } catch (const SoundCore::ADamagedSampleException& e) {
      EXPECT_EQ(c.loadedFrames, 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos)
          << "the log names the file: " << e.what();
    }
    EXPECT_LT(LargestAllocation::bytes, kMiB) << "memory for audio the file does not hold";
    EXPECT_EQ(Told(), c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
    EXPECT_EQ(sample != nullptr ? sample->get_total_frames() : 0u, c.loadedFrames);
    if (sample != nullptr && c.loadedFrames > 1) {
      EXPECT_NE(sample->get_data_l()[c.loadedFrames - 1], 0.0f)
          << "the last frame held is audio, not silence";
    }
    EXPECT_EQ(ReadBytes(OnDisk(FactoryRoot(), "samples/" + c.name)), c.bytes) << "the file is left as it is";
  }

  // A file that is not there is the caller's to tell: no alert, a plain file error.
  Told().clear();
  EXPECT_THROW(
      {
        try {
          Sample::load(FactoryFile("samples\\Gone.wav"));
        } catch (const SoundCore::ADamagedSampleException&) {
          ADD_FAILURE() << "a missing file is not a damaged one";
        }
      },
      AFileException);
  EXPECT_TRUE(Told().empty());
}
