// Facts about mode switching: the mode table, creating and attaching controllers, replacing a mode,
// and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FirmwareTestDoubles.h"
#include "lcd/AConfirmationScreen.h"

namespace {

using FirmwareTesting::ControllerOptions;
using FirmwareTesting::FirmwareTest;
using FirmwareTesting::MessageRecorder;
using FirmwareTesting::ScopedFactories;
using FirmwareTesting::TestController;
using FirmwareTesting::World;

// The fifteen mode ids handed to ScopedFactories for every test of the fixture.
const std::vector<int> kAllModes = {kModeSong,       kModePattern,  kModeJamm,          kModeKit,
                                    kModeInstrument, kModeSample,   kModeExport,        kModeSystem,
                                    kModeBrowse,     kModeVolume,   kModeBrowseSamples, kModeDelayBus,
                                    kModeReverbBus,  kModeFreakBus, kModeCompEqBus};

TEST(ModeTable, ButtonEventsMapToTheFirstRowOfTheirType) {
  struct Case {
    std::uint32_t type;
    int mode;
  };
  // Each button names one mode id; the effect-bus button gives 11, the first bus row. Events with
  // no row, such as play and soft key, give 16.
  const std::vector<Case> cases = {
      {kEventBrowseButton, 8},  {kEventBrowseSamplesButton, 10},
      {kEventExportButton, 6},  {kEventInstrumentButton, 4},
      {kEventKitButton, 3},     {kEventJammButton, 2},
      {kEventPatternButton, 1}, {kEventSampleButton, 5},
      {kEventSongButton, 0},    {kEventSystemButton, 7},
      {kEventVolumeButton, 9},  {kEventEffectBusButton, 11},
      {kEventPlay, 16},         {kEventSoftKey, 16},
  };
  // The message names the event type that failed.
  for (const auto& c : cases) EXPECT_EQ(ModeIdForEvent(AFirmwareEvent{c.type}), c.mode) << c.type;
}

TEST(ModeTable, EffectBusNamesAndTheirModes) {
  // Bus indices run freak, delay, reverb, compEq, while mode ids run delay 11, reverb 12, freak
  // 13, compEq 14; index 4 and the mismatched-case "Delay" both find nothing (nullptr and 16).
  EXPECT_STREQ(GetEffectBusName(0), "freak");
  EXPECT_STREQ(GetEffectBusName(1), "delay");
  EXPECT_STREQ(GetEffectBusName(2), "reverb");
  EXPECT_STREQ(GetEffectBusName(3), "compEq");
  EXPECT_EQ(GetEffectBusName(4), nullptr);
  EXPECT_EQ(EffectBusModeId("delay"), 11);
  EXPECT_EQ(EffectBusModeId("reverb"), 12);
  EXPECT_EQ(EffectBusModeId("freak"), 13);
  EXPECT_EQ(EffectBusModeId("compEq"), 14);
  EXPECT_EQ(EffectBusModeId("Delay"), 16);
  ASSERT_NE(AModeTable::FindRow(kModeFreakBus), nullptr);
  EXPECT_STREQ(AModeTable::FindRow(kModeFreakBus)->name, "freak");
}

class ModeSwitching : public FirmwareTest {
 protected:
  // world is declared before factories, so it already exists when the initializer list passes it
  // in, and it outlives the factories on destruction.
  ModeSwitching() : factories(world, kAllModes) {}
  // Queued events run first so wait screens close; then the current controller is closed with
  // answer 1 until none is current. Each pass must take the current controller away or the loop
  // does not end, and a last run drains what the closes posted.
  ~ModeSwitching() override {
    // Close whatever the test left open (wait screens close on their queued event).
    RunQueued();
    while (AModeController* c = Firmware().GetCurrentModeController()) c->RequestClose(1);
    RunQueued();
  }

  // Builds a mode event with zero params and the given flags, returning whether HandleModeEvent
  // claimed it.
  bool Press(std::uint32_t type, std::uint32_t flags = 0) {
    return Firmware().HandleModeEvent(AFirmwareEvent{type, 0, 0, 0, flags});
  }

  World world;
  ScopedFactories factories;
};

TEST_F(ModeSwitching, AModeButtonWithNoModeOpenMakesItsControllerCurrent) {
  MessageRecorder messages({kMessageModeChanged});
  FirmwareTesting::FakeLight& light = Light("Pattern");
  EXPECT_TRUE(Press(kEventPatternButton));
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModePattern);
  EXPECT_TRUE(Firmware().GetCurrentModeController()->IsActive());
  EXPECT_EQ(messages.Count(kMessageModeChanged), 1);
  EXPECT_TRUE(light.IsBlinking());
  // With no mode open the factory is asked for a controller with no parent.
  EXPECT_EQ(factories.lastRequest.parent, nullptr);
}

TEST_F(ModeSwitching, TheSameModeAgainIsRefused) {
  ASSERT_TRUE(Press(kEventPatternButton));
  AModeController* pattern = Firmware().GetCurrentModeController();
  MessageRecorder messages({kMessageModeChanged});
  EXPECT_FALSE(Press(kEventPatternButton));
  EXPECT_EQ(Firmware().GetCurrentModeController(), pattern);
  EXPECT_EQ(messages.Count(kMessageModeChanged), 0);
  // A second press of the current mode returns false, sends no mode change and creates nothing,
  // leaving one controller alive.
  EXPECT_EQ(world.AliveCount(), 1u);
}

TEST_F(ModeSwitching, AQuickPatternIsOfferedAsAChildAndDeletedWhenTheHookRefuses) {
  FirmwareTesting::FakeLight& light = Light("Pattern");
  ASSERT_TRUE(Press(kEventPatternButton));
  // Lit by hand first, so the checks below show the refused quick press put the light back as it
  // was and left it not blinking.
  light.SetLit(true, 0);  // the pattern controller lit its light
  AModeController* pattern = Firmware().GetCurrentModeController();
  MessageRecorder messages({kMessageModeChanged});
  // The pattern hook refuses by default; the new controller goes and the light is as before.
  EXPECT_TRUE(Press(kEventPatternButton, AFirmwareEventFlags::kQuick));
  EXPECT_EQ(Firmware().GetCurrentModeController(), pattern);
  EXPECT_EQ(pattern->GetChild(), nullptr);
  EXPECT_EQ(world.AliveCount(), 1u);
  EXPECT_EQ(messages.Count(kMessageModeChanged), 0);
  EXPECT_TRUE(light.IsActive());
  EXPECT_FALSE(light.IsBlinking());
}

TEST_F(ModeSwitching, AQuickModeIsAttachedAsAChildWhenTheCurrentControllerAcceptsIt) {
  // Only the song's options accept kit, so the quick kit press is attached under the song and
  // becomes the current mode.
  factories.Options(kModeSong).acceptedChildModes = {kModeKit};
  ASSERT_TRUE(Press(kEventSongButton));
  AModeController* song = Firmware().GetCurrentModeController();
  MessageRecorder messages({kMessageModeChanged});
  EXPECT_TRUE(Press(kEventKitButton, AFirmwareEventFlags::kQuick));
  ASSERT_NE(song->GetChild(), nullptr);
  EXPECT_EQ(song->GetChild()->GetModeId(), kModeKit);
  EXPECT_EQ(song->GetChild()->GetParent(), song);
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModeKit);
  EXPECT_EQ(messages.Count(kMessageModeChanged), 1);
}

TEST_F(ModeSwitching, SystemAndVolumeAttachAsChildrenWithoutQuick) {
  ASSERT_TRUE(Press(kEventSongButton));
  AModeController* song = Firmware().GetCurrentModeController();
  EXPECT_TRUE(Press(kEventSystemButton));
  ASSERT_NE(song->GetChild(), nullptr);
  EXPECT_EQ(song->GetChild()->GetModeId(), kModeSystem);
  EXPECT_TRUE(song->GetChild()->IsActive());
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModeSystem);
  // System and volume attach without the quick flag. System is made with no parent and attached
  // afterwards, while volume is made with the current system controller as its parent.
  EXPECT_EQ(factories.lastRequest.parent, nullptr);  // the system controller is made without a parent

  EXPECT_TRUE(Press(kEventVolumeButton));  // the system controller hosts the volume page
  EXPECT_EQ(factories.lastRequest.parent, song->GetChild());
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModeVolume);
}

TEST_F(ModeSwitching, JammNeverRunsTwiceEvenQuick) {
  factories.Options(kModePattern).acceptedChildModes = {kModeJamm};
  ASSERT_TRUE(Press(kEventPatternButton));
  ASSERT_TRUE(Press(kEventJammButton));
  // The pattern accepts jamm, so the plain press makes jamm with a parent. The later quick jamm
  // press returns false and creates nothing that stays, leaving the pattern and the jamm
  // controller alive.
  EXPECT_EQ(factories.lastRequest.parent != nullptr, true);
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModeJamm);
  EXPECT_FALSE(Press(kEventJammButton, AFirmwareEventFlags::kQuick));
  EXPECT_EQ(world.AliveCount(), 2u);
}

TEST_F(ModeSwitching, BrowseSamplesIsNotRefusedWhileBrowseIsOpen) {
  factories.Options(kModePattern).acceptedChildModes = {kModeBrowse};
  ASSERT_TRUE(Press(kEventPatternButton));
  ASSERT_TRUE(Press(kEventBrowseButton));
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModeBrowse);
  // The browse controller reports mode 8 for both buttons, so step 2 does not refuse Browse Samples;
  // the browse controller then refuses a second browse child.
  EXPECT_TRUE(Press(kEventBrowseSamplesButton));
  EXPECT_EQ(factories.lastRequest.modeId, kModeBrowseSamples);
  // The browse-samples controller was requested from the factory but does not stay; only pattern
  // and browse remain alive.
  EXPECT_EQ(world.AliveCount(), 2u);
}

TEST_F(ModeSwitching, TheSampleButtonInKitModeIsQuickWhileAPadIsHeld) {
  ASSERT_TRUE(Press(kEventKitButton));
  AModeController* kit = Firmware().GetCurrentModeController();
  // Quick (pad 3 held): offered as a child, which the kit refuses; without a pad it would replace.
  EXPECT_TRUE(Press(kEventSampleButton, AFirmwareEventFlags::HeldPad(3)));
  EXPECT_EQ(Firmware().GetCurrentModeController(), kit);
  EXPECT_EQ(world.AliveCount(), 1u);
  // Flag 4 alone does not count in Kit mode: without held pads the press replaces the kit.
  EXPECT_TRUE(Press(kEventSampleButton, AFirmwareEventFlags::kQuick));
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModeSample);
}

TEST_F(ModeSwitching, ExportWithoutAControllerThrowsTheAllocationException) {
  // The press must throw: FAIL runs only if it returns, and the message is checked by its ending
  // only.
  try {
    Press(kEventExportButton);
    FAIL() << "no exception";
  } catch (const AAllocationException& e) {
    EXPECT_TRUE(std::string(e.what()).ends_with("[Tamboro]: New mode controller. Not enough resources"))
        << e.what();
  }
}

TEST_F(ModeSwitching, AModeWithoutARegisteredControllerIsRefusedLikeAnUnknownMode) {
  // Registering a null factory removes the song's controller, so the press throws and nothing
  // becomes current. Changing straight to 15 or to the delay bus also throws.
  AModeTable::RegisterFactory(kModeSong, nullptr);
  FirmwareTesting::FakeLight& light = Light("Song");
  EXPECT_THROW(Press(kEventSongButton), AAllocationException);
  EXPECT_EQ(Firmware().GetCurrentModeController(), nullptr);
  EXPECT_TRUE(light.IsBlinking());  // the Part leaves the light blinking after a failed creation
  EXPECT_THROW(Firmware().ChangeMode(15, false), AAllocationException);
  EXPECT_THROW(Firmware().ChangeMode(kModeDelayBus, false), AAllocationException);
}

TEST_F(ModeSwitching, ReplacingAModeShowsTheWaitScreenClosesTheOldChainAndActivatesTheNewOne) {
  factories.Options(kModePattern).acceptedChildModes = {kModeBrowse};
  ASSERT_TRUE(Press(kEventPatternButton));
  ASSERT_TRUE(Press(kEventBrowseButton));
  world.ClearLog();
  MessageRecorder messages({kMessageModeChanged, kMessageQueueDrained});

  EXPECT_TRUE(Press(kEventSongButton));
  // The old chain closes child first, then parent, and only then is the new controller activated.
  EXPECT_EQ(world.GetLog(), (std::vector<std::string>{"delete Browse", "delete Pattern", "activate Song"}));
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModeSong);
  EXPECT_EQ(messages.Count(kMessageModeChanged), 1);
  EXPECT_GE(messages.Count(kMessageQueueDrained), 1);  // the wait screen announces itself

  // The wait screen stays until event 80 reaches it through the queue.
  auto* wait = dynamic_cast<AWaitScreen*>(Firmware().GetTopScreen());
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(wait->GetMessage(), "Changing Mode...");
  RunQueued();
  EXPECT_EQ(dynamic_cast<AWaitScreen*>(Firmware().GetTopScreen()), nullptr);
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModeSong);
}

TEST_F(ModeSwitching, ReplacingAModeThatKeepsItsDocumentWaitsForTheAnswer) {
  factories.Options(kModePattern).refusesToClose = true;
  ASSERT_TRUE(Press(kEventPatternButton));
  auto* pattern = Firmware().GetCurrentModeController();
  world.ClearLog();
  MessageRecorder messages({kMessageModeChanged});

  EXPECT_TRUE(Press(kEventSongButton));
  // The pattern prompts and stays; the song controller already made is deleted, and the change is
  // kept pending until the answer arrives.
  EXPECT_EQ(world.GetLog(), (std::vector<std::string>{"prompt Pattern", "delete Song"}));
  EXPECT_EQ(Firmware().GetCurrentModeController(), pattern);
  EXPECT_EQ(messages.Count(kMessageModeChanged), 0);
  EXPECT_TRUE(Firmware().IsModeChangePending());
  RunQueued();  // closes the wait screen; nothing else happens
  EXPECT_EQ(Firmware().GetCurrentModeController(), pattern);

  // The user answers "save": the pattern leaves, and the song opens.
  Firmware().PostEvent(AFirmwareEvent{kEventNew});
  RunQueued();
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModeSong);
  EXPECT_EQ(world.AliveCount(), 1u);
  EXPECT_FALSE(Firmware().IsModeChangePending());
}

TEST_F(ModeSwitching, AChildThatKeepsItsDocumentHoldsTheChangeUpAlthoughItsParentLeft) {
  factories.Options(kModeVolume).refusesToClose = true;
  ASSERT_TRUE(Press(kEventPatternButton));
  ASSERT_TRUE(Press(kEventVolumeButton));  // attached to the pattern
  auto* volume = Firmware().GetCurrentModeController();
  world.ClearLog();

  EXPECT_TRUE(Press(kEventSongButton));
  // The volume child refuses and stays current while its parent is deleted anyway, and the new
  // song controller is deleted too; the change waits on the volume page alone.
  EXPECT_EQ(world.GetLog(), (std::vector<std::string>{"prompt Volume", "delete Pattern", "delete Song"}));
  EXPECT_EQ(Firmware().GetCurrentModeController(), volume);
  EXPECT_TRUE(Firmware().IsModeChangePending());

  // The user answers "save": the volume page leaves, and the song opens.
  Firmware().PostEvent(AFirmwareEvent{kEventNew});
  RunQueued();
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModeSong);
  EXPECT_EQ(world.AliveCount(), 1u);
  EXPECT_FALSE(Firmware().IsModeChangePending());
}

TEST_F(ModeSwitching, AModeChangeTheUserCancelsAtTheSavePromptIsDropped) {
  factories.Options(kModePattern).refusesToClose = true;
  ASSERT_TRUE(Press(kEventPatternButton));
  EXPECT_TRUE(Press(kEventSongButton));
  // kEventDelete cancels: the pending change is dropped at once, so a later leave opens no song
  // and leaves nothing alive.
  Firmware().PostEvent(AFirmwareEvent{kEventDelete});  // cancel
  RunQueued();
  EXPECT_FALSE(Firmware().IsModeChangePending());
  // Later the pattern leaves for some other reason: no song appears.
  Firmware().PostEvent(AFirmwareEvent{kEventNew});
  RunQueued();
  EXPECT_EQ(Firmware().GetCurrentModeController(), nullptr);
  EXPECT_EQ(world.AliveCount(), 0u);
}

TEST_F(ModeSwitching, AnEffectBusButtonWithoutQuickIsLeftToTheBuiltIn) {
  static const char kBus[] = "reverb";
  ASSERT_TRUE(Press(kEventPatternButton));
  // Without the quick flag the bus button is not claimed and nothing is created.
  EXPECT_FALSE(
      Firmware().HandleModeEvent(AFirmwareEvent{kEventEffectBusButton, 0, AFirmwareEvent::TextParam(kBus)}));
  EXPECT_EQ(world.AliveCount(), 1u);
}

TEST_F(ModeSwitching, AQuickEffectBusButtonOpensTheBusEditorAsAChildWithItsPreset) {
  static const char kBus[] = "reverb";
  ASSERT_TRUE(Press(kEventPatternButton));
  AModeController* pattern = Firmware().GetCurrentModeController();
  const AHardwareFile preset("effects\\reverb\\Hall.qdep",
                             AFilesystem(AFilesystem::kFactoryId, "Factory", ""));
  // The preset stored for "reverb" is handed to the factory with the bus name when the quick press
  // creates the reverb-bus child under the pattern.
  Firmware().SetEffectBusPreset("reverb", preset);
  EXPECT_TRUE(Firmware().HandleModeEvent(AFirmwareEvent{
      kEventEffectBusButton, 0, AFirmwareEvent::TextParam(kBus), 0, AFirmwareEventFlags::kQuick}));
  ASSERT_NE(pattern->GetChild(), nullptr);
  EXPECT_EQ(pattern->GetChild()->GetModeId(), kModeReverbBus);
  EXPECT_STREQ(pattern->GetChild()->GetModeName(), "reverb");
  EXPECT_EQ(factories.lastRequest.busName, "reverb");
  ASSERT_NE(factories.lastRequest.preset, nullptr);
  EXPECT_EQ(factories.lastRequest.preset->GetPath(), "effects\\reverb\\Hall.qdep");
}

TEST_F(ModeSwitching, AQuickEffectBusButtonWithADialogOnTopCreatesNothing) {
  static const char kBus[] = "delay";
  ASSERT_TRUE(Press(kEventPatternButton));
  struct Dialog : AFirmwareEventHandler {
    bool HandleEvent(const AFirmwareEvent&) override { return true; }
  } dialog;
  FirmwareTesting::TestScreen dialogScreen(AScreen::kLayerDialog);
  Firmware().PushScreen(&dialogScreen, &dialog);
  // With a dialog on top the quick bus press is declined and creates nothing. Mode queries look
  // past the dialog to the pattern, but the top of the stack is no editing mode.
  EXPECT_FALSE(Firmware().HandleModeEvent(AFirmwareEvent{
      kEventEffectBusButton, 0, AFirmwareEvent::TextParam(kBus), 0, AFirmwareEventFlags::kQuick}));
  EXPECT_EQ(world.AliveCount(), 1u);
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModePattern);  // a dialog on top: the controller below is current
  EXPECT_FALSE(Firmware().IsTopModeEditing());
  Firmware().RemoveScreen(&dialogScreen);
}

TEST_F(ModeSwitching, ModeQueriesWalkTheStack) {
  // With no controller, and with only a dialog pushed, there is no current mode.
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModeNone);
  struct Dialog : AFirmwareEventHandler {
    bool HandleEvent(const AFirmwareEvent&) override { return true; }
  } dialog;
  FirmwareTesting::TestScreen dialogScreen(AScreen::kLayerDialog);
  Firmware().PushScreen(&dialogScreen, &dialog);
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModeNone);  // only a dialog
  Firmware().RemoveScreen(&dialogScreen);

  factories.Options(kModePattern).acceptedChildModes = {kModeBrowse};
  ASSERT_TRUE(Press(kEventPatternButton));
  ASSERT_TRUE(Press(kEventBrowseButton));
  EXPECT_TRUE(Firmware().IsModeOnStack(kModePattern));
  EXPECT_TRUE(Firmware().IsModeOnStack(kModeBrowse));
  EXPECT_FALSE(Firmware().IsModeOnStack(kModeSong));
  // The current controller is the browse child on top, so editing it makes both the current-mode
  // and the top-mode queries true.
  Firmware().GetCurrentModeController()->SetEditing(true);
  EXPECT_TRUE(Firmware().IsCurrentModeEditing());
  EXPECT_TRUE(Firmware().IsTopModeEditing());
}

TEST_F(ModeSwitching, ModesDoNotChangeWhileANameIsBeingEntered) {
  ASSERT_TRUE(Press(kEventPatternButton));
  // Any non-null top screen now counts as name entry, and the pattern's own screen is on top, so
  // the song press is refused.
  Firmware().Links().isNameEntryScreen = [](const AScreen* top) { return top != nullptr; };
  EXPECT_FALSE(Press(kEventSongButton));
  EXPECT_EQ(Firmware().GetCurrentModeId(), kModePattern);
}

TEST_F(ModeSwitching, AttachingNeverDropsAnExistingChild) {
  ASSERT_TRUE(Press(kEventPatternButton));
  AModeController* pattern = Firmware().GetCurrentModeController();
  ControllerOptions options;
  auto* first = new TestController(kModeVolume, nullptr, world, options);
  auto* second = new TestController(kModeSystem, nullptr, world, options);
  ASSERT_TRUE(pattern->AttachChild(first));
  // A second attach is refused and leaves the first child linked. The refused controller has no
  // parent, so the test deletes it.
  EXPECT_FALSE(pattern->AttachChild(second));
  EXPECT_EQ(pattern->GetChild(), first);
  EXPECT_EQ(first->GetParent(), pattern);
  EXPECT_EQ(second->GetParent(), nullptr);
  delete second;
}

}  // namespace
