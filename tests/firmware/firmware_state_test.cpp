// Facts about the firmware's state between runs: the mode it starts in, the effect buses it
// restores, and the settings and last mode kept across a restart.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FirmwareTestDoubles.h"
#include "core/AMessage.h"
#include "firmware/AEngineFacadeLinks.h"
#include "firmware/ASystemSettings.h"
#include "engine/audio/AEffectManager.h"
#include "engine/audio/Engine.h"
#include "engine/sound/Preferences.h"
#include "storage/AHardwareFileManager.h"

namespace {

namespace fs = std::filesystem;
using FirmwareTesting::ControllerOptions;
using FirmwareTesting::ScopedFactories;
using FirmwareTesting::TestController;
using FirmwareTesting::World;

// The effects as the firmware's links see them: which buses are on, what was loaded and selected.
class FakeEffects {
 public:
  // FakeEffects replaces four links with lambdas that capture this. It must outlive every call
  // through those links, including calls from the firmware thread, and the mutex keeps those calls
  // apart from reads on the test thread.
  explicit FakeEffects(AFirmware& firmware) {
    AFirmwareLinks& links = firmware.Links();
    links.isBusEnabled = [this](const std::string& bus) {
      const std::lock_guard<std::mutex> lock(mutex_);
      return on_.count(bus) != 0;
    };
    links.toggleEffectBus = [this](const std::string& bus) {
      const std::lock_guard<std::mutex> lock(mutex_);
      // erase returns 0 when the bus was off, and the bus is then inserted, so each call flips the
      // switch.
      if (!on_.erase(bus)) on_.insert(bus);
      log_.push_back("toggle " + bus);
    };
    links.loadBusPreset = [this](const std::string& bus, const AHardwareFile& file) {
      const std::lock_guard<std::mutex> lock(mutex_);
      // The logged path is what GetPath returns, with backslash separators as the expected logs
      // show.
      log_.push_back("load " + bus + " " + file.GetPath());
    };
    links.selectFreakEffect = [this](const std::string& effect) {
      const std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back("select " + effect);
    };
  }
  // Sets a starting switch without logging, so Log shows only what the firmware did.
  void SetOn(const std::string& bus) {
    const std::lock_guard<std::mutex> lock(mutex_);
    on_.insert(bus);
  }
  bool IsOn(const std::string& bus) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return on_.count(bus) != 0;
  }
  // Returns a copy taken under the lock, safe to compare after the firmware thread changes the log
  // again.
  std::vector<std::string> Log() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> on_;
  std::vector<std::string> log_;
};

// Remembers the master volume each message 2500 carried.
class MasterVolumeListener : public AListener {
 public:
  MasterVolumeListener() { ANotificationCenter::AddListener(kMessageMasterVolumeAtStart, this); }
  ~MasterVolumeListener() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification& n) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The message may arrive from the firmware thread, hence the lock; its envelope is read as an
    // AFloatMessage.
    volumes_.push_back(n.envelope.GetMessageAs<AFloatMessage>().GetValue());
  }
  std::vector<float> Volumes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return volumes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<float> volumes_;
};

class FirmwareState : public FirmwareTesting::FirmwareTest {
 protected:
  // Each test ends with Shutdown, removes the controllers still alive in world, and drops the file
  // manager that StartStorage may have installed outside Init.
  ~FirmwareState() override {
    Firmware().Shutdown();
    FirmwareTesting::DeleteLeftControllers(world);
    AHardwareFileManager::SetInstance(nullptr);
  }

  void StartStorage() {
    // Installs a new file manager and opens its settings document without Init, so RestoreState
    // and SaveState can be called directly.
    AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
    AHardwareFileManager::Instance()->OpenSettingsDocument();
  }

  // A settings file with the given content below its root.
  void WriteSettingsFile(const std::string& content) {
    // Wraps content in the settings root element used by the storage.
    TestSupport::WriteFile(GetSettingsFilePath(), "<SimTamboroSettings>" + content + "</SimTamboroSettings>");
  }

  // An "AFirmware" element of a saved state.
  static std::string State(const std::string& lastMode, const std::string& presets = "") {
    // For example, State("Song") gives "<AFirmware><LastMode>Song</LastMode></AFirmware>"; presets
    // goes after LastMode.
    return "<AFirmware><LastMode>" + lastMode + "</LastMode>" + presets + "</AFirmware>";
  }

  // An "EffectPreset" element for a file on the factory pack.
  static std::string Preset(const std::string& bus, const std::string& path, int enabled) {
    // Built with TinyXML so text is escaped, and the file's element comes from
    // AHardwareFile::WriteXml itself; enabled is written as an integer attribute.
    TiXmlElement preset("EffectPreset");
    preset.SetAttribute("enabled", enabled);
    TiXmlElement name("BusName");
    name.InsertEndChild(TiXmlText(bus.c_str()));
    preset.InsertEndChild(name);
    TiXmlElement file("PresetFile");
    AHardwareFile::WriteXml(&file, AHardwareFile(path, GetFactoryFilesystem()));
    preset.InsertEndChild(file);
    TiXmlPrinter printer;
    preset.Accept(&printer);
    return printer.CStr();
  }

  void MakeFactoryFile(const std::string& path) {
    // A placeholder file under the factory data folder, so a preset path points at a real file.
    TestSupport::WriteFile(temp_ / "install/data" / path, "<x/>");
  }

  // Dispatches what is queued once the firmware thread runs: the next refresh reaches the mode.
  bool Settled(const std::string& mode) {
    // The log is cleared first, so only a refresh after this call counts. A new refresh is posted
    // only when the queue is empty, which keeps at most one pending; the result is false if
    // WaitFor times out.
    world.ClearLog();
    return TestSupport::WaitFor([&] {
      if (world.Logged("refresh " + mode)) return true;
      if (Firmware().GetQueuedEventCount() == 0) Firmware().PostEvent(AFirmwareEvent{kEventRefresh});
      return false;
    });
  }

  World world;
};

TEST_F(FirmwareState, TheLastModeChoosesTheStartModeButton) {
  StartStorage();
  // The five exact mode names map to their own buttons. Jamm, Export, System and lowercase
  // "pattern" fall back to the kit button, so the match is case-sensitive.
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"Pattern", kEventPatternButton}, {"Song", kEventSongButton},  {"Instrument", kEventInstrumentButton},
      {"Sample", kEventSampleButton},   {"Kit", kEventKitButton},    {"Jamm", kEventKitButton},
      {"Export", kEventKitButton},      {"System", kEventKitButton}, {"pattern", kEventKitButton},
  };
  for (const auto& [mode, event] : cases) {
    TiXmlDocument document;
    document.Parse(State(mode).c_str());
    EXPECT_TRUE(Firmware().RestoreState(*document.RootElement()));
    EXPECT_EQ(Firmware().GetStartModeEvent(), event) << mode;
  }
  // A state without LastMode also falls back to the kit button.
  TiXmlElement noMode("AFirmware");
  Firmware().RestoreState(noMode);
  EXPECT_EQ(Firmware().GetStartModeEvent(), kEventKitButton);
  // RestoreState only chooses the button; nothing is posted until the start mode is entered.
  EXPECT_EQ(Firmware().GetQueuedEventCount(), 0u) << "a saved state waits for the front panel";
}

TEST_F(FirmwareState, TheStateNamesTheOutermostModeAndEveryBusPreset) {
  StartStorage();
  FakeEffects effects(Firmware());
  // Delay is switched on and reverb stays off, which the saved enabled flags should reflect.
  effects.SetOn("delay");
  Firmware().SetEffectBusPreset("reverb", AHardwareFile("effects/reverb/Hall.qdep", GetFactoryFilesystem()));
  Firmware().SetEffectBusPreset("delay", AHardwareFile("effects/delay/Echo.qdep", GetFactoryFilesystem()));

  const auto saved = [&] {
    TiXmlElement element("AFirmware");
    EXPECT_TRUE(Firmware().SaveState(element));
    return element;
  };
  // With no mode open, LastMode is written as Kit.
  EXPECT_STREQ(saved().FirstChildElement("LastMode")->GetText(), "Kit") << "no mode open";

  ControllerOptions options;
  options.acceptedChildModes = {kModeBrowse};
  auto* pattern = new TestController(kModePattern, nullptr, world, options);
  pattern->Activate();
  // The browse child is accepted because of acceptedChildModes, and the saved mode is its parent,
  // Pattern.
  ASSERT_TRUE(pattern->AttachChild(new TestController(kModeBrowse, nullptr, world, options)));
  const TiXmlElement state = saved();
  EXPECT_STREQ(state.FirstChildElement("LastMode")->GetText(), "Pattern") << "the browse child's parent";
  EXPECT_TRUE(Firmware().IsStateSaved());

  std::vector<std::string> presets;
  for (const TiXmlElement* p = state.FirstChildElement("EffectPreset"); p;
       p = p->NextSiblingElement("EffectPreset")) {
    AHardwareFile file;
    AHardwareFile::ReadXml(p->FirstChildElement("PresetFile"), file);
    presets.push_back(std::string(p->Attribute("enabled")) + " " +
                      p->FirstChildElement("BusName")->GetText() + " " + file.GetPath());
  }
  // Delay is listed before reverb although reverb was set first. Each enabled flag comes from the
  // bus switch at save time, and the paths are stored with backslashes.
  EXPECT_EQ(presets, (std::vector<std::string>{"1 delay effects\\delay\\Echo.qdep",
                                               "0 reverb effects\\reverb\\Hall.qdep"}));

  FirmwareTesting::TestScreen dialog(AScreen::kLayerDialog);
  Firmware().PushScreen(&dialog, nullptr);
  // With a dialog on top, the saved mode falls back to Kit.
  EXPECT_STREQ(saved().FirstChildElement("LastMode")->GetText(), "Kit") << "a dialog on top";
  Firmware().RemoveScreen(&dialog);
  pattern->RequestClose(1);  // closes the child, then leaves
  // No test controller is left alive after the close.
  EXPECT_EQ(world.AliveCount(), 0u);
}

TEST_F(FirmwareState, ASecondStateElementIsLeftAsItIs) {
  // The file has two AFirmware elements around a SystemSettings element.
  WriteSettingsFile(State("Song") + "<SystemSettings/>" + State("Sample"));
  StartStorage();
  int saves = 0;
  ASSERT_TRUE(AHardwareFileManager::Instance()->SaveFirmwareState([&](TiXmlElement& element) {
    ++saves;
    return Firmware().SaveState(element);
  }));
  // The save callback runs exactly once, even with two state elements.
  EXPECT_EQ(saves, 1);
  TiXmlDocument document(GetSettingsFilePath().c_str());
  ASSERT_TRUE(document.LoadFile());
  std::vector<std::string> children;
  for (const TiXmlElement* e = document.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const TiXmlElement* mode = e->FirstChildElement("LastMode");
    children.push_back(std::string(e->Value()) + (mode ? std::string(" ") + mode->GetText() : ""));
  }
  // Replaced where it was: the next start reads the state just saved, not the stale second one.
  EXPECT_EQ(children, (std::vector<std::string>{"AFirmware Kit", "SystemSettings", "AFirmware Sample"}));
}

TEST_F(FirmwareState, WithoutASavedStateTheFirstRunStartsInPatternModeWithThePhaser) {
  // Only a Pattern mode factory is provided, for the start mode.
  ScopedFactories factories(world, {kModePattern});
  FakeEffects effects(Firmware());
  std::vector<std::string> songs;
  // Records which song the start-up asks to open when none is open.
  Firmware().Links().openSongIfNone = [&](const AHardwareFile& song) { songs.push_back(song.GetPath()); };
  ASSERT_TRUE(Firmware().Init());
  EXPECT_EQ(Firmware().GetStartModeEvent(), kEventPatternButton);
  // The first run's only effect action is selecting the Phaser.
  EXPECT_EQ(effects.Log(), std::vector<std::string>{"select Phaser"});
  EXPECT_EQ(songs, std::vector<std::string>{"DefaultSong.esong"});
  // Settled shows that the start mode reaches the Pattern mode through the queue.
  EXPECT_TRUE(Settled("Pattern")) << "the start mode was posted";
}

TEST_F(FirmwareState, ABusKeepsItsSwitchWhenItsPresetFileIsGone) {
  MakeFactoryFile("effects/reverb/Hall.qdep");
  // Only Hall exists: delay and compEq point at missing files, and the last entry has an empty bus
  // name.
  WriteSettingsFile(State("Instrument", Preset("delay", "effects/delay/Gone.qdep", 1) +
                                            Preset("reverb", "effects/reverb/Hall.qdep", 0) +
                                            Preset("compEq", "effects/compEq/Gone.qdep", 0) +
                                            Preset("", "effects/freak/Nameless.qdep", 1)));
  FakeEffects effects(Firmware());
  // Reverb starts on and the others off, so each saved flag either matches the switch or needs a
  // toggle.
  effects.SetOn("reverb");
  ASSERT_TRUE(Firmware().Init());
  EXPECT_EQ(Firmware().GetStartModeEvent(), kEventInstrumentButton);
  // The gone file is not loaded and not kept; the switches follow the file either way; the
  // nameless entry is skipped.
  EXPECT_EQ(effects.Log(), (std::vector<std::string>{"toggle delay", "load reverb effects\\reverb\\Hall.qdep",
                                                     "toggle reverb"}));
  EXPECT_TRUE(effects.IsOn("delay"));
  EXPECT_FALSE(effects.IsOn("reverb"));
  // Only presets whose files exist are kept; here that is just reverb.
  const auto presets = Firmware().GetEffectBusPresets();
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets.begin()->first, "reverb");
}

TEST_F(FirmwareState, TheEngineLinkReadsARestoredBusPresetIntoTheEffects) {
  // A real engine on the Fake driver, so the engine link can load into real effects.
  SoundCore::Preferences::Instance().audioDriverName = "Fake";
  SoundCore::Engine::Instance();
  StartStorage();
  TestSupport::WriteFile(temp_ / "install/data/effects/delay/Slap.qdep",
                         "<EffectPreset><Version>1</Version><EffectBus>delay</EffectBus><EffectList><Effect>"
                         "<Name>TAP Stereo Echo</Name><Feedback____>37</Feedback____></Effect></EffectList>"
                         "</EffectPreset>");
  AFirmwareLinks engineLinks;
  ConnectEngineFacade(engineLinks);
  // Only loadBusPreset is taken from the engine facade; the other firmware links stay as they are.
  Firmware().Links().loadBusPreset = engineLinks.loadBusPreset;
  TiXmlDocument document;
  document.Parse(State("Kit", Preset("delay", "effects/delay/Slap.qdep", 0)).c_str());
  EXPECT_TRUE(Firmware().RestoreState(*document.RootElement()));
  const auto echo = EffectsApi::AEffectManager::Instance().CreateSlotProperties(1);
  ASSERT_EQ(echo.size(), 2u);
  // The second property of slot 1 takes its value, 37, from the Feedback element in the preset
  // file.
  EXPECT_FLOAT_EQ(echo[1]->GetValue(), 37.0f);
  // The engine is destroyed here because this test created it outside Init.
  SoundCore::Engine::DestroyInstance();
}

TEST_F(FirmwareState, SettingsAndLastModeSurviveARestart) {
  ScopedFactories factories(world, {kModePattern, kModeSong});
  std::atomic<int> quits{0};
  Firmware().Links().quitApplication = [&] { ++quits; };
  const std::string dataFolder = (temp_ / "My Beats").string();

  ASSERT_TRUE(Firmware().Init());
  ASSERT_TRUE(Settled("Pattern"));
  // Switches to Song, so the saved LastMode must be Song and not the start mode.
  Firmware().PostEvent(AFirmwareEvent{kEventSongButton});
  ASSERT_TRUE(Settled("Song"));
  ASystemSettings* settings = ASystemSettings::Instance();
  settings->SetMasterVolume(0.3f);
  settings->SetFlarnMode("User", "Neon");
  settings->SetDataFolderPath(dataFolder);
  // The requested shut-down ends in quitApplication, which is awaited before Shutdown removes the
  // system settings.
  Firmware().RequestShutdown(0);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return quits.load() == 1; }));
  Firmware().Shutdown();
  EXPECT_EQ(ASystemSettings::Instance(), nullptr);

  // Created before the second Init so it hears the start-up volume message.
  MasterVolumeListener volumes;
  ASSERT_TRUE(Firmware().Init());
  settings = ASystemSettings::Instance();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->GetMasterVolume(), 0.3f);
  // The restored volume is announced exactly once.
  EXPECT_EQ(volumes.Volumes(), std::vector<float>{0.3f});
  std::string pack, mode;
  settings->GetFlarnMode(pack, mode);
  EXPECT_EQ(pack + "/" + mode, "User/Neon");
  EXPECT_EQ(settings->GetDataFolderPath(), dataFolder);
  // The user path follows the saved data folder.
  EXPECT_EQ(AHardwareFileManager::Instance()->GetUserPath(), dataFolder) << "the devices' start mounts it";
  EXPECT_EQ(Firmware().GetStartModeEvent(), kEventSongButton);
  // A clean restart reports no start-up errors.
  EXPECT_TRUE(Firmware().GetInitializationErrors().empty());

  Firmware().EnterStartMode();  // the front panel, once its window exists
  ASSERT_TRUE(Settled("Song"));
}

// The question about unsaved work holds the quit: the state is saved once, after the answer and
// every mode's leave, and still names the mode the user quit from, not the none left at the retry.
TEST_F(FirmwareState, TheStateIsSavedOncePerRunEvenWhenTheQuitIsRetried) {
  ScopedFactories factories(world, {kModePattern});
  // refusesToClose makes the pattern mode ask its question instead of leaving at once.
  factories.Options(kModePattern).refusesToClose = true;
  FakeEffects effects(Firmware());
  std::atomic<int> quits{0};
  Firmware().Links().quitApplication = [&] { ++quits; };
  ASSERT_TRUE(Firmware().Init());
  ASSERT_TRUE(Settled("Pattern"));
  Firmware().RequestShutdown(0);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return world.Logged("prompt Pattern"); }));
  // The state must not be saved while the question is open.
  EXPECT_FALSE(Firmware().IsStateSaved()) << "saved before the question was answered";
  // The answer saves a bus's preset under a name, as a bus's mode tells the firmware when it leaves.
  MakeFactoryFile("effects/delay/Saved.qdep");
  Firmware().SetEffectBusPreset("delay", AHardwareFile("effects/delay/Saved.qdep", GetFactoryFilesystem()));
  Firmware().PostEvent(AFirmwareEvent{kEventNew});  // the user saves and the pattern leaves
  // The quit completes once the mode has left after the answer.
  ASSERT_TRUE(TestSupport::WaitFor([&] { return quits.load() == 1; }));
  EXPECT_TRUE(Firmware().IsStateSaved());
  Firmware().Shutdown();

  ASSERT_TRUE(Firmware().Init());
  // The second start returns to Pattern, the mode the user quit from.
  EXPECT_EQ(Firmware().GetStartModeEvent(), kEventPatternButton);
  // The first run's send effect, then the preset the second start restores.
  EXPECT_EQ(effects.Log(),
            (std::vector<std::string>{"select Phaser", "load delay effects\\delay\\Saved.qdep"}));
}

// A quit the user called off at the question leaves nothing behind: the next quit names the mode it
// starts from.
TEST_F(FirmwareState, AQuitCalledOffAtTheQuestionLeavesTheNextQuitToNameItsMode) {
  ScopedFactories factories(world, {kModePattern, kModeSong});
  // The pattern mode holds the quit with its question.
  factories.Options(kModePattern).refusesToClose = true;
  std::atomic<int> quits{0};
  Firmware().Links().quitApplication = [&] { ++quits; };
  ASSERT_TRUE(Firmware().Init());
  ASSERT_TRUE(Settled("Pattern"));
  Firmware().RequestShutdown(0);
  ASSERT_TRUE(TestSupport::WaitFor([&] { return world.Logged("prompt Pattern"); }));
  Firmware().PostEvent(AFirmwareEvent{kEventDelete});  // the user cancels at the save prompt
  Firmware().PostEvent(AFirmwareEvent{kEventSave});    // and later saves without leaving
  Firmware().PostEvent(AFirmwareEvent{kEventSongButton});
  ASSERT_TRUE(Settled("Song"));
  // The called-off quit never reached quitApplication.
  EXPECT_EQ(quits.load(), 0);
  Firmware().RequestShutdown(0);
  // The second quit, from Song, goes through without a question.
  ASSERT_TRUE(TestSupport::WaitFor([&] { return quits.load() == 1; }));
  Firmware().Shutdown();

  ASSERT_TRUE(Firmware().Init());
  // The next start follows the second quit and starts in Song.
  EXPECT_EQ(Firmware().GetStartModeEvent(), kEventSongButton);
}

}  // namespace
