// Facts about the metronome instrument the engine builds from the factory's click sample.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EngineTestSupport.h"

namespace {

using EngineTest::DrainEvents;
using EngineTest::Environment;
using EngineTest::Event;
using SoundCore::Engine;
using SoundCore::EngineState;
using SoundCore::Instrument;

// Keeps only the events that carry text, so the tests see the messages meant for the user and not
// the numeric ones.
std::vector<Event> TextEvents(const std::vector<Event>& events) {
  std::vector<Event> texts;
  for (const Event& event : events) {
    if (!event.text.empty()) texts.push_back(event);
  }
  return texts;
}

TEST(EngineMetronome, TheClickInstrumentPlaysTheFactoryClick) {
  Environment environment("Fake");
  Engine* engine = Engine::Instance();
  const SoundCore::InstrumentPtr& click = engine->getAudioEngineState()->metronomeInstrument;
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->get_name(), "metronome");
  // The id is the path of the click file; only its file name and existence are checked, so the
  // test does not depend on where the data lies.
  EXPECT_EQ(std::filesystem::path(click->get_id()).filename(), "click.wav");
  EXPECT_TRUE(std::filesystem::exists(click->get_id()));
  ASSERT_TRUE(click->has_layer(0));
  ASSERT_NE(click->get_layer(0)->get_sample(), nullptr);
  EXPECT_GT(click->get_layer(0)->get_sample()->get_frames(), 0u);
  // The click fills layer 0 only; every later slot up to kMaxLayers stays empty.
  for (int slot = 1; slot < Instrument::kMaxLayers; ++slot) EXPECT_FALSE(click->has_layer(slot));

  const SoundCore::ADSR& envelope = *click->get_adsr();
  EXPECT_EQ(envelope.get_attack(), 0.0f);
  EXPECT_EQ(envelope.get_decay(), 0.0f);
  EXPECT_EQ(envelope.get_sustain(), 1.0f);
  EXPECT_EQ(envelope.get_release(), 1000.0f);
  // One expected level per send, indexed by send below kSendCount; only send 2 is non-zero.
  const std::vector<float> sends = {0.0f, 0.0f, 0.9f, 0.0f, 0.0f};
  for (int send = 0; send < Instrument::kSendCount; ++send)
    EXPECT_FLOAT_EQ(click->get_send_level(send), sends[send]);
  EXPECT_TRUE(TextEvents(DrainEvents()).empty());
}

// A missing or broken click never stops the engine from starting: the metronome is silent and
// the user is told why.
TEST(EngineMetronome, WithoutAUsableClickTheMetronomeIsSilentAndTheUserIsTold) {
  // A folder laid out like an install, with the real fsid.xml but a click.wav holding text, so the
  // click is found but cannot be read as sound.
  TestSupport::TempDir brokenInstall;
  std::filesystem::create_directories(brokenInstall / "data");
  std::filesystem::copy_file(std::filesystem::path(TAMBORO_DATA_DIR) / "fsid.xml",
                             brokenInstall / "data/fsid.xml");
  TestSupport::WriteFile(brokenInstall / "data/click.wav", "this is not a sound file");
  // An install folder with no files, so no click is found at all.
  TestSupport::TempDir emptyInstall;

  struct Case {
    const char* name;
    Environment::Factory factory;
    std::string installFolder;
  };
  const std::vector<Case> cases = {
      {"no factory content at all", Environment::Factory::Absent, TAMBORO_RUNTIME_DIR},
      {"a click that is not a sound file", Environment::Factory::Mounted, brokenInstall.path().string()},
      {"no click file", Environment::Factory::Mounted, emptyInstall.path().string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Environment environment("Fake", c.factory, c.installFolder);
    Engine* engine = Engine::Instance();
    // Each case still ends DriverReady: the failed click does not stop the engine from starting.
    EXPECT_EQ(engine->getState(), EngineState::DriverReady);
    const SoundCore::InstrumentPtr& click = engine->getAudioEngineState()->metronomeInstrument;
    ASSERT_NE(click, nullptr);
    // The metronome instrument exists but has no layer, so it has nothing to play.
    EXPECT_FALSE(click->has_any_layer());
    const std::vector<Event> errors = TextEvents(DrainEvents());
    // Exactly one text event, an error that names the click and says the metronome is silent.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].type, SoundCore::EVENT_ERROR);
    EXPECT_NE(errors[0].text.find("click"), std::string::npos) << errors[0].text;
    EXPECT_NE(errors[0].text.find("metronome is silent"), std::string::npos) << errors[0].text;
  }
}

}  // namespace
