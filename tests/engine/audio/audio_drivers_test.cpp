// Facts about the drivers without a device: the null driver and its stand-ins, the fake driver
// that renders on its own thread, and the host-driven plug-in driver.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/APluginDriver.h"
#include "engine/audio/FakeDriver.h"
#include "engine/audio/NullDriver.h"
#include "engine/sound/Preferences.h"
#include "platform/ThreadPriority.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tests/engine/audio/ExportTestSupport.h"

namespace {

using namespace SoundCore;

// An engine stand-in: counts the blocks it is asked for and writes a ramp into the outputs.
struct CountingEngine {
  AudioOutput* driver = nullptr;
  std::atomic<int> blocks{0};
  std::atomic<uint32_t> lastFrames{0};
  std::atomic<int> stopAfter{-1};  // return non-zero on this block
  std::atomic<bool> stopFromInside{false};
  std::atomic<bool> calledAfterStop{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> sawStandingTransport{false};  // what an engine needs to stop playback

  static int Process(uint32_t frames, void* argument) {
    auto* self = static_cast<CountingEngine*>(argument);
    if (self->stopped) self->calledAfterStop = true;
    if (self->driver->isStopped()) self->sawStandingTransport = true;
    const int block = ++self->blocks;
    self->lastFrames = frames;
    float* left = self->driver->getOutL();
    for (uint32_t i = 0; i < frames; ++i) left[i] = static_cast<float>(block);
    if (self->stopFromInside && block == 3) self->driver->stop();
    return block == self->stopAfter ? 7 : 0;
  }
};

// A record tap that notes the transport calls it is handed.
struct RecordingTap : ARecordTap {
  std::vector<std::string> calls;
  void feed(const float*, const float*, uint32_t) override { calls.push_back("feed"); }
  void play() override { calls.push_back("play"); }
  void stop() override { calls.push_back("stop"); }
  void locate(uint64_t frame) override { calls.push_back("locate " + std::to_string(frame)); }
  void setBpm(float bpm) override { calls.push_back("bpm " + std::to_string(static_cast<int>(bpm))); }
  void setTickReference(float, int64_t, int32_t) override { calls.push_back("ticks"); }
};

TEST(NullDriver, DoesNothingAndKeepsItsTransport) {
  std::vector<std::unique_ptr<AudioOutput>> drivers;
  drivers.push_back(std::make_unique<NullDriver>());
  drivers.push_back(std::make_unique<OssDriver>());
  drivers.push_back(std::make_unique<JackOutput>());
  drivers.push_back(std::make_unique<AlsaAudioDriver>());
  drivers.push_back(std::make_unique<CoreAudioDriver>());
  for (auto& driver : drivers) {
    EXPECT_EQ(driver->GetClassName(), "NullDriver") << "the factory recognises the stand-ins by this";
    EXPECT_EQ(driver->init(512), 0);
    EXPECT_EQ(driver->connect(), 0);
    EXPECT_EQ(driver->getBufferSize(), 0u);
    EXPECT_EQ(driver->getSampleRate(), 0u);
    EXPECT_EQ(driver->getOutL(), nullptr);
    EXPECT_EQ(driver->getInR(), nullptr);
    driver->play();
    driver->locate(1000);
    driver->setBpm(90.0f);
    EXPECT_EQ(driver->transport.status, TransportInfo::STOPPED);
    EXPECT_EQ(driver->transport.framePosition, 0u);
    EXPECT_FLOAT_EQ(driver->transport.bpm, 120.0f);
    EXPECT_TRUE(driver->isStopped());
    EXPECT_EQ(driver->connectDevices("a", "b"), 0);
    EXPECT_EQ(driver->getOutputDeviceNames(), std::vector<std::string>{"no device"});
    EXPECT_EQ(driver->getSupportedSampleRates(), std::vector<int>{44100});
    EXPECT_TRUE(driver->clearOutputs);
    driver->disconnect();
  }
}

class FakeDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { engine.driver = &driver; }
  CountingEngine engine;
  FakeDriver driver{&CountingEngine::Process, &engine};
};

TEST_F(FakeDriverTest, RendersBlockAfterBlockOnItsOwnThreadUntilStopped) {
  EXPECT_EQ(driver.GetClassName(), "FakeDriver");
  ASSERT_EQ(driver.init(256), 0);
  EXPECT_EQ(driver.connect(), 0);
  EXPECT_FALSE(driver.isStopped());
  driver.play();  // returns at once: the loop runs elsewhere
  ASSERT_TRUE(TestSupport::WaitFor([&] { return engine.blocks >= 20; }));
  EXPECT_TRUE(driver.isRendering());
  driver.stop();
  engine.stopped = true;
  EXPECT_TRUE(engine.sawStandingTransport) << "a last block shows the engine that the transport stands";
  EXPECT_FALSE(driver.isRendering());
  EXPECT_TRUE(driver.isStopped());
  EXPECT_EQ(engine.lastFrames, 256u);
  EXPECT_EQ(driver.getOutL()[255], static_cast<float>(engine.blocks.load()));
  driver.disconnect();
  EXPECT_FALSE(engine.calledAfterStop) << "no block after stop returned";
  EXPECT_EQ(driver.getOutL(), nullptr);
}

TEST_F(FakeDriverTest, ANonZeroResultEndsTheLoopAndPlayStartsItAgain) {
  driver.init(64);
  engine.stopAfter = 5;
  driver.play();
  ASSERT_TRUE(TestSupport::WaitFor([&] { return !driver.isRendering(); }));
  EXPECT_EQ(engine.blocks, 5);
  EXPECT_EQ(driver.getLoopResult(), 7);
  driver.play();
  ASSERT_TRUE(TestSupport::WaitFor([&] { return engine.blocks >= 10; }));
  driver.stop();
}

TEST_F(FakeDriverTest, TheEngineMayStopItFromInsideABlock) {
  driver.init(64);
  engine.stopFromInside = true;
  driver.play();
  ASSERT_TRUE(TestSupport::WaitFor([&] { return !driver.isRendering(); }));
  EXPECT_EQ(engine.blocks, 4) << "stopped inside block 3, the next block is the last";
  EXPECT_TRUE(engine.sawStandingTransport);
  EXPECT_TRUE(driver.isStopped());
}

TEST_F(FakeDriverTest, ReportsItsOwnRateAndKeepsTheTransport) {
  Preferences::Instance().sampleRate = 48000;
  EXPECT_EQ(driver.getSampleRate(), 44100u);
  Preferences::Instance().sampleRate = Preferences::kDefaultSampleRate;
  EXPECT_EQ(driver.getInL(), nullptr);
  driver.locate(4410);
  driver.setBpm(93.0f);
  EXPECT_EQ(driver.transport.framePosition, 4410u);
  EXPECT_EQ(driver.transport.referenceFrame, 0);
  EXPECT_FLOAT_EQ(driver.transport.bpm, 93.0f);
  driver.play();  // without buffers nothing renders
  EXPECT_FALSE(driver.isRendering());
  EXPECT_EQ(engine.blocks, 0);
}

// With an output file the fake driver is a sound card another process can listen to: it renders from
// connect on, paced to the clock, through play and stop (its transport standing until play), and
// the file holds every block it rendered.
TEST(FakeDriverWithAnOutputFile, WritesEveryBlockInRealTimeFromConnectToDisconnect) {
  struct LevelEngine {
    AudioOutput* driver = nullptr;
    std::atomic<int> blocks{0};
    static int Process(uint32_t frames, void* argument) {
      auto* self = static_cast<LevelEngine*>(argument);
      const int block = ++self->blocks;
      // Block b holds b / 1024 on the left and its negative on the right: exact in 24 bits.
      for (uint32_t i = 0; i < frames; ++i) {
        self->driver->getOutL()[i] = static_cast<float>(block) / 1024.0f;
        self->driver->getOutR()[i] = -static_cast<float>(block) / 1024.0f;
      }
      return 0;
    }
  };
  TestSupport::TempDir folder;
  const auto file = folder.path() / "heard.wav";
  LevelEngine engine;
  FakeDriver driver(&LevelEngine::Process, &engine);
  engine.driver = &driver;
  driver.WriteTo(file.string());
  ASSERT_EQ(driver.init(441), 0);  // 10 ms blocks

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(driver.connect(), 0);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return engine.blocks >= 3; })) << "renders without play";
  EXPECT_TRUE(driver.isStopped()) << "as a sound card's, the transport stands until play";
  driver.play();
  EXPECT_FALSE(driver.isStopped());
  driver.stop();
  EXPECT_TRUE(driver.isStopped());
  ASSERT_TRUE(TestSupport::WaitFor([&] { return engine.blocks >= 30; })) << "stop ends only the transport";
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(290)) << "30 blocks of 10 ms take at least 290 ms";
  driver.disconnect();
  EXPECT_FALSE(driver.isRendering());
  const int rendered = engine.blocks.load();

  const ExportTest::Wav wav = ExportTest::ReadWav(file);
  ASSERT_TRUE(wav.valid);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.rate, 44100);
  EXPECT_EQ(wav.Bits(), 24);
  ASSERT_EQ(wav.frames, static_cast<sf_count_t>(rendered) * 441) << "every rendered block, once";
  for (int block = 1; block <= rendered; ++block) {
    const std::size_t first = static_cast<std::size_t>((block - 1) * 441) * 2;
    for (const std::size_t frame : {first, first + 440 * 2}) {
      ASSERT_EQ(wav.Sample(frame), block * 8192) << "block " << block;
      ASSERT_EQ(wav.Sample(frame + 1), -block * 8192) << "block " << block;
    }
  }
}

// The processor time this thread has used.
std::chrono::nanoseconds ThreadProcessorTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A block finished after the card needed it (one block after it was asked for) would have let a
// sound card run dry: the driver counts it. Apart it counts the blocks whose rendering used more
// processor time than a block lasts (the program cannot keep up); a block that only waited is late
// but not slow, like the blocks after a slow one, which the loop begins at once to catch up.
TEST(FakeDriverWithAnOutputFile, CountsTheBlocksFinishedTooLateAndTheSlowOnesAndSaysSoAtDisconnect) {
  enum class Third { Quick, Waits, Computes };  // what the third block does for 40 ms
  struct StallingEngine {
    std::atomic<int> blocks{0};
    Third third = Third::Quick;
    static int Process(uint32_t, void* argument) {
      auto* self = static_cast<StallingEngine*>(argument);
      if (++self->blocks != 3) return 0;
      if (self->third == Third::Waits) std::this_thread::sleep_for(std::chrono::milliseconds(40));
      if (self->third == Third::Computes) {
        const auto until = ThreadProcessorTime() + std::chrono::milliseconds(40);
        while (ThreadProcessorTime() < until) {
        }
      }
      return 0;
    }
  };
  const struct {
    const char* what;
    unsigned frames;
    Third third;
    bool late, slow;
  } cases[] = {
      // Half-second blocks: on time unless the machine stops the thread for half a second.
      {"quick blocks", 22050, Third::Quick, false, false},
      // 10 ms blocks: the third is finished 30 ms after the card needed it, and so are those after it.
      {"a block that waits", 441, Third::Waits, true, false},
      {"a block that computes", 441, Third::Computes, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestSupport::TempDir folder;
    const std::string file = (folder.path() / "heard.wav").string();
    StallingEngine engine;
    engine.third = c.third;
    FakeDriver driver(&StallingEngine::Process, &engine);
    driver.WriteTo(file);
    ASSERT_EQ(driver.init(c.frames), 0);
    TestSupport::LogCapture log(ALog::Stream::Out);
    ASSERT_EQ(driver.connect(), 0);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return engine.blocks >= 5; }));
    driver.disconnect();
    const unsigned written = driver.getFileBlocks();
    EXPECT_EQ(written, static_cast<unsigned>(engine.blocks.load()));
    if (c.late) {
      EXPECT_GE(driver.getLateBlocks(), 2u);
      EXPECT_LE(driver.getLateBlocks(), written);
    } else {
      EXPECT_EQ(driver.getLateBlocks(), 0u);
    }
    // Only the third block computes for longer than a block lasts.
    EXPECT_EQ(driver.getSlowBlocks(), c.slow ? 1u : 0u);
    const std::string said = "Fake driver: " + std::to_string(written) + " blocks rendered for " + file + ", " +
                             std::to_string(driver.getLateBlocks()) + " late, " +
                             std::to_string(driver.getSlowBlocks()) + " slower than real time";
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1) << ::testing::PrintToString(lines);
  }
}

// How the calling thread is scheduled: policy, real-time priority, nice value.
struct Scheduling {
  int policy = -1;
  int priority = -1;
  int nice = 0;
  bool operator==(const Scheduling& other) const {
    return policy == other.policy && priority == other.priority && nice == other.nice;
  }
};

Scheduling ThisThreadsScheduling() {
  Scheduling scheduling;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &scheduling.policy, &param);
  scheduling.priority = param.sched_priority;
  scheduling.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return scheduling;
}

std::ostream& operator<<(std::ostream& out, const Scheduling& s) {
  return out << "policy " << s.policy << ", priority " << s.priority << ", nice " << s.nice;
}

// Paced to the clock, the fake driver stands in for a sound card: its thread is scheduled as the
// system lets a time-critical thread be (here compared with what a thread that asks for it gets,
// so the test holds where the system refuses real-time scheduling). Unpaced it would take a core:
// it keeps the level of the thread that started it.
TEST(FakeDriverWithAnOutputFile, ThePacedLoopRunsAtTheTimeCriticalPriority) {
  Scheduling timeCritical, ordinary;
  std::thread([&] {
    Platform::SetCurrentThreadPriority(Platform::ThreadPriority::TimeCritical);
    timeCritical = ThisThreadsScheduling();
  }).join();
  std::thread([&] { ordinary = ThisThreadsScheduling(); }).join();

  struct SchedulingEngine {
    std::atomic<int> blocks{0};
    Scheduling seen;
    static int Process(uint32_t, void* argument) {
      auto* self = static_cast<SchedulingEngine*>(argument);
      if (self->blocks == 0) self->seen = ThisThreadsScheduling();
      ++self->blocks;
      return 0;
    }
  };
  for (const bool paced : {true, false}) {
    SCOPED_TRACE(paced ? "paced, with an output file" : "unpaced");
    TestSupport::TempDir folder;
    SchedulingEngine engine;
    FakeDriver driver(&SchedulingEngine::Process, &engine);
    if (paced) driver.WriteTo((folder.path() / "heard.wav").string());
    ASSERT_EQ(driver.init(64), 0);
    ASSERT_EQ(driver.connect(), 0);
    driver.play();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return engine.blocks >= 2; }));
    driver.disconnect();
    EXPECT_EQ(engine.seen, paced ? timeCritical : ordinary);
  }
}

TEST(FakeDriverWithAnOutputFile, AFileThatCannotBeMadeLeavesTheDriverRendering) {
  struct Silent {
    static int Process(uint32_t, void* argument) {
      ++*static_cast<std::atomic<int>*>(argument);
      return 0;
    }
  };
  std::atomic<int> blocks{0};
  FakeDriver driver(&Silent::Process, &blocks);
  driver.WriteTo("/nonexistent-folder/heard.wav");
  ASSERT_EQ(driver.init(64), 0);
  EXPECT_EQ(driver.connect(), 0);
  EXPECT_TRUE(TestSupport::WaitFor([&] { return blocks >= 3; }));
  driver.disconnect();
  EXPECT_FALSE(std::filesystem::exists("/nonexistent-folder/heard.wav"));
}

TEST(APluginDriver, KeepsTransportAndForwardsItToTheTap) {
  APluginDriver driver(nullptr, nullptr);
  EXPECT_EQ(driver.GetClassName(), "APluginDriver");
  EXPECT_EQ(driver.getBufferSize(), Preferences::Instance().bufferSize.load());
  EXPECT_EQ(driver.getSampleRate(), Preferences::Instance().sampleRate.load());
  EXPECT_EQ(driver.connect(), 0);
  EXPECT_TRUE(driver.isRunning());
  EXPECT_EQ(driver.getOutL(), nullptr);

  RecordingTap tap;
  driver.setRecordTap(&tap);
  driver.play();
  driver.locate(300);
  driver.setBpm(140.0f);
  driver.stop();
  EXPECT_EQ(tap.calls, (std::vector<std::string>{"play", "locate 300", "bpm 140", "stop"}));
  EXPECT_EQ(driver.transport.framePosition, 300u);
  EXPECT_FLOAT_EQ(driver.transport.bpm, 140.0f);
  EXPECT_TRUE(driver.isStopped());

  driver.setBufferSize(128);
  EXPECT_EQ(driver.getBufferSize(), 128u);
  EXPECT_EQ(driver.transport.blockLength, 128u) << "the buffer size is also the block length";
  driver.setSampleRate(96000);
  EXPECT_EQ(driver.getSampleRate(), 96000u);
  EXPECT_EQ(driver.transport.blockLength, 128u);
  driver.resetStatistics();
  EXPECT_DOUBLE_EQ(driver.getNominalPeriodNs(), 128.0 / 96000.0 * 1e9);
  driver.disconnect();
  EXPECT_FALSE(driver.isRunning());
}

}  // namespace
