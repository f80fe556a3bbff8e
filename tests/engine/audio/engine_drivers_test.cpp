// Facts about choosing, starting and changing the engine's audio driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/audio/APluginDriver.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/FakeDriver.h"
#include "engine/audio/NullDriver.h"
#include "engine/audio/PortAudioDriver.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/Song.h"

namespace {

using EngineTest::DrainEvents;
using EngineTest::DrainNumberEvents;
using EngineTest::Driver;
using EngineTest::Environment;
using EngineTest::Event;
using SoundCore::AudioOutput;
using SoundCore::Engine;
using SoundCore::EngineState;

constexpr int kError = SoundCore::EVENT_ERROR;
constexpr int kState = SoundCore::EVENT_STATE;
const Event kUnknownDriverError{kError, SoundCore::kErrorUnknownDriver, {}};
const Event kNoDriverError{kError, SoundCore::kErrorNoDriver, {}};
const Event kDriverReadyEvent{kState, static_cast<int>(EngineState::DriverReady), {}};
const Event kInitialisedEvent{kState, static_cast<int>(EngineState::Initialised), {}};

struct DriverCase {
  std::string preference;
  std::string className;
  std::vector<Event> startEvents;  // posted by one start of the drivers
};

// Each preference name, at construction and again at a device change.
TEST(EngineDrivers, ThePreferenceNamesTheDriver) {
  const std::vector<DriverCase> cases = {
      {"Fake", "FakeDriver", {kDriverReadyEvent}},
      {"APluginDriver", "APluginDriver", {kDriverReadyEvent}},
      // Other systems' drivers: made, found to be null drivers, and not kept.
      {"Oss", "NullDriver", {kNoDriverError, kDriverReadyEvent}},
      {"Jack", "NullDriver", {kNoDriverError, kDriverReadyEvent}},
      {"Alsa", "NullDriver", {kNoDriverError, kDriverReadyEvent}},
      {"CoreAudio", "NullDriver", {kNoDriverError, kDriverReadyEvent}},
      // Names no driver answers to (compared exactly).
      {"NullDriver", "NullDriver", {kUnknownDriverError, kNoDriverError, kDriverReadyEvent}},
      {"", "NullDriver", {kUnknownDriverError, kNoDriverError, kDriverReadyEvent}},
      {"fake", "NullDriver", {kUnknownDriverError, kNoDriverError, kDriverReadyEvent}},
      {"PortAudio ", "NullDriver", {kUnknownDriverError, kNoDriverError, kDriverReadyEvent}},
  };
  for (const DriverCase& c : cases) {
    SCOPED_TRACE("preference \"" + c.preference + "\"");
    Environment environment(c.preference);
    Engine* engine = Engine::Instance();
    ASSERT_NE(Driver(engine), nullptr);
    EXPECT_EQ(Driver(engine)->GetClassName(), c.className);
    EXPECT_EQ(engine->getState(), EngineState::DriverReady);
    std::vector<Event> atConstruction = {kInitialisedEvent};
    atConstruction.insert(atConstruction.end(), c.startEvents.begin(), c.startEvents.end());
    EXPECT_EQ(DrainNumberEvents(), atConstruction);

    EXPECT_EQ(engine->setAudioDevices("default", "default"), 0);
    std::vector<Event> atChange = {kInitialisedEvent};
    atChange.insert(atChange.end(), c.startEvents.begin(), c.startEvents.end());
    EXPECT_EQ(DrainNumberEvents(), atChange);
    EXPECT_EQ(Driver(engine)->GetClassName(), c.className);
    EXPECT_EQ(engine->getInputDeviceName(), "default");
  }
}

// This machine may or may not have a sound card: "Auto" passes over the drivers of other
// systems, always keeps the PortAudio driver and never reports an error of its own; whether a
// device opened is only the start's result.
TEST(EngineDrivers, AutoEndsWithThePortAudioDriver) {
  Environment environment("Auto");
  Engine* engine = Engine::Instance();
  ASSERT_NE(Driver(engine), nullptr);
  EXPECT_EQ(Driver(engine)->GetClassName(), "PortAudioDriver");
  EXPECT_EQ(engine->getState(), EngineState::DriverReady);
  EXPECT_EQ(DrainNumberEvents(), (std::vector<Event>{kInitialisedEvent, kDriverReadyEvent}));

  // No devices at all: a PortAudio driver without a stream, and success.
  EXPECT_EQ(engine->setAudioDevices("none", "none"), 0);
  auto* portAudio = dynamic_cast<SoundCore::PortAudioDriver*>(Driver(engine));
  ASSERT_NE(portAudio, nullptr);
  EXPECT_FALSE(portAudio->hasStream());
  EXPECT_EQ(engine->getState(), EngineState::DriverReady);

  // Names that no device has: the defaults are tried; the names are kept as given.
  const int status = engine->setAudioDevices("No Such Input", "No Such Output");
  EXPECT_NE(status, 0);
  EXPECT_EQ(engine->getInputDeviceName(), "No Such Input");
  EXPECT_EQ(engine->getOutputDeviceName(), "No Such Output");
  EXPECT_EQ(Driver(engine)->GetClassName(), "PortAudioDriver");
  EXPECT_EQ(engine->getState(), EngineState::DriverReady);
  for (const Event& event : DrainNumberEvents()) EXPECT_NE(event.type, kError) << event;
}

TEST(EngineDrivers, TheFakeDriverRunsTheEngineBlockAfterBlock) {
  Environment environment("Fake");
  Engine* engine = Engine::Instance();
  auto* fake = dynamic_cast<SoundCore::FakeDriver*>(Driver(engine));
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(fake->transport.status, SoundCore::TransportInfo::ROLLING);  // connected
  EXPECT_EQ(fake->getBufferSize(), SoundCore::Preferences::Instance().bufferSize.load());

  // A block leaves the driver's outputs clean for the engine to render into.
  std::fill(fake->getOutL(), fake->getOutL() + fake->getBufferSize(), 0.5f);
  engine->setSong(new SoundCore::Song("", "", 120.0f, 0.0f));
  engine->StartTransport();
  EXPECT_TRUE(TestSupport::WaitFor([&] { return fake->isRendering(); }));
  EXPECT_TRUE(TestSupport::WaitFor([&] { return fake->getOutL()[0] == 0.0f; }));
  engine->StopTransport();
  EXPECT_FALSE(fake->isRendering());
}

TEST(EngineDrivers, StartingTwiceWithoutAStopKeepsTheFirstDriver) {
  Environment environment("Fake");
  Engine* engine = Engine::Instance();
  AudioOutput* first = Driver(engine);
  DrainNumberEvents();
  EXPECT_EQ(SoundCore::audioEngine_startAudioDrivers(engine->getAudioEngineState(), "default", "default"), 1);
  EXPECT_EQ(Driver(engine), first);
  EXPECT_TRUE(DrainNumberEvents().empty());
}

TEST(EngineDrivers, TheSamplerRendersForTheDriverInUse) {
  Environment environment("Fake");
  Engine* engine = Engine::Instance();
  SoundCore::Sampler* sampler = SoundCore::AudioEngine::Instance()->GetSampler();
  EXPECT_EQ(sampler->get_audio_output(), Driver(engine));
  SoundCore::audioEngine_stopAudioDrivers(engine->getAudioEngineState());
  EXPECT_EQ(sampler->get_audio_output(), nullptr);
  SoundCore::audioEngine_startAudioDrivers(engine->getAudioEngineState(), "default", "default");
  EXPECT_EQ(sampler->get_audio_output(), Driver(engine));
}

TEST(EngineDrivers, TheNullDriverHasNoRateNoDevicesAndItsOwnTempo) {
  Environment environment("Oss");
  Engine* engine = Engine::Instance();
  EXPECT_EQ(engine->getSampleRate(), 0u);
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(engine->getOutputDeviceNames(names), (std::vector<std::string>{"no device"}));
  EXPECT_EQ(engine->getInputDeviceNames(names), (std::vector<std::string>{"no device"}));
  EXPECT_FLOAT_EQ(engine->getBPM(), SoundCore::TransportInfo::kDefaultBpm);

  // Inside a device change there is no driver at all.
  SoundCore::audioEngine_stopAudioDrivers(engine->getAudioEngineState());
  EXPECT_FLOAT_EQ(engine->getBPM(), Engine::kNoDriverBpm);
  EXPECT_EQ(engine->getSampleRate(), 0u);
  EXPECT_TRUE(engine->isStopped());
}

TEST(EngineDrivers, RateAndBufferSizeReachPreferencesAndDriver) {
  Environment environment("APluginDriver");
  Engine* engine = Engine::Instance();
  engine->setBufferSize(256);
  engine->setSampleRate(48000);
  EXPECT_EQ(SoundCore::Preferences::Instance().bufferSize.load(), 256u);
  EXPECT_EQ(SoundCore::Preferences::Instance().sampleRate.load(), 48000u);
  EXPECT_EQ(Driver(engine)->getBufferSize(), 256u);
  EXPECT_EQ(Driver(engine)->transport.blockLength.load(), 256u);
  EXPECT_EQ(engine->getSampleRate(), 48000u);

  // The fake driver renders at 44100 Hz whatever the preference says.
  SoundCore::Preferences::Instance().audioDriverName = "Fake";
  engine->setAudioDevices("default", "default");
  EXPECT_EQ(engine->getSampleRate(), 44100u);
  EXPECT_EQ(Driver(engine)->getBufferSize(), 256u);
}

}  // namespace
