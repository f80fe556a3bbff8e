// The effects mode on the engine's default effect chain (the real Debian plug-ins, fake driver) over
// real packs: the buses and their switch, opening a bus, the freak list, the pages and gauges, the
// wheel, presets loaded, saved and deleted, replacing one bus by another, and the saved state.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/AFirmwareEventSink.h"
#include "core/ALedManager.h"
#include "firmware/FirmwareTestDoubles.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "documents/ADocumentTemplates.h"
#include "documents/AEffectPreset.h"
#include "documents/AEffectPresetPropertyHandler.h"
#include "documents/DocumentsTestSupport.h"
#include "engine/audio/AEffectManager.h"
#include "engine/audio/AEffectProperty.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Effects.h"
#include "engine/audio/LadspaFX.h"
#include "engine/audio/Engine.h"
#include "engine/sound/Preferences.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "lcd/AModalDialog.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "lcd/screens/AEffectPresetScreen.h"
#include "modes/sound/AEffectsModeController.h"
#include "modes/sound/ASoundModes.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"
#include "support/TestSupport.h"
#include "tests/modes/ModeTestSupport.h"

namespace {

namespace fs = std::filesystem;
using EffectsApi::AEffectManager;

// The plug-in names the default chain puts in its fixed slots; the tests compare bus effect lists,
// soft-key pages and the freak catalogue against these exact strings, so a renamed plug-in changes
// every one of those checks.
constexpr const char* kEcho = "TAP Stereo Echo";
constexpr const char* kFilter = "4-band parametric filter";
constexpr const char* kLimiter = "Fast Lookahead limiter";
constexpr const char* kReverb = "Freeverb (Version 3)";

using FirmwareTesting::FakeLight;

// Counts notifications posted under one message id, whatever their payload; the tests read the
// count right after synchronous calls and button presses.
class Counter : public AListener {
 public:
  explicit Counter(int id) : id_(id) { ANotificationCenter::AddListener(id, this); }
  // Removes itself from every id, not just the one it joined, so the notification center holds no
  // pointer to a counter once its test scope ends.
  ~Counter() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification&) override { ++count; }
  int count = 0;

 private:
  int id_;
};

// The mode a bus is opened over: it hosts the bus as its child.
class HostController : public ModeTesting::QuietMode<> {
 public:
  // Poses as the Pattern mode with no parent, so a bus opened by its button attaches to this host
  // as its child, as the checks on GetParent and GetChild expect.
  HostController() : QuietMode(kModePattern, nullptr) {}
  // Takes its blank page off the firmware's screen stack before leaving, and reports true whatever
  // the argument.
  bool Exit(int) override {
    AFirmware::Instance().RemoveScreen(&page_);
    Leave();
    return true;
  }
  // Becomes the active mode first, then pushes its page with itself as owner, so the screen stack
  // has an entry for the host below any bus page.
  void Open() {
    Activate();
    AFirmware::Instance().PushScreen(&page_, this);
  }

 private:
  // A page that paints nothing; it only gives the host a screen of its own.
  class Page : public AScreen {
   public:
    void Paint(ALcdCanvas&) override {}
  } page_;
};

class EffectsMode : public ModeTesting::FirmwareOnTestThread<DocumentTesting::PackTest> {
 protected:
  // Runs the effects modes on the test thread over real packs; the steps run in order: the engine
  // is set up, templates and paths follow, then LEDs and modes, then the card folders, and the
  // host is opened last so every test starts with the host current.
  EffectsMode() {
    // Set before Engine::Instance() on the next line, so the engine built there, and destroyed in
    // the destructor, uses the fake driver.
    SoundCore::Preferences::Instance().audioDriverName = "Fake";
    SoundCore::Engine::Instance();
    Core::SetStandalone();
    InstallDocumentTemplates();  // the buses' new presets
    // Saves aimed at the user's pack land under DefaultUserRoot(), where the rename test looks for
    // the file.
    AHardwareFileManager::Instance()->SetUserPath(DefaultUserRoot().string());
    auto leds = std::make_unique<ALedManager>();
    // Light i is keyed by bus name i; the tests read lights_[1] for the delay bus and lights_[3]
    // for compEq.
    for (int i = 0; i < 4; ++i) leds->RegisterLed(GetEffectBusName(i), &lights_[i]);
    ALedManager::SetInstance(std::move(leds));
    Modes::RegisterSoundModes();
    // Each of the four buses gets an empty card folder, so presets can be written there and a bus
    // with no files still has a folder to list; "chorus" gets none.
    for (const char* bus : {"delay", "reverb", "freak", "compEq"}) fs::create_directories(CardBus(bus));
    host_ = new HostController();
    host_->Open();
  }
  // Closes every mode before touching the effect manager, then switches all slots off and sets the
  // freak effect back, because the manager is process-wide and the next test expects each bus off
  // and the freak slot on the same effect.
  ~EffectsMode() override {
    CloseEverything(OpenModes::kCloseOutermost);
    for (int slot = 0; slot < AEffectManager::kSlotCount; ++slot) AEffectManager::Instance().SetSlotEnabled(slot, false);
    AEffectManager::Instance().SelectFreakEffect("Chorus");
    ALedManager::SetInstance(nullptr);
    // The engine goes last, after the modes and LEDs that used it are gone.
    SoundCore::Engine::DestroyInstance();
  }

  // The bus folder as a native path; CardPreset names the same place as a pack file, e.g. bus
  // "delay" and name "Echo" give "effects\delay\Echo.qdep" on the card, the path the saved state
  // holds.
  fs::path CardBus(const std::string& bus) const { return CardRoot() / "effects" / bus; }
  static AHardwareFile CardPreset(const std::string& bus, const std::string& name) {
    return OnCard("effects\\" + bus + "\\" + name + ".qdep");
  }
  // A preset file of the bus holding the effects, each parameter at its current value.
  static void WritePreset(const std::string& bus, const std::string& name, const std::vector<std::string>& effects) {
    // The file takes the values the slots hold at this moment, so a test sets the ports first; the
    // load-question test writes B with Feedback at 10 and A with 30 by changing the port between
    // calls.
    AEffectPreset preset(CardPreset(bus, name));
    preset.SetBusName(bus);
    for (const std::string& effect : effects) preset.AddEffect(effect);
    preset.CaptureParameterValues();
    // A failed save stops only this helper; the calling test goes on.
    ASSERT_TRUE(preset.SaveToOwnFile());
  }

  void Cursor(int step) { Post(kEventCursorStep, step); }
  // A position event whose delta moves a float parameter by a tenth of its range per unit: on a 0
  // to 2000 delay, 1.0 takes 500.01 to 700.01. The same event flips a toggle parameter even for
  // 0.01.
  void WheelFraction(float delta) {
    firmware_.PostEvent(
        AFirmwareEvent{kEventDataWheelPosition, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.5f, delta})});
    RunQueued();
  }
  // Presses the bus's button with the quick flag, as the panel does to open a bus.
  void OpenBusButton(const char* bus) {
    // Without kQuick the same button switches the bus on or off instead, as the first test shows
    // with the delay bus.
    firmware_.PostEvent(AFirmwareEvent{kEventEffectBusButton, 0, AFirmwareEvent::TextParam(bus), 0,
                                       AFirmwareEventFlags::kQuick});
    RunQueued();
  }
  // Null whenever the current mode is not an effects mode, for instance while the host is current.
  AEffectsModeController* Mode() const { return dynamic_cast<AEffectsModeController*>(firmware_.GetCurrentModeController()); }
  // Checks with EXPECT, not ASSERT, so it can hand back null; every caller asserts on the result
  // before use.
  AEffectsModeController* Open(const char* bus) {
    OpenBusButton(bus);
    AEffectsModeController* mode = Mode();
    EXPECT_NE(mode, nullptr);
    // The null check keeps GetBusName from being called on a missing mode.
    EXPECT_EQ(mode != nullptr ? mode->GetBusName() : "", bus);
    return mode;
  }
  // The bus opened on a preset of its own, written to the card first and remembered for the bus.
  AEffectsModeController* OpenOn(const char* bus, const std::string& preset, const std::vector<std::string>& effects) {
    // Writes the file, then makes it the preset the firmware remembers for the bus, then opens, so
    // the bus loads this file rather than its new preset.
    WritePreset(bus, preset, effects);
    firmware_.SetEffectBusPreset(bus, CardPreset(bus, preset));
    return Open(bus);
  }
  // Joins the four soft-key labels with "|"; an empty label leaves two bars side by side, e.g.
  // "Delay [ms]|Sync||On/Off".
  static std::string KeyLabels(AEffectPresetScreen& screen) {
    std::string labels;
    for (int key = 0; key < 4; ++key) labels += (key ? "|" : "") + screen.GetSoftKeyLabel(key);
    return labels;
  }
  // Looks a parameter up by name among the slot's properties and returns nullptr when none
  // matches; values set through it are seen by the slot and by later lookups, which is how the
  // tests drive and read parameters.
  static std::shared_ptr<EffectsApi::AEffectProperty> Port(int slot, const std::string& name) {
    for (const auto& p : AEffectManager::Instance().CreateSlotProperties(slot))
      if (p->GetName() == name) return p;
    return nullptr;
  }

  FakeLight lights_[4];
  HostController* host_ = nullptr;
};

// The bus state field: "BANG\nOFF" on the audition page, just "ON" or "OFF" on the edit page.
std::string BusStateText(AEffectPresetScreen& screen) { return screen.GetBusStateField().GetText(); }

// Each bus maps to fixed slot names and a label; compEq is the only one with two slots and the
// label "BANG", the freak bus follows slot 2's current effect, and "chorus" has no slots at all.
TEST_F(EffectsMode, EachBusNamesItsSlotsAndItsSwitchFlipsEachSlotWithTheLightFollowing) {
  AEffectManager& effects = AEffectManager::Instance();
  const struct {
    const char* bus;
    std::string names;
    const char* label;
  } table[] = {{"delay", kEcho, "delay"},
               {"reverb", kReverb, "reverb"},
               {"freak", effects.GetSlot2EffectName(), "freak"},
               {"compEq", std::string(kLimiter) + "," + kFilter, "BANG"},
               {"chorus", "", "chorus"}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.bus);
    EXPECT_EQ(AEffectsModeController::GetBusEffectNames(row.bus), row.names);
    EXPECT_EQ(AEffectsModeController::BusLabel(row.bus), row.label);
    EXPECT_FALSE(AEffectsModeController::IsBusEnabled(row.bus));
  }

  // compEq: each slot flips by itself; the light and the state follow slot 3.
  Counter switched(kMessageEffectBusSwitched);
  // Slot 1 is switched on first, to show that toggling compEq touches only slots 3 and 4.
  effects.SetSlotEnabled(1, true);
  AEffectsModeController::ToggleBus("compEq");
  EXPECT_TRUE(effects.IsSlotEnabled(3));
  EXPECT_TRUE(effects.IsSlotEnabled(4));
  EXPECT_TRUE(effects.IsSlotEnabled(1)) << "another bus is left alone";
  EXPECT_TRUE(lights_[3].IsActive());
  EXPECT_TRUE(AEffectsModeController::IsBusEnabled("compEq"));
  // One notification per toggle of the bus.
  EXPECT_EQ(switched.count, 1);
  AEffectsModeController::ToggleBus("compEq");
  EXPECT_FALSE(effects.IsSlotEnabled(3));
  EXPECT_FALSE(effects.IsSlotEnabled(4));
  EXPECT_FALSE(lights_[3].IsActive());

  // A plain press of a bus button reaches the switch through the firmware's link.
  ASSERT_TRUE(firmware_.Links().toggleEffectBus);
  ASSERT_TRUE(firmware_.Links().isBusEnabled);
  // No quick flag, so the press switches the delay bus; slot 1 was on since the start of the test,
  // so the press turns it off.
  firmware_.PostEvent(AFirmwareEvent{kEventEffectBusButton, 0, AFirmwareEvent::TextParam("delay")});
  RunQueued();
  EXPECT_FALSE(effects.IsSlotEnabled(1));
  EXPECT_FALSE(lights_[1].IsActive());
  EXPECT_FALSE(firmware_.Links().isBusEnabled("delay"));
  // Three in all: two ToggleBus calls and this press.
  EXPECT_EQ(switched.count, 3);
}

TEST_F(EffectsMode, TheBangBusShowsItsLabelAndItsOnOffKeyUpdatesTheHeader) {
  AEffectsModeController* mode = Open("compEq");
  ASSERT_NE(mode, nullptr);
  // Opening a bus lands on its audition screen, over the host as parent.
  AEffectPresetScreen& audition = *mode->GetCurrentScreen();
  EXPECT_EQ(mode->GetCurrentScreen(), mode->GetAuditionScreen());
  EXPECT_EQ(mode->GetParent(), host_);
  EXPECT_EQ(audition.GetHeader().GetTitleText(), "AUDITION BANG");
  EXPECT_EQ(BusStateText(audition), "BANG\nOFF");
  EXPECT_EQ(KeyLabels(audition), "File|Edit|New|On/Off");
  EXPECT_EQ(mode->GetEffectList(), (std::vector<std::string>{kLimiter, kFilter}));
  EXPECT_EQ(audition.GetEffectNameField().GetText(), kLimiter);

  // The On/Off key switches slot 3 and the header's state text and the compEq light follow at
  // once.
  SoftKey(AEffectsModeController::kOnOffKey);
  EXPECT_TRUE(AEffectManager::Instance().IsSlotEnabled(3));
  EXPECT_EQ(BusStateText(audition), "BANG\nON");
  EXPECT_TRUE(lights_[3].IsActive());

  // The edit screen shows the state without the bus label, and its On/Off key works the same way.
  Post(kEventEdit);
  AEffectPresetScreen& edit = *mode->GetCurrentScreen();
  EXPECT_EQ(mode->GetCurrentScreen(), mode->GetEditScreen());
  EXPECT_EQ(edit.GetHeader().GetTitleText(), "EDIT BANG");
  EXPECT_EQ(BusStateText(edit), "ON");
  SoftKey(AEffectsModeController::kOnOffKey);
  EXPECT_EQ(BusStateText(edit), "OFF");
}

// Each bus with an empty card folder falls back to its new preset, which the firmware then
// remembers for the bus.
TEST_F(EffectsMode, AnEmptyFolderOpensTheBusOnItsNewPresetAndNewLoadsItForEditing) {
  // Each bus's new preset holds the bus's effects already: it opens unchanged and leaves unasked.
  for (const char* bus : {"reverb", "freak", "compEq", "delay"}) {
    SCOPED_TRACE(bus);
    AEffectsModeController* mode = Open(bus);
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(mode->GetCurrentObject(), nullptr);
    EXPECT_EQ(mode->GetCurrentObject()->GetFile(), GetNewEffectPresetFile(bus));
    EXPECT_EQ(mode->GetCurrentScreen()->GetPresetNameField().GetText(), "NewEffectPreset");
    EXPECT_EQ(firmware_.GetEffectBusPresets()[bus], GetNewEffectPresetFile(bus));
    EXPECT_FALSE(mode->GetCurrentObject()->IsDirty());
    // The loop stops on the delay bus so that mode stays open for the rest of the test.
    if (std::string(bus) == "delay") break;
    // From audition with nothing changed, Audition leaves the bus straight back to the host.
    Post(kEventAudition);
    EXPECT_EQ(firmware_.GetCurrentModeController(), host_) << "no question kept the mode";
  }
  AEffectsModeController* mode = Mode();
  ASSERT_NE(mode, nullptr);

  // The file is written and added to the open mode's list directly.
  WritePreset("delay", "Mine", {kEcho});
  mode->GetPresetList()->AddFile(CardPreset("delay", "Mine"));
  Post(kEventAudition);  // closes the mode
  EXPECT_EQ(firmware_.GetCurrentModeController(), host_);
  mode = Open("delay");
  ASSERT_NE(mode, nullptr);
  // The bus opens again on the preset the firmware remembers; the list holds it beside "Mine".
  EXPECT_EQ(mode->GetCurrentObject()->GetFile(), GetNewEffectPresetFile("delay"));
  // Two entries in the group: the new preset and "Mine".
  EXPECT_EQ(mode->GetPresetList()->GetCount(AFileListView::Range::Group), 2);
  ASSERT_TRUE(mode->SelectPresetFile(CardPreset("delay", "Mine")));
  EXPECT_EQ(mode->GetCurrentObject()->GetName(), "Mine");
  SoftKey(2);  // "New"
  EXPECT_TRUE(mode->IsEditing());
  EXPECT_EQ(mode->GetCurrentObject()->GetFile(), GetNewEffectPresetFile("delay"));
}

TEST_F(EffectsMode, ADelayPresetWithoutTheBusEffectGetsItOnLoadAndCountsAsChanged) {
  // An empty preset on the delay bus gets the echo added while it loads, so it counts as changed
  // right away.
  AEffectsModeController* mode = OpenOn("delay", "Bare", {});
  ASSERT_NE(mode, nullptr);
  AEffectPreset* preset = mode->GetCurrentObject();
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(preset->GetName(), "Bare");
  EXPECT_EQ(std::vector<std::string>(preset->EffectsBegin(), preset->EffectsEnd()), std::vector<std::string>{kEcho});
  EXPECT_TRUE(preset->IsDirty());
  // Echo has three handlers and a page holds two, so 3 parameters make 2 pages.
  EXPECT_EQ(mode->GetPageCount(), 2) << "the effect's three handlers count at once";

  // Leaving asks about the change.
  Post(kEventAudition);
  // QuestionText gives the dialog text, then its key labels, each after a "|".
  EXPECT_EQ(QuestionText(), "\nExiting...\n\n\n\nDo you want to save your effect preset?|No|Yes");
}

TEST_F(EffectsMode, TheFreakBusOffersTheCatalogueLessTheFixedSlotsAndTheEffectRowSwapsTheEffect) {
  AEffectManager& effects = AEffectManager::Instance();
  // The expected freak list is the sorted catalogue with one entry removed for each effect of
  // slots 0, 1, 3 and 4.
  std::vector<std::string> expected = effects.BuildEffectCatalogue();
  std::sort(expected.begin(), expected.end());
  for (const std::string& used : {effects.GetSlot0EffectName(), effects.GetSlot1EffectName(),
                                  effects.GetSlot3EffectName(), effects.GetSlot4EffectName()})
    expected.erase(std::find(expected.begin(), expected.end(), used));

  AEffectsModeController* mode = Open("freak");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->GetEffectList(), expected);
  for (const char* fixed : {kEcho, kReverb, kFilter, kLimiter})
    EXPECT_EQ(std::count(mode->GetEffectList().begin(), mode->GetEffectList().end(), fixed), 0) << fixed;

  // The blank freak preset holds TAP Vibrato: showing it made that the current effect.
  const auto vibrato = std::find(expected.begin(), expected.end(), "TAP Vibrato");
  ASSERT_NE(vibrato, expected.end());
  // The index counts in the sorted list, the order the mode offers.
  EXPECT_EQ(mode->GetCurrentEffectIndex(), vibrato - expected.begin());

  // In audition the cursor passes over the effect row.
  Cursor(1);
  EXPECT_EQ(mode->GetSelectedIndex(), 0);
  Cursor(-1);
  EXPECT_EQ(mode->GetSelectedIndex(), AEffectsModeController::kPresetRow);

  Post(kEventEdit);
  // In edit the first cursor step from the preset row lands on the effect row instead.
  Cursor(1);
  ASSERT_EQ(mode->GetSelectedIndex(), AEffectsModeController::kEffectRow);
  EXPECT_TRUE(mode->GetCurrentScreen()->GetEffectNameField().IsSelected());
  // One step forward on the effect row takes the next name, wrapping: if Vibrato were last, the
  // next would be the list's first entry.
  Wheel(1);
  const std::string next = expected[static_cast<std::size_t>((vibrato - expected.begin() + 1)) % expected.size()];
  EXPECT_EQ(effects.GetSlot2EffectName(), next);
  EXPECT_EQ(mode->GetCurrentScreen()->GetEffectNameField().GetText(), next);
  AEffectPreset* preset = mode->GetCurrentObject();
  // The preset's effect list is replaced by the single new effect, and it counts as changed.
  EXPECT_EQ(std::vector<std::string>(preset->EffectsBegin(), preset->EffectsEnd()), std::vector<std::string>{next});
  EXPECT_TRUE(preset->IsDirty());
}

// The delay bus has no effect row, so in edit the cursor goes straight between the preset row and
// key 0.
TEST_F(EffectsMode, OnOtherBusesTheCursorGoesBetweenThePresetRowAndTheFirstKey) {
  AEffectsModeController* mode = Open("delay");
  ASSERT_NE(mode, nullptr);
  Post(kEventEdit);
  EXPECT_EQ(mode->GetSelectedIndex(), AEffectsModeController::kPresetRow);
  Cursor(1);
  EXPECT_EQ(mode->GetSelectedIndex(), 0);
  Cursor(-1);
  EXPECT_EQ(mode->GetSelectedIndex(), AEffectsModeController::kPresetRow);
  EXPECT_TRUE(mode->GetCurrentScreen()->GetPresetNameField().IsSelected());
}

// Echo's three parameters lay out as Delay and Sync on page 0 and Feedback alone on page 1; the
// On/Off key keeps slot 3 on each page.
TEST_F(EffectsMode, PagesShowTwoParametersTheLastPageOneAndSyncStepsTheSecondGauge) {
  AEffectsModeController* mode = OpenOn("delay", "Echo", {kEcho});
  ASSERT_NE(mode, nullptr);
  Post(kEventEdit);
  AEditEffectPresetScreen& edit = *mode->GetEditScreen();
  ASSERT_EQ(mode->GetPageCount(), 2);
  EXPECT_EQ(KeyLabels(edit), "Delay [ms]|Sync||On/Off");
  EXPECT_FALSE(edit.GetSoftKey(2)->IsEnabled());
  EXPECT_TRUE(edit.GetSoftKey(2)->IsLabelOnly());
  EXPECT_TRUE(edit.GetSoftKey(3)->IsEnabled());
  // Sync is stepped (8 steps on gauge two) while Delay is continuous (0 steps on gauge one).
  EXPECT_EQ(edit.GetGaugeTwo().GetSteps(), 8);
  EXPECT_EQ(edit.GetGaugeOne().GetSteps(), 0);
  EXPECT_EQ(edit.GetLabelOne().GetText(), "Delay [ms]");

  // Page moves wrap both ways: forward from the last page gives 0, back from 0 gives the last.
  SoftKey(AEffectsModeController::kNextPageKey);
  EXPECT_EQ(mode->GetCurrentPage(), 1);
  EXPECT_EQ(KeyLabels(edit), "Feedback [%]|||On/Off");
  EXPECT_FALSE(edit.GetSoftKey(1)->IsEnabled());
  EXPECT_EQ(edit.GetGaugeTwo().GetSteps(), 0);
  SoftKey(AEffectsModeController::kNextPageKey);
  EXPECT_EQ(mode->GetCurrentPage(), 0) << "past the last page comes the first";
  SoftKey(AEffectsModeController::kPreviousPageKey);
  EXPECT_EQ(mode->GetCurrentPage(), 1) << "before the first page comes the last";

  // The selection keeps to a key that can be used: key 1 on page 0 falls back to key 0 on page 1.
  SoftKey(AEffectsModeController::kPreviousPageKey);
  SoftKey(1);
  EXPECT_EQ(mode->GetSelectedIndex(), 1);
  SoftKey(AEffectsModeController::kNextPageKey);
  EXPECT_EQ(mode->GetSelectedIndex(), 0);
  EXPECT_TRUE(edit.GetSoftKey(0)->IsSelected());
}

TEST_F(EffectsMode, TheWheelMovesFloatSyncAndToggleParametersByTheirOwnSteps) {
  AEffectsModeController* mode = OpenOn("delay", "Echo", {kEcho});
  ASSERT_NE(mode, nullptr);
  Post(kEventEdit);
  AEditEffectPresetScreen& edit = *mode->GetEditScreen();
  // The delay bus's echo runs in slot 1.
  const auto delay = Port(1, "Delay [ms]");
  ASSERT_NE(delay, nullptr);
  delay->SetValue(500.0f);

  SoftKey(0);
  Wheel(1);  // a whole wheel step: a hundredth
  EXPECT_NEAR(delay->GetValue(), 500.01f, 1e-3f);
  EXPECT_EQ(edit.GetSoftKey(0)->GetValueText(), "500.01");
  WheelFraction(1.0f);  // a fraction: one tenth of the range per unit
  EXPECT_NEAR(delay->GetValue(), 700.01f, 1e-2f);
  // The gauge and dial show value over range: 700.01 / 2000 is about 0.35.
  EXPECT_NEAR(edit.GetGaugeOne().GetValue(), 700.01 / 2000.0, 1e-4);
  EXPECT_NEAR(edit.GetSoftKey(0)->GetDialValue(), 700.01f / 2000.0f, 1e-4f);
  EXPECT_TRUE(mode->GetCurrentObject()->IsDirty());

  // From off, one step gives "1/4" and one step back gives "off" again.
  SoftKey(1);  // "Sync": one note length per step
  Wheel(1);
  EXPECT_EQ(edit.GetSoftKey(1)->GetValueText(), "1/4");
  Wheel(-1);
  EXPECT_EQ(edit.GetSoftKey(1)->GetValueText(), "off");

  // Freeverb's "Freeze Mode" is a toggle port that the default chain keeps off the pages; shown, it
  // comes first on the reverb bus and any step flips it.
  Post(kEventAudition);  // back to the audition page
  Post(kEventAudition);  // leaves: the changed preset is not kept
  ASSERT_EQ(QuestionText(), "\nExiting...\n\n\n\nDo you want to save your effect preset?|No|Yes");
  SoftKey(AConfirmationScreen::kNoKey);
  // Exposes the reverb's toggle port and clears slot 0's cached properties so the next open
  // rebuilds them with the port; the last two lines of the test put both back.
  for (const auto& port : SoundCore::Effects::Instance()->getLadspaFX(0, 0)->inputControlPorts)
    if (port->name == "Freeze Mode") port->exposed = true;
  AEffectManager::Instance().ClearSlotProperties(0);
  mode = Open("reverb");
  ASSERT_NE(mode, nullptr);
  Post(kEventEdit);
  const auto freeze = Port(0, "Freeze Mode");
  ASSERT_NE(freeze, nullptr);
  ASSERT_TRUE(freeze->IsToggle());
  ASSERT_EQ(mode->GetEditScreen()->GetSoftKeyLabel(0), "Freeze Mode");
  freeze->SetValue(0.0f);
  SoftKey(0);
  // Each whole step flips the toggle, 0 to 1 then 1 back to 0, and the key text follows.
  for (const float expected : {1.0f, 0.0f}) {
    Wheel(1);
    EXPECT_EQ(freeze->GetValue(), expected);
    EXPECT_EQ(mode->GetEditScreen()->GetSoftKey(0)->GetValueText(), expected > 0 ? "on" : "off");
  }
  WheelFraction(0.01f);  // a touch drag flips it too
  EXPECT_EQ(freeze->GetValue(), 1.0f);
  for (const auto& port : SoundCore::Effects::Instance()->getLadspaFX(0, 0)->inputControlPorts)
    if (port->name == "Freeze Mode") port->exposed = false;
  AEffectManager::Instance().ClearSlotProperties(0);
}

// Cutoff runs to 0.5, so 0.25 sits halfway and the gauge and dial read 0.5 rather than an
// undefined number.
TEST_F(EffectsMode, AGaugeOfAParameterWithANarrowRangeShowsItsPositionAndNoNaN) {
  AEffectsModeController* mode = Open("freak");
  ASSERT_NE(mode, nullptr);
  Post(kEventEdit);
  ASSERT_TRUE(mode->SelectEffectByName("High Pass Filter (One Pole)"));
  const auto cutoff = Port(2, "Cutoff");
  ASSERT_NE(cutoff, nullptr);
  ASSERT_EQ(cutoff->GetMaximum(), 0.5f);
  cutoff->SetValue(0.25f);
  // The port was set directly, so the page is shown again to pick the new value up.
  mode->ShowPage(0);
  AEditEffectPresetScreen& edit = *mode->GetEditScreen();
  ASSERT_EQ(edit.GetSoftKeyLabel(0), "Cutoff");
  EXPECT_FALSE(std::isnan(edit.GetGaugeOne().GetValue()));
  EXPECT_NEAR(edit.GetGaugeOne().GetValue(), 0.5, 1e-6);
  EXPECT_NEAR(edit.GetSoftKey(0)->GetDialValue(), 0.5f, 1e-6f);
}

// A control from another thread is only queued; the value changes once the queue runs on the
// firmware thread.
TEST_F(EffectsMode, AGaugeTouchedOnTheGuiThreadChangesItsParameterOnTheFirmwareThread) {
  AEffectsModeController* mode = OpenOn("delay", "Echo", {kEcho});
  ASSERT_NE(mode, nullptr);
  Post(kEventEdit);
  const auto feedback = Port(1, "Feedback [%]");
  feedback->SetValue(50.0f);
  std::thread gui([&] { mode->HandleScreenControl(0.6f, 0.1f, "Feedback [%]"); });
  gui.join();
  EXPECT_EQ(feedback->GetValue(), 50.0f) << "nothing changes before the firmware thread runs";
  ASSERT_GT(firmware_.GetQueuedEventCount(), 0u);
  RunQueued();
  // On a 0 to 100 range, a delta of 0.1 times a tenth of the range adds 1: 50 becomes 51.
  EXPECT_NEAR(feedback->GetValue(), 51.0f, 1e-3f) << "a tenth of a step of a tenth of the range";
  EXPECT_TRUE(mode->GetCurrentObject()->IsDirty());

  // A name that no handler has changes nothing.
  mode->GetCurrentObject()->CaptureParameterValues();
  mode->HandleScreenControl(0.9f, 0.5f, "No such parameter");
  RunQueued();
  EXPECT_NEAR(feedback->GetValue(), 51.0f, 1e-3f);
}

// Save on a writable preset writes in place with no save page, and clears the changed flag.
TEST_F(EffectsMode, APresetSavedAndReadBackKeepsItsCapturedValuesAndTheModeStateRoundTrips) {
  AEffectsModeController* mode = OpenOn("delay", "Echo", {kEcho});
  ASSERT_NE(mode, nullptr);
  Port(1, "Feedback [%]")->SetValue(37.0f);
  Port(1, "Delay [ms]")->SetValue(640.0f);
  Post(kEventSave);
  EXPECT_EQ(SavePage(), nullptr) << "a writable preset is saved in place";
  EXPECT_FALSE(mode->GetCurrentObject()->IsDirty());

  // Reading the file back sets the slots to the saved 37 and 640, over the 1 just set.
  Port(1, "Feedback [%]")->SetValue(1.0f);
  AEffectPreset fresh(CardPreset("delay", "Echo"));
  ASSERT_TRUE(fresh.LoadFromOwnFile());
  EXPECT_FLOAT_EQ(Port(1, "Feedback [%]")->GetValue(), 37.0f);
  EXPECT_FLOAT_EQ(Port(1, "Delay [ms]")->GetValue(), 640.0f);

  // The mode's state: "Mode" with the bus and the preset's file and content.
  Port(1, "Feedback [%]")->SetValue(12.0f);
  TiXmlElement state("State");
  mode->SaveState(state);
  const TiXmlElement* saved = state.FirstChildElement("Mode");
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(saved->Attribute("name"), "Effects");
  EXPECT_STREQ(saved->Attribute("bus"), "delay");
  const TiXmlElement* stored = saved->FirstChildElement("EffectPreset");
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored->Attribute("path"), "effects\\delay\\Echo.qdep");
  EXPECT_STREQ(stored->Attribute("filesystem"), Card().GetFilesystemName().c_str());

  Port(1, "Feedback [%]")->SetValue(90.0f);
  // A second controller, opened on the delay bus with no file, restores from a copy of the
  // element.
  AEffectsModeController restored(kModeDelayBus, nullptr);
  restored.OpenBus("delay", AHardwareFile());
  TiXmlElement copy(*saved);
  ASSERT_TRUE(restored.RestoreState(copy));
  ASSERT_NE(restored.GetCurrentObject(), nullptr);
  EXPECT_EQ(restored.GetCurrentObject()->GetFile(), CardPreset("delay", "Echo"));
  EXPECT_FLOAT_EQ(Port(1, "Feedback [%]")->GetValue(), 12.0f);
  EXPECT_FLOAT_EQ(restored.GetCurrentObject()->GetParameterValue("Feedback [%]"), 12.0f);
  EXPECT_TRUE(restored.GetCurrentObject()->IsDirty());

  // Without a preset the "Mode" element has no child, and restoring it is refused.
  AEffectsModeController empty(kModeReverbBus, nullptr);
  TiXmlElement bare("State");
  empty.SaveState(bare);
  ASSERT_NE(bare.FirstChildElement("Mode"), nullptr);
  EXPECT_EQ(bare.FirstChildElement("Mode")->FirstChildElement(), nullptr);
  EXPECT_FALSE(empty.RestoreState(*bare.FirstChildElement("Mode")));
}

// B is written with Feedback at 10 and A with 30; A is then opened and its Feedback edited to 77.
TEST_F(EffectsMode, YesAtTheLoadQuestionSavesTheReplacedPresetWithItsOwnValues) {
  Port(1, "Feedback [%]")->SetValue(10.0f);
  WritePreset("delay", "B", {kEcho});
  Port(1, "Feedback [%]")->SetValue(30.0f);
  AEffectsModeController* mode = OpenOn("delay", "A", {kEcho});
  ASSERT_NE(mode, nullptr);
  Post(kEventEdit);
  Cursor(1);                          // soft key 0: "Delay [ms]"
  SoftKey(AEffectsModeController::kNextPageKey);  // page 1: "Feedback [%]"
  Port(1, "Feedback [%]")->SetValue(76.0f);
  // A hundred steps of a hundredth: 76 becomes 77.
  Wheel(100);  // a hundredth per step: +1
  ASSERT_TRUE(mode->GetCurrentObject()->IsDirty());
  Cursor(-1);  // the preset row
  // Stepping the preset row loads B at once, setting Feedback to 10, while the question about A's
  // changes is shown.
  Wheel(1);    // B is read, and sets the same parameter to 10, while the question is up
  EXPECT_EQ(mode->GetCurrentObject()->GetName(), "B");
  EXPECT_FLOAT_EQ(Port(1, "Feedback [%]")->GetValue(), 10.0f);
  ASSERT_EQ(QuestionText(),
            "\nLoading another item...\n\n\n\nDo you want to save your changes before loading the new item?|No|Yes");
  // Yes writes A with its own edited value, 77, not the 10 the slot now holds from B.
  SoftKey(AConfirmationScreen::kYesKey);
  AEffectPreset saved(CardPreset("delay", "A"));
  ASSERT_TRUE(saved.LoadFromOwnFile());
  EXPECT_FLOAT_EQ(Port(1, "Feedback [%]")->GetValue(), 77.0f) << "reading A sets A's own value";
}

// B is cut off mid-tag, so it cannot be read; A must stay loaded and be the only file saved.
TEST_F(EffectsMode, APresetThatCannotBeReadIsToldAndThePresetThatWasLoadedStaysAndIsSavedAlone) {
  const std::string damaged = "<EffectPreset><EffectList><Eff";
  TestSupport::WriteFile(CardBus("delay") / "B.qdep", damaged);
  AEffectsModeController* mode = OpenOn("delay", "A", {kEcho});
  ASSERT_NE(mode, nullptr);
  Post(kEventEdit);
  // After Edit the preset row is selected, so the wheel on the next line steps the preset.
  ASSERT_TRUE(mode->GetSoftKeyHandler(0)->IsSelectable()) << "a parameter of A";
  Wheel(1);  // the preset row: B cannot be read
  EXPECT_EQ(QuestionText(),
            "The effect preset B could not be loaded.\nB.qdep is damaged and cannot be read.||OK");
  // The alert has only an OK key, which the Yes key answers.
  SoftKey(AConfirmationScreen::kYesKey);
  ASSERT_NE(mode->GetCurrentObject(), nullptr);
  EXPECT_EQ(mode->GetCurrentObject()->GetName(), "A");
  EXPECT_TRUE(mode->GetSoftKeyHandler(0)->IsSelectable()) << "A's parameters stay";
  // Saved: A is written, B is not.
  Post(kEventSave);
  EXPECT_EQ(TestSupport::ReadFile(CardBus("delay") / "B.qdep"), damaged);
  AEffectPreset saved(CardPreset("delay", "A"));
  EXPECT_TRUE(saved.LoadFromOwnFile());
  // The wheel goes on past the damaged preset (B's alert answered, the next step reads A again).
  Wheel(1);
  SoftKey(AConfirmationScreen::kYesKey);
  Wheel(1);
  ASSERT_NE(mode->GetCurrentObject(), nullptr);
  EXPECT_EQ(mode->GetCurrentObject()->GetName(), "A");
  EXPECT_EQ(QuestionText(), "(no question)");
}

// File on a writable preset asks for a new name and moves the file; the remembered preset follows
// to the new place.
TEST_F(EffectsMode, FileRenamesAWritablePresetDuplicateNamesACopyAndAChosenFileIsLoaded) {
  WritePreset("delay", "Other", {kEcho});
  AEffectsModeController* mode = OpenOn("delay", "Old", {kEcho});
  ASSERT_NE(mode, nullptr);
  SoftKey(0);  // "File"
  ASSERT_NE(SavePage(), nullptr);
  EXPECT_EQ(SavePage()->GetPrompt().GetText(), "Enter a new name for the preset.");
  SavePage()->GetNameField().SetText("New");
  // Key 0 on the save page picks the user's pack, so the file leaves the card for
  // DefaultUserRoot().
  SoftKey(0);  // on the user's pack
  const AHardwareFile renamed("effects\\delay\\New.qdep", AHardwareFileManager::Instance()->GetUserFilesystem());
  EXPECT_TRUE(fs::exists(DefaultUserRoot() / "effects/delay/New.qdep"));
  EXPECT_FALSE(fs::exists(CardBus("delay") / "Old.qdep"));
  EXPECT_EQ(mode->GetCurrentObject()->GetName(), "New");
  EXPECT_EQ(mode->GetCurrentScreen()->GetPresetNameField().GetText(), "New");
  EXPECT_EQ(firmware_.GetEffectBusPresets()["delay"], renamed);

  Post(kEventDuplicate);
  ASSERT_NE(SavePage(), nullptr);
  EXPECT_EQ(SavePage()->GetPrompt().GetText(), "Enter a name for the new effect preset.");
  // Duplicate proposes the name with "_copy" added; key 3 cancels and writes nothing.
  EXPECT_EQ(SavePage()->GetNameField().GetText(), "New_copy");
  SoftKey(3);  // cancelled: nothing is written
  EXPECT_FALSE(fs::exists(DefaultUserRoot() / "effects/delay/New_copy.qdep"));
  EXPECT_EQ(mode->GetCurrentObject()->GetName(), "New");

  // The file tree hands a preset of the bus to the mode (34): it is loaded.
  mode->GetPresetList()->AddFile(CardPreset("delay", "Other"));
  // A file chosen elsewhere arrives as a message event carrying the file, and the mode loads it.
  firmware_.PostEvent(AFirmwareEvent{kEventFileChosen, 0,
                                     AFirmwareEvent::MessageParam(new AFileMessage(CardPreset("delay", "Other")))});
  RunQueued();
  EXPECT_EQ(mode->GetCurrentObject()->GetName(), "Other");

  // The mode buttons' quick variants stop here while the bus is a child.
  EXPECT_TRUE(mode->HandleControlEvent(AFirmwareEvent{kEventKitButton, 0, 0, 0, AFirmwareEventFlags::kQuick}));
  EXPECT_FALSE(mode->HandleControlEvent(AFirmwareEvent{kEventKitButton}));
}

// In edit with a parameter key selected, Delete is refused; in audition it asks about the whole
// preset.
TEST_F(EffectsMode, DeleteAsksAboutThePresetInAuditionAndRefusesAParameterInEdit) {
  AEffectsModeController* mode = OpenOn("delay", "Old", {kEcho});
  ASSERT_NE(mode, nullptr);
  Post(kEventEdit);
  SoftKey(0);
  Post(kEventDelete);
  EXPECT_EQ(QuestionText(), "You can't delete or clear the selected property.||OK");
  SoftKey(AConfirmationScreen::kYesKey);

  Post(kEventAudition);
  Post(kEventDelete);
  EXPECT_EQ(QuestionText(), "Are you sure you want to delete Old?|No|Yes");
  // After the file is deleted the mode goes on with the bus's new preset.
  SoftKey(AConfirmationScreen::kYesKey);
  EXPECT_FALSE(fs::exists(CardBus("delay") / "Old.qdep"));
  ASSERT_NE(mode->GetCurrentObject(), nullptr) << "the mode goes on with another preset";
  EXPECT_EQ(mode->GetCurrentObject()->GetFile(), GetNewEffectPresetFile("delay"));
  EXPECT_EQ(mode->GetCurrentScreen()->GetPresetNameField().GetText(), "NewEffectPreset");
}

// With A and B listed, the preset row wraps both ways.
TEST_F(EffectsMode, TheWheelOnThePresetRowWrapsAndAReadOnlyPresetIsSavedAsANamedCopy) {
  WritePreset("delay", "B", {kEcho});
  AEffectsModeController* mode = OpenOn("delay", "A", {kEcho});
  ASSERT_NE(mode, nullptr);
  ASSERT_EQ(mode->GetPresetList()->GetCount(AFileListView::Range::Group), 2);
  EXPECT_EQ(mode->GetCurrentObject()->GetName(), "A");
  Wheel(1);
  EXPECT_EQ(mode->GetCurrentObject()->GetName(), "B");
  Wheel(1);
  EXPECT_EQ(mode->GetCurrentObject()->GetName(), "A") << "past the last preset comes the first";
  Wheel(-1);
  EXPECT_EQ(mode->GetCurrentObject()->GetName(), "B");

  // The new preset is read-only: Save names a copy on the user's pack.
  SoftKey(2);
  ASSERT_FALSE(mode->GetCurrentObject()->IsWritable());
  Post(kEventSave);
  ASSERT_NE(SavePage(), nullptr);
  EXPECT_EQ(SavePage()->GetPrompt().GetText(), "Enter a name for the new effect preset.");
  EXPECT_EQ(SavePage()->GetNameField().GetText(), "NewEffectPreset_copy");
}

// A quick press of the bus already open changes nothing and opens no child.
TEST_F(EffectsMode, TheOpenBusButtonIsRefusedAndAnotherBusReplacesTheMode) {
  AEffectsModeController* delay = Open("delay");
  ASSERT_NE(delay, nullptr);
  OpenBusButton("delay");
  EXPECT_EQ(Mode(), delay);
  EXPECT_EQ(delay->GetChild(), nullptr);

  // Another bus takes the open bus's place under the host, and the old bus's page leaves the
  // stack.
  OpenBusButton("reverb");
  AEffectsModeController* reverb = Mode();
  ASSERT_NE(reverb, nullptr);
  EXPECT_EQ(reverb->GetBusName(), "reverb");
  EXPECT_EQ(reverb->GetParent(), host_);
  EXPECT_EQ(host_->GetChild(), reverb);
  EXPECT_TRUE(reverb->IsActive());
  EXPECT_FALSE(firmware_.IsScreenOnStack(nullptr));
  int effectsPages = 0;
  for (const auto& entry : firmware_.GetEntriesFromTop())
    if (dynamic_cast<AEffectPresetScreen*>(entry.screen) != nullptr) ++effectsPages;
  EXPECT_EQ(effectsPages, 1) << "the delay bus's page has gone";
}

// The card is unmounted on another thread; the mode drops its preset only once the firmware thread
// runs the queue.
TEST_F(EffectsMode, AFileSystemChangeIsTakenOnTheFirmwareThread) {
  AEffectsModeController* mode = OpenOn("delay", "Gone", {kEcho});
  ASSERT_NE(mode, nullptr);
  ASSERT_EQ(mode->GetCurrentObject()->GetName(), "Gone");
  // The card is taken out: the list loses its presets and the bus falls back to its new preset.
  std::thread watcher([&] { AHardwareFileManager::Instance()->UnmountPrefix(CardRoot().string()); });
  watcher.join();
  EXPECT_EQ(mode->GetCurrentObject()->GetName(), "Gone") << "nothing happens on the broadcasting thread";
  RunQueued();
  ASSERT_NE(mode->GetCurrentObject(), nullptr);
  EXPECT_EQ(mode->GetCurrentObject()->GetFile(), GetNewEffectPresetFile("delay"));
}

}  // namespace

// Banks stay within 0 to 7: Bank Down at 0 stays at 0, and ten Bank Ups end at 7.
TEST_F(EffectsMode, BankUpGoesToTheNextBankAndBankDownToThePreviousWithinTheEight) {
  AEffectsModeController* mode = Open("delay");
  ASSERT_NE(mode, nullptr);
  const struct {
    std::uint32_t event;
    int bank;
  } steps[] = {
      {kEventBankUp, 1}, {kEventBankUp, 2}, {kEventBankDown, 1}, {kEventBankDown, 0}, {kEventBankDown, 0}};
  for (const auto& step : steps) {
    Post(step.event);
    EXPECT_EQ(mode->GetBank(), step.bank) << "after event " << step.event;
  }
  for (int n = 0; n < 10; ++n) Post(kEventBankUp);
  EXPECT_EQ(mode->GetBank(), 7);
}

// A freak preset that lists several effects plays the last one listed that slot 2 can run (reading
// made each the freak effect in turn); the bus shows that one and leaves it playing.
TEST_F(EffectsMode, AFreakPresetOfSeveralEffectsOpensOnTheLastOneListed) {
  AEffectManager& effects = AEffectManager::Instance();
  TestSupport::WriteFile(CardBus("freak") / "Listed.qdep",
                         "<EffectPreset><Version>1</Version><EffectBus>freak</EffectBus><EffectList>"
                         "<Effect><Name>Phaser</Name></Effect>"
                         "<Effect><Name>TAP Vibrato</Name><Freq>7</Freq></Effect>"
                         "<Effect><Name>Missing Plugin X</Name></Effect>"
                         "</EffectList></EffectPreset>");
  firmware_.SetEffectBusPreset("freak", CardPreset("freak", "Listed"));
  AEffectsModeController* mode = Open("freak");
  ASSERT_NE(mode, nullptr);
  ASSERT_EQ(mode->GetCurrentObject()->GetName(), "Listed");
  // "Missing Plugin X" cannot run, so Vibrato, the last runnable one listed, stays in slot 2 with
  // its Freq of 7.
  EXPECT_EQ(effects.GetSlot2EffectName(), "TAP Vibrato");
  EXPECT_EQ(mode->GetCurrentScreen()->GetEffectNameField().GetText(), "TAP Vibrato");
  const std::vector<std::string>& list = mode->GetEffectList();
  EXPECT_EQ(mode->GetCurrentEffectIndex(), std::find(list.begin(), list.end(), "TAP Vibrato") - list.begin());
  ASSERT_NE(Port(2, "Freq"), nullptr);
  EXPECT_FLOAT_EQ(Port(2, "Freq")->GetValue(), 7.0f);
  const AEffectPreset* preset = mode->GetCurrentObject();
  EXPECT_EQ(std::vector<std::string>(preset->EffectsBegin(), preset->EffectsEnd()),
            (std::vector<std::string>{"Phaser", "TAP Vibrato", "Missing Plugin X"}))
      << "the preset keeps what it lists, in its order";
}
