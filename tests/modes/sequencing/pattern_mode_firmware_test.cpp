// Pattern mode as the program starts it: the firmware, the fake audio driver and the factory
// content, driven only by firmware events.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FactoryFirmwareTest.h"
#include "core/ALedManager.h"
#include "engine/audio/CoreFacade.h"
#include "engine/sound/Preferences.h"
#include "firmware/AEngineFacadeLinks.h"
#include "firmware/AFirmware.h"
#include "firmware/AMidiInput.h"
#include "firmware/AModeTable.h"
#include "firmware/FirmwareTestDoubles.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/ALcdLock.h"
#include "lcd/ALcdPalette.h"
#include "lcd/screens/ACategorizedBrowseScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "lcd/screens/AEditPatternScreen.h"
#include "lcd/screens/APatternScreen.h"
#include "lcd/screens/ASaveLocationMixin.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/APatternRowMap.h"
#include "modes/sequencing/ASequencingModes.h"
#include "storage/AFileList.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageMessages.h"
#include "support/TestSupport.h"

namespace {

using TestSupport::WaitFor;

// A program start on a private HOME with the build's factory content and the fake driver.
class PatternModeStart : public SequencingTesting::FactoryFirmwareTest {
 protected:
  void StartFirmware() {
    // The mode lights the start mode touches.
    ASSERT_NO_FATAL_FAILURE(OpenStartMode({"Pattern", "track1", "track2", "tracks9-16"}));
    ASSERT_TRUE(Settled());
  }

  // Read on the firmware thread, which builds and replaces the screens and the pattern.
  std::vector<std::string> SoftKeyLabels() {
    return OnFirmwareThread([this] {
             std::vector<std::string> labels;
             APatternScreen* screen = Controller() != nullptr ? Controller()->GetCurrentScreen() : nullptr;
             for (int key = 0; key < 4 && screen != nullptr; ++key) labels.push_back(screen->GetSoftKeyLabel(key));
             return labels;
           })
        .value_or(std::vector<std::string>{"(the firmware thread did not answer)"});
  }

  // Read on the firmware thread, which shows and replaces the alerts.
  std::string TopAlert() {
    return OnFirmwareThread([this] {
             auto* alert = dynamic_cast<AConfirmationScreen*>(firmware_->GetTopScreen());
             return alert != nullptr ? alert->GetMessage() + "|" + alert->GetYesLabel() : std::string("(no alert)");
           })
        .value_or(std::string("(the firmware thread did not answer)"));
  }

  std::string PatternName() {
    return OnFirmwareThread([this] {
             APatternModeController* controller = Controller();
             APattern* pattern = controller != nullptr ? controller->GetCurrentPattern() : nullptr;
             return pattern != nullptr ? pattern->GetFile().GetBaseName() : std::string();
           })
        .value_or(std::string("(the firmware thread did not answer)"));
  }
};

TEST_F(PatternModeStart, TheStartEventOpensTheAuditionScreenOnTheFirstFactoryPattern) {
  StartFirmware();
  APatternModeController* controller = Controller();
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(WaitFor([&] { return controller->GetCurrentPattern()->IsLoaded(); }));
  EXPECT_FALSE(controller->IsEditScreenShown());
  EXPECT_EQ(PatternName(), "Analog Beat");
  EXPECT_EQ(SoftKeyLabels(), (std::vector<std::string>{"File", "Edit", "New", "Browse"}));
  EXPECT_TRUE(LightLit("Pattern"));
  EXPECT_EQ(controller->GetSelectedTrack(), 0);
  EXPECT_EQ(controller->GetSelectedKitName(), "Analog Kit");
}

TEST_F(PatternModeStart, EditShowsThePatternPropertiesOnTwoPagesThatKeysFiveAndSixTurn) {
  StartFirmware();
  Press(kEventEdit);
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return Controller()->IsEditScreenShown(); }));
  EXPECT_EQ(SoftKeyLabels(), (std::vector<std::string>{"Bar Length", "Quantize", "Rec Mode", "Swing"}));
  Press(kEventSoftKey, 6);
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return Controller()->GetSoftKeyPage() == 1; }));
  EXPECT_EQ(SoftKeyLabels(), (std::vector<std::string>{"Signature", "Pre-roll", "Click Vol", "Click"}));
  Press(kEventSoftKey, 6);
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return Controller()->GetSoftKeyPage() == 0; }));
  Press(kEventSoftKey, 5);
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return Controller()->GetSoftKeyPage() == 1; }));
  Press(kEventAudition);
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return !Controller()->IsEditScreenShown(); }));
  EXPECT_EQ(SoftKeyLabels(), (std::vector<std::string>{"File", "Edit", "New", "Browse"}));
}

TEST_F(PatternModeStart, TheWheelChoosesTheNextPatternAndTheNextStartRestoresIt) {
  StartFirmware();
  AFirmwareEvent wheel;
  wheel.type = kEventDataWheelStep;
  wheel.param = AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, 1.0f});
  firmware_->PostEvent(wheel);
  ASSERT_TRUE(WaitFor([&] { return PatternName() == "Electro Beat"; }));
  StopFirmware();

  StartFirmware();
  ASSERT_TRUE(WaitFor([&] { return PatternName() == "Electro Beat"; }));
}

TEST_F(PatternModeStart, AStateRoundTripGivesBackThePatternAsAnUnsavedCopy) {
  StartFirmware();
  APatternModeController* controller = Controller();
  // Between events the firmware thread is idle: the state is taken and given back here.
  TiXmlElement state("AFirmware");
  controller->SaveState(state);
  const TiXmlElement* mode = state.FirstChildElement("Mode");
  ASSERT_NE(mode, nullptr);
  EXPECT_STREQ(mode->Attribute("name"), "Pattern");
  const TiXmlElement* saved = mode->FirstChildElement("Pattern");
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(saved->Attribute("path"), "patterns\\Analog Beat.qdpt");
  TiXmlElement copy(*mode);
  ASSERT_TRUE(controller->RestoreState(copy));
  APattern* pattern = controller->GetCurrentPattern();
  EXPECT_EQ(PatternName(), "Analog Beat");
  EXPECT_FALSE(pattern->IsWritable());
  EXPECT_TRUE(pattern->NeedsSave());
  EXPECT_TRUE(pattern->TrackHasNotes(0));
  TiXmlElement empty("Mode");
  EXPECT_FALSE(controller->RestoreState(empty));
}

TEST_F(PatternModeStart, TrackButtonsSelectMuteAndSwitchTheBank) {
  StartFirmware();
  Press(kEventParameterButton, 2);
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return Controller()->GetSelectedTrack() == 1; }));
  Press(kEventParameterButton, 9);
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return Controller()->GetSelectedTrack() == 9; }));
  EXPECT_TRUE(LightLit("tracks9-16"));
  Press(kEventParameterButton, 1, 0x10);
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return Controller()->GetCurrentPattern()->IsTrackMuted(8); }));
  EXPECT_EQ(Controller()->GetSelectedTrack(), 9);  // the mute modifier does not select
  Press(kEventParameterButton, 9);
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return Controller()->GetSelectedTrack() == 1; }));
  EXPECT_FALSE(LightLit("tracks9-16"));
}

// The kit field of the edit page: the kit's name, "<no kit>" for a track that has none (no failure,
// so in the field's own white), "External" for a MIDI track.
TEST_F(PatternModeStart, TheKitFieldSaysNoKitForATrackWithoutOne) {
  StartFirmware();
  Press(kEventEdit);
  const auto kitField = [&] {
    auto* screen = dynamic_cast<AEditPatternScreen*>(Controller()->GetCurrentScreen());
    const ALcdLock lock;
    return screen != nullptr ? std::make_pair(screen->GetRows().kitName.GetText(),
                                              screen->GetRows().kitName.GetTextColour())
                             : std::make_pair(std::string("no edit page"), -1);
  };
  EXPECT_EQ(kitField(), std::make_pair(std::string("Analog Kit"), static_cast<int>(LcdColour::kWhite)));
  Press(kEventParameterButton, 2);  // track 2 of the factory pattern has no kit
  ASSERT_TRUE(WaitFor([&] { return Controller()->GetSelectedTrack() == 1; }));
  EXPECT_EQ(kitField(), std::make_pair(std::string(APatternModeController::kNoKitName),
                                       static_cast<int>(LcdColour::kWhite)));
  Controller()->ToggleSelectedTrackExternal();
  ASSERT_TRUE(Settled());
  EXPECT_EQ(kitField().first, "External");
}

// The notes of the track as stored, number by number.
std::vector<std::pair<int, float>> TrackNotes(const APattern& pattern, int track) {
  std::vector<AStoredNote> notes;
  pattern.CollectTrackNotes(track, std::back_inserter(notes));
  std::vector<std::pair<int, float>> numbers;
  for (const AStoredNote& note : notes) numbers.emplace_back(note.number, note.volume);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

TEST_F(PatternModeStart, ATakePlayedOnThePadsEntersTheSelectedTrackAndUndoesAsAWhole) {
  StartFirmware();
  Press(kEventEdit);
  APatternModeController* controller = Controller();
  APattern* pattern = controller->GetCurrentPattern();
  pattern->SetRecordMode(0, 1, false);   // overdub: the take adds to the track
  pattern->SetPreRollBars(0, 0, false);  // no count-in
  const auto before = TrackNotes(*pattern, 0);
  const auto otherBefore = TrackNotes(*pattern, 1);
  Press(kEventRecord);
  ASSERT_TRUE(controller->GetTransport().IsRecordArmed());
  Press(kEventPlay);
  ASSERT_TRUE(WaitFor([&] { return controller->GetTransport().IsPlaying(); }));
  // Pads as the front panel sends them: offered at once (they sound and record), then queued.
  // The fake driver renders without pacing: each pad is held until the engine has moved on.
  for (std::uint16_t pad : {3, 5}) {
    const int down = controller->GetTransport().GetRecordTick();
    PostPadEvent(pad, 100, kEventPadDown, 0);
    ASSERT_TRUE(WaitFor([&] { return std::abs(controller->GetTransport().GetRecordTick() - down) > 24; }));
    PostPadEvent(pad, 0, kEventPadUp, 0);
  }
  EXPECT_EQ(controller->GetRecordedNoteCount(), 4u);
  Press(kEventStop);
  const auto after = TrackNotes(*pattern, 0);
  // Each pad's note is on the track (a note landing on a stored one of its number replaces it).
  for (int note : {3, 5}) {
    EXPECT_TRUE(std::count_if(after.begin(), after.end(),
                              [&](const auto& n) {
                                return n.first == note && n.second > 0.78f && n.second < 0.79f;
                              }) > 0)
        << note;
  }
  EXPECT_NE(after, before);
  EXPECT_EQ(TrackNotes(*pattern, 1), otherBefore);
  EXPECT_TRUE(pattern->NeedsSave());

  Press(kEventUndo);
  EXPECT_EQ(TrackNotes(*pattern, 0), before);
  Press(kEventUndo);
  EXPECT_EQ(TrackNotes(*pattern, 0), after);
}

TEST_F(PatternModeStart, APadOnAPatternNotLoadedYetLoadsItWithoutSounding) {
  StartFirmware();
  AFirmwareEvent wheel;
  wheel.type = kEventDataWheelStep;
  wheel.param = AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, 1.0f});
  firmware_->PostEvent(wheel);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(PatternName(), "Electro Beat");
  EXPECT_FALSE(Controller()->GetCurrentPattern()->IsLoaded());
  PostPadEvent(0, 100, kEventPadDown, 0);
  PostPadEvent(0, 0, kEventPadUp, 0);
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(Controller()->GetCurrentPattern()->IsLoaded());
}

TEST_F(PatternModeStart, TheBrowseKeyOpensBrowseModeOverThePatternList) {
  StartFirmware();
  APatternModeController* pattern = Controller();
  Post(kEventSoftKey, 3);
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return firmware_->GetCurrentModeId() == kModeBrowse; }));
  EXPECT_EQ(firmware_->GetCurrentModeController()->GetParent(), pattern);
}

// A pad event with modifier flags as the panel sends it: offered at once, then queued.
void SendPad(AFirmware& firmware, std::uint16_t pad, std::uint16_t velocity, std::uint32_t type,
             std::uint32_t flags) {
  AFirmwareEvent offer{type, 0, AFirmwareEvent::NewPlainPayload(PadInfo{pad, velocity}), 0, flags};
  if (!firmware.SendRealtimeEvent(offer)) AFirmwareEvent::FreePayload(offer);
  firmware.PostEvent(
      AFirmwareEvent{type, 0, AFirmwareEvent::NewPlainPayload(PadInfo{pad, velocity}), 0, flags});
}

int CountNote(const APattern& pattern, int track, int note) {
  const auto notes = TrackNotes(pattern, track);
  return static_cast<int>(
      std::count_if(notes.begin(), notes.end(), [&](const auto& n) { return n.first == note; }));
}

TEST_F(PatternModeStart, PadModifiersMuteSoloAndEraseWhileStopped) {
  StartFirmware();
  APatternModeController* controller = Controller();
  APattern* pattern = controller->GetCurrentPattern();
  ASSERT_GT(CountNote(*pattern, 0, 2), 0);
  struct Case {
    std::uint32_t flags;
    bool muted;
    bool soloed;
  };
  // The mute modifier toggles the pad's mute, the solo modifier its solo; neither records a note.
  for (const Case& c : {Case{0x10, true, false}, Case{0x10, false, false}, Case{0x20, false, true},
                        Case{0x20, false, false}}) {
    SendPad(*firmware_, 2, 100, kEventPadDown, c.flags);
    SendPad(*firmware_, 2, 0, kEventPadUp, c.flags);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(pattern->IsPadMuted(0, 2), c.muted) << c.flags;
    EXPECT_EQ(pattern->IsPadSoloed(0, 2), c.soloed) << c.flags;
  }
  // A pad muted before Delete stays muted; with Delete held and the transport stopped, the pad's
  // notes go at once.
  SendPad(*firmware_, 2, 100, kEventPadDown, 0x10);
  ASSERT_TRUE(Settled());
  SendPad(*firmware_, 2, 100, kEventPadDown, 0x100);
  SendPad(*firmware_, 2, 0, kEventPadUp, 0x100);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(CountNote(*pattern, 0, 2), 0);
  EXPECT_TRUE(pattern->IsPadMuted(0, 2));
}

TEST_F(PatternModeStart, ChildModesTheControllerRefusesAndItsAlerts) {
  StartFirmware();
  APatternModeController* controller = Controller();
  EXPECT_TRUE(controller->CanHostChildMode(kModeJamm));
  EXPECT_TRUE(controller->CanHostChildMode(kModeSong));
  EXPECT_FALSE(controller->CanHostChildMode(kModePattern));
  EXPECT_FALSE(controller->CanHostChildMode(kModeSample));
  EXPECT_TRUE(controller->CanHostChildMode(kModeKit));  // track 1 of the factory pattern has a kit
  Press(kEventEdit);
  controller->ToggleSelectedTrackExternal();
  ASSERT_TRUE(controller->IsSelectedTrackExternal());
  EXPECT_EQ(controller->GetSelectedKitName(), APatternModeController::kNoKitName);
  EXPECT_FALSE(controller->CanHostChildMode(kModeKit));
  auto* alert = dynamic_cast<AConfirmationScreen*>(firmware_->GetTopScreen());
  ASSERT_NE(alert, nullptr);
}

// Pads from the panel's thread and MIDI notes from another while the firmware thread switches
// patterns, selects tracks, plays and records: nothing may crash or race (run under ASan and TSan).
TEST_F(PatternModeStart, PadsAndMidiNotesFromOtherThreadsWhileTheFirmwareThreadChangesThePattern) {
  StartFirmware();
  Press(kEventEdit);
  std::atomic<bool> stop{false};
  std::thread pads([&] {
    for (int i = 0; !stop.load(); ++i) {
      const auto pad = static_cast<std::uint16_t>(i % 13);
      SendPad(*firmware_, pad, 90, kEventPadDown, 0);
      SendPad(*firmware_, pad, 0, kEventPadUp, 0);
      std::this_thread::yield();
    }
  });
  std::thread midi([&] {
    for (int i = 0; !stop.load(); ++i) {
      for (std::uint32_t type :
           {static_cast<std::uint32_t>(kEventNoteOn), static_cast<std::uint32_t>(kEventNoteOff)}) {
        AMidiPayload payload;
        payload.status = type == kEventNoteOn ? 0x90 : 0x80;
        payload.data1 = static_cast<std::uint32_t>(36 + i % 24);
        payload.data2 = type == kEventNoteOn ? 100 : 0;
        AFirmwareEvent event{type, 0, AFirmwareEvent::NewPlainPayload(payload), 0, 0};
        if (!firmware_->SendRealtimeEvent(event)) AFirmwareEvent::FreePayload(event);
      }
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 6; ++round) {
    Post(kEventRecord);
    Post(kEventPlay);
    Post(kEventParameterButton, 1 + round % 8);
    AFirmwareEvent wheel{kEventDataWheelStep, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, 1.0f}), 0, 0};
    firmware_->PostEvent(wheel);
    Post(kEventStop);
    Post(kEventRecord);
    Post(kEventUndo);
    // A recorded pattern left for another asks whether to save it: that question takes the keys
    // until it is answered, so the rounds only wait for the queue.
    EXPECT_TRUE(WaitFor([&] { return firmware_->GetQueuedEventCount() == 0; }));
  }
  stop = true;
  pads.join();
  midi.join();
  EXPECT_TRUE(WaitFor([&] { return firmware_->GetQueuedEventCount() == 0; }));
  // The save questions still open are answered "No", so that the mode is current again.
  for (int question = 0; question < 20 && dynamic_cast<AConfirmationScreen*>(firmware_->GetTopScreen());
       ++question) {
    Post(kEventSoftKey, static_cast<std::int32_t>(AConfirmationScreen::kNoKey));
    EXPECT_TRUE(WaitFor([&] { return firmware_->GetQueuedEventCount() == 0; }));
  }
  EXPECT_TRUE(Settled());
  EXPECT_EQ(firmware_->GetCurrentModeId(), kModePattern);
}

TEST_F(PatternModeStart, SavingTheReadOnlyFactoryPatternAsksForAName) {
  StartFirmware();
  Post(kEventSave);
  ASSERT_TRUE(
      WaitFor([&] { return dynamic_cast<ACategorizedSaveScreen*>(firmware_->GetTopScreen()) != nullptr; }));
}

TEST_F(PatternModeStart, TheWheelOnTheEditRowsMovesTheTempoTogglesExternalAndChangesAProperty) {
  StartFirmware();
  Press(kEventEdit);
  APatternModeController* controller = Controller();
  APattern* pattern = controller->GetCurrentPattern();
  const auto wheel = [&](float delta) {
    // A slow wheel (a second between steps): no acceleration.
    firmware_->PostEvent(AFirmwareEvent{kEventDataWheelStep, 1000,
                                        AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, delta}), 0, 0});
    ASSERT_TRUE(Settled());
  };
  Press(kEventCursorStep, 2);  // -5 -> -3, the tempo row
  ASSERT_EQ(controller->GetSelectedIndex(), -3);
  const float tempo = pattern->GetTempo();
  wheel(5.0f);  // a step of the wheel is one whole BPM
  EXPECT_FLOAT_EQ(pattern->GetTempo(), std::min(std::floor(tempo) + 1.0f, 240.0f));
  Press(kEventCursorStep, 1);  // the External row
  ASSERT_EQ(controller->GetSelectedIndex(), -2);
  // One toggle per wheel event, whatever its size.
  for (float delta : {1.0f, -3.0f, 7.0f}) {
    const bool external = pattern->IsTrackExternal(0);
    wheel(delta);
    EXPECT_NE(pattern->IsTrackExternal(0), external) << delta;
  }
  Press(kEventSoftKey, 3);  // "Swing" on page 0
  ASSERT_EQ(controller->GetSelectedIndex(), 3);
  const int swing = pattern->GetSwing(0);
  wheel(1.0f);
  EXPECT_EQ(pattern->GetSwing(0), std::min(swing + 1, 100));
  EXPECT_EQ(controller->GetCurrentScreen()->GetSoftKeyLabel(3), "Swing");
}

TEST_F(PatternModeStart, TheExportButtonOpensExportModeOverThePattern) {
  StartFirmware();
  APatternModeController* pattern = Controller();
  Post(kEventExportButton);
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return firmware_->GetCurrentModeId() == kModeExport; }));
  EXPECT_EQ(firmware_->GetCurrentModeController()->GetParent(), pattern);
  EXPECT_FALSE(pattern->GetTransport().IsPlaying());
}

// A half of the factory start pattern on the user's pack ("Broken"): a damaged file, in the pattern
// list from the start. The last pattern the settings name is the factory's, or the damaged one.
class DamagedPattern : public PatternModeStart {
 protected:
  static constexpr const char* kAlert =
      "The pattern Broken could not be loaded.\nBroken.qdpt is damaged and cannot be read.";

  void AfterInit() override {
    AHardwareFileManager* files = AHardwareFileManager::Instance();
    const std::string whole =
        TestSupport::ReadFile(std::filesystem::path(TAMBORO_RUNTIME_DIR) / "data/patterns/Analog Beat.qdpt");
    damaged_ = whole.substr(0, whole.size() / 2);
    broken_ = std::filesystem::path(files->GetUserPath()) / "patterns/Broken.qdpt";
    TestSupport::WriteFile(broken_, damaged_);
    // The user's pack comes first in the list: without a last pattern the start would take it.
    TiXmlElement mode(APatternModeController::kSettingsElement);
    TiXmlElement last(APatternModeController::kLastPatternElement);
    AHardwareFile::WriteXml(&last, lastIsBroken_ ? BrokenFile() : StartPatternFile());
    mode.InsertEndChild(last);
    files->SaveSettingsElement(mode);
  }

  static AHardwareFile BrokenFile() {
    return AHardwareFile("patterns\\Broken.qdpt", AHardwareFileManager::Instance()->GetUserFilesystem());
  }
  static AHardwareFile StartPatternFile() {
    return AHardwareFile("patterns\\Analog Beat.qdpt",
                         AHardwareFileManager::Instance()->GetFactoryFilesystem());
  }
  // Where the file stands in the pattern list, -1 when it is not listed. The packs are listed in the
  // order of their folders' paths: the user's comes before or after the factory's as the paths of the
  // test's home and of the build folder have it.
  static int ListIndexOf(const AHardwareFile& file) {
    std::unique_ptr<AFileListView> list = AHardwareFileManager::Instance()->GetPatternList();
    return list->SelectFile(file) ? list->GetIndex() : -1;
  }
  // The file as the file tree hands it over (a click or a drop).
  void ChooseBroken() {
    AFirmwareEvent chosen;
    chosen.type = kEventFileChosen;
    chosen.param = AFirmwareEvent::MessageParam(new AFileMessage(BrokenFile()));
    firmware_->PostEvent(chosen);
  }
  // Answers the alert; then Ctrl+S: the pattern left current is the read-only factory one, so the name
  // page asks for a copy's name, and is cancelled. The damaged file is never written.
  void AnswerAndSave() {
    Post(kEventSoftKey, AConfirmationScreen::kYesKey);
    ASSERT_TRUE(Settled());
    Post(kEventSave);
    ASSERT_TRUE(
        WaitFor([&] { return dynamic_cast<ACategorizedSaveScreen*>(firmware_->GetTopScreen()) != nullptr; }));
    Post(kEventSoftKey, ASaveLocationMixin::kCancelKey);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(TestSupport::ReadFile(broken_), damaged_);
  }

  // A turn of the wheel by `steps`, through the queue.
  void Wheel(float steps) {
    firmware_->PostEvent(
        AFirmwareEvent{kEventDataWheelStep, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, steps}), 0, 0});
  }
  // The last pattern as the settings file keeps it (read once the program has quit).
  std::string LastPatternPath() {
    TiXmlDocument settings;
    if (!settings.LoadFile(GetSettingsFilePath().c_str())) return "(no settings file)";
    const TiXmlElement* path = TiXmlHandle(&settings)
                                   .FirstChildElement()
                                   .FirstChildElement(APatternModeController::kSettingsElement)
                                   .FirstChildElement(APatternModeController::kLastPatternElement)
                                   .FirstChildElement("FilePath")
                                   .ToElement();
    return path != nullptr && path->GetText() != nullptr ? path->GetText() : "(no last pattern)";
  }

  bool lastIsBroken_ = false;
  std::string damaged_;
  std::filesystem::path broken_;
};

TEST_F(DamagedPattern, LoadedThroughBrowseItGivesTheAlertAndThePatternThatWasCurrentStays) {
  StartFirmware();
  ASSERT_EQ(PatternName(), "Analog Beat");
  Post(kEventSoftKey, 3);  // Browse
  ASSERT_TRUE(WaitOnFirmwareThread([&] { return firmware_->GetCurrentModeId() == kModeBrowse; }));
  // The user's pack may be listed after Browse opened: the file is chosen until the list holds it.
  ASSERT_TRUE(WaitFor([&] {
    ChooseBroken();
    return OnFirmwareThread([&] {
             auto* browse = dynamic_cast<ACategorizedBrowseScreen*>(firmware_->GetTopScreen());
             return browse != nullptr && browse->GetSelectedFile() == BrokenFile();
           })
        .value_or(false);
  })) << "Browse does not select the damaged file";
  Post(kEventSoftKey, 2);  // Load
  ASSERT_TRUE(WaitFor([&] { return TopAlert() != "(no alert)"; }))
      << "no alert after loading the damaged file";
  EXPECT_EQ(TopAlert(), std::string(kAlert) + "|OK");
  EXPECT_EQ(PatternName(), "Analog Beat");
  EXPECT_TRUE(Controller()->GetCurrentPattern()->IsLoaded());
  EXPECT_EQ(Controller()->GetSelectedKitName(), "Analog Kit");
  ASSERT_NO_FATAL_FAILURE(AnswerAndSave());

  // Dropped from the file tree onto the audition page: the same.
  ChooseBroken();
  ASSERT_TRUE(WaitFor([&] { return TopAlert() != "(no alert)"; }));
  EXPECT_EQ(TopAlert(), std::string(kAlert) + "|OK");
  EXPECT_EQ(PatternName(), "Analog Beat");
  ASSERT_NO_FATAL_FAILURE(AnswerAndSave());
}

TEST_F(DamagedPattern, AsTheLastPatternItGivesTheAlertAtStartAndTheStartPatternIsCurrent) {
  lastIsBroken_ = true;
  ASSERT_NO_FATAL_FAILURE(OpenStartMode({"Pattern", "track1", "track2", "tracks9-16"}));
  ASSERT_TRUE(WaitFor([&] { return TopAlert() != "(no alert)"; }));
  EXPECT_EQ(TopAlert(), std::string(kAlert) + "|OK");
  EXPECT_EQ(PatternName(), "Analog Beat");
  EXPECT_TRUE(Controller()->GetCurrentPattern()->IsLoaded());
  ASSERT_NO_FATAL_FAILURE(AnswerAndSave());
}

// Turned to in the pattern list with the wheel while the pattern plays, or on the edit page (where a
// file chosen is read at once rather than when a pad first asks for it): the alert says why, and the
// pattern that was current stays current, playing on when it played. The list stands on it again:
// the wheel steps on from it, and it is the pattern the next start opens.
TEST_F(DamagedPattern, ChosenInTheListWhilePlayingOrOnTheEditPageItGivesTheAlertAndThePatternStays) {
  struct Case {
    const char* where;
    std::uint32_t key;  // Play, or Edit
  };
  for (const Case& c : {Case{"playing", kEventPlay}, Case{"edit page", kEventEdit}}) {
    SCOPED_TRACE(c.where);
    StartFirmware();
    APatternModeController* controller = Controller();
    ASSERT_EQ(PatternName(), "Analog Beat");
    Press(c.key);
    const bool playing = c.key == kEventPlay;
    ASSERT_TRUE(WaitOnFirmwareThread(
        [&] { return playing ? controller->GetTransport().IsPlaying() : controller->IsEditScreenShown(); }));
    ASSERT_EQ(controller->GetSelectedIndex(), PatternRows::kPatternRow);
    ASSERT_TRUE(WaitFor([] { return ListIndexOf(BrokenFile()) >= 0; })) << "the damaged file is not listed";
    Wheel(static_cast<float>(ListIndexOf(BrokenFile()) - ListIndexOf(StartPatternFile())));
    ASSERT_TRUE(WaitFor([&] { return TopAlert() != "(no alert)"; })) << "no alert";
    EXPECT_EQ(TopAlert(), std::string(kAlert) + "|OK");
    EXPECT_EQ(PatternName(), "Analog Beat");
    EXPECT_TRUE(OnFirmwareThread([&] {
                  APattern* pattern = controller->GetCurrentPattern();
                  return pattern != nullptr && pattern->IsLoaded() &&
                         controller->GetTransport().GetMedia() == pattern;
                }).value_or(false))
        << "the pattern that stayed is the transport's";
    EXPECT_EQ(controller->GetSelectedKitName(), "Analog Kit");
    EXPECT_EQ(controller->GetTransport().IsPlaying(), playing) << "it plays on as it did";
    EXPECT_EQ(OnFirmwareThread([&] { return controller->IsEditScreenShown(); }), !playing);
    ASSERT_NO_FATAL_FAILURE(AnswerAndSave());

    Wheel(1.0f);
    EXPECT_TRUE(WaitFor([&] { return PatternName() == "Electro Beat"; }))
        << "the wheel goes on from " << PatternName();
    Wheel(-1.0f);
    ASSERT_TRUE(WaitFor([&] { return PatternName() == "Analog Beat"; }));
    StopFirmware();
    EXPECT_EQ(LastPatternPath(), "patterns\\Analog Beat.qdpt") << "the pattern the next start opens";
  }
}

TEST_F(PatternModeStart, ADamagedSettingsFileIsToldOnTheLcdAtStartAndKeptBesideTheNewOne) {
  const std::filesystem::path settings = GetSettingsFilePath();
  const std::string damaged = "<SimTamboroSettings><SystemSettings><Ppq>96</Pp";
  TestSupport::WriteFile(settings, damaged);
  ASSERT_NO_FATAL_FAILURE(OpenStartMode({"Pattern", "track1", "track2", "tracks9-16"}));
  ASSERT_TRUE(WaitFor([&] { return TopAlert() != "(no alert)"; })) << "no alert over the start mode";
  const std::string kept = settings.filename().string() + ".bak";
  EXPECT_EQ(TopAlert(), "The settings file " + settings.filename().string() +
                            " is damaged and cannot be read. The default settings are used; the file "
                            "was kept as " +
                            kept + ".|OK");
  EXPECT_EQ(PatternName(), "Analog Beat") << "the start pattern under it";
  Post(kEventSoftKey, AConfirmationScreen::kYesKey);
  ASSERT_TRUE(Settled());
  StopFirmware();
  EXPECT_EQ(TestSupport::ReadFile(settings.string() + ".bak"), damaged);
  EXPECT_NE(TestSupport::ReadFile(settings), damaged) << "the defaults are saved beside the damaged file";
}

}  // namespace

TEST_F(PatternModeStart, SpacePlaysAndStopsThePatternWhateverTheAudioDriverSays) {
  StartFirmware();
  ATransport& transport = Controller()->GetTransport();
  // A driver that reports the opposite of the pattern's transport (running for a preview, or not yet
  // started): Space follows the pattern.
  const auto driverStopped = firmware_->Links().isStopped;
  firmware_->Links().isStopped = [&transport] { return transport.IsPlaying(); };
  Press(kEventKeyPress, ' ');
  EXPECT_TRUE(WaitFor([&] { return transport.IsPlaying(); })) << "Space played";
  Press(kEventKeyPress, ' ');
  EXPECT_TRUE(WaitFor([&] { return !transport.IsPlaying(); })) << "Space stopped";
  firmware_->Links().isStopped = driverStopped;
}
