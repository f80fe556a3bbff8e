// Effect presets on the real plug-ins of the default chain: the file's element names, writing and
// reading back, the version texts, the writable flag, the order of effects, the blank presets
// byte for byte, files that are refused, and saves that must not cost the previous file.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "DocumentsTestSupport.h"
#include "documents/AEffectPreset.h"
#include "documents/ASong.h"
#include "engine/audio/AEffectManager.h"
#include "engine/audio/AEffectProperty.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/sound/Preferences.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using DocumentTesting::PackTest;
using EffectsApi::AEffectManager;
using TestSupport::FolderEntries;

// The tests rely on kEcho in slot 1, the reverb in slot 0 (its "Size" port) and kLimiter as slot
// 4's effect.
constexpr const char* kEcho = "TAP Stereo Echo";
constexpr const char* kFilter = "4-band parametric filter";
constexpr const char* kLimiter = "Fast Lookahead limiter";
constexpr const char* kReverb = "Freeverb (Version 3)";

// Keeps the preset's handler order and keeps duplicates, so two effects that share a port name
// show up twice.
std::vector<std::string> HandlerNames(const AEffectPreset& preset) {
  std::vector<std::string> names;
  for (auto h = preset.HandlersBegin(); h != preset.HandlersEnd(); ++h) names.push_back((*h)->GetName());
  return names;
}

// Returns the first handler with the name, or null. With two handlers of one name, only the first
// can be reached this way.
AEffectPresetPropertyHandler* FindHandler(const AEffectPreset& preset, const std::string& name) {
  for (auto h = preset.HandlersBegin(); h != preset.HandlersEnd(); ++h) {
    if ((*h)->GetName() == name) return h->get();
  }
  return nullptr;
}

// The engine with its default chain on the fake driver, over a Factory pack and a "Card" pack.
class EffectPresets : public PackTest {
 protected:
  // The driver name must be set before Engine::Instance() first builds the engine.
  EffectPresets() {
    SoundCore::Preferences::Instance().audioDriverName = "Fake";
    SoundCore::Engine::Instance();
    Core::SetStandalone();  // presets are never dirty in a plug-in
    // Slot 2 plays "Chorus" in every test, whichever test ran before in this process.
    AEffectManager::Instance().SelectFreakEffect("Chorus");
  }
  // The engine is destroyed so that the next test builds a fresh one on the fake driver.
  ~EffectPresets() override {
    // Slot 2 back to the effect a new engine starts with, for the tests that share the process.
    AEffectManager::Instance().SelectFreakEffect("Chorus");
    SoundCore::Engine::DestroyInstance();
  }

  // OnDisk maps the card's backslash path to the real file under CardRoot().
  std::string CardText(const std::string& path) const {
    return TestSupport::ReadFile(OnDisk(CardRoot(), path));
  }
  void WriteCardText(const std::string& path, const std::string& text) const {
    fs::create_directories(OnDisk(CardRoot(), path).parent_path());
    TestSupport::WriteFile(OnDisk(CardRoot(), path), text);
  }
  // Each element of the file's "EffectList", printed on one line.
  std::vector<std::string> Listings(const std::string& path) const {
    // Stream printing writes each element without indentation or line breaks, so a listing can be
    // compared with a one-line literal. A file with no EffectList gives an empty result.
    TiXmlDocument document;
    EXPECT_TRUE(document.LoadFile(OnDisk(CardRoot(), path).string()));
    std::vector<std::string> printed;
    const TiXmlElement* list = document.RootElement()->FirstChildElement("EffectList");
    for (const TiXmlElement* e = list ? list->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
      TiXmlPrinter printer;
      printer.SetStreamPrinting();
      e->Accept(&printer);
      printed.push_back(printer.Str());
    }
    return printed;
  }
  // Scans the slot's properties and returns the first one with the name, or null. The tests use it
  // to read the engine's live value apart from any preset handler.
  static std::shared_ptr<EffectsApi::AEffectProperty> Port(int slot, const std::string& name) {
    for (const auto& p : AEffectManager::Instance().CreateSlotProperties(slot)) {
      if (p->GetName() == name) return p;
    }
    return nullptr;
  }
};

TEST(EffectPresetNames, TheElementTableAndParameterNames) {
  const AEffectPreset::ElementNames& names = AEffectPreset::GetElementNames();
  // Each character in replacedCharacters becomes replacement. For example, "Delay [ms]" has its
  // space, "[" and "]" replaced, giving "Delay__ms_", and "Feedback [%]" gets four underscores.
  // Dots, colons and underscores are kept.
  const std::vector<std::string> table = {names.root,       names.writable,     names.version,
                                          names.name,       names.effectBus,    names.effectList,
                                          names.effect,     names.propertyList, names.replacedCharacters,
                                          names.replacement};
  EXPECT_EQ(table, (std::vector<std::string>{"EffectPreset", "writable", "Version", "Name", "EffectBus",
                                             "EffectList", "Effect", "PropertyList", "[]/-%() ", "_"}));
  EXPECT_STREQ(AEffectPreset::RootElementName(), "EffectPreset");
  EXPECT_STREQ(AEffectPreset::GetFileExtension(), "qdep");
  const struct {
    const char* parameter;
    const char* element;
  } cases[] = {{"Delay [ms]", "Delay__ms_"}, {"Feedback [%]", "Feedback____"}, {"Input Gain", "Input_Gain"},
               {"Freq 1", "Freq_1"},         {"a/b-c(d)", "a_b_c_d_"},         {"Sync", "Sync"},
               {"Gain_1.5:x", "Gain_1.5:x"}};
  for (const auto& c : cases) EXPECT_EQ(AEffectPreset::ElementNameForParameter(c.parameter), c.element);
}

TEST_F(EffectPresets, ThePresetWrittenReadsBackIntoAFreshPresetWithTheSameValues) {
  AEffectPreset preset(OnCard("effects\\delay\\Echo.qdep"));
  preset.SetBusName("delay");
  preset.AddEffect(kEcho);
  // The echo's handlers follow its port order: delay, sync, feedback.
  EXPECT_EQ(HandlerNames(preset), (std::vector<std::string>{"Delay [ms]", "Sync", "Feedback [%]"}));
  FindHandler(preset, "Delay [ms]")->SetValue(750.0f);
  FindHandler(preset, "Feedback [%]")->SetValue(33.5f);
  // Capture copies the handler values into the preset's stored values, and the save writes those
  // stored values. The uncaptured preset below shows what happens without this step.
  preset.CaptureParameterValues();
  ASSERT_TRUE(preset.SaveToOwnFile());
  EXPECT_FALSE(preset.IsDirty());

  // The file as written: the root alone, children in the writer's order, the stored values.
  TiXmlDocument document;
  ASSERT_TRUE(document.LoadFile(OnDisk(CardRoot(), "effects\\delay\\Echo.qdep").string()));
  // The file starts with the root element, with no XML declaration before it.
  EXPECT_EQ(document.FirstChild()->Type(), TiXmlNode::TINYXML_ELEMENT) << "no declaration";
  std::vector<std::string> order;
  for (const TiXmlElement* e = document.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
    order.push_back(e->ValueStr());
  EXPECT_EQ(order,
            (std::vector<std::string>{"Name", "Version", "Notes", "writable", "EffectBus", "EffectList"}));
  const TiXmlElement* root = document.RootElement();
  // The name is the file name without its extension.
  EXPECT_STREQ(root->FirstChildElement("Name")->GetText(), "Echo");
  EXPECT_STREQ(root->FirstChildElement("Notes")->GetText(), "Created with the Tamboro");
  const TiXmlElement* effect = root->FirstChildElement("EffectList")->FirstChildElement("Effect");
  EXPECT_STREQ(effect->FirstChildElement("Name")->GetText(), kEcho);
  EXPECT_STREQ(effect->FirstChildElement("Delay__ms_")->GetText(), "750");
  EXPECT_STREQ(effect->FirstChildElement("Sync")->GetText(), "0");
  EXPECT_STREQ(effect->FirstChildElement("Feedback____")->GetText(), "33.5");

  // Reading sets the engine's parameters.
  FindHandler(preset, "Delay [ms]")->SetValue(100.0f);
  FindHandler(preset, "Feedback [%]")->SetValue(0.0f);
  AEffectPreset fresh(OnCard("effects\\delay\\Echo.qdep"));
  ASSERT_TRUE(fresh.LoadFromOwnFile());
  EXPECT_FALSE(fresh.IsDirty());
  EXPECT_EQ(fresh.GetBusName(), "delay");
  EXPECT_TRUE(fresh.IsWritable());
  EXPECT_EQ(fresh.GetName(), "Echo");
  EXPECT_FLOAT_EQ(FindHandler(fresh, "Delay [ms]")->GetValue(), 750.0f);
  EXPECT_FLOAT_EQ(FindHandler(fresh, "Feedback [%]")->GetValue(), 33.5f);
  EXPECT_FLOAT_EQ(Port(1, "Delay [ms]")->GetValue(), 750.0f);

  // A value never captured is written as -1 (and the port clamps it when read back).
  AEffectPreset uncaptured(OnCard("effects\\delay\\Raw.qdep"));
  uncaptured.AddEffect(kEcho);
  ASSERT_TRUE(uncaptured.SaveToOwnFile());
  // The -1 is the stored value of a parameter that was never captured.
  EXPECT_NE(CardText("effects\\delay\\Raw.qdep").find("<Delay__ms_>-1</Delay__ms_>"), std::string::npos);
}

TEST_F(EffectPresets, TheVersionIsCheckedOnStandardOutputAndReadingGoesOn) {
  const struct {
    const char* version;
    const char* output;
  } cases[] = {
      {"", "no effectPreset version specified\n"},
      {"<Version>2</Version>",
       "The current version for preset files is 1, but the loaded preset file has version number 2\n"},
      {"<Version>0</Version>", ""},
      {"<Version>1</Version>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // Only the version element differs between cases. The same feedback of 12 must be read each
    // time, showing that a missing or newer version is reported but does not stop the load.
    WriteCardText("effects\\delay\\V.qdep", std::string("<EffectPreset>") + c.version +
                                                "<EffectBus>delay</EffectBus><EffectList><Effect><Name>" +
                                                kEcho +
                                                "</Name><Feedback____>12</Feedback____></Effect></EffectList>"
                                                "</EffectPreset>");
    AEffectPreset preset(OnCard("effects\\delay\\V.qdep"));
    // The version messages go to standard output, which is captured here and compared exactly,
    // including the newline.
    testing::internal::CaptureStdout();
    const bool loaded = preset.LoadFromOwnFile();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    ASSERT_TRUE(loaded);
    EXPECT_FLOAT_EQ(FindHandler(preset, "Feedback [%]")->GetValue(), 12.0f) << "read as usual";
  }
}

// Without a writable element the preset is writable. Only the exact lowercase "true" counts as
// true, so "True" and "yes" both read as false. A missing bus gives "unknown", and a missing
// effect list gives no effects.
TEST_F(EffectPresets, TheWritableFlagAndTheBusHaveTheirDefaults) {
  const struct {
    const char* element;
    bool writable;
  } cases[] = {{"", true},
               {"<writable>true</writable>", true},
               {"<writable>false</writable>", false},
               {"<writable>True</writable>", false},
               {"<writable>yes</writable>", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    WriteCardText("effects\\delay\\W.qdep",
                  std::string("<EffectPreset><Version>1</Version>") + c.element + "</EffectPreset>");
    AEffectPreset preset(OnCard("effects\\delay\\W.qdep"));
    ASSERT_TRUE(preset.LoadFromOwnFile());
    EXPECT_EQ(preset.IsWritable(), c.writable);
    EXPECT_EQ(preset.GetBusName(), "unknown");
    EXPECT_EQ(preset.GetEffectCount(), 0u);
  }
}

TEST_F(EffectPresets, EffectsAreWrittenInTheOrderAddedAndMissingParametersKeepTheirValues) {
  AEffectPreset preset(OnCard("effects\\compEq\\Two.qdep"));
  preset.SetBusName("compEq");
  preset.AddEffect(kEcho);
  preset.AddEffect(kFilter);
  preset.CaptureParameterValues();
  ASSERT_TRUE(preset.SaveToOwnFile());
  const std::string text = CardText("effects\\compEq\\Two.qdep");
  ASSERT_NE(text.find(kFilter), std::string::npos);
  // The echo is written before the filter because it was added first.
  EXPECT_LT(text.find(kEcho), text.find(kFilter)) << text;

  // An effect whose parameters are all missing leaves every one at its current value.
  Port(1, "Feedback [%]")->SetValue(44.0f);
  WriteCardText("effects\\delay\\Bare.qdep", std::string("<EffectPreset><Version>1</Version><EffectList>"
                                                         "<Effect><Name>") +
                                                 kEcho + "</Name></Effect></EffectList></EffectPreset>");
  AEffectPreset bare(OnCard("effects\\delay\\Bare.qdep"));
  ASSERT_TRUE(bare.LoadFromOwnFile());
  EXPECT_FLOAT_EQ(Port(1, "Feedback [%]")->GetValue(), 44.0f);
}

TEST_F(EffectPresets, AFreakPresetMakesEachOfItsEffectsTheFreakEffectInTurn) {
  WriteCardText("effects\\freak\\Two.qdep",
                "<EffectPreset><Version>1</Version><EffectBus>freak</EffectBus><EffectList>"
                "<Effect><Name>Phaser</Name></Effect>"
                "<Effect><Name>TAP Vibrato</Name><Freq>7</Freq></Effect></EffectList></EffectPreset>");
  AEffectPreset preset(OnCard("effects\\freak\\Two.qdep"));
  ASSERT_TRUE(preset.LoadFromOwnFile());
  // Each listing in turn becomes slot 2's effect, so the last one listed is what plays.
  EXPECT_EQ(AEffectManager::Instance().GetSlot2EffectName(), "TAP Vibrato") << "the second one wins";
  ASSERT_NE(Port(2, "Freq"), nullptr);
  EXPECT_FLOAT_EQ(Port(2, "Freq")->GetValue(), 7.0f);

  // The first one no longer plays: the preset keeps it as it was read.
  EXPECT_TRUE(preset.HoldsEffectAsRead("Phaser"));
  EXPECT_EQ(HandlerNames(preset), (std::vector<std::string>{"Freq", "Sync", "Depth"}));
  preset.CaptureParameterValues();
  ASSERT_TRUE(preset.SaveToOwnFile());
  EXPECT_EQ(Listings("effects\\freak\\Two.qdep").front(), "<Effect><Name>Phaser</Name></Effect>");
}

// The blank presets as the device ships them, character for character.
std::string ExpectedBlank(const std::string& bus) {
  // The expected text must match exactly, including the leading and trailing newline, the runs of
  // spaces between elements, and the extra space before the delay bus's Effect. The reverb text
  // has no EffectBus element, which is why it loads with the bus "unknown".
  const std::string head =
      "\n<EffectPreset>    <Notes>Created with the Tamboro</Notes>    <writable>false</writable>"
      "    <Version>1</Version>    <Name>--New-Effect-Preset--</Name>";
  const std::string tail = "    </EffectList></EffectPreset>\n";
  if (bus == "reverb")
    return head +
           "    <EffectList>        <Effect>            <Name>Freeverb (Version 3)</Name>"
           "            <Size>0.654171</Size>            <Damping>0.5</Damping>            <Width>0.5</Width>"
           "        </Effect>" +
           tail;
  if (bus == "freak")
    return head +
           "    <EffectBus>freak</EffectBus>    <EffectList>        <Effect>            <Name>TAP "
           "Vibrato</Name>"
           "            <Freq>10</Freq>            <Depth>10</Depth>        </Effect>" +
           tail;
  if (bus == "delay")
    return head +
           "    <EffectBus>delay</EffectBus>    <EffectList>         <Effect>            <Name>TAP Stereo "
           "Echo</Name>"
           "            <Delay__ms_>500</Delay__ms_>            <Feedback____>50</Feedback____>        "
           "</Effect>" +
           tail;
  // The combined bus names the limiter as "Foo Lookahead Limiter", which the slot 4 test below
  // shows is read as slot 4's limiter. That is why it loads with two effects.
  return head +
         "    <EffectBus>compEq</EffectBus>    <EffectList>        <Effect>            <Name>Foo Lookahead "
         "Limiter</Name>"
         "            <Input_Gain>8</Input_Gain>        </Effect>        <Effect>"
         "            <Name>4-band parametric filter</Name>            <Freq_1>100</Freq_1>"
         "            <Bandw_1>0.5</Bandw_1>            <Gain_1>0</Gain_1>            <Freq_2>500</Freq_2>"
         "            <Bandw_2>1</Bandw_2>            <Gain_2>-15</Gain_2>            <Freq_3>4000</Freq_3>"
         "            <Bandw_3>1</Bandw_3>            <Gain_3>15</Gain_3>            <Freq_4>2000</Freq_4>"
         "            <Bandw_4>1</Bandw_4>            <Gain_4>0</Gain_4>        </Effect>" +
         tail;
}

TEST_F(EffectPresets, TheBlankPresetsAreWrittenByteForByteAndLoadReadOnly) {
  for (const std::string bus : {"reverb", "freak", "delay", "compEq"}) {
    SCOPED_TRACE(bus);
    const std::string path = "effects\\" + bus + "\\NewEffectPreset.qdep";
    fs::create_directories(OnDisk(CardRoot(), path).parent_path());
    ASSERT_TRUE(AEffectPreset::WriteBlankPresetFile(OnCard(path), bus));
    EXPECT_EQ(CardText(path), ExpectedBlank(bus));

    AEffectPreset preset(OnCard(path));
    ASSERT_TRUE(preset.LoadFromOwnFile());
    EXPECT_FALSE(preset.IsWritable());
    EXPECT_EQ(preset.GetBusName(), bus == "reverb" ? "unknown" : bus);
    EXPECT_EQ(preset.GetEffectCount(), bus == "compEq" ? 2u : 1u);
    // A blank preset loads as not writable, so saving it to its own file is refused.
    EXPECT_FALSE(preset.SaveToOwnFile()) << "a blank preset is saved as a copy";
  }
  AEffectPreset delay(OnCard("effects\\delay\\NewEffectPreset.qdep"));
  ASSERT_TRUE(delay.LoadFromOwnFile());
  EXPECT_FLOAT_EQ(FindHandler(delay, "Delay [ms]")->GetValue(), 500.0f);
  EXPECT_FLOAT_EQ(FindHandler(delay, "Feedback [%]")->GetValue(), 50.0f);

  // Another bus name leaves an empty file, also over an existing one.
  WriteCardText("effects\\chorus.qdep", "old content");
  ASSERT_TRUE(AEffectPreset::WriteBlankPresetFile(OnCard("effects\\chorus.qdep"), "chorus"));
  EXPECT_EQ(CardText("effects\\chorus.qdep"), "");
}

TEST_F(EffectPresets, APresetNamingTheEarlierLimiterSetsTheLimiterOfSlot4) {
  const std::string limiter = AEffectManager::Instance().GetSlot4EffectName();
  // The shipped limiter's name; the earlier name in the file is mapped to this one.
  ASSERT_EQ(limiter, kLimiter);
  // The earlier limiter's own ports the packaged one lacks stay in no handler.
  WriteCardText("effects\\compEq\\Old.qdep",
                "<EffectPreset><Version>1</Version><EffectBus>compEq</EffectBus><EffectList><Effect>"
                "<Name>Foo Lookahead Limiter</Name><Input_Gain>5</Input_Gain>"
                "<Linear_log_release>0.5</Linear_log_release></Effect></EffectList></EffectPreset>");
  AEffectPreset preset(OnCard("effects\\compEq\\Old.qdep"));
  ASSERT_TRUE(preset.LoadFromOwnFile());
  // The effect list shows the current limiter name, and the limiter is live rather than kept as
  // read. The earlier limiter's "Linear_log_release" gets no handler.
  EXPECT_EQ(std::vector<std::string>(preset.EffectsBegin(), preset.EffectsEnd()), std::vector<std::string>{limiter});
  EXPECT_FALSE(preset.HoldsEffectAsRead(limiter));
  EXPECT_EQ(HandlerNames(preset), std::vector<std::string>{"Input Gain"});
  EXPECT_FLOAT_EQ(Port(4, "Input Gain")->GetValue(), 5.0f);
}

TEST_F(EffectPresets, FilesThatAreNotPresetsAreRefusedAndThePresetStaysAsItWas) {
  AEffectPreset preset(OnCard("effects\\delay\\Mine.qdep"));
  preset.SetBusName("delay");
  preset.AddEffect(kEcho);
  preset.CaptureParameterValues();
  ASSERT_TRUE(preset.SaveToOwnFile());
  const std::string mine = CardText("effects\\delay\\Mine.qdep");

  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"garbage", "\x01\x02 this is not xml <<<"},
      {"truncated", mine.substr(0, mine.size() / 2)},
      {"foreign root", "<SongData><writable>true</writable><EffectBus>reverb</EffectBus></SongData>"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteCardText("effects\\delay\\Other.qdep", c.text);
    // A refused load returns false and leaves the preset's file, bus and three handlers unchanged.
    // The other file on disk is left untouched as well.
    EXPECT_FALSE(AEffectPreset::Load(&preset, OnCard("effects\\delay\\Other.qdep")));
    EXPECT_EQ(preset.GetFile(), OnCard("effects\\delay\\Mine.qdep"));
    EXPECT_EQ(preset.GetBusName(), "delay");
    EXPECT_EQ(preset.GetHandlerCount(), 3u);
    EXPECT_EQ(TestSupport::ReadFile(OnDisk(CardRoot(), "effects\\delay\\Other.qdep")), c.text);
  }
  EXPECT_FALSE(AEffectPreset::Load(&preset, OnCard("effects\\delay\\Missing.qdep")));
  // Loading into a null preset is refused, like a missing file.
  EXPECT_FALSE(AEffectPreset::Load(nullptr, OnCard("effects\\delay\\Mine.qdep")));
  ASSERT_TRUE(preset.SaveToOwnFile());
  // The preset still points at Mine.qdep, so saving it again writes the same bytes.
  EXPECT_EQ(CardText("effects\\delay\\Mine.qdep"), mine) << "still its own file";
}

TEST_F(EffectPresets, ARefusedOrFailedSaveLeavesTheFileByteIdenticalWithNoTemporaryFile) {
  AEffectPreset preset(OnCard("effects\\delay\\Keep.qdep"));
  preset.SetBusName("delay");
  preset.AddEffect(kEcho);
  preset.CaptureParameterValues();
  ASSERT_TRUE(preset.SaveToOwnFile());
  const std::string before = CardText("effects\\delay\\Keep.qdep");
  const fs::path folder = OnDisk(CardRoot(), "effects\\delay");
  const std::vector<std::string> entries = FolderEntries(folder);
  FindHandler(preset, "Feedback [%]")->SetValue(90.0f);
  preset.CaptureParameterValues();

  // A preset that is not writable is refused both by Save and by SaveToOwnFile. The reason says
  // "write-protected", and the file keeps its earlier bytes even though feedback was captured at
  // 90.
  preset.SetWritable(false);
  std::string reason;
  EXPECT_FALSE(AEffectPreset::Save(&preset, &reason));
  EXPECT_FALSE(preset.SaveToOwnFile());
  EXPECT_NE(reason.find("write-protected"), std::string::npos) << reason;
  EXPECT_EQ(CardText("effects\\delay\\Keep.qdep"), before);

  preset.SetWritable(true);
  // The preset is marked dirty so the test can show that a failed save leaves it dirty.
  preset.MarkDirty();
  {
    DocumentTesting::FailingWrites failing(folder);
    EXPECT_FALSE(preset.SaveToOwnFile(&reason));
    // A blank preset file cannot be written over Keep.qdep while writes fail either.
    EXPECT_FALSE(AEffectPreset::WriteBlankPresetFile(OnCard("effects\\delay\\Keep.qdep"), "delay"));
  }
  EXPECT_NE(reason.find("Cannot save Keep.qdep"), std::string::npos) << reason;
  EXPECT_TRUE(preset.IsDirty());
  EXPECT_EQ(CardText("effects\\delay\\Keep.qdep"), before);
  // The same folder listing as before shows that the failed save left no temporary file behind.
  EXPECT_EQ(FolderEntries(folder), entries);

  // A preset on a pack that is not mounted is not saved either.
  preset.SetFile(AHardwareFile("effects\\delay\\Gone.qdep", AFilesystem("gone", "Gone", "")));
  EXPECT_THROW(AEffectPreset::Save(&preset), std::exception);
  EXPECT_FALSE(preset.SaveToOwnFile());
}

TEST_F(EffectPresets, ACopyIsWritableCleanAndHasHandlersOfItsOwn) {
  AEffectPreset preset(OnCard("effects\\delay\\Source.qdep"));
  preset.SetBusName("delay");
  preset.AddEffect(kEcho);
  preset.SetWritable(false);
  preset.SetParameterValue(kEcho, "Feedback [%]", 20.0f);
  // A copy is writable and clean whatever its source was. It keeps the same file, bus and stored
  // values, and an unknown parameter reads as -1.
  const AEffectPreset copy(preset);
  EXPECT_TRUE(copy.IsWritable());
  EXPECT_FALSE(copy.IsDirty());
  EXPECT_EQ(copy.GetBusName(), "delay");
  EXPECT_EQ(copy.GetFile(), preset.GetFile());
  EXPECT_FLOAT_EQ(copy.GetParameterValue("Feedback [%]"), 20.0f);
  EXPECT_EQ(copy.GetParameterValue("Nothing"), -1.0f);
  EXPECT_EQ(HandlerNames(copy), HandlerNames(preset));
  // The handler objects differ, but both act on the same engine parameter. So 3 set through the
  // source shows in the copy as the note length "1/12", and 61 set through the copy shows in the
  // source.
  EXPECT_NE(FindHandler(copy, "Sync"), FindHandler(preset, "Sync"));
  // The clones reach the same engine parameters; "Sync" keeps its note length.
  FindHandler(preset, "Sync")->SetValue(3.0f);
  EXPECT_EQ(FindHandler(copy, "Sync")->GetValueText(), "1/12");
  FindHandler(copy, "Feedback [%]")->SetValue(61.0f);
  EXPECT_FLOAT_EQ(FindHandler(preset, "Feedback [%]")->GetValue(), 61.0f);

  AEffectPreset assigned;
  assigned = copy;
  EXPECT_EQ(HandlerNames(assigned), HandlerNames(copy));

  // A copy takes the effects in name order.
  preset.AddEffect(kReverb);
  preset.AddEffect(kLimiter);
  EXPECT_EQ(preset.GetEffectCount(), 3u);
  // Copying orders the effects by name: the limiter, then the reverb, then the echo. Each effect's
  // handlers stay in port order.
  const AEffectPreset ordered(preset);
  EXPECT_EQ(ordered.GetEffectCount(), 3u);
  EXPECT_EQ(HandlerNames(ordered), (std::vector<std::string>{"Input Gain", "Size", "Damping", "Width", "Delay [ms]",
                                                             "Sync", "Feedback [%]"}));
}

TEST_F(EffectPresets, RemovingEffectsAndTheRestoredBusPreset) {
  AEffectPreset preset(OnCard("effects\\delay\\R.qdep"));
  preset.AddEffect(kEcho);
  preset.AddEffect(kReverb);
  // The second echo's three handlers are placed next to the first set rather than after the
  // reverb. That gives 9 handlers, 6 of them within the echo's parameter range.
  preset.AddEffect(kEcho);  // a second set of handlers
  EXPECT_EQ(preset.GetHandlerCount(), 9u);
  // The second set stands beside the first: one effect's handlers stay together.
  EXPECT_EQ(HandlerNames(preset),
            (std::vector<std::string>{"Delay [ms]", "Sync", "Feedback [%]", "Delay [ms]", "Sync",
                                      "Feedback [%]", "Size", "Damping", "Width"}));
  EXPECT_EQ(std::distance(preset.ParametersBegin(kEcho), preset.ParametersEnd(kEcho)), 6);
  EXPECT_EQ((*preset.ParametersBegin(kReverb))->GetName(), "Size");
  EXPECT_EQ(preset.ParametersBegin("Nothing"), preset.ParametersEnd("Nothing"));
  // Removing the echo drops all six of its handlers. Removing it again only prints a message
  // naming the preset's file.
  preset.RemoveEffect(kEcho);
  EXPECT_EQ(HandlerNames(preset), (std::vector<std::string>{"Size", "Damping", "Width"}));
  std::ostringstream file;
  file << preset.GetFile();
  testing::internal::CaptureStdout();
  preset.RemoveEffect(kEcho);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Effect Preset: " + file.str() +
                ".\nTrying to remove effect TAP Stereo Echo which wasn't in this effect preset.\n");

  // The firmware's restore reads a bus's preset into the effects and keeps nothing.
  ASSERT_TRUE(AEffectPreset::WriteBlankPresetFile(OnCard("effects\\reverb\\Blank.qdep"), "reverb"));
  Port(0, "Size")->SetValue(0.1f);
  // Applying the blank reverb preset sets slot 0's Size to the stored 0.654171 without keeping a
  // preset. A missing file returns false.
  EXPECT_TRUE(AEffectPreset::ApplyPresetFile("reverb", OnCard("effects\\reverb\\Blank.qdep")));
  EXPECT_NEAR(Port(0, "Size")->GetValue(), 0.654171f, 1e-6f);
  EXPECT_FALSE(AEffectPreset::ApplyPresetFile("reverb", OnCard("effects\\reverb\\Missing.qdep")));
}

// Two effects with a parameter of one name ("Sync") keep a value each, in memory and in the file.
TEST_F(EffectPresets, EachEffectKeepsTheValuesOfItsOwnParameters) {
  AEffectPreset preset(OnCard("effects\\freak\\Both.qdep"));
  preset.AddEffect(kEcho);
  preset.AddEffect("Chorus");  // slot 2's effect, whose "delay" follows the tempo too
  // Both effects have a "Sync" handler. In handler order the echo's comes first and the chorus's
  // second.
  std::vector<AEffectPresetPropertyHandler*> syncs;
  for (auto h = preset.HandlersBegin(); h != preset.HandlersEnd(); ++h) {
    if ((*h)->GetName() == "Sync") syncs.push_back(h->get());
  }
  ASSERT_EQ(syncs.size(), 2u);
  syncs[0]->SetValue(3.0f);  // the echo's
  syncs[1]->SetValue(5.0f);  // the chorus's
  preset.CaptureParameterValues();
  EXPECT_FLOAT_EQ(preset.GetParameterValue(kEcho, "Sync"), 3.0f);
  EXPECT_FLOAT_EQ(preset.GetParameterValue("Chorus", "Sync"), 5.0f);
  // An effect that is not in the preset reads as -1.
  EXPECT_EQ(preset.GetParameterValue(kReverb, "Sync"), -1.0f);
  // Setting one effect's Sync leaves the other effect's stored value alone. It is set back to 3
  // before the save.
  preset.SetParameterValue(kEcho, "Sync", 6.0f);
  EXPECT_FLOAT_EQ(preset.GetParameterValue(kEcho, "Sync"), 6.0f);
  EXPECT_FLOAT_EQ(preset.GetParameterValue("Chorus", "Sync"), 5.0f);
  preset.SetParameterValue(kEcho, "Sync", 3.0f);
  ASSERT_TRUE(preset.SaveToOwnFile());

  syncs[0]->SetValue(0.0f);
  syncs[1]->SetValue(0.0f);
  AEffectPreset read(OnCard("effects\\freak\\Both.qdep"));
  ASSERT_TRUE(read.LoadFromOwnFile());
  // The second handler in the echo's range is its Sync. After loading, the stored 3 shows as
  // "1/12", even though the handler had been set to 0 before the load.
  EXPECT_EQ((*std::next(read.ParametersBegin(kEcho)))->GetValueText(), "1/12");
  read.CaptureParameterValues();
  EXPECT_FLOAT_EQ(read.GetParameterValue(kEcho, "Sync"), 3.0f);
  EXPECT_FLOAT_EQ(read.GetParameterValue("Chorus", "Sync"), 5.0f);
}

// An effect listed twice is one effect: one set of handlers, the later listing's values (as the
// engine ends up with them), written once.
TEST_F(EffectPresets, AnEffectListedTwiceHasOneSetOfHandlersAndIsWrittenOnce) {
  WriteCardText("effects\\delay\\Twice.qdep",
                std::string("<EffectPreset><Version>1</Version><EffectBus>delay</EffectBus><EffectList>") +
                    "<Effect><Name>" + kEcho +
                    "</Name><Delay__ms_>640</Delay__ms_><Feedback____>20</Feedback____>"
                    "</Effect><Effect><Name>" +
                    kEcho +
                    "</Name><Feedback____>30</Feedback____></Effect>"
                    "</EffectList></EffectPreset>");
  AEffectPreset preset(OnCard("effects\\delay\\Twice.qdep"));
  ASSERT_TRUE(preset.LoadFromOwnFile());
  // Both listings feed one set of handlers. The delay of 640 comes only from the first listing;
  // the feedback of 30 is the later listing's value and replaces 20.
  EXPECT_EQ(HandlerNames(preset), (std::vector<std::string>{"Delay [ms]", "Sync", "Feedback [%]"}));
  EXPECT_FLOAT_EQ(FindHandler(preset, "Delay [ms]")->GetValue(), 640.0f);
  EXPECT_FLOAT_EQ(FindHandler(preset, "Feedback [%]")->GetValue(), 30.0f);
  preset.CaptureParameterValues();
  ASSERT_TRUE(preset.SaveToOwnFile());
  const std::string text = CardText("effects\\delay\\Twice.qdep");
  // The echo's name and its feedback element each appear once in the saved text.
  EXPECT_EQ(text.find(kEcho), text.rfind(kEcho)) << text;
  EXPECT_NE(text.find("<Feedback____>30</Feedback____>"), std::string::npos) << text;
  EXPECT_EQ(text.find("<Feedback____>", text.find("<Feedback____>") + 1), std::string::npos) << text;

  // Added twice by hand, its parameters are still written once each.
  preset.AddEffect(kEcho);
  preset.CaptureParameterValues();
  ASSERT_TRUE(preset.SaveToOwnFile());
  // Adding the echo again adds no second listing, so the saved bytes do not change.
  EXPECT_EQ(CardText("effects\\delay\\Twice.qdep"), text);
}

// Effects the engine does not run here get no handlers, change no parameter, and go back into
// the file as they were read, also through a copy of the preset.
TEST_F(EffectPresets, EffectsTheEngineDoesNotRunAreKeptAsRead) {
  const std::vector<std::string> foreign = {
      "<Effect><Name>Missing Plugin X</Name><Foo_bar>3</Foo_bar><Sync>2</Sync><Extra a=\"1\" /></Effect>",
      "<Effect><Name>Missing Plugin X</Name><Foo_bar>4</Foo_bar></Effect>",
      "<Effect><Name>Phaser</Name><Frequency>0.5</Frequency></Effect>",  // not what slot 2 plays
      "<Effect><Depth>4</Depth></Effect>",                               // no name: "err"
  };
  WriteCardText("effects\\delay\\Foreign.qdep",
                std::string("<EffectPreset><Version>1</Version><EffectBus>delay</EffectBus><EffectList>") +
                    foreign[0] + foreign[1] + foreign[2] + "<Effect><Name>" + kEcho +
                    "</Name><Feedback____>25</Feedback____></Effect>" + foreign[3] +
                    "</EffectList></EffectPreset>");
  std::vector<float> slot2;
  for (const auto& p : AEffectManager::Instance().CreateSlotProperties(2)) slot2.push_back(p->GetValue());
  ASSERT_FALSE(slot2.empty());

  AEffectPreset preset(OnCard("effects\\delay\\Foreign.qdep"));
  ASSERT_TRUE(preset.LoadFromOwnFile());
  // "Missing Plugin X" is listed twice in the file but appears once in the effect list. Only the
  // echo, which the engine runs, gets handlers.
  EXPECT_EQ(std::vector<std::string>(preset.EffectsBegin(), preset.EffectsEnd()),
            (std::vector<std::string>{"Missing Plugin X", "Phaser", kEcho, "err"}));
  EXPECT_EQ(HandlerNames(preset), (std::vector<std::string>{"Delay [ms]", "Sync", "Feedback [%]"}));
  EXPECT_TRUE(preset.HoldsEffectAsRead("Phaser"));
  EXPECT_FALSE(preset.HoldsEffectAsRead(kEcho));
  std::vector<float> slot2After;
  for (const auto& p : AEffectManager::Instance().CreateSlotProperties(2))
    slot2After.push_back(p->GetValue());
  // The Phaser listing is not selected into slot 2, so slot 2's port values stay as they were.
  EXPECT_EQ(slot2After, slot2) << "slot 2's effect is left alone";

  preset.CaptureParameterValues();
  ASSERT_TRUE(preset.SaveToOwnFile());
  const std::vector<std::string> saved = Listings("effects\\delay\\Foreign.qdep");
  // All five listings are written back in their original positions. The kept ones are byte for
  // byte, attribute included, and the echo carries its feedback of 25.
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved[0], foreign[0]);
  EXPECT_EQ(saved[1], foreign[1]);
  EXPECT_EQ(saved[2], foreign[2]);
  EXPECT_NE(saved[3].find("<Feedback____>25</Feedback____>"), std::string::npos) << saved[3];
  EXPECT_EQ(saved[4], foreign[3]);

  AEffectPreset copy(preset);
  copy.SetFile(OnCard("effects\\delay\\Copy.qdep"));
  ASSERT_TRUE(copy.SaveToOwnFile());
  // A copy keeps the listings held as read and writes them the same way.
  EXPECT_EQ(Listings("effects\\delay\\Copy.qdep"), saved);

  // Removing a kept effect drops it from the file.
  copy.RemoveEffect("Missing Plugin X");
  ASSERT_TRUE(copy.SaveToOwnFile());
  EXPECT_EQ(Listings("effects\\delay\\Copy.qdep").size(), 3u);
}

TEST_F(EffectPresets, ASongKeepsItsLoadedPresetsByValueAndCopiesThem) {
  ASong song;
  EXPECT_EQ(song.GetLoadedPreset("delay"), nullptr);
  AEffectPreset preset(OnCard("effects\\delay\\Echo.qdep"));
  preset.SetBusName("delay");
  preset.AddEffect(kEcho);
  preset.SetWritable(false);
  // The song stores its own copy of the preset, which is not part of the song's state: the song
  // stays clean and its XML has no preset element.
  song.SetLoadedPreset("delay", preset);
  ASSERT_NE(song.GetLoadedPreset("delay"), nullptr);
  EXPECT_EQ(song.GetLoadedPreset("delay")->GetFile(), preset.GetFile());
  EXPECT_EQ(HandlerNames(*song.GetLoadedPreset("delay")), HandlerNames(preset));
  EXPECT_FALSE(song.IsDirty()) << "never part of the song file";

  ASong copy(song);
  ASSERT_NE(copy.GetLoadedPreset("delay"), nullptr);
  // Copying the song copies the stored preset, so the two songs hold different objects. Removing
  // it from the copy leaves the original song's preset in place.
  EXPECT_NE(copy.GetLoadedPreset("delay"), song.GetLoadedPreset("delay"));
  EXPECT_EQ(HandlerNames(*copy.GetLoadedPreset("delay")), HandlerNames(preset));
  TiXmlElement element(ASong::RootElementName());
  ASSERT_TRUE(copy.WriteXml(&element));
  EXPECT_EQ(element.FirstChildElement("EffectPreset"), nullptr);
  copy.RemoveLoadedPreset("delay");
  EXPECT_EQ(copy.GetLoadedPreset("delay"), nullptr);
  EXPECT_NE(song.GetLoadedPreset("delay"), nullptr);
}

}  // namespace
