// Facts about the engine lock: holder names, try-lock and the contention report.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ALog.h"
#include "support/LogCapture.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/TimeOfDay.h"
#include "engine/sound/Sampler.h"
#include "support/TestSupport.h"

namespace {

using SoundCore::AudioEngine;

// Each test gets the engine singleton and destroys it afterwards, so a held lock or a holder name
// left by one test cannot reach the next.
class EngineLock : public ::testing::Test {
 protected:
  void TearDown() override { AudioEngine::Destroy(); }
  // Bound when the fixture is built, before the test body runs; after a Destroy the next Instance
  // call builds a new engine, as the singleton test below shows.
  AudioEngine& engine = *AudioEngine::Instance();
};

TEST_F(EngineLock, AFreeLockRecordsItsHolderSilentlyAndUnlockEmptiesTheName) {
  // Captures the Out stream so the test can tell that an uncontended lock and unlock log nothing.
  TestSupport::LogCapture output(ALog::Stream::Out);
  EXPECT_EQ(engine.GetHolderName(), "");
  engine.lock("Core::SetBpm");
  EXPECT_EQ(engine.GetHolderName(), "Core::SetBpm");
  engine.unlock();
  EXPECT_EQ(engine.GetHolderName(), "");
  EXPECT_TRUE(output.Lines().empty());
}

TEST_F(EngineLock, TryLockFailsWhileAnotherThreadHoldsTheLockAndKeepsItsName) {
  TestSupport::LogCapture output(ALog::Stream::Out);
  engine.lock("audioEngine_setSong");
  bool tookIt = true;
  // The try has to come from a second thread, because the holder's own tryLock succeeds, as the
  // second half of this test shows.
  std::thread audio([&] { tookIt = engine.tryLock("audioEngine_process"); });
  audio.join();
  EXPECT_FALSE(tookIt);
  EXPECT_EQ(engine.GetHolderName(), "audioEngine_setSong");
  EXPECT_TRUE(output.Lines().empty()) << "a failed try-lock prints nothing";

  // The holder itself may try-lock again; the name is replaced.
  EXPECT_TRUE(engine.tryLock("audioEngine_stop"));
  EXPECT_EQ(engine.GetHolderName(), "audioEngine_stop");
  engine.unlock();
  // Two unlocks balance the lock and the successful tryLock by the same thread; with one, the lock
  // would stay held.
  engine.unlock();
}

TEST_F(EngineLock, NestedLocksNeedAsManyUnlocksBeforeAnotherThreadGetsIn) {
  engine.lock("audioEngine_start");
  engine.lock("Effects::setLadspaFX");
  engine.unlock();
  EXPECT_EQ(engine.GetHolderName(), "") << "the inner unlock empties the name although the lock is held";

  // Each call tries from a new thread and unlocks on success, so a probe never leaves the lock
  // held by a thread that has ended.
  auto otherThreadTries = [&] {
    bool took = false;
    std::thread t([&] {
      took = engine.tryLock("audioEngine_process");
      if (took) engine.unlock();
    });
    t.join();
    return took;
  };
  // After one of the two unlocks the main thread still holds the lock once, so the other thread is
  // refused.
  EXPECT_FALSE(otherThreadTries());
  engine.unlock();
  EXPECT_TRUE(otherThreadTries());
}

TEST_F(EngineLock, AWaitingLockerReportsBothNamesThenWhomItGotTheLockFrom) {
  TestSupport::LogCapture output(ALog::Stream::Out);
  engine.lock("audioEngine_startAudioDrivers");
  std::atomic<bool> got{false};
  std::thread firmware([&] {
    engine.lock("Core::AddLayerToInstrument");
    got = true;
    engine.unlock();
  });
  // The contention line is logged before the second thread waits, so once it appears that thread
  // is blocked and the main thread still holds the lock.
  ASSERT_TRUE(TestSupport::WaitFor([&] { return !output.Lines().empty(); }));
  EXPECT_FALSE(got.load());
  engine.unlock();
  firmware.join();

  const std::vector<std::string> expected = {
      "trylock != 0. Lock in audioEngine_startAudioDrivers. Sought by Core::AddLayerToInstrument. "
      "I'll wait for the mutex.",
      "Received the lock from audioEngine_startAudioDrivers"};
  // The first line names the holder and the seeker; the second comes after the main thread's
  // unlock and names whom the lock came from.
  EXPECT_EQ(output.Lines(), expected);
}

// Each name replaces the last one whole, whatever their lengths (the name is kept in words of eight
// characters).
TEST_F(EngineLock, EachHolderNameReplacesTheOneBeforeWhole) {
  // Lengths around the eight-character word: exactly eight, one character, empty, and shorter
  // names after longer ones, so leftovers of an earlier name would show.
  for (const char* name : {"audioEngine_clearNoteQueue", "Core::Se", "audioEngine_stop", "x", "",
                           "Engine::setPatternPos", "audioEngine_start"}) {
    engine.lock(name);
    EXPECT_EQ(engine.GetHolderName(), name);
    engine.unlock();
  }
}

TEST_F(EngineLock, ALongHolderNameIsCutTo255Characters) {
  const std::string longName(300, 'x');
  engine.lock(longName.c_str());
  EXPECT_EQ(engine.GetHolderName(), std::string(255, 'x'));
  engine.unlock();
}

TEST(EngineSingleton, DestroyLetsTheNextAccessBuildANewEngine) {
  AudioEngine* first = AudioEngine::Instance();
  EXPECT_EQ(AudioEngine::Instance(), first);
  EXPECT_NE(first->GetSequencer(), nullptr);
  SoundCore::Sampler* sampler = first->GetSampler();
  ASSERT_NE(sampler, nullptr);
  EXPECT_EQ(first->GetSampler(), sampler) << "made once, on the first request";
  AudioEngine::Destroy();
  AudioEngine* second = AudioEngine::Instance();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetHolderName(), "");
  AudioEngine::Destroy();
}

TEST(TimeOfDay, SplitsTicksIntoSecondsAndMicroseconds) {
  timeval value{};
  // 25000007 ticks at 10000000 per second are 2 whole seconds with 5000007 ticks left, which is
  // 500000.7 microseconds, kept as 500000.
  SoundCore::TicksToTimeValue(25000007, 10000000, &value);
  EXPECT_EQ(value.tv_sec, 2);
  EXPECT_EQ(value.tv_usec, 500000);

  timeval earlier{}, later{};
  EXPECT_EQ(SoundCore::GetTimeOfDay(&earlier), 0);
  SoundCore::GetTimeOfDay(&later);
  EXPECT_GE(later.tv_sec * 1000000 + later.tv_usec, earlier.tv_sec * 1000000 + earlier.tv_usec);
}

// The milliseconds the budgets are measured in come from the same clock, split the same way.
TEST(TimeOfDay, MillisecondsAreSecondsAndMicrosecondsOfTheSameClock) {
  const auto milliseconds = [](const timeval& value) {
    return static_cast<double>(value.tv_sec) * 1000.0 + static_cast<double>(value.tv_usec) / 1000.0;
  };
  timeval before{}, after{};
  SoundCore::GetTimeOfDay(&before);
  const double now = SoundCore::GetTimeOfDayMs();
  SoundCore::GetTimeOfDay(&after);
  // The millisecond reading is taken between the two timeval readings, so it has to lie between
  // them.
  EXPECT_GE(now, milliseconds(before));
  EXPECT_LE(now, milliseconds(after));
}

}  // namespace
