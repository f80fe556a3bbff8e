// Facts about the disk writer on its own: what it writes in render and tap mode, channel modes,
// bit depths, the frame limit, the ring, and how failures leave the user's files.
#include <cmath>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "ExportTestSupport.h"
#include "engine/audio/DiskWriterDriver.h"
#include "engine/audio/EventQueue.h"
#include "engine/sound/HeapCounter.h"
#include "support/TestSupport.h"

namespace {

using ExportTest::AlertText;
using ExportTest::FolderEntries;
using ExportTest::Pcm16;
using ExportTest::ReadWav;
using ExportTest::Wav;
using SoundCore::DiskWriterDriver;
using SoundCore::ExportStatus;

constexpr unsigned kRate = 44100;
constexpr unsigned kBlock = 256;
constexpr std::uint32_t kHalfRingStereoFrames = DiskWriterDriver::kHalfRing / 2;

// The block of frames [first, first + frames) of a recognisable signal: a ramp on the left, its
// negative on the right.
float LeftAt(std::int64_t frame) { return static_cast<float>(frame % 1000) / 1000.0f; }
float RightAt(std::int64_t frame) { return -LeftAt(frame); }

struct Block {
  std::vector<float> left, right;
};

Block SignalBlock(std::int64_t first, std::uint32_t frames) {
  Block block;
  for (std::uint32_t i = 0; i < frames; ++i) {
    block.left.push_back(LeftAt(first + i));
    block.right.push_back(RightAt(first + i));
  }
  return block;
}

// Stands in for the engine in render mode: every call renders the next block of the signal
// into the writer's buffers.
struct RenderingEngine {
  DiskWriterDriver* writer = nullptr;
  std::atomic<int> calls{0};
  std::int64_t nextFrame = 0;

  static int Process(std::uint32_t frames, void* argument) {
    auto* self = static_cast<RenderingEngine*>(argument);
    const Block block = SignalBlock(self->nextFrame, frames);
    std::copy(block.left.begin(), block.left.end(), self->writer->getOutL());
    std::copy(block.right.begin(), block.right.end(), self->writer->getOutR());
    self->nextFrame += frames;
    ++self->calls;
    return 0;
  }
};

// A disk writer whose writes the test watches, holds up or cuts short.
class WatchedWriter : public DiskWriterDriver {
 public:
  using DiskWriterDriver::DiskWriterDriver;
  ~WatchedWriter() override { disconnect(); }

  std::vector<sf_count_t> Writes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }
  // From now on each write waits until Release (a disk that has stalled).
  void Hold() { held_ = true; }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  // The write after `goodWrites` writes stores only half its frames (a full disk).
  void FailAfter(int goodWrites) { goodWrites_ = goodWrites; }
  // Closing the file fails (the disk filled as the last of it was written).
  void FailClose() { failClose_ = true; }

 protected:
  sf_count_t writeFrames(SNDFILE* file, const float* samples, sf_count_t frames) override {
    std::unique_lock<std::mutex> lock(mutex_);
    writes_.push_back(frames);
    released_.wait_for(lock, std::chrono::seconds(10), [this] { return !held_; });
    const bool full = goodWrites_ >= 0 && static_cast<int>(writes_.size()) > goodWrites_;
    lock.unlock();
    return DiskWriterDriver::writeFrames(file, samples, full ? frames / 2 : frames);
  }
  int closeSoundFile(SNDFILE* file) override {
    const int result = DiskWriterDriver::closeSoundFile(file);
    return failClose_ ? SF_ERR_SYSTEM : result;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<sf_count_t> writes_;
  bool held_ = false;
  int goodWrites_ = -1;
  bool failClose_ = false;
};

// A writer in tap mode, connected and rolling, for one file of a temporary folder.
struct Recording {
  explicit Recording(int channelMode = DiskWriterDriver::kStereo, int bitDepth = 16)
      : writer(nullptr, nullptr, kRate, (folder / "take.wav").string(), 0, channelMode, bitDepth) {
    writer.init(kBlock);
    writer.connect();
  }
  // Feeds `frames` frames of the signal in blocks, as the sound card's callback would.
  void Feed(std::uint32_t frames) {
    while (frames > 0) {
      const std::uint32_t n = std::min(frames, kBlock);
      const Block block = SignalBlock(fed, n);
      writer.feed(block.left.data(), block.right.data(), n);
      fed += n;
      frames -= n;
    }
  }

  TestSupport::TempDir folder;
  WatchedWriter writer;
  std::int64_t fed = 0;
};

class DiskWriter : public ::testing::Test {
 protected:
  void SetUp() override { EngineTest::DrainEvents(); }
  void TearDown() override {
    SoundCore::SetExportBitDepthReader(nullptr);
    SoundCore::EventQueue::Destroy();
  }
};

// --- Render mode -------------------------------------------------------------------------------

TEST_F(DiskWriter, RenderingStopsWritingAtTheFrameLimitMidBlockAndKeepsCallingTheEngine) {
  TestSupport::TempDir folder;
  const std::int64_t limit = 2 * kBlock + 100;
  RenderingEngine engine;
  DiskWriterDriver writer(&RenderingEngine::Process, &engine, kRate, (folder / "song.wav").string(), limit,
                          DiskWriterDriver::kStereo, 16);
  engine.writer = &writer;
  EXPECT_EQ(writer.GetClassName(), "DiskWriterDriver");
  writer.init(kBlock);
  writer.connect();
  EXPECT_EQ(engine.calls, 0) << "nothing renders before the start";
  writer.startWriting();
  ASSERT_TRUE(TestSupport::WaitFor([&] { return engine.calls > 20; })) << "the engine is called on";
  EXPECT_EQ(writer.getFramesWritten(), limit);
  EXPECT_EQ(writer.transport.status, SoundCore::TransportInfo::ROLLING);
  writer.disconnect();
  EXPECT_EQ(writer.getStatus(), DiskWriterDriver::kFinished);
  EXPECT_EQ(writer.getResult(), ExportStatus::Written);

  const Wav wav = ReadWav(folder / "song.wav");
  ASSERT_TRUE(wav.valid);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.rate, static_cast<int>(kRate));
  ASSERT_EQ(wav.frames, limit);
  for (std::int64_t f = 0; f < limit; ++f) {
    ASSERT_EQ(wav.Sample(2 * f), Pcm16(LeftAt(f))) << "frame " << f;
    ASSERT_EQ(wav.Sample(2 * f + 1), Pcm16(RightAt(f))) << "frame " << f;
  }
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"song.wav"}) << "no temporary file left";
}

TEST_F(DiskWriter, AnExportCalledOffBeforeItBeganWritesAnEmptyFile) {
  TestSupport::TempDir folder;
  RenderingEngine engine;
  DiskWriterDriver writer(&RenderingEngine::Process, &engine, kRate, (folder / "song.wav").string(), 0, 0,
                          16);
  engine.writer = &writer;
  writer.init(kBlock);
  writer.connect();
  writer.disconnect();  // never started: the thread must not wait for ever
  EXPECT_EQ(engine.calls, 0);
  const Wav wav = ReadWav(folder / "song.wav");
  EXPECT_TRUE(wav.valid);
  EXPECT_EQ(wav.frames, 0);
}

// --- Channel modes and bit depths --------------------------------------------------------------

TEST_F(DiskWriter, ChannelModesWriteLeftAndRightAsAskedAndClampToFullScale) {
  const struct {
    const char* name;
    int channelMode;
    float left, right;
    std::vector<int> frame;  // the samples of one written frame
  } cases[] = {
      {"two channels, interleaved", 0, 0.75f, -0.5f, {Pcm16(0.75f), Pcm16(-0.5f)}},
      {"two channels, clamped", 0, 1.5f, -3.0f, {32767, -32767}},
      {"a NaN is silence, infinities full scale", 0, std::nanf(""), -INFINITY, {0, -32767}},
      {"one channel of NaN + 0.5 is silence", 1, std::nanf(""), 0.5f, {0}},
      {"one channel of +inf", 2, INFINITY, 0.0f, {32767}},
      {"one channel of left + right, clamped", 1, 0.75f, 0.75f, {32767}},
      {"one channel of left + right", 1, 0.25f, -0.5f, {Pcm16(-0.25f)}},
      {"one channel of left alone", 2, 0.75f, -0.5f, {Pcm16(0.75f)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestSupport::TempDir folder;
    DiskWriterDriver writer(nullptr, nullptr, kRate, (folder / "take.wav").string(), 0, c.channelMode, 16);
    writer.init(kBlock);
    writer.connect();
    writer.play();
    const std::vector<float> left(kBlock, c.left), right(kBlock, c.right);
    writer.feed(left.data(), right.data(), kBlock);
    writer.disconnect();
    const Wav wav = ReadWav(folder / "take.wav");
    ASSERT_TRUE(wav.valid);
    ASSERT_EQ(wav.channels, static_cast<int>(c.frame.size()));
    ASSERT_EQ(wav.frames, kBlock);
    for (std::size_t s = 0; s < c.frame.size(); ++s) {
      EXPECT_EQ(wav.Sample(s), c.frame[s]);
      EXPECT_EQ(wav.Sample((kBlock - 1) * c.frame.size() + s), c.frame[s]);
    }
  }
}

TEST_F(DiskWriter, BitDepthZeroFollowsTheExportSettingAndOtherDepthsWriteNothing) {
  const struct {
    int bitDepth;
    int setting;  // 0: no setting installed
    int bits;     // of the file; 0: no file
  } cases[] = {{16, 24, 16}, {24, 0, 24}, {0, 24, 24}, {0, 16, 16},
               {0, 0, 16},   {20, 24, 0}, {0, 20, 0},  {32, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("bit depth " + std::to_string(c.bitDepth) + ", setting " + std::to_string(c.setting));
    static int setting;
    setting = c.setting;
    SoundCore::SetExportBitDepthReader(c.setting ? +[] { return setting; } : nullptr);
    EngineTest::DrainEvents();
    TestSupport::TempDir folder;
    RenderingEngine engine;
    DiskWriterDriver writer(&RenderingEngine::Process, &engine, kRate, (folder / "song.wav").string(), kBlock,
                            0, c.bitDepth);
    engine.writer = &writer;
    writer.init(kBlock);
    writer.connect();
    writer.startWriting();
    if (c.bits) {
      ASSERT_TRUE(TestSupport::WaitFor([&] { return writer.getFramesWritten() == kBlock; }));
      writer.disconnect();
      const Wav wav = ReadWav(folder / "song.wav");
      ASSERT_TRUE(wav.valid);
      EXPECT_EQ(wav.Bits(), c.bits);
      EXPECT_EQ(wav.frames, kBlock);
      EXPECT_TRUE(EngineTest::DrainEvents().empty());
    } else {
      EXPECT_EQ(writer.getStatus(), DiskWriterDriver::kFailed);
      EXPECT_EQ(writer.getResult(), ExportStatus::Failed);
      writer.disconnect();
      EXPECT_EQ(engine.calls, 0) << "no thread runs";
      EXPECT_EQ(writer.getFramesWritten(), 0);
      EXPECT_TRUE(FolderEntries(folder.path()).empty()) << "no file";
      const std::string bits = std::to_string(c.bitDepth ? c.bitDepth : c.setting);
      const std::vector<EngineTest::Event> events = EngineTest::DrainEvents();
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].type, SoundCore::EVENT_ERROR);
      EXPECT_EQ(events[0].text, "\"song.wav\" was not written: " + bits +
                                    "-bit audio files are not supported (16 or 24 bits).");
    }
  }
}

// --- Tap mode -----------------------------------------------------------------------------------

TEST_F(DiskWriter, ARecordingTakesBlocksOnlyWhileItsTransportRolls) {
  Recording take;
  take.Feed(3 * kBlock);  // standing
  EXPECT_EQ(take.writer.getFramesWritten(), 0);
  take.writer.locate(1000);
  take.writer.play();
  const std::int64_t first = take.fed;
  take.Feed(5 * kBlock + 17);
  EXPECT_EQ(take.writer.getFramesWritten(), 5 * kBlock + 17) << "the frames written are the frames fed";
  EXPECT_EQ(take.writer.transport.framePosition, 1000u + 5 * kBlock + 17)
      << "its transport follows the blocks";
  take.writer.stop();
  take.Feed(2 * kBlock);
  EXPECT_EQ(take.writer.getFramesWritten(), 5 * kBlock + 17);
  take.writer.disconnect();
  EXPECT_EQ(take.writer.getResult(), ExportStatus::Written);

  const Wav wav = ReadWav(take.folder / "take.wav");
  ASSERT_TRUE(wav.valid);
  ASSERT_EQ(wav.frames, 5 * kBlock + 17);
  for (std::int64_t f = 0; f < wav.frames; ++f) ASSERT_EQ(wav.Sample(2 * f), Pcm16(LeftAt(first + f))) << f;
}

TEST_F(DiskWriter, ATakeThatNeverRollsLeavesAValidEmptyWav) {
  Recording take(DiskWriterDriver::kMonoSum, 24);
  take.Feed(10 * kBlock);
  take.writer.disconnect();
  EXPECT_EQ(take.writer.getResult(), ExportStatus::Written);
  const Wav wav = ReadWav(take.folder / "take.wav");
  EXPECT_TRUE(wav.valid);
  EXPECT_EQ(wav.frames, 0);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.Bits(), 24);
}

// Between chunks the writer thread sleeps: only half a ring waiting, or the stop, wakes it.
TEST_F(DiskWriter, ARecordingsWriterSleepsUntilHalfTheRingWaitsOrTheStopComes) {
  Recording take;
  take.writer.play();
  const auto sleeps = [&] { return take.writer.getWriterSleeps(); };
  ASSERT_TRUE(TestSupport::WaitFor([&] { return sleeps() == 1; })) << "nothing to write: it sleeps";
  take.Feed(kHalfRingStereoFrames - kBlock);
  EXPECT_FALSE(TestSupport::WaitFor([&] { return sleeps() > 1; }, std::chrono::milliseconds(350)))
      << "less than half a ring wakes nobody";
  take.Feed(kBlock);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return take.writer.Writes().size() == 1; }))
      << "half a ring woke it";
  ASSERT_TRUE(TestSupport::WaitFor([&] { return sleeps() == 2; })) << "and it sleeps again";
  take.Feed(kBlock);
  take.writer.disconnect();  // the stop wakes it for the rest
  EXPECT_EQ(sleeps(), 2u);
  EXPECT_EQ(take.writer.Writes(), (std::vector<sf_count_t>{kHalfRingStereoFrames, kBlock}));
  EXPECT_EQ(take.writer.getResult(), ExportStatus::Written);
}

// While recording, the file is written in chunks of half the ring (65536 stereo frames); the
// rest waits for the stop.
TEST_F(DiskWriter, ARecordingIsWrittenInHalfRingChunksAndTheRestAtTheStop) {
  Recording take;
  take.writer.play();
  take.Feed(60000);
  take.Feed(40000);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return take.writer.Writes().size() == 1; }));
  EXPECT_EQ(take.writer.Writes(), std::vector<sf_count_t>{kHalfRingStereoFrames});
  take.writer.disconnect();
  EXPECT_EQ(take.writer.Writes(),
            (std::vector<sf_count_t>{kHalfRingStereoFrames, 100000 - kHalfRingStereoFrames}));
  EXPECT_EQ(ReadWav(take.folder / "take.wav").frames, 100000);
}

// One frame of the ring always stays free: with half a ring held by a stalled write, the ring
// takes 131071 stereo frames in all. The take ends with the last block that fitted, is saved and
// the user is told it was cut short.
TEST_F(DiskWriter, AnOverflowingRingCutsTheTakeShortAndSavesWhatFitted) {
  Recording take;
  take.writer.Hold();
  take.writer.play();
  take.Feed(kHalfRingStereoFrames);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return take.writer.Writes().size() == 1; }));
  constexpr std::int64_t kFits = DiskWriterDriver::kRingSize / 2 - 1;
  take.Feed(80000);
  EXPECT_EQ(take.writer.getStatus(), DiskWriterDriver::kFailed) << "feeding has ended";
  EXPECT_EQ(take.writer.getFramesWritten(), kFits);
  take.Feed(kBlock);
  EXPECT_EQ(take.writer.getFramesWritten(), kFits);
  EXPECT_TRUE(EngineTest::DrainEvents().empty()) << "the audio thread reports nothing";

  ExportTest::AlertReader alerts;
  take.writer.Release();
  take.writer.disconnect();
  EXPECT_EQ(take.writer.getStatus(), DiskWriterDriver::kFinished);
  EXPECT_EQ(take.writer.getResult(), ExportStatus::CutShort);
  const Wav wav = ReadWav(take.folder / "take.wav");
  ASSERT_TRUE(wav.valid);
  ASSERT_EQ(wav.frames, kFits);
  EXPECT_EQ(wav.Sample(2 * (kFits - 1)), Pcm16(LeftAt(kFits - 1)));
  EXPECT_EQ(alerts.Alerts(),
            std::vector<std::string>{
                AlertText("The recording \"take.wav\" was cut short: the disk could not keep up. What was "
                          "recorded until then is saved.")});
}

// The audio thread's part of a recording allocates nothing, rolling or standing, also when the
// ring overflows.
TEST_F(DiskWriter, FeedingMakesNoHeapCall) {
  Recording take;
  take.writer.Hold();
  const Block block = SignalBlock(0, kBlock);
  const long before = HeapCounter::allocations;
  for (int i = 0; i < 10; ++i) take.writer.feed(block.left.data(), block.right.data(), kBlock);
  take.writer.play();
  for (int i = 0; i < 600; ++i) take.writer.feed(block.left.data(), block.right.data(), kBlock);
  EXPECT_EQ(HeapCounter::allocations, before);
  EXPECT_EQ(take.writer.getStatus(), DiskWriterDriver::kFailed) << "the ring overflowed on the way";
  take.writer.Release();
}

// --- Failures leave the user's files ------------------------------------------------------------

// A full disk meets the writer either in a write (it stores only part of a block) or as the file
// is closed (closing writes the last of it: the frames libsndfile still holds, the header's
// sizes). Either way the file fails with its alert and the earlier file stays.
TEST_F(DiskWriter, AShortWriteOrAFailedCloseLeavesTheEarlierFileAndNoTemporaryFile) {
  const struct {
    bool closeFails;
    const char* alert;
  } cases[] = {{false, "Writing \"song.wav\" failed: the disk may be full. The file was not saved."},
               {true, "\"song.wav\" could not be saved: the disk may be full."}};
  for (const auto& c : cases) {
    for (const bool tap : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << (tap ? "recording" : "rendering") << (c.closeFails ? ", close" : ", write"));
      TestSupport::TempDir folder;
      const std::filesystem::path target = folder / "song.wav";
      TestSupport::WriteFile(target, "the earlier take");
      RenderingEngine engine;
      WatchedWriter writer(tap ? nullptr : &RenderingEngine::Process, &engine, kRate, target.string(), 0, 0,
                           16);
      engine.writer = &writer;
      // Rendering writes every block; a recording writes half a ring at a time.
      const int goodWrites = tap ? 0 : 2;
      if (c.closeFails) {
        writer.FailClose();
      } else {
        writer.FailAfter(goodWrites);
      }
      writer.init(kBlock);
      writer.connect();
      ExportTest::AlertReader alerts;
      if (tap) {
        writer.play();
        const Block block = SignalBlock(0, kBlock);
        for (std::uint32_t fed = 0; fed < kHalfRingStereoFrames; fed += kBlock)
          writer.feed(block.left.data(), block.right.data(), kBlock);
      } else {
        writer.startWriting();
      }
      ASSERT_TRUE(TestSupport::WaitFor([&] {
        return c.closeFails ? writer.Writes().size() > static_cast<std::size_t>(goodWrites)
                            : writer.getResult() == ExportStatus::Failed;
      }));
      writer.disconnect();
      EXPECT_EQ(writer.getResult(), ExportStatus::Failed);
      if (!c.closeFails) {
        EXPECT_EQ(writer.getStatus(), DiskWriterDriver::kFailed);
        EXPECT_EQ(writer.Writes().size(), goodWrites + 1u) << "writing ends at the short write";
      }
      EXPECT_EQ(TestSupport::ReadFile(target), "the earlier take");
      EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"song.wav"});
      EXPECT_EQ(alerts.Alerts(), std::vector<std::string>{AlertText(c.alert)});
    }
  }
}

TEST_F(DiskWriter, AFolderThatCannotBeWrittenLeavesTheEarlierFileAndNoTemporaryFile) {
  TestSupport::TempDir folder;
  const std::filesystem::path target = folder / "song.wav";
  TestSupport::WriteFile(target, "the earlier take");
  RenderingEngine engine;
  DiskWriterDriver writer(&RenderingEngine::Process, &engine, kRate, target.string(), 0, 0, 16);
  engine.writer = &writer;
  writer.init(kBlock);
  ExportTest::AlertReader alerts;
  {
    ExportTest::UnwritableFolder locked(folder.path());
    EXPECT_EQ(writer.connect(), 0);
  }
  EXPECT_EQ(writer.getStatus(), DiskWriterDriver::kFailed);
  EXPECT_EQ(writer.getResult(), ExportStatus::Failed);
  writer.startWriting();
  writer.disconnect();
  EXPECT_EQ(engine.calls, 0);
  EXPECT_EQ(writer.getFramesWritten(), 0);
  EXPECT_EQ(TestSupport::ReadFile(target), "the earlier take");
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"song.wav"});
  EXPECT_EQ(alerts.Alerts(), std::vector<std::string>{AlertText(
                                 "\"song.wav\" could not be created: the folder cannot be written to.")});
}

}  // namespace
