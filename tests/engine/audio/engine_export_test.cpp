// Facts about exports and live recordings through the engine: an offline render against the fake
// driver's own rendering, the engine's state around an export, recording through the sound-card
// driver on invented devices, and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CycleTestSupport.h"
#include "EngineTestSupport.h"
#include "ExportTestSupport.h"
#include "FakePortAudio.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/DiskWriterDriver.h"
#include "engine/audio/FakeDriver.h"
#include "engine/audio/PortAudioDriver.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"
#include "support/TestSupport.h"

namespace {

using AudioTest::StudioDevices;
using CycleTest::ConstantInstrument;
using CycleTest::EngineSampler;
using CycleTest::Rig;
using ExportTest::AlertText;
using ExportTest::FolderEntries;
using ExportTest::ReadWav;
using ExportTest::Wav;
using SoundCore::DiskWriterDriver;
using SoundCore::EngineState;
using SoundCore::ExportStatus;
using SoundCore::InstrumentPtr;
using SoundCore::PortAudioDriver;

constexpr std::uint32_t kExportBlock = 256;

// An instrument whose sample falls from `from` to `to` over its frames on the left and rises on
// the right: every frame of it can be told apart, and it is silent before and after.
InstrumentPtr RampInstrument(std::uint32_t frames, float from, float to) {
  std::vector<float> left(frames), right(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(frames);
    left[i] = from + (to - from) * t;
    right[i] = to + (from - to) * t;
  }
  return CycleTest::SampleInstrument(left, right);
}

// The notes a pattern queues: at their ticks, each far enough from the next to be heard alone.
struct Hit {
  int tick;
  float from, to;
  float velocity;
};
const std::vector<Hit> kHits = {
    {0, 0.9f, 0.1f, 1.0f}, {10, -0.5f, 0.7f, 0.8f}, {25, 0.3f, 0.3f, 0.5f}, {30, 0.6f, -0.6f, 1.0f}};
constexpr std::uint32_t kHitFrames = 1000;

// Lets the rig's transport queue the hits, as a pattern queues its notes at their ticks.
void QueueHits(Rig& rig) {
  std::vector<InstrumentPtr> instruments;
  for (const Hit& hit : kHits) instruments.push_back(RampInstrument(kHitFrames, hit.from, hit.to));
  rig.transport.onTick = [&rig, instruments](int tick) {
    for (std::size_t i = 0; i < kHits.size(); ++i) {
      if (kHits[i].tick == tick) Core::QueueNote(rig.MakeNote(instruments[i], tick, kHits[i].velocity));
    }
  };
}

DiskWriterDriver* ExportWriter(Rig& rig) {
  SoundCore::AudioOutput* driver = rig.state->audioDriver;
  return driver && driver->GetClassName() == DiskWriterDriver::kClassName
             ? static_cast<DiskWriterDriver*>(driver)
             : nullptr;
}

// Starts an offline export as the export mode does, and lets it render.
DiskWriterDriver* StartOfflineExport(Rig& rig, const std::filesystem::path& file, int frameLimit, int bits) {
  Core::StartExport(file.string(), frameLimit, false, 0, bits);
  Core::Play(false);
  Core::StartExportWriting();
  return ExportWriter(rig);
}

// --- Offline export ------------------------------------------------------------------------------

// The same note schedule rendered block by block through the fake driver and exported offline
// gives the same samples; the export ends exactly at its frame limit, in the middle of a block,
// while the engine goes on being called until the export is stopped.
TEST(EngineExport, AnOfflineExportHoldsWhatTheEngineRendersWithOnsetsAtTheirFrames) {
  constexpr int kBlocks = 60;
  constexpr int kLimit = kBlocks * kExportBlock - 37;
  for (const int bits : {16, 24}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    TestSupport::TempDir folder;
    std::vector<float> left, right;
    float tickSize = 0.0f;
    {
      Rig rig(kExportBlock);
      QueueHits(rig);
      rig.Roll();
      rig.Blocks(kBlocks);
      left.assign(rig.left.begin(), rig.left.begin() + kLimit);
      right.assign(rig.right.begin(), rig.right.begin() + kLimit);
      tickSize = rig.TickSize();
    }
    {
      Rig rig(kExportBlock);
      QueueHits(rig);
      DiskWriterDriver* writer = StartOfflineExport(rig, folder / "song.wav", kLimit, bits);
      ASSERT_NE(writer, nullptr);
      ASSERT_TRUE(TestSupport::WaitFor([&] { return writer->getFramesWritten() == kLimit; }));
      ASSERT_TRUE(TestSupport::WaitFor([&] {
        return writer->transport.framePosition > kLimit + 10u * kExportBlock;
      })) << "the engine is still called";
      EXPECT_EQ(writer->getFramesWritten(), kLimit);
      Core::StopExport();
      EXPECT_EQ(Core::GetExportStatus(), ExportStatus::Written);
    }
    ExportTest::WriteWav(folder / "reference.wav", ExportTest::Interleave(left, right), 2, CycleTest::kRate,
                         bits);
    const Wav exported = ReadWav(folder / "song.wav");
    const Wav reference = ReadWav(folder / "reference.wav");
    ASSERT_TRUE(exported.valid);
    EXPECT_EQ(exported.Bits(), bits);
    EXPECT_EQ(exported.rate, static_cast<int>(CycleTest::kRate));
    ASSERT_EQ(exported.frames, kLimit);
    EXPECT_EQ(exported.samples, reference.samples);

    // Each hit begins at the first frame of its tick.
    std::size_t from = 0;
    for (const Hit& hit : kHits) {
      const long onset = CycleTest::FirstSound(left, from);
      ASSERT_EQ(onset, static_cast<long>(std::ceil(hit.tick * static_cast<double>(tickSize))))
          << "tick " << hit.tick;
      EXPECT_NE(exported.Sample(2 * static_cast<std::size_t>(onset)), 0);
      if (onset > 0) {
        EXPECT_EQ(exported.Sample(2 * static_cast<std::size_t>(onset - 1)), 0);
      }
      from = static_cast<std::size_t>(onset) + kHitFrames;
    }
  }
}

TEST(EngineExport, AnOfflineExportSwitchesTheEngineAndRestoresItAfterwards) {
  Rig rig(kExportBlock);
  TestSupport::TempDir folder;
  SoundCore::Song* song = rig.engine->getSong();
  song->set_loop_enabled(true);
  song->set_mode(SoundCore::Song::kSongMode);
  EngineSampler()->SetInputMonitorLevel(0.8f);

  Core::StartExport((folder / "song.wav").string(), 44100, false, 0, 16);
  DiskWriterDriver* writer = ExportWriter(rig);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(rig.engine->getState(), EngineState::Playing);
  EXPECT_FALSE(song->is_loop_enabled()) << "the render plays the song once";
  EXPECT_FLOAT_EQ(EngineSampler()->GetInputMonitorLevel(), 0.0f) << "silent until writing begins";
  EXPECT_FALSE(rig.engine->isExporting());
  EXPECT_EQ(Core::GetExportStatus(), ExportStatus::Running);

  Core::Play(false);
  Core::StartExportWriting();
  EXPECT_FLOAT_EQ(EngineSampler()->GetInputMonitorLevel(), 0.8f);
  EXPECT_TRUE(rig.engine->isExporting());
  ASSERT_TRUE(TestSupport::WaitFor([&] { return writer->getFramesWritten() > 0; }));
  EXPECT_EQ(Core::GetExportProgress(), 0) << "an offline export reports no progress";

  Core::StopExport();
  EXPECT_FALSE(rig.engine->isExporting());
  EXPECT_TRUE(song->is_loop_enabled());
  EXPECT_EQ(song->get_mode(), SoundCore::Song::kSongMode);
  SoundCore::AudioOutput* card = rig.state->audioDriver;
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->GetClassName(), "FakeDriver");
  EXPECT_EQ(rig.engine->getState(), EngineState::SongReady);
  EXPECT_FLOAT_EQ(card->transport.bpm, song->get_bpm());
  EXPECT_EQ(Core::GetExportStatus(), ExportStatus::Written);

  // A second stop finds the sound card in place and does nothing.
  EngineTest::DrainEvents();
  Core::StopExport();
  EXPECT_EQ(rig.state->audioDriver.load(), card);
  EXPECT_EQ(rig.engine->getState(), EngineState::SongReady);
  EXPECT_TRUE(EngineTest::DrainEvents().empty());
}

// The export mode ends an export on the firmware thread, the transport at the song's end on the
// timer thread: the two may meet.
TEST(EngineExport, AnExportEndedFromTwoThreadsAtOnceEndsOnce) {
  Rig rig(kExportBlock);
  TestSupport::TempDir folder;
  DiskWriterDriver* writer = StartOfflineExport(rig, folder / "song.wav", 2000, 16);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return writer->getFramesWritten() == 2000; }));
  std::thread transport([] { Core::StopExport(); });
  Core::StopExport();
  transport.join();
  EXPECT_EQ(rig.state->audioDriver.load()->GetClassName(), "FakeDriver");
  EXPECT_EQ(rig.engine->getState(), EngineState::SongReady);
  EXPECT_EQ(Core::GetExportStatus(), ExportStatus::Written);
  EXPECT_EQ(ReadWav(folder / "song.wav").frames, 2000);
}

TEST(EngineExport, AnEngineDestroyedDuringAnExportEndsItAndSavesTheFile) {
  TestSupport::TempDir folder;
  {
    Rig rig(kExportBlock);
    DiskWriterDriver* writer = StartOfflineExport(rig, folder / "song.wav", 0, 16);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return writer->getFramesWritten() > 0; }));
  }
  const Wav wav = ReadWav(folder / "song.wav");
  EXPECT_TRUE(wav.valid);
  EXPECT_GT(wav.frames, 0);
}

TEST(EngineExport, AFolderThatCannotBeWrittenFailsTheExportAndKeepsTheEarlierFile) {
  Rig rig(kExportBlock);
  TestSupport::TempDir folder;
  const std::filesystem::path target = folder / "song.wav";
  TestSupport::WriteFile(target, "the earlier mix");
  ExportTest::AlertReader alerts;
  {
    ExportTest::UnwritableFolder locked(folder.path());
    Core::StartExport(target.string(), 44100, false, 0, 16);
  }
  EXPECT_EQ(Core::GetExportStatus(), ExportStatus::Failed);
  Core::Play(false);
  Core::StartExportWriting();
  Core::StopExport();
  EXPECT_EQ(Core::GetExportStatus(), ExportStatus::Failed);
  EXPECT_EQ(rig.state->audioDriver.load()->GetClassName(), "FakeDriver")
      << "the engine is restored all the same";
  EXPECT_EQ(TestSupport::ReadFile(target), "the earlier mix");
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"song.wav"});
  const std::vector<std::string> shown = alerts.Alerts();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), AlertText("\"song.wav\" could not be created: the folder cannot be written to."));
}

// --- Live recording through the sound card --------------------------------------------------------

// An engine on the sound-card driver over invented devices whose callbacks the test runs itself,
// with a song and a note sounding.
class SoundCard : public ::testing::Test {
 protected:
  explicit SoundCard(std::vector<AudioTest::FakePortAudio::Device> devices = StudioDevices())
      : api_(std::move(devices), 0, 1), use_(Prepare(api_)), environment_("PortAudio") {
    engine = SoundCore::Engine::Instance();
    state = engine->getAudioEngineState();
    engine->setSong(new SoundCore::Song("", "", 120.0f, 0.0f));
    engine->setTicksPerQuarter(48);
    EngineTest::DrainEvents();
  }
  // The card runs by itself again, so that closing its stream is acknowledged at once.
  ~SoundCard() override { api_.StartDevice(); }

  PortAudioDriver* Card() const {
    SoundCore::AudioOutput* driver = state->audioDriver;
    return driver && driver->GetClassName() == PortAudioDriver::kClassName
               ? static_cast<PortAudioDriver*>(driver)
               : nullptr;
  }
  // One callback of the sound card; what it played, interleaved.
  std::vector<float> Pump() {
    const auto out = api_.Pump(kExportBlock);
    return out.size() == 2 ? ExportTest::Interleave(out[0], out[1]) : std::vector<float>{};
  }

  TestSupport::TempDir folder;
  SoundCore::Engine* engine = nullptr;
  SoundCore::AudioEngineState* state = nullptr;
  AudioTest::FakePortAudio api_;

 private:
  static AudioTest::FakePortAudio& Prepare(AudioTest::FakePortAudio& api) {
    api.runsItself = false;
    SoundCore::Preferences& preferences = SoundCore::Preferences::Instance();
    preferences.bufferSize = kExportBlock;
    preferences.useMetronome = false;
    return api;
  }

  AudioTest::ScopedDefaultPortAudio use_;
  EngineTest::Environment environment_;
};

TEST_F(SoundCard, ARecordingHoldsWhatTheCardPlayedWhileItsTransportRolled) {
  ASSERT_NE(Card(), nullptr);
  ASSERT_TRUE(Card()->hasStream());
  Core::NoteOn(ConstantInstrument(0.5f), 1.0f, 0.0f, -1, 0, nullptr);
  Core::StartExport((folder / "take.wav").string(), 0, true, 0, 16);
  DiskWriterDriver* writer = state->recordDriver;
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(Card()->getRecordTap(), writer);
  EXPECT_EQ(writer->getSampleRate(), Card()->getSampleRate());
  for (int i = 0; i < 4; ++i) Pump();
  EXPECT_EQ(Core::GetExportProgress(), 0) << "nothing while the transport stands";

  Core::Play(false);
  Core::StartExportWriting();
  std::vector<float> played;
  for (int i = 0; i < 6; ++i) {
    const std::vector<float> block = Pump();
    played.insert(played.end(), block.begin(), block.end());
  }
  EXPECT_EQ(Core::GetExportProgress(), 6 * kExportBlock) << "the frames written are the frames played";
  Core::Stop();
  Pump();
  Core::StopExport();
  EXPECT_EQ(Card()->getRecordTap(), nullptr);
  EXPECT_EQ(state->recordDriver, nullptr);
  EXPECT_EQ(Core::GetExportProgress(), 0);
  EXPECT_EQ(Core::GetExportStatus(), ExportStatus::Written);

  ExportTest::WriteWav(folder / "reference.wav", played, 2, 44100, 16);
  const Wav take = ReadWav(folder / "take.wav");
  ASSERT_TRUE(take.valid);
  ASSERT_EQ(take.frames, 6 * kExportBlock);
  EXPECT_EQ(take.samples, ReadWav(folder / "reference.wav").samples);
  EXPECT_NE(take.Sample(0), 0) << "the note was recorded";
}

TEST_F(SoundCard, ATakeThatNeverRollsLeavesAValidEmptyWav) {
  Core::StartExport((folder / "take.wav").string(), 0, true, 1, 24);
  for (int i = 0; i < 4; ++i) Pump();
  Core::StartExportWriting();
  Core::StopExport();
  const Wav take = ReadWav(folder / "take.wav");
  EXPECT_TRUE(take.valid);
  EXPECT_EQ(take.frames, 0);
  EXPECT_EQ(take.channels, 1);
  EXPECT_EQ(take.Bits(), 24);
}

TEST_F(SoundCard, ATempoChangeDuringATakeReachesTheTapsTransport) {
  Core::StartExport((folder / "take.wav").string(), 0, true, 0, 16);
  DiskWriterDriver* tap = state->recordDriver;
  Core::Play(false);
  Core::StartExportWriting();
  for (int i = 0; i < 3; ++i) Pump();
  PortAudioDriver* card = Card();
  const float before = card->transport.tickSize;
  Core::SetBpm(90.0f);  // applied by the audio thread at the next tick boundary in a block
  for (int i = 0; i < 10 && card->transport.tickSize == before; ++i) Pump();
  ASSERT_NE(card->transport.tickSize, before);
  EXPECT_FLOAT_EQ(tap->transport.tickSize, card->transport.tickSize);
  EXPECT_EQ(tap->transport.referenceFrame, card->transport.referenceFrame);
  EXPECT_EQ(tap->transport.referenceTick, card->transport.referenceTick);
  EXPECT_FLOAT_EQ(tap->transport.bpm, 90.0f);
  Core::StopExport();
}

// Past 2^32 frames (some 27 hours at 44.1 kHz) the sound card, the ticks and the take go on.
TEST_F(SoundCard, ATakeLocatedBeyondTwoToTheThirtySecondFramesGoesOnAtTheRightFrame) {
  Core::StartExport((folder / "take.wav").string(), 0, true, 0, 16);
  DiskWriterDriver* tap = state->recordDriver;
  Core::Play(false);
  Core::StartExportWriting();
  Pump();
  constexpr std::uint64_t kFar = (std::uint64_t{1} << 32) + 1000;
  Card()->locate(kFar);
  for (int i = 0; i < 4; ++i) Pump();
  const std::uint64_t expected = kFar + 4 * kExportBlock;
  EXPECT_EQ(Card()->transport.framePosition, expected);
  EXPECT_EQ(tap->transport.framePosition, expected);
  EXPECT_EQ(state->lastTick, engine->getTickAtFrame(static_cast<std::int64_t>(expected) - 1));
  EXPECT_GT(state->lastTick, 9'000'000);
  EXPECT_EQ(Core::GetExportProgress(), 5 * kExportBlock);
  Core::StopExport();
  EXPECT_EQ(ReadWav(folder / "take.wav").frames, 5 * kExportBlock);
}

// Without a sound card to tap (a driver that plays nothing) a recording writes nothing and says so.
class NoSoundCard : public SoundCard {
 protected:
  NoSoundCard() : SoundCard({}) {}
};

TEST_F(NoSoundCard, ARecordingWritesNothingAndFails) {
  ASSERT_FALSE(Card() && Card()->hasStream());
  ExportTest::AlertReader alerts;
  Core::StartExport((folder / "take.wav").string(), 0, true, 0, 16);
  EXPECT_EQ(state->recordDriver, nullptr);
  EXPECT_EQ(Core::GetExportStatus(), ExportStatus::Failed);
  Core::Play(false);
  Core::StartExportWriting();
  Core::StopExport();
  EXPECT_EQ(Core::GetExportStatus(), ExportStatus::Failed);
  EXPECT_TRUE(FolderEntries(folder.path()).empty());
  EXPECT_EQ(alerts.Alerts(), std::vector<std::string>{AlertText(
                                 "\"take.wav\" was not recorded: no sound card is open to record from.")});
}

// A known signal at the device-less driver's input: a different sine on each side.
class SineInput : public SoundCore::AFakeInputSource {
 public:
  void fill(float* left, float* right, unsigned frames) override {
    for (unsigned i = 0; i < frames; ++i, ++frame_) {
      const double t = static_cast<double>(frame_) / CycleTest::kRate;
      left[i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 1000.0 * t));
      right[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 3000.0 * t));
    }
  }

 private:
  std::uint64_t frame_ = 0;
};

// Without a sound card the device-less driver stands in: its input source is monitored, and the
// take holds exactly the blocks that ran while the transport rolled.
TEST(EngineExport, ARecordingOnTheFakeDriverHoldsTheMonitoredInputOfTheBlocksItRan) {
  Rig rig(kExportBlock);
  TestSupport::TempDir folder;
  auto* fake = static_cast<SoundCore::FakeDriver*>(rig.driver);
  ASSERT_EQ(fake->GetClassName(), SoundCore::FakeDriver::kClassName);
  SineInput input;
  fake->setManualRendering(true);
  fake->setInputSource(&input);
  Core::SetInputMonitoring(true);
  Core::SetInputMonitorLevel(1.0f);

  Core::StartExport((folder / "take.wav").string(), 0, true, 0, 16);
  ASSERT_NE(rig.state->recordDriver, nullptr);
  EXPECT_EQ(fake->getRecordTap(), rig.state->recordDriver);
  fake->RenderBlock();
  EXPECT_EQ(Core::GetExportProgress(), 0) << "nothing while the transport stands";
  Core::Play(false);
  Core::StartExportWriting();
  std::vector<float> played;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(fake->RenderBlock(), 0);
    const std::vector<float> block =
        ExportTest::Interleave(std::vector<float>(fake->getOutL(), fake->getOutL() + kExportBlock),
                               std::vector<float>(fake->getOutR(), fake->getOutR() + kExportBlock));
    played.insert(played.end(), block.begin(), block.end());
  }
  EXPECT_EQ(Core::GetExportProgress(), 5 * kExportBlock);
  Core::Stop();
  Core::StopExport();
  fake->setInputSource(nullptr);
  EXPECT_EQ(fake->getRecordTap(), nullptr);
  EXPECT_EQ(Core::GetExportStatus(), ExportStatus::Written);

  ExportTest::WriteWav(folder / "reference.wav", played, 2, 44100, 16);
  const Wav take = ReadWav(folder / "take.wav");
  ASSERT_TRUE(take.valid);
  ASSERT_EQ(take.frames, 5 * kExportBlock);
  EXPECT_EQ(take.samples, ReadWav(folder / "reference.wav").samples);
  int loudest = 0;
  for (std::size_t i = 0; i < take.samples.size(); ++i) loudest = std::max(loudest, std::abs(take.Sample(i)));
  EXPECT_GT(loudest, 1000) << "the input was recorded";
}

// After an offline export the sound card opens the devices last chosen, not the defaults; a
// choice made during the export waits for its end.
TEST_F(SoundCard, AfterAnOfflineExportTheCardReopensTheDevicesLastChosen) {
  api_.runsItself = true;  // the card plays by itself, now and from its next start
  api_.StartDevice();
  for (const bool duringTheExport : {false, true}) {
    SCOPED_TRACE(duringTheExport ? "chosen during the export" : "chosen before");
    ASSERT_EQ(Core::SetAudioDevices("Mic", "Speakers"), PortAudioDriver::kConnected);
    if (!duringTheExport) {
      ASSERT_EQ(Core::SetAudioDevices("Headset", "Headset"), PortAudioDriver::kConnected);
    }
    Core::StartExport((folder / "song.wav").string(), 1000, false, 0, 16);
    ASSERT_EQ(Card(), nullptr) << "the disk writer drives the engine";
    auto* writer = static_cast<DiskWriterDriver*>(state->audioDriver.load());
    if (duringTheExport) {
      EXPECT_EQ(Core::SetAudioDevices("Headset", "Headset"), 0);
      EXPECT_EQ(state->audioDriver.load(), writer) << "the export goes on";
    }
    Core::Play(false);
    Core::StartExportWriting();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return writer->getFramesWritten() == 1000; }));
    Core::StopExport();
    ASSERT_NE(Card(), nullptr);
    EXPECT_TRUE(Card()->hasStream());
    EXPECT_EQ(Card()->getOutputDeviceName(), "Headset");
    EXPECT_EQ(Card()->getInputDeviceName(), "Headset");
    EXPECT_EQ(ReadWav(folder / "song.wav").frames, 1000);
  }
}

}  // namespace
