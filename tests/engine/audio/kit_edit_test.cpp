// Facts about kit edits while notes play: live notes on one thread, layers, samples and whole
// instruments replaced on another, and the engine rendering on the fake driver's thread. Run
// under AddressSanitizer here, and under ThreadSanitizer in a build of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

#include "CycleTestSupport.h"
#include "engine/audio/CoreFacade.h"
#include "storage/AHardwareFileManager.h"

namespace {

using SoundCore::EngineState;
using SoundCore::InstrumentPtr;

constexpr int kReplacements = 10000;
constexpr int kPad = 36;

// Plays notes on a thread of its own until it is destroyed; counts those that started.
class Player {
 public:
  template <typename Play>
  explicit Player(Play play)
      : thread_([this, play] {
          while (!done_) {
            try {
              play();
              ++played;
            } catch (const std::bad_alloc&) {
              // every voice taken for a moment
            }
            std::this_thread::yield();
          }
        }) {}
  ~Player() {
    done_ = true;
    thread_.join();
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  std::atomic<long> played{0};

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class KitEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Core::Play(false));
    ASSERT_TRUE(TestSupport::WaitFor([] { return Core::GetEngine()->getState() == EngineState::Playing; }));
  }
  void TearDown() override {
    EXPECT_TRUE(Core::Stop());
    EXPECT_EQ(Core::WaitWhilePlaying(), EngineState::SongReady);
  }
  CycleTest::Rig rig;
};

TEST_F(KitEdits, LiveNotesWhileTheLayersAreReplaced) {
  const InstrumentPtr instrument = CycleTest::ConstantInstrument(0.2f, 64, SoundCore::kTriggerRetrigger);
  const ASampleFile empty = AHardwareFileManager::Instance()->GetEmptySampleFile();
  Player player([&] { Core::NoteOn(instrument, 1.0f, 0.0f, 0, 0, nullptr); });
  for (int i = 0; i < kReplacements; ++i) {
    const int slot = (i / 2) % 3;  // a new layer, then a new sample for it
    if (i % 2 == 0) {
      ASSERT_TRUE(Core::AddLayerToInstrument(instrument, slot));
    } else {
      ASSERT_TRUE(Core::SetLayerSample(instrument->get_layer(slot), empty));
    }
  }
  EXPECT_TRUE(TestSupport::WaitFor([&] { return player.played > 0; }));
}

TEST_F(KitEdits, PadsWhileTheKitsInstrumentsAreReplaced) {
  CycleTest::StandInKit kit;
  kit.list->insert(CycleTest::ConstantInstrument(0.2f, 64, SoundCore::kTriggerRetrigger), kPad);
  Player player([&] {
    if (!Core::PlayKitNoteOnTrack(&kit, kPad, 1.0f, 0, 0, nullptr)) throw std::bad_alloc();
  });
  for (int i = 0; i < kReplacements / 10; ++i) {
    if (i % 2 == 0) {
      ASSERT_TRUE(Core::SetKitInstrument(&kit, kPad, CycleTest::ConstantInstrument(0.2f, 64)));
    } else {
      // A reloaded kit: the whole list exchanged; the old instruments go with `reloaded`.
      SoundCore::InstrumentList reloaded;
      reloaded.insert(CycleTest::ConstantInstrument(0.2f, 64), kPad);
      ASSERT_TRUE(Core::SwapKitInstruments(&kit, reloaded));
    }
  }
  EXPECT_TRUE(TestSupport::WaitFor([&] { return player.played > 0; }));
}

}  // namespace
