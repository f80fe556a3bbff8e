// Kit and Instrument modes through the firmware's events, on a generated kit in a temporary HOME: the
// pads and what the engine renders, HOLD, the edit scope of the dial, touch edits, and the kit's
// document flows with their texts.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/AActiveTransport.h"
#include "core/AFirmwareEventSink.h"
#include "documents/ABeatClock.h"
#include "documents/ADocumentTemplates.h"
#include "documents/ADrumkit.h"
#include "documents/APadSampleChange.h"
#include "documents/DocumentsTestSupport.h"
#include "documents/KitTestSupport.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/CycleTestSupport.h"
#include "engine/sound/Sampler.h"
#include "engine/sound/SoundFixture.h"
#include "firmware/AFirmware.h"
#include "firmware/AFirmwareSampleServices.h"
#include "firmware/AMidiInput.h"
#include "firmware/AModeTable.h"
#include "firmware/MidiTestSupport.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "lcd/screens/AAuditionKitScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "lcd/screens/AEditKitScreen.h"
#include "modes/sequencing/ABrowseModeController.h"
#include "modes/sequencing/APatternModeController.h"
#include "modes/sequencing/ASequencingModes.h"
#include "modes/sound/AKitModeController.h"
#include "modes/sound/ASampleModeController.h"
#include "modes/sound/ASoundModes.h"
#include "storage/ATemplateFiles.h"
#include "storage/StorageFixture.h"
#include "storage/StorageMessages.h"
#include "support/TestSupport.h"
#include "tests/modes/ModeTestSupport.h"

namespace {

namespace fs = std::filesystem;
using KitHolder = std::unique_ptr<ADrumkit, SoundCore::AReleaseReference>;

constexpr int kSampleFrames = 44100;
// Notes of the generated kit that hold a sample on layer 0: two in bank 0, one on the pad shared by
// banks 0 and 1, two in bank 1 and one in bank 7.
const std::vector<int> kSampledNotes = {0, 5, 12, 13, 20, 84};

class KitMode : public ModeTesting::FirmwareOnTestThread<StorageTesting::StorageTest> {
 protected:
  // Members are built before this body runs, so `rig_` has already pointed HOME and the install
  // folder at its own places. The two setenv calls then take them back for this test's packs.
  KitMode() {
    // The engine rig points HOME and the install folder at its own: this test's packs come back.
    setenv("HOME", (Temp() / "home").c_str(), 1);
    // The user path must be this same folder because every file named through `User()` is later
    // checked on disk under `UserRoot()`. If the two differed, the fs::exists checks would look in
    // the wrong place.
    setenv("TAMBORO_INSTALL_DIR", InstallFolder().c_str(), 1);
    StartManager().SetUserPath(UserRoot().string());
    // Registers the factories for the Kit and Instrument mode ids. The destructor clears exactly
    // these two, so a test that registers more modes has to clear those itself, as the Browse and
    // pattern tests do.
    Modes::RegisterSoundModes();
    // The blank kit and instrument are written on first use, as the program does: a blank that
    // cannot be read would be told as any other kit.
    InstallDocumentTemplates();
    // The stand-alone program asks about unsaved work; a plug-in leaves that to its host.
    Core::SetStandalone();
    // Writes a 64-frame silent mono float file into the factory root, beside the packs the install
    // folder points at.
    const std::vector<float> silence(64, 0.0f);
    EXPECT_TRUE(SoundTesting::WriteSound(FactoryRoot() / "emptySample.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                         1, 44100, silence));
    // The sample and the two document folders must exist before `MakeKit` writes its kits and the
    // tone.
    fs::create_directories(UserRoot() / "samples/Drums");
    fs::create_directories(UserRoot() / "drumkits");
    fs::create_directories(UserRoot() / "instruments");
    // The tone is one second of constant 0.5 (`kSampleFrames` frames at 44100 Hz). That level is
    // why the note-off test can require an output sample above 0.1 while a pad sounds.
    const std::vector<float> loud(kSampleFrames, 0.5f);
    EXPECT_TRUE(SoundTesting::WriteSound(UserRoot() / "samples/Drums/Tone.wav",
                                         SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, loud));
    // Beat gets all six sampled notes and is the kit both buttons open on. Other has only note 0,
    // so its note 5 is empty, which the note-off test relies on. Keys is an instrument with notes
    // 0 and 1.
    MakeKit("drumkits\\Beat.qddk", kSampledNotes);
    MakeKit("drumkits\\Other.qddk", {0});
    MakeKit("instruments\\Keys.qddk", {0, 1});
  }
  // Modes are closed while their factories are still registered; only then is each factory set to
  // null, so no later test can open a mode this fixture registered.
  ~KitMode() override {
    CloseEverything(OpenModes::kClose);
    AModeTable::RegisterFactory(kModeKit, nullptr);
    AModeTable::RegisterFactory(kModeInstrument, nullptr);
    SetTemplateWriter(nullptr);
  }

  // The storage test's default user root: the folder the file manager was pointed at in the
  // constructor.
  fs::path UserRoot() const { return DefaultUserRoot(); }
  // Builds a file on the user filesystem from a backslash-separated path relative to the user
  // root, for example "drumkits\\Beat.qddk". Tests compare these against `GetFile()` results, so
  // paths must be spelled the same way each time.
  static AHardwareFile User(const std::string& path) {
    return AHardwareFile(path, AHardwareFileManager::Instance()->GetUserFilesystem());
  }

  // A kit file whose notes each hold the tone on layer 0.
  void MakeKit(const std::string& path, const std::vector<int>& notes) {
    // Each call starts from a blank kit file, so a path already written is replaced rather than
    // extended.
    const AHardwareFile file = User(path);
    ASSERT_TRUE(ADrumkit::WriteBlankKitFile(file));
    // Loaded with no callbacks. The holder releases this reference when `MakeKit` returns,
    // including when an ASSERT returns early.
    KitHolder kit(ADrumkit::Load(file, 0, nullptr, nullptr, nullptr));
    ASSERT_TRUE(kit);
    for (int note : notes) {
      // `true` asks for the note's instrument to be created when absent. Later lookups pass
      // `false` and get null for notes with no instrument (see note 14 in the dial test).
      SoundCore::InstrumentPtr instrument = kit->KitInstrumentForNote(note, true);
      ASSERT_TRUE(Core::AddLayerToInstrument(instrument, 0));
      ASSERT_TRUE(
          Core::SetLayerSample(instrument->get_layer(0), ASampleFile(User("samples\\Drums\\Tone.wav"))));
    }
    // Marked writable before `Save`, as the traits test does before its own `Save`.
    kit->SetWritable(true);
    ASSERT_TRUE(kit->Save());
  }

  // A pad as the front panel plays it: offered at once, and queued.
  void Pad(int pad, int velocity) {
    // A velocity of 0 is a pad release and anything above it a press, so `Pad(p, 0)` lifts what
    // `Pad(p, 100)` pressed.
    const std::uint32_t type = velocity > 0 ? kEventPadDown : kEventPadUp;
    const PadInfo info{static_cast<std::uint16_t>(pad), static_cast<std::uint16_t>(velocity)};
    // The realtime path gets its own payload. If it is not taken, ownership stays with the sender,
    // so it is freed here (the control-change test shows an untaken payload left intact).
    const AFirmwareEvent offer{type, 0, AFirmwareEvent::NewPlainPayload(info)};
    if (!firmware_.SendRealtimeEvent(offer)) AFirmwareEvent::FreePayload(offer);
    // A second, separate payload is posted, so the queued event never shares memory with the
    // realtime one that may already be freed. `RunQueued` then delivers it.
    firmware_.PostEvent(AFirmwareEvent{type, 0, AFirmwareEvent::NewPlainPayload(info)});
    RunQueued();
  }

  // Posts the mode button and returns the current controller if it is a Kit-mode controller. It
  // returns null otherwise, which each test guards with ASSERT_NE.
  AKitModeController* Open(std::uint32_t button = kEventKitButton) {
    Post(button);
    return dynamic_cast<AKitModeController*>(firmware_.GetCurrentModeController());
  }

  // Returns layer 0's gain for the note, or -1 when the note has no instrument or no layer 0. The
  // lookup never creates an instrument, so reading volumes does not change the kit.
  static float Volume(AKitModeController& kit, int note) {
    KitHolder k(kit.AcquireKit());
    SoundCore::InstrumentPtr instrument = k->KitInstrumentForNote(note, false);
    return instrument != nullptr && instrument->get_layer(0) != nullptr ? instrument->get_layer(0)->get_gain()
                                                                        : -1.0f;
  }

  // Renders engine blocks on demand. `Blocks(n)` appends output to `left`, which the note-off test
  // inspects.
  CycleTest::Rig rig_;
};

TEST_F(KitMode, BothButtonsOpenTheirModeOnTheFirstListedDocumentAndShowTheAuditionPage) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  EXPECT_EQ(kit->GetModeId(), kModeKit);
  EXPECT_FALSE(kit->IsInstrumentMode());
  EXPECT_EQ(kit->GetSubmode(), AKitModeController::kAuditionPage);
  EXPECT_NE(dynamic_cast<AAuditionKitScreen*>(firmware_.GetTopScreen()), nullptr);
  // `AcquireKit` hands out a counted reference; the holder gives it back, here explicitly with
  // `reset` before the mode changes.
  KitHolder loaded(kit->AcquireKit());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetFile(), User("drumkits\\Beat.qddk"));
  EXPECT_EQ(firmware_.GetTopScreen()->GetSoftKeyLabel(0), "File");
  EXPECT_EQ(firmware_.GetTopScreen()->GetSoftKeyLabel(3), "Browse");
  loaded.reset();

  // Edit shows the edit page on the kit name row.
  Post(kEventEdit);
  EXPECT_EQ(kit->GetSubmode(), AKitModeController::kEditPage);
  EXPECT_NE(dynamic_cast<AEditKitScreen*>(firmware_.GetTopScreen()), nullptr);
  // Edit lands on the kit name row, which is the row the Delete-asks-to-delete-the-kit flow in the
  // save test depends on.
  EXPECT_EQ(kit->GetSelectedIndex(), AKitModeController::kNameRow);
  EXPECT_EQ(firmware_.GetTopScreen()->GetSoftKeyLabel(0), "Volume");

  // The Instrument button replaces it with Instrument mode on the instruments.
  AKitModeController* instrument = Open(kEventInstrumentButton);
  ASSERT_NE(instrument, nullptr);
  EXPECT_EQ(instrument->GetModeId(), kModeInstrument);
  EXPECT_TRUE(instrument->IsInstrumentMode());
  KitHolder keys(instrument->AcquireKit());
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->GetFile(), User("instruments\\Keys.qddk"));
}

TEST_F(KitMode, PadsPlayTheirBankNoteAndPadTwelveIsTheNextBanksFirst) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  // Each case is bank b, pad p and note 12·b + p: bank 1 pad 8 is 20 (G#1), bank 3 pad 1 is 37
  // (C#3), bank 7 pad 0 is 84 (C7). Pad 12 of bank 0 and pad 0 of bank 1 both give 12, the pad two
  // banks share.
  const struct {
    int bank, pad, note;
    const char* text;
  } cases[] = {{0, 0, 0, "C0"},   {0, 5, 5, "F0"},   {0, 12, 12, "C1"}, {1, 0, 12, "C1"},
               {1, 8, 20, "G#1"}, {3, 1, 37, "C#3"}, {7, 0, 84, "C7"}};
  for (const auto& c : cases) {
    kit->SetBank(c.bank);
    Pad(c.pad, 100);
    const auto sounding = kit->GetSoundingNotes();
    // Only note 37 lacks a sample among the cases (it is not in `kSampledNotes`), so nothing
    // sounds. It is still selected and named, which the next two checks confirm.
    ASSERT_EQ(sounding.size(), c.note == 37 ? 0u : 1u) << "bank " << c.bank << " pad " << c.pad;
    if (!sounding.empty()) {
      EXPECT_EQ(sounding[0].first, c.note);
    }
    EXPECT_EQ(kit->GetSelectedNote(), c.note);
    EXPECT_EQ(kit->PadText(), c.text);
    // Each press is released before the next case, so exactly one note can be sounding when the
    // size is checked.
    Pad(c.pad, 0);
    EXPECT_TRUE(kit->GetSoundingNotes().empty());
  }
}

TEST_F(KitMode, ANoteOffReachesTheKitItsNoteStartedOnAfterAnotherKitLoaded) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  // Note 5 is sampled in Beat but empty in Other, so after Other is loaded the release can only
  // stop the voice if it goes to the kit the note started on.
  Pad(5, 127);
  // Four rendered blocks are enough for the constant 0.5 tone to show in the last left sample.
  rig_.Blocks(4);
  ASSERT_GT(std::fabs(rig_.left.back()), 0.1f) << "the pad sounds";

  // `SelectAndLoad` queues part of its work; `RunQueued` lets the load finish before the new kit
  // is checked.
  ASSERT_TRUE(kit->SelectAndLoad(User("drumkits\\Other.qddk")));
  RunQueued();
  KitHolder other(kit->AcquireKit());
  ASSERT_EQ(other->GetFile(), User("drumkits\\Other.qddk"));
  Pad(5, 0);
  EXPECT_TRUE(kit->GetSoundingNotes().empty());
  // The release runs its course, then nothing is heard.
  rig_.Blocks(400);
  // Keeps only the last 512 left-channel samples, i.e. output long after the release, and every
  // one of them must be silent to within 1e-6.
  rig_.left.erase(rig_.left.begin(), rig_.left.end() - 512);
  for (float frame : rig_.left) ASSERT_NEAR(frame, 0.0f, 1e-6f);
}

TEST_F(KitMode, StopWithHoldReleasesTheLatchedPadsAndSilencesEveryNote) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  // Roll makes every pad take part in HOLD.
  Post(kEventKey8Down);
  Pad(0, 100);
  Pad(5, 100);
  Post(kEventKey9Down);
  EXPECT_TRUE(kit->GetHoldState().IsHoldOn());
  // The pads are released after HOLD is on, so they stay latched: two held pads and two sounding
  // notes.
  Pad(0, 0);
  Pad(5, 0);
  EXPECT_EQ(kit->GetHoldState().GetHeldPadCount(), 2u);
  EXPECT_EQ(kit->GetSoundingNotes().size(), 2u) << "latched pads keep sounding";
  // Key 8 is let go first so that Stop alone ends HOLD, clears the latched pads and silences both
  // notes.
  Post(kEventKey8Up);
  Post(kEventStop);
  EXPECT_FALSE(kit->GetHoldState().IsHoldOn());
  EXPECT_EQ(kit->GetHoldState().GetHeldPadCount(), 0u);
  EXPECT_TRUE(kit->GetSoundingNotes().empty());
}

// The roll's own repeats (note off and on, flagged 0x8) leave the pad down for HOLD.
TEST_F(KitMode, HoldLatchesAPadThatHasRolledForAWhile) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventKey8Down);
  Pad(0, 100);
  // A roll repeat on note 0: off then on, each carrying flag 0x8 and freed here if not taken. The
  // repeat must not count as a release, or pad 0 would not be down when HOLD comes on.
  for (const std::uint32_t type : {kEventNoteOff, kEventNoteOn}) {
    const AFirmwareEvent repeat{type, 0, AFirmwareEvent::NewPlainPayload(AMidiPayload{0, 0, 100, 0, 0}), 0,
                                0x8};
    if (!firmware_.SendRealtimeEvent(repeat)) AFirmwareEvent::FreePayload(repeat);
  }
  Post(kEventKey9Down);
  EXPECT_TRUE(kit->GetHoldState().IsHoldOn());
  EXPECT_TRUE(kit->GetHoldState().IsPadHeld(0));
  Pad(0, 0);
  Post(kEventKey8Up);
  // With no pad down and roll released, a second Key 9 toggles HOLD off.
  Post(kEventKey9Down);
  EXPECT_FALSE(kit->GetHoldState().IsHoldOn());
}

TEST_F(KitMode, TheDialChangesThePadTheBankOrEveryNoteWithASampleOnTheLayer) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  // Bank 1 pad 1 is note 13. `SoftKey(0)` selects the Volume row (index 0), which the dial then
  // changes.
  kit->SetBank(1);
  kit->SelectPad(1);
  SoftKey(0);  // "Volume"
  ASSERT_EQ(kit->GetSelectedIndex(), 0);
  std::vector<float> before;
  for (int note : kSampledNotes) before.push_back(Volume(*kit, note));

  // Reports which sampled notes changed gain since the last call and stores the new gains, so each
  // check sees only the latest wheel turn.
  auto changed = [&]() {
    std::vector<int> notes;
    for (std::size_t i = 0; i < kSampledNotes.size(); ++i) {
      const float now = Volume(*kit, kSampledNotes[i]);
      if (now != before[i]) notes.push_back(kSampledNotes[i]);
      before[i] = now;
    }
    return notes;
  };
  Wheel(-10.0f);
  // Without a scope flag only the selected pad's note moves.
  EXPECT_EQ(changed(), std::vector<int>{13});
  // Bank scope covers bank 1, notes 12 to 23, of which 12, 13 and 20 hold a sample. All scope
  // covers every sampled note in the kit.
  Wheel(-10.0f, AKitModeController::kBankScopeFlag);
  EXPECT_EQ(changed(), (std::vector<int>{12, 13, 20})) << "bank 1 is notes 12..23";
  Wheel(-10.0f, AKitModeController::kAllScopeFlag);
  EXPECT_EQ(changed(), kSampledNotes);
  EXPECT_TRUE(kit->IsDirty());
  // No note without a sample was given an instrument.
  KitHolder k(kit->AcquireKit());
  // Scoped edits visit only notes that already have a sample; note 14 in bank 1 has none and must
  // still have no instrument.
  EXPECT_EQ(k->KitInstrumentForNote(14, false), nullptr);
}

TEST_F(KitMode, ATouchOnPitchMovesFiftyTimesItsChangeAndAnUnknownControlIsAFault) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  kit->SelectPad(5);
  // A touch change of 0.1 on Pitch moves the pitch by 50 × 0.1 = 5 on the selected pad's note 5
  // only, so note 0 stays at 0.
  kit->HandleScreenControl(0.0f, 0.1f, "Pitch");
  KitHolder k(kit->AcquireKit());
  EXPECT_NEAR(k->KitInstrumentForNote(5, false)->get_layer(0)->get_pitch(), 5.0f, 1e-4f);
  EXPECT_FLOAT_EQ(k->KitInstrumentForNote(0, false)->get_layer(0)->get_pitch(), 0.0f);
  // An unknown control name is thrown as an implementation exception whose text contains
  // `kUnknownControlText`. The FAIL line is reached only if nothing is thrown.
  try {
    kit->HandleScreenControl(0.0f, 0.1f, "Wobble");
    FAIL() << "no exception";
  } catch (const AImplementationException& e) {
    EXPECT_NE(std::string(e.what()).find(AKitModeController::kUnknownControlText), std::string::npos)
        << e.what();
  }
}

TEST_F(KitMode, ClearPadAndClearLayerAskWithThePadTextAndEmptyTheSlots) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  // Bank 1 pad 1 is note 13, named C#1. The question counts layers from 1, so layer index 0 is
  // told as "layer 1".
  kit->SetBank(1);
  kit->SelectPad(1);
  kit->SelectPagePropertyAtIndex(AKitModeController::kLayerRow);
  Post(kEventDelete);
  EXPECT_EQ(QuestionText(), "Are you sure you want to clear layer 1 of C#1?|No|Yes");
  Yes();
  // The holder is taken after the clear and kept, so the later pad checks see the same kit object
  // the mode edits.
  KitHolder k(kit->AcquireKit());
  // Clearing a layer empties its sample but keeps the instrument; clearing a pad (below) removes
  // the instrument itself.
  ASSERT_NE(k->KitInstrumentForNote(13, false), nullptr);
  EXPECT_FALSE(k->LayerHasSample(13, 0));
  EXPECT_TRUE(kit->IsDirty());

  // Bank 1 is still selected, so pad 0 is note 12, C1. "No" leaves it, and a second Delete
  // answered "Yes" removes it.
  kit->SelectPad(0);
  kit->SelectPagePropertyAtIndex(AKitModeController::kPadRow);
  Post(kEventDelete);
  EXPECT_EQ(QuestionText(), "Are you sure you want to clear C1?|No|Yes");
  No();
  EXPECT_NE(k->KitInstrumentForNote(12, false), nullptr);
  Post(kEventDelete);
  Yes();
  EXPECT_EQ(k->KitInstrumentForNote(12, false), nullptr);
}

TEST_F(KitMode, SaveDeleteAndTheReadOnlyKitsTexts) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  // Save is used here only after the dirty flag is set by hand.
  kit->SetDirty(true);
  Post(kEventSave);
  EXPECT_EQ(ModeTesting::TimedMessages(), std::vector<std::string>{"Kit saved successfully."});
  EXPECT_FALSE(kit->IsDirty());

  // The kit name row: Delete asks, "Yes" deletes the file and loads the next listed kit.
  kit->SelectPagePropertyAtIndex(AKitModeController::kNameRow);
  Post(kEventDelete);
  // The question names the kit by file name without extension.
  EXPECT_EQ(QuestionText(), "\nDeleting...\n\n\n\nAre you sure you want to delete Beat?|No|Yes");
  // After the file is deleted, the next listed kit, Other, is loaded in its place.
  Yes();
  EXPECT_FALSE(fs::exists(UserRoot() / "drumkits/Beat.qddk"));
  KitHolder next(kit->AcquireKit());
  ASSERT_TRUE(next);
  EXPECT_EQ(next->GetFile(), User("drumkits\\Other.qddk"));

  // A read-only kit cannot be deleted, and Save names a copy.
  next->SetWritable(false);
  Post(kEventDelete);
  // A single-button alert: `Yes()` presses its OK.
  EXPECT_EQ(QuestionText(), "This kit cannot be deleted.||OK");
  Yes();
  Post(kEventSave);
  EXPECT_EQ(SavePrompt(), "Name your drum kit");
}

TEST_F(KitMode, LeavingWithChangesAsksAndAFailedSaveKeepsTheKitUnsaved) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  kit->SetDirty(true);
  int quits = 0;
  // Counts quit requests, so the test can show that a failed save never lets the program quit.
  firmware_.Links().quitApplication = [&quits] { ++quits; };
  // `RequestClose` returns false while the save question is open: the close is deferred to the
  // answer.
  EXPECT_FALSE(kit->RequestClose(0));
  EXPECT_EQ(QuestionText(), "\nExiting...\n\n\n\nDo you want to save your changes?|No|Yes");
  // The kit stays the one that plays while the question is open.
  KitHolder playing(kit->AcquireKit());
  ASSERT_TRUE(playing);
  EXPECT_EQ(playing->GetFile(), User("drumkits\\Beat.qddk"));
  EXPECT_TRUE(kit->PlayPadNote(0, 1.0f));
  EXPECT_TRUE(kit->PlayPadNote(0, 0.0f));
  {
    // Writes into the kit folder fail only while `block` lives, so the save answered by "Yes"
    // fails and later writes are unaffected.
    DocumentTesting::FailingWrites block(UserRoot() / "drumkits");
    Yes();
  }
  EXPECT_EQ(ModeTesting::TimedMessages(), std::vector<std::string>{"Kit could not be saved."});
  // On a failed save the close is abandoned: the mode stays current and still dirty, and quit is
  // never called.
  EXPECT_EQ(firmware_.GetCurrentModeController(), kit) << "the mode stays";
  EXPECT_TRUE(kit->IsDirty());
  EXPECT_EQ(quits, 0);
}

}  // namespace

namespace {

// Pitch of the note's layer 0, or -99 when there is no instrument or layer. -99 cannot be confused
// with the 0 of an untouched layer.
float LayerPitch(AKitModeController& kit, int note) {
  KitHolder k(kit.AcquireKit());
  SoundCore::InstrumentPtr instrument = k->KitInstrumentForNote(note, false);
  return instrument != nullptr && instrument->get_layer(0) != nullptr ? instrument->get_layer(0)->get_pitch()
                                                                      : -99.0f;
}

TEST_F(KitMode, KeyspanSpreadsThePadOverItsRangeAfterAskingAboutPadsWithData) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  // Note 24 (pad 0 of bank 2) gets the tone first; note 20 already has it.
  kit->SetBank(2);
  kit->SelectPad(0);
  ASSERT_TRUE(kit->AssignSampleToPad(0, User("samples\\Drums\\Tone.wav")));
  kit->EnterSpanPage(AKitModeController::kKeyspanPage, nullptr);
  ASSERT_EQ(kit->GetSubmode(), AKitModeController::kKeyspanPage);
  AKitProperties& p = KitProperties();
  EXPECT_EQ(p.keyspanStart.GetMinimum(), 0);
  // The end's minimum is the source note 24; the start may go down to 0.
  EXPECT_EQ(p.keyspanEnd.GetMinimum(), 24) << "the end may not go below the source note";

  // The pads choose the bounds; a pad below the end's minimum is refused.
  SoftKey(1);  // "End"
  // Bank 1 pad 8 is note 20, below the end's minimum of 24, so it is refused with an alert. Bank 2
  // pad 6 is note 30 and is taken.
  kit->SetBank(1);
  Pad(8, 100);
  EXPECT_EQ(QuestionText(), "Invalid pad selection.||OK");
  Yes();
  kit->SetBank(2);
  Pad(6, 100);
  EXPECT_EQ(p.keyspanEnd.GetValue(nullptr, 0, 0), 30);
  EXPECT_TRUE(kit->GetSoundingNotes().empty()) << "pads do not sound on the keyspan page";
  SoftKey(0);  // "Start"
  kit->SetBank(1);
  Pad(8, 100);
  // Bank 1 pad 8 sets the start to 20, so the span is 20 to 30 around the source at 24.
  EXPECT_EQ(p.keyspanStart.GetValue(nullptr, 0, 0), 20);

  // Note 20 holds data: the question first; "Cancel" changes nothing.
  SoftKey(3);  // "Complete"
  EXPECT_EQ(QuestionText(), "Pads with data will be overwritten.|Cancel|OK");
  // Cancelling the overwrite question returns to the edit page without spreading: note 20 keeps
  // pitch 0 and note 21 still has no instrument.
  No();
  EXPECT_EQ(kit->GetSubmode(), AKitModeController::kEditPage);
  EXPECT_FLOAT_EQ(LayerPitch(*kit, 20), 0.0f);
  EXPECT_FLOAT_EQ(LayerPitch(*kit, 21), -99.0f);

  kit->EnterSpanPage(AKitModeController::kKeyspanPage, nullptr);
  // The bounds are set directly this time, since re-entering the page does not keep the ones
  // chosen before.
  p.keyspanStart.SetValue(20);
  p.keyspanEnd.SetValue(30);
  SoftKey(3);
  Yes();
  // Each note gets the source sample shifted by its distance from 24: note 20 gets −4 and note 30
  // gets +6. Note 31, outside the span, stays empty.
  for (int note = 20; note <= 30; ++note)
    EXPECT_FLOAT_EQ(LayerPitch(*kit, note), static_cast<float>(note - 24)) << note;
  EXPECT_FLOAT_EQ(LayerPitch(*kit, 31), -99.0f);
  EXPECT_EQ(kit->GetSubmode(), AKitModeController::kEditPage);
  EXPECT_TRUE(kit->IsDirty());
}

TEST_F(KitMode, AutochopLaysOneRegionPerNoteAndNeverPastTheLastNote) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  kit->SelectPad(5);
  KitHolder k(kit->AcquireKit());
  const SoundCore::SamplePtr sample = k->KitInstrumentForNote(5, false)->get_layer(0)->get_sample();
  ASSERT_TRUE(sample);
  // A fresh chop set for each entry: eight points at 0, 4000 … 28000 frames, tagged 5, built from
  // pad 5's sample.
  auto chops = [&] {
    auto* data = new AChopData(*sample);
    for (std::uint32_t i = 0; i < 8; ++i) data->frames.push_back(i * 4000);
    data->tag = 5;
    return data;
  };
  AKitProperties& p = KitProperties();
  const struct {
    int start, chopStart, chopEnd, last;
  } cases[] = {{36, 0, 8, 43}, {48, 2, 5, 50}, {95, 0, 8, 97}};
  for (const auto& c : cases) {
    kit->EnterSpanPage(AKitModeController::kAutochopPage, chops());
    ASSERT_EQ(kit->GetSubmode(), AKitModeController::kAutochopPage);
    // Each entry resets the chop range to all eight chops, whatever the previous case set.
    EXPECT_EQ(p.chopStart.GetValue(nullptr, 0, 0), 0);
    EXPECT_EQ(p.chopEnd.GetValue(nullptr, 0, 0), 8);
    p.keyspanStart.SetValue(c.start);
    p.chopStart.SetValue(c.chopStart);
    p.chopEnd.SetValue(c.chopEnd);
    EXPECT_EQ(kit->GetChopEndNote(c.start), c.last);
    kit->CompleteSpan(nullptr);
    // The overwrite question appears only when the range already holds data, so it is answered
    // only when shown.
    if (Question() != nullptr) Yes();
    EXPECT_EQ(kit->GetSubmode(), AKitModeController::kEditPage);
    for (int note = c.start; note <= c.last; ++note) EXPECT_TRUE(k->HasInstrumentForNote(note)) << note;
    // The note after the last must be empty, except for the clamped case, whose last note 97 has
    // no successor to check.
    if (c.last < 97) {
      EXPECT_FALSE(k->HasInstrumentForNote(c.last + 1)) << c.last + 1;
    }
  }
}

}  // namespace

namespace {

// The pattern's side of the Kit child: it hands the child its track's kit and keeps playing that kit.
class TrackHolder : public ModeTesting::QuietMode<> {
 public:
  // Holds the kit through a releasing holder, so the track owns one reference, given up when the
  // holder is destroyed.
  explicit TrackHolder(ADrumkit* kit) : QuietMode(kModePattern, nullptr), kit_(kit) {}
  // Adds Kit mode to the children the base mode already accepts.
  bool CanHostChildMode(int modeId) override {
    return modeId == kModeKit || AModeController::CanHostChildMode(modeId);
  }
  // Refuses any child that is not a kit child link. The kit is set before `Activate`, so the child
  // starts on the track's kit rather than loading one of its own.
  bool AttachKitChild(AModeController* child) override {
    auto* link = dynamic_cast<AKitChildLink*>(child);
    if (link == nullptr) return false;
    link->SetDrumkit(kit_.get());
    child->Activate();
    return true;
  }
  // Takes its page off the screen stack before leaving, so no screen is left pointing at this
  // mode.
  bool Exit(int) override {
    AFirmware::Instance().RemoveScreen(&page_);
    Leave();
    return true;
  }
  // Pushes the page with this mode as its owner, so the Kit child has a parent screen to sit
  // above.
  void Open() { AFirmware::Instance().PushScreen(&page_, this); }
  ADrumkit* Kit() const { return kit_.get(); }

 private:
  class Page : public AScreen {
   public:
    // Nothing is drawn: the page exists only so the holder has a screen of its own.
    void Paint(ALcdCanvas&) override {}
  };
  KitHolder kit_;
  Page page_;
};

float Gain(const ADrumkit& kit, int note) {
  // `KitInstrumentForNote` is called through a non-const reference. With `false` it creates
  // nothing, so the kit is not changed by the read.
  SoundCore::InstrumentPtr instrument = const_cast<ADrumkit&>(kit).KitInstrumentForNote(note, false);
  return instrument != nullptr && instrument->get_layer(0) != nullptr ? instrument->get_layer(0)->get_gain()
                                                                      : -1.0f;
}

TEST_F(KitMode, APatternTracksKitIsEditedInPlaceAndLeavingWithNoReloadsItFromItsFile) {
  auto* track = new TrackHolder(ADrumkit::Load(User("drumkits\\Other.qddk"), 0, nullptr, nullptr, nullptr));
  ASSERT_NE(track->Kit(), nullptr);
  track->Open();
  // The gain as loaded from Other's file, used later to show the unsaved edit is undone.
  const float stored = Gain(*track->Kit(), 0);
  auto* child = new AKitModeController(false, nullptr, nullptr);
  ASSERT_TRUE(track->AttachChild(child));
  RunQueued();
  EXPECT_EQ(child->GetGivenFile(), User("drumkits\\Other.qddk"));
  EXPECT_EQ(child->GetSubmode(), AKitModeController::kEditPage);
  EXPECT_EQ(child->GetSelectedIndex(), AKitModeController::kPadRow);
  {
    KitHolder playing(child->AcquireKit());
    EXPECT_EQ(playing.get(), track->Kit()) << "the child edits the track's own kit";
  }
  // Realtime notes belong to the parent while the Kit mode is its child.
  EXPECT_FALSE(child->HandleRealtimeControlEvent(AFirmwareEvent{kEventNoteOn}));

  SoftKey(0);  // "Volume"
  Wheel(-20.0f);
  EXPECT_LT(Gain(*track->Kit(), 0), stored) << "the track plays the edited kit";
  EXPECT_TRUE(child->IsDirty());

  EXPECT_FALSE(child->RequestClose(0));
  EXPECT_EQ(QuestionText(), "\nExiting...\n\n\n\nDo you want to save your changes?|No|Yes");
  // Answering "No" detaches the child and restores the track's kit from its file, bringing the
  // gain back to `stored`.
  No();
  EXPECT_EQ(track->GetChild(), nullptr);
  EXPECT_FLOAT_EQ(Gain(*track->Kit(), 0), stored) << "the unsaved changes are gone from the track's kit";
  // Closing the track last gives up the track's reference to its kit.
  track->RequestClose(1);
}

TEST_F(KitMode, AReadOnlyKitIsSavedAsANamedCopyAndSavingOntoAnExistingNameAsksFirst) {
  // Written into the factory filesystem, which gives a kit that loads as not writable.
  ASSERT_TRUE(ADrumkit::WriteBlankKitFile(
      AHardwareFile("drumkits\\Stock.qddk", AHardwareFileManager::Instance()->GetFactoryFilesystem())));
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  ASSERT_TRUE(kit->LoadKitFile(
      AHardwareFile("drumkits\\Stock.qddk", AHardwareFileManager::Instance()->GetFactoryFilesystem())));
  RunQueued();
  KitHolder stock(kit->AcquireKit());
  ASSERT_FALSE(stock->IsWritable());
  kit->SetDirty(true);

  Post(kEventSave);
  EXPECT_EQ(SavePrompt(), "Name your drum kit");
  // The proposed name for the copy is the kit's name with "_copy" appended.
  EXPECT_EQ(SavePage()->GetNameField().GetText(), "Stock_copy");
  // Cancelled: nothing written, no message.
  SoftKey(3);
  EXPECT_TRUE(ModeTesting::TimedMessages().empty());
  EXPECT_FALSE(fs::exists(UserRoot() / "drumkits/Stock_copy.qddk"));

  // Onto an existing name: the alert, then the name screen again; nothing is overwritten.
  const std::string before = TestSupport::ReadFile(UserRoot() / "drumkits/Other.qddk");
  Post(kEventSave);
  SaveAs("Other");
  EXPECT_EQ(QuestionText(), "Choose another name. An item with this name already exists.||OK");
  Yes();
  EXPECT_EQ(TestSupport::ReadFile(UserRoot() / "drumkits/Other.qddk"), before);
  SaveAs("Mine");
  EXPECT_TRUE(fs::exists(UserRoot() / "drumkits/Mine.qddk"));
  EXPECT_EQ(ModeTesting::TimedMessages(), std::vector<std::string>{"Kit saved successfully."});
  KitHolder mine(kit->AcquireKit());
  // After the copy is saved, the mode's kit is the copy under its new file, no longer dirty.
  EXPECT_EQ(mine->GetFile(), User("drumkits\\Mine.qddk")) << "the saved copy is the kit now";
  EXPECT_FALSE(kit->IsDirty());
  // The copy is the user's own kit: it no longer describes itself as the factory's.
  KitHolder reread(ADrumkit::Load(User("drumkits\\Mine.qddk"), 0, nullptr, nullptr, nullptr));
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->GetInfo(), "Created with the Tamboro!");
  // `stock` still holds the kit object as it was before the copy was saved, so the copy's new info
  // text did not change it.
  EXPECT_EQ(stock->GetInfo(), "Blank drumkit template") << "the factory kit keeps its own text";
}

TEST_F(KitMode, RenameWritesTheNewFileFirstAndAFailedWriteKeepsTheOldOne) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  // Other's bytes are read first, to show that a rename onto its name leaves it as it was.
  const std::string other = TestSupport::ReadFile(UserRoot() / "drumkits/Other.qddk");
  // Onto an existing name: the name screen opens again and nothing changes on disk.
  Post(kEventFile);
  EXPECT_EQ(SavePrompt(), "Name your drum kit");
  SaveAs("Other");
  // On a name clash the rename reopens the name screen instead of writing, and Beat still exists.
  ASSERT_NE(SavePage(), nullptr) << "the name screen again";
  EXPECT_TRUE(fs::exists(UserRoot() / "drumkits/Beat.qddk"));
  EXPECT_EQ(TestSupport::ReadFile(UserRoot() / "drumkits/Other.qddk"), other);
  SoftKey(3);

  // A write that fails keeps the old file.
  Post(kEventFile);
  {
    // With writes to the kit folder failing, the new file cannot be written, so the old Beat file
    // must be kept rather than removed first.
    DocumentTesting::FailingWrites block(UserRoot() / "drumkits");
    SaveAs("Renamed");
  }
  EXPECT_TRUE(fs::exists(UserRoot() / "drumkits/Beat.qddk"));
  EXPECT_FALSE(fs::exists(UserRoot() / "drumkits/Renamed.qddk"));

  Post(kEventFile);
  SaveAs("Renamed");
  // A successful rename leaves only the new file and the kit now names it.
  EXPECT_FALSE(fs::exists(UserRoot() / "drumkits/Beat.qddk"));
  EXPECT_TRUE(fs::exists(UserRoot() / "drumkits/Renamed.qddk"));
  KitHolder renamed(kit->AcquireKit());
  EXPECT_EQ(renamed->GetFile(), User("drumkits\\Renamed.qddk"));
}

TEST_F(KitMode, InstrumentModeSpeaksOfInstrumentsAndAReadOnlyKitsExitNameScreenOfADrumkit) {
  AKitModeController* instrument = Open(kEventInstrumentButton);
  ASSERT_NE(instrument, nullptr);
  Post(kEventEdit);
  instrument->SetDirty(true);
  Post(kEventSave);
  // The messages and prompts say "instrument" in Instrument mode.
  EXPECT_EQ(ModeTesting::TimedMessages(), std::vector<std::string>{"Instrument saved successfully."});
  Post(kEventFile);
  EXPECT_EQ(SavePrompt(), "Name your instrument");
  SoftKey(3);

  // Kit mode on a read-only kit: "Yes" to the exit question names a copy on "Name your drumkit".
  ASSERT_TRUE(ADrumkit::WriteBlankKitFile(
      AHardwareFile("drumkits\\Stock.qddk", AHardwareFileManager::Instance()->GetFactoryFilesystem())));
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  ASSERT_TRUE(kit->LoadKitFile(
      AHardwareFile("drumkits\\Stock.qddk", AHardwareFileManager::Instance()->GetFactoryFilesystem())));
  RunQueued();
  kit->SetDirty(true);
  EXPECT_FALSE(kit->RequestClose(0));
  // On a read-only kit, "Yes" to the exit question leads to a name screen. Its prompt spells
  // "drumkit" as one word, unlike the Save prompt.
  Yes();
  EXPECT_EQ(SavePrompt(), "Name your drumkit");
  // Cancelled: the mode stays with the kit unsaved.
  SoftKey(3);
  EXPECT_EQ(firmware_.GetCurrentModeController(), kit);
  EXPECT_TRUE(kit->IsDirty());
}

TEST_F(KitMode, AKitEditedOnThePagesIsSavedAndReadBackFieldByField) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  // Two pads, the second with a second layer.
  for (int pad : {0, 5}) {
    kit->SelectPad(pad);
    SoftKey(0);  // Volume
    Wheel(-7.0f);
    SoftKey(1);  // Pan
    Wheel(12.0f);
    SoftKey(2);  // Pitch
    Wheel(3.0f);
    SoftKey(6);  // -> page 1
    SoftKey(6);  // -> page 2
    SoftKey(6);  // -> page 3: envelope
    SoftKey(0);
    Wheel(9.0f);
    SoftKey(6);  // -> page 4: sample points
    SoftKey(0);
    Wheel(100.0f);
    SoftKey(6);  // -> page 5: velocities
    SoftKey(0);
    Wheel(5.0f);
    SoftKey(6);  // back to page 0
  }
  // A second layer is given only to pad 5. Layer 0 is selected again afterwards so later edits act
  // on layer 0.
  kit->SelectLayer(1);
  ASSERT_TRUE(kit->AssignSampleToPad(5, User("samples\\Drums\\Tone.wav")));
  kit->SelectLayer(0);
  ASSERT_TRUE(kit->IsDirty());
  Post(kEventSave);
  EXPECT_EQ(ModeTesting::TimedMessages(), std::vector<std::string>{"Kit saved successfully."});

  KitHolder edited(kit->AcquireKit());
  KitHolder reread(ADrumkit::Load(User("drumkits\\Beat.qddk"), 0, nullptr, nullptr, nullptr));
  ASSERT_TRUE(reread);
  // The file keeps six significant digits.
  auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-5f * std::max(1.0f, std::fabs(a)); };
  for (int note : {0, 5}) {
    const SoundCore::InstrumentPtr a = edited->KitInstrumentForNote(note, false);
    const SoundCore::InstrumentPtr b = reread->KitInstrumentForNote(note, false);
    ASSERT_TRUE(a && b && a->get_layer(0) && b->get_layer(0)) << note;
    const SoundCore::InstrumentLayer& la = *a->get_layer(0);
    const SoundCore::InstrumentLayer& lb = *b->get_layer(0);
    EXPECT_TRUE(near(la.get_gain(), lb.get_gain())) << note << ": " << la.get_gain() << " " << lb.get_gain();
    // The non-default checks (gain below 1, unequal pans, pitch not 0, minimum and start frame
    // above 0) prove each wheel edit took hold, so matching values are not just untouched
    // defaults.
    EXPECT_LT(la.get_gain(), 1.0f) << note;
    EXPECT_TRUE(near(la.get_pan_l(), lb.get_pan_l())) << note;
    EXPECT_TRUE(near(la.get_pan_r(), lb.get_pan_r())) << note;
    EXPECT_NE(la.get_pan_l(), la.get_pan_r()) << note;
    EXPECT_TRUE(near(la.get_pitch(), lb.get_pitch())) << note;
    EXPECT_NE(la.get_pitch(), 0.0f) << note;
    EXPECT_TRUE(near(la.get_min(), lb.get_min())) << note;
    EXPECT_GT(la.get_min(), 0.0f) << note;
    EXPECT_TRUE(near(la.get_max(), lb.get_max())) << note;
    EXPECT_TRUE(near(a->get_adsr()->get_attack(), b->get_adsr()->get_attack())) << note;
    EXPECT_EQ(la.get_sample()->get_start_frame(), lb.get_sample()->get_start_frame()) << note;
    EXPECT_GT(la.get_sample()->get_start_frame(), 0u) << note;
    EXPECT_EQ(la.get_sample_file(), lb.get_sample_file()) << note;
  }
  const SoundCore::InstrumentPtr pad5 = reread->KitInstrumentForNote(5, false);
  ASSERT_TRUE(pad5 && pad5->get_layer(1));
  EXPECT_EQ(pad5->get_layer(1)->get_sample_file(), User("samples\\Drums\\Tone.wav"));
  // Pad 0 never got a second layer, and the saved file must not invent one.
  EXPECT_EQ(reread->KitInstrumentForNote(0, false)->get_layer(1), nullptr);
}

TEST_F(KitMode, PadsPlayFromAnotherThreadWhileTheKitIsEditedAndReplaced) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  std::atomic<bool> stop{false};
  // Presses and releases pads 0 to 12 in turn through the realtime path only, freeing each payload
  // that is not taken, until `stop` is set.
  std::thread pads([&] {
    int i = 0;
    while (!stop.load()) {
      const int pad = (i++) % 13;
      for (std::uint32_t type :
           {static_cast<std::uint32_t>(kEventPadDown), static_cast<std::uint32_t>(kEventPadUp)}) {
        const PadInfo info{static_cast<std::uint16_t>(pad),
                           static_cast<std::uint16_t>(type == kEventPadDown ? 100 : 0)};
        const AFirmwareEvent offer{type, 0, AFirmwareEvent::NewPlainPayload(info)};
        if (!firmware_.SendRealtimeEvent(offer)) AFirmwareEvent::FreePayload(offer);
      }
    }
  });
  for (int round = 0; round < 12; ++round) {
    // Each round the pad and copy target move with the round number: round 0 works on pad 0 and
    // copies to pad 3.
    kit->SelectPad(round % 13);
    kit->AssignSampleToPad(round % 13, User("samples\\Drums\\Tone.wav"));
    kit->SelectPagePropertyAtIndex(AKitModeController::kLayerRow);
    Post(kEventDelete);
    // The questions appear only for some rounds (a pad with a sample, a paste over data), so each
    // is answered only when shown.
    if (Question() != nullptr) Yes();
    kit->CopyPad();
    kit->SelectPad((round + 3) % 13);
    kit->CopyPad();
    if (Question() != nullptr) Yes();
    rig_.Blocks(2);
    // Every fourth round (3, 7, 11) loads another kit: Other on rounds 3 and 11, Beat on round 7.
    // The dirty flag is cleared first so the load does not stop on the save question.
    if (round % 4 == 3) {
      kit->SetDirty(false);
      kit->SelectAndLoad(User(round % 8 == 3 ? "drumkits\\Other.qddk" : "drumkits\\Beat.qddk"));
      RunQueued();
    }
  }
  stop = true;
  // The thread is joined before Stop, so no press can arrive after the check that nothing is
  // sounding.
  pads.join();
  rig_.Blocks(2);
  Post(kEventStop);
  EXPECT_TRUE(kit->GetSoundingNotes().empty());
}

}  // namespace

namespace {

TEST_F(KitMode, DuplicateCopiesAPadOnceAndAsksBeforePastingOverAnother) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  // Duplicate acts on the pad: note 1 has no instrument in Beat, so there is nothing to copy and
  // no copy stays pending.
  kit->SelectPagePropertyAtIndex(AKitModeController::kPadRow);
  kit->SelectPad(1);
  Post(kEventDuplicate);
  EXPECT_EQ(QuestionText(), "There is nothing to copy on this pad.||OK");
  Yes();
  EXPECT_FALSE(kit->IsCopyPending());

  kit->SelectPad(5);
  {
    KitHolder k(kit->AcquireKit());
    // Pitch 7 is set directly in the kit so the pasted pad can be recognised.
    k->KitInstrumentForNote(5, false)->get_layer(0)->set_pitch(7.0f);
  }
  Post(kEventDuplicate);
  EXPECT_TRUE(kit->IsCopyPending());
  kit->SelectPad(0);
  // A second Duplicate on another pad pastes, asking first because pad 0 already holds data.
  Post(kEventDuplicate);
  EXPECT_EQ(QuestionText(), "Overwrite current pad?|No|Yes");
  Yes();
  EXPECT_FALSE(kit->IsCopyPending()) << "each copy is pasted once";
  EXPECT_FLOAT_EQ(LayerPitch(*kit, 0), 7.0f);
  EXPECT_TRUE(kit->IsDirty());
  // The paste is a copy of its own: changing the source leaves the pasted pad alone.
  {
    KitHolder k(kit->AcquireKit());
    // Changing the source afterwards must leave the pasted pitch at 7, showing the paste holds its
    // own copy.
    k->KitInstrumentForNote(5, false)->get_layer(0)->set_pitch(1.0f);
  }
  EXPECT_FLOAT_EQ(LayerPitch(*kit, 0), 7.0f);
  Post(kEventDuplicate);
  EXPECT_TRUE(kit->IsCopyPending()) << "a third Duplicate copies again";
}

TEST_F(KitMode, LoadingAnotherKitAsksAboutTheOldOneWhoseSaveNeverReplacesTheNewOne) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  {
    KitHolder k(kit->AcquireKit());
    // Note 0's pitch is set to 3 so the saved Beat file can be told apart from the one on disk.
    k->KitInstrumentForNote(0, false)->get_layer(0)->set_pitch(3.0f);
  }
  kit->SetDirty(true);
  ASSERT_TRUE(kit->SelectAndLoad(User("drumkits\\Other.qddk")));
  RunQueued();
  EXPECT_EQ(
      QuestionText(),
      "\nLoading new item...\n\n\n\nDo you want to save your changes before loading the new item?|No|Yes");
  {
    KitHolder k(kit->AcquireKit());
    // The new kit is already loaded while the question about the old one is open.
    EXPECT_EQ(k->GetFile(), User("drumkits\\Other.qddk")) << "loading goes on under the question";
  }
  // "Yes" saves the old kit, Beat, to its own file. The loaded kit stays Other and the mode ends
  // up clean.
  Yes();
  EXPECT_EQ(ModeTesting::TimedMessages(), std::vector<std::string>{"Kit saved successfully."});
  KitHolder k(kit->AcquireKit());
  EXPECT_EQ(k->GetFile(), User("drumkits\\Other.qddk"));
  KitHolder saved(ADrumkit::Load(User("drumkits\\Beat.qddk"), 0, nullptr, nullptr, nullptr));
  EXPECT_FLOAT_EQ(saved->KitInstrumentForNote(0, false)->get_layer(0)->get_pitch(), 3.0f);
  EXPECT_FALSE(kit->IsDirty());
}

TEST_F(KitMode, AKitOrInstrumentThatCannotBeReadGivesTheAlertAndTheOneLoadedStaysAndIsSavedAlone) {
  // Half of a kit that loads, as a kit and as an instrument: damaged, and listed after the ones the
  // modes open on.
  const std::string whole = TestSupport::ReadFile(UserRoot() / "drumkits/Beat.qddk");
  // Half of Beat's bytes: a file that exists but cannot be read as a kit.
  const std::string damaged = whole.substr(0, whole.size() / 2);
  for (const char* folder : {"drumkits", "instruments"})
    TestSupport::WriteFile(UserRoot() / folder / "Torn.qddk", damaged);
  const struct {
    std::uint32_t button;
    const char* loaded;
    const char* damaged;
    const char* kind;
  } cases[] = {{kEventKitButton, "drumkits\\Beat.qddk", "drumkits\\Torn.qddk", "kit"},
               {kEventInstrumentButton, "instruments\\Keys.qddk", "instruments\\Torn.qddk", "instrument"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    AKitModeController* kit = Open(c.button);
    ASSERT_NE(kit, nullptr);
    // `GetCurrentObject` is the document the flows track. The test checks it and the kit the mode
    // plays, and both must stay the old one after the failed load.
    ASSERT_EQ(kit->GetCurrentObject()->GetFile(), User(c.loaded));

    // Chosen in the file tree or through Browse (both select it in the list and load it).
    firmware_.PostEvent(
        AFirmwareEvent{kEventFileChosen, 0, AFirmwareEvent::MessageParam(new AFileMessage(User(c.damaged)))});
    RunQueued();
    EXPECT_EQ(QuestionText(), std::string("The ") + c.kind +
                                  " Torn could not be loaded.\nCannot read the kit file Torn.qddk.||OK");
    Yes();
    EXPECT_EQ(kit->GetCurrentObject()->GetFile(), User(c.loaded)) << "the kit that was loaded stays";
    KitHolder current(kit->AcquireKit());
    ASSERT_TRUE(current);
    EXPECT_EQ(current->GetFile(), User(c.loaded));
    current.reset();

    // Saved: the kit that stayed is written, the damaged file is not.
    kit->SetDirty(true);
    Post(kEventSave);
    EXPECT_FALSE(kit->IsDirty());
  }
  // Both damaged files must still hold exactly the damaged bytes.
  for (const char* folder : {"drumkits", "instruments"})
    EXPECT_EQ(TestSupport::ReadFile(UserRoot() / folder / "Torn.qddk"), damaged) << folder;
}

// Damaged samples reach a kit through its file and through a drop on a pad: each file is told once in
// an alert above the kit's pages (one file on two layers, once), the layers of the files that hold no
// audio stay empty and a cut file plays what it holds.
TEST_F(KitMode, DamagedSamplesOfAKitOrDroppedOnAPadAreToldAndLoadWhatTheyHold) {
  // Installs the sample alerts for the test's length and removes them in its destructor, also when
  // an assertion returns early.
  struct Alerts {
    Alerts() { InstallSampleAlerts(); }
    ~Alerts() { RemoveSampleAlerts(); }
  } alerts;
  // Keyed by file name, so each alert text and frame count can be looked up by the name the kit or
  // drop uses.
  std::map<std::string, SoundTesting::DamagedSampleFile> damaged;
  for (const auto& file : SoundTesting::DamagedSampleFiles()) {
    damaged[file.name] = file;
    TestSupport::WriteFile(UserRoot() / "samples/Drums" / file.name, file.bytes);
  }
  // Notes 0 and 2 name the empty file, note 1 the cut one, note 3 the tone.
  MakeKit("drumkits\\Hurt.qddk", {0, 1, 2, 3});
  std::string text = TestSupport::ReadFile(UserRoot() / "drumkits/Hurt.qddk");
  // Replaces the first three "Tone.wav" occurrences (8 characters each) in the order they appear
  // in the file. This gives notes 0 to 2 Zero, Cut and Zero, while note 3 keeps the tone.
  for (const char* name : {"Zero.wav", "Cut.wav", "Zero.wav"}) {
    const std::size_t at = text.find("Tone.wav");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 8, name);
  }
  TestSupport::WriteFile(UserRoot() / "drumkits/Hurt.qddk", text);

  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  firmware_.PostEvent(AFirmwareEvent{
      kEventFileChosen, 0, AFirmwareEvent::MessageParam(new AFileMessage(User("drumkits\\Hurt.qddk")))});
  RunQueued();
  // Cut is told first, then Zero. Zero is told once although two layers name it.
  for (const char* name : {"Cut.wav", "Zero.wav"}) {
    EXPECT_EQ(QuestionText(), damaged[name].told + "||OK");
    Yes();
  }
  EXPECT_EQ(QuestionText(), "(no question)") << "nothing else is left on the LCD, the wait screen neither";
  ASSERT_EQ(kit->GetCurrentObject()->GetFile(), User("drumkits\\Hurt.qddk"));
  KitHolder k(kit->AcquireKit());
  // The frames of the note's layer 0 when its sample is the named file's.
  const auto frames = [&](int note, const std::string& name) {
    const SoundCore::InstrumentPtr instrument = k->KitInstrumentForNote(note, false);
    const SoundCore::SamplePtr sample = instrument ? Core::GetLayerSample(instrument, 0) : nullptr;
    return sample && sample->get_file().GetFileName() == name ? sample->get_total_frames() : 0u;
  };
  EXPECT_EQ(frames(0, "Zero.wav"), 0u);
  // The cut file loads the 10000 frames it holds.
  EXPECT_EQ(frames(1, "Cut.wav"), 10000u);
  EXPECT_EQ(frames(2, "Zero.wav"), 0u);
  EXPECT_EQ(frames(3, "Tone.wav"), static_cast<std::uint32_t>(kSampleFrames));

  Post(kEventEdit);
  const struct {
    int pad;
    const char* name;
  } drops[] = {{5, "Junk.wav"}, {6, "Huge.wav"}};
  // Each drop goes to a different pad, and each file is told in an alert before its layer gets
  // whatever frames it holds.
  for (const auto& drop : drops) {
    SCOPED_TRACE(drop.name);
    auto* change = new APadSampleChange(drop.pad, User(std::string("samples\\Drums\\") + drop.name));
    firmware_.PostEvent(AFirmwareEvent{kEventSampleDroppedOnPad, 0, AFirmwareEvent::MessageParam(change)});
    RunQueued();
    EXPECT_EQ(QuestionText(), damaged[drop.name].told + "||OK");
    Yes();
    EXPECT_EQ(frames(drop.pad, drop.name), damaged[drop.name].loadedFrames);
  }
  // Loading damaged files never rewrites them: every file keeps its bytes.
  for (const auto& [name, file] : damaged)
    EXPECT_EQ(TestSupport::ReadFile(UserRoot() / "samples/Drums" / name), file.bytes) << name;
}

TEST_F(KitMode, RealtimeEventsOfTheTableAndTheEventsAChildCarriesOut) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  // A control change is not taken and its payload stays with the sender.
  AMidiPayload control{0xB0, 7, 100, 0, 0};
  const AFirmwareEvent cc{kEventControlChange, 0, AFirmwareEvent::NewPlainPayload(control)};
  EXPECT_FALSE(kit->HandleRealtimeControlEvent(cc));
  // The payload is still readable after the refusal, so the sender frees it.
  EXPECT_EQ(cc.Payload<AMidiPayload>()->data2, 100u);
  AFirmwareEvent::FreePayload(cc);
  // Types outside the table are not taken.
  EXPECT_FALSE(kit->HandleRealtimeControlEvent(AFirmwareEvent{kEventPlay}));
  EXPECT_FALSE(kit->HandleRealtimeControlEvent(AFirmwareEvent{kEventTapTempo}));
  // Rename and New are not taken without a parent (the firmware may act on them as well).
  EXPECT_FALSE(kit->HandleControlEvent(AFirmwareEvent{kEventNew}));
  // With no kit at all, Edit explains.
  kit->SetKit(nullptr);
  Post(kEventEdit);
  EXPECT_EQ(QuestionText(),
            "No kit has been selected. Try selecting anotherkit or inserting a card with more kits.||OK");
}

}  // namespace

namespace {

TEST_F(KitMode, BrowseListsTheKitsOrTheSamplesOfTheSelectedRowAndLoadsWhatItHandsBack) {
  // Registers the Browse factory among others; it is cleared again at the end, since the fixture's
  // destructor clears only Kit and Instrument.
  Modes::RegisterSequencingModes();
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  // The audition page: the kits, with the file operations; Load hands the chosen kit back.
  Post(kEventBrowseButton);
  // On the audition page, Browse opens as a child listing kits with file operations, positioned on
  // the loaded kit.
  auto* browse = dynamic_cast<ABrowseModeController*>(kit->GetChild());
  ASSERT_NE(browse, nullptr);
  EXPECT_TRUE(browse->OffersFileOperations());
  ASSERT_NE(browse->GetFileList(), nullptr);
  EXPECT_EQ(browse->GetFileList()->GetCurrentFile(), User("drumkits\\Beat.qddk"));
  SoftKey(ABrowseModeController::kCancelKey);
  EXPECT_EQ(kit->GetChild(), nullptr);

  // The sample row of the edit page: the samples, without file operations.
  Post(kEventEdit);
  kit->SelectPad(1);
  // On the sample row, Browse lists samples, positioned on pad 1's... on the folder's tone, and
  // without file operations.
  kit->SelectPagePropertyAtIndex(AKitModeController::kSampleRow);
  Post(kEventBrowseButton);
  browse = dynamic_cast<ABrowseModeController*>(kit->GetChild());
  ASSERT_NE(browse, nullptr);
  EXPECT_FALSE(browse->OffersFileOperations());
  ASSERT_NE(browse->GetFileList(), nullptr);
  EXPECT_EQ(browse->GetFileList()->GetCurrentFile(), User("samples\\Drums\\Tone.wav"));
  // Load puts the sample on the selected pad.
  SoftKey(ABrowseModeController::kLoadKey);
  EXPECT_EQ(kit->GetChild(), nullptr);
  KitHolder k(kit->AcquireKit());
  EXPECT_TRUE(k->LayerHasSample(1, 0));
  EXPECT_TRUE(kit->IsDirty());
  AModeTable::RegisterFactory(kModeBrowse, nullptr);
}

}  // namespace

namespace {

TEST_F(KitMode, RollRepeatsAHeldPadEvery125MillisecondsOnTheTimer) {
  // The timer advances only on `Tick`, so the repeat interval is counted exactly in ticks.
  MidiTesting::ScopedManualTimer timer;
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  SoundCore::Sampler* sampler = SoundCore::AudioEngine::Instance()->GetSampler();
  // Renders one block so queued starts reach the sampler, then returns its count of started notes.
  auto started = [&] {
    rig_.Block();
    return sampler->GetStatistics().notesStarted;
  };
  auto tick = [&](int count) {
    for (int i = 0; i < count; ++i) timer.Tick();
  };
  Post(kEventKey8Down);
  const std::uint64_t before = started();
  Pad(5, 100);
  // The press itself starts one note.
  EXPECT_EQ(started(), before + 1);
  // No repeat after 124 ticks; the 125th brings the first. Another 125 ticks bring the second, so
  // repeats come every 125 ticks.
  tick(124);
  EXPECT_EQ(started(), before + 1) << "not yet";
  tick(1);
  EXPECT_EQ(started(), before + 2) << "the first repeat at 125 ms";
  tick(125);
  EXPECT_EQ(started(), before + 3);
  Pad(5, 0);
  // After the pad is released, 300 further ticks start nothing.
  tick(300);
  EXPECT_EQ(started(), before + 3) << "the pad's release stops the repeats";
  Post(kEventKey8Up);
}

}  // namespace

namespace {

TEST_F(KitMode, ASampleDroppedOnAPadGoesOntoThatPadOnTheEditPageOnly) {
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  auto drop = [&](int pad) {
    auto* change = new APadSampleChange(pad, User("samples\\Drums\\Tone.wav"));
    firmware_.PostEvent(AFirmwareEvent{kEventSampleDroppedOnPad, 0, AFirmwareEvent::MessageParam(change)});
    RunQueued();
  };
  // On the audition page the drop is not taken and the pad stays empty.
  drop(3);  // the audition page: not taken (and its payload freed by the firmware)
  KitHolder k(kit->AcquireKit());
  EXPECT_FALSE(k->LayerHasSample(3, 0));
  Post(kEventEdit);
  drop(3);
  EXPECT_TRUE(k->LayerHasSample(3, 0));
  // On the edit page the drop puts the sample on pad 3 and selects that pad.
  EXPECT_EQ(kit->GetSelectedPad(), 3);
  EXPECT_TRUE(kit->IsDirty());
}

}  // namespace

namespace {

TEST_F(KitMode, TheSampleButtonOpensSampleModeOverAnEmptyLayerAndAsksBeforeReplacingOne) {
  // The factory's blank sample, which Sample mode opens over a kit.
  fs::create_directories(FactoryRoot() / "samples");
  ASSERT_TRUE(SoundTesting::WriteSound(FactoryRoot() / "samples/NewSample.wav",
                                       SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100,
                                       std::vector<float>(64, 0.0f)));
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  Post(kEventEdit);
  kit->SelectPad(0);                                             // holds the tone on layer 0
  // The held-pad flag makes the Sample button open Sample mode as a child of Kit mode.
  Post(kEventSampleButton, 0, AFirmwareEventFlags::HeldPad(0));  // a pad held: over Kit mode
  ASSERT_NE(dynamic_cast<ASampleModeController*>(kit->GetChild()), nullptr);
  // Pad 0 already holds the tone, so Sample mode asks before replacing it; "No" sends the child
  // away.
  EXPECT_EQ(QuestionText(),
            "\nThere is a sample on this layer.\n\nAre you sure you want to replace it?|No|Yes");
  No();
  EXPECT_EQ(kit->GetChild(), nullptr) << "the child that was refused leaves";
  EXPECT_EQ(firmware_.GetCurrentModeController(), kit);

  kit->SelectPad(1);                                             // empty: Sample mode opens at once
  Post(kEventSampleButton, 0, AFirmwareEventFlags::HeldPad(0));  // a pad held: over Kit mode
  auto* sample = dynamic_cast<ASampleModeController*>(kit->GetChild());
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(firmware_.GetCurrentModeController(), sample);
  // Closing Sample mode without a recording leaves pad 1 empty: the blank sample is never placed.
  sample->RequestClose(1);
  RunQueued();
  EXPECT_EQ(kit->GetChild(), nullptr);
  KitHolder k(kit->AcquireKit());
  EXPECT_FALSE(k->LayerHasSample(1, 0)) << "the blank sample is not put on the pad";
}

}  // namespace

namespace {

TEST_F(KitMode, QuickCreationEndsInPatternModeWithTrackZeroHoldingTheKit) {
  // Destroyed at the end of the test body, after `RequestClose` below has closed Pattern mode.
  ABeatClock clock;             // Pattern mode's transport counts bars and beats on it
  SetActiveTransport(nullptr);  // the engine rig's stand-in is no transport of a pattern
  InstallDocumentTemplates();   // the new pattern's template is written on first use
  Modes::RegisterSequencingModes();
  AKitModeController* kit = Open();
  ASSERT_NE(kit, nullptr);
  kit->SetDirty(true);
  // The quick flag makes the Pattern button create a new pattern; the dirty kit asks about saving
  // first.
  Post(kEventPatternButton, 0, AFirmwareEventFlags::kQuick);
  EXPECT_EQ(QuestionText(), "\nQuick creating a pattern...\n\n\n\nDo you want to save your changes?|No|Yes");
  No();
  auto* pattern = dynamic_cast<APatternModeController*>(kit->GetChild());
  ASSERT_NE(pattern, nullptr);
  ASSERT_NE(pattern->GetCurrentObject(), nullptr);
  KitHolder k(kit->AcquireKit());
  KitHolder track(pattern->GetCurrentObject()->GetTrackKit(0));
  // The new pattern's track 0 holds the very kit object Kit mode edits.
  EXPECT_EQ(track.get(), k.get());
  // Pattern mode goes before the clock it counts on.
  kit->RequestClose(1);
  RunQueued();
  // Pattern and Browse factories registered here are cleared so later tests start without them.
  AModeTable::RegisterFactory(kModePattern, nullptr);
  AModeTable::RegisterFactory(kModeBrowse, nullptr);
  SetTemplateWriter(nullptr);
}

}  // namespace

namespace {

// The modes Kit mode hands over to, registered for one test and gone after it.
class KitModeLinks : public KitMode {
 protected:
  KitModeLinks() {
    // The base constructor has already run, so Kit and Instrument modes are registered before the
    // sequencing modes are added here.
    SetActiveTransport(nullptr);  // the engine rig's stand-in is no transport of a pattern
    InstallDocumentTemplates();   // the new pattern's template is written on first use
    Modes::RegisterSequencingModes();
  }
  // Runs before members are destroyed, so closing the outermost mode here happens while `clock_`
  // is still alive.
  ~KitModeLinks() override {
    // Pattern mode goes before the clock it counts on.
    if (AModeController* top = firmware_.GetCurrentModeController()) {
      top->GetOutermost()->RequestClose(1);
      RunQueued();
    }
    // Clears every factory `RegisterSequencingModes` may leave for the next test, on top of the
    // two the base destructor clears.
    for (int mode : {kModePattern, kModeSong, kModeJamm, kModeBrowse, kModeExport, kModeSample})
      AModeTable::RegisterFactory(mode, nullptr);
    SetTemplateWriter(nullptr);
  }
  static AHardwareFile Factory(const std::string& path) {
    return AHardwareFile(path, AHardwareFileManager::Instance()->GetFactoryFilesystem());
  }
  // Kit mode on the factory's read-only Stock kit with unsaved changes.
  AKitModeController* OpenChangedStockKit() {
    EXPECT_TRUE(ADrumkit::WriteBlankKitFile(Factory("drumkits\\Stock.qddk")));
    AKitModeController* kit = Open();
    if (kit == nullptr) return nullptr;
    Post(kEventEdit);
    EXPECT_TRUE(kit->LoadKitFile(Factory("drumkits\\Stock.qddk")));
    RunQueued();
    kit->SetDirty(true);
    return kit;
  }
  // Returns the file of track 0's kit, or an empty file when the track has no kit. The holder
  // gives its reference back on return.
  static AHardwareFile TrackKitFile(APatternModeController& pattern) {
    KitHolder track(pattern.GetCurrentObject()->GetTrackKit(0));
    return track ? track->GetFile() : AHardwareFile();
  }

  ABeatClock clock_;  // Pattern mode's transport counts bars and beats on it
};

TEST_F(KitModeLinks, AQuickPatternFromAReadOnlyKitPlaysTheNamedCopyThatYesSaved) {
  AKitModeController* kit = OpenChangedStockKit();
  ASSERT_NE(kit, nullptr);
  const std::string stock = TestSupport::ReadFile(FactoryRoot() / "drumkits/Stock.qddk");
  Post(kEventPatternButton, 0, AFirmwareEventFlags::kQuick);
  // "Yes" on a read-only kit leads to the copy's name screen while the pattern child waits
  // inactive.
  Yes();
  EXPECT_EQ(SavePrompt(), "Name your drum kit");
  auto* pattern = dynamic_cast<APatternModeController*>(kit->GetChild());
  ASSERT_NE(pattern, nullptr);
  EXPECT_FALSE(pattern->IsActive()) << "the pattern waits for the name";

  // A taken name asks again, and the pattern still waits.
  SaveAs("Other");
  EXPECT_EQ(QuestionText(), "Choose another name. An item with this name already exists.||OK");
  Yes();
  // After the clash alert the name screen returns with a different prompt, and the pattern still
  // waits.
  EXPECT_EQ(SavePrompt(), "Choose a new name.");
  EXPECT_FALSE(pattern->IsActive());
  SaveAs("Mine");

  // Only after the copy is saved does the pattern become active, on the copy's file; the factory
  // file is left as it was.
  ASSERT_TRUE(pattern->IsActive());
  ASSERT_NE(pattern->GetCurrentObject(), nullptr);
  EXPECT_EQ(TrackKitFile(*pattern), User("drumkits\\Mine.qddk")) << "the new pattern plays the saved copy";
  EXPECT_TRUE(fs::exists(UserRoot() / "drumkits/Mine.qddk"));
  EXPECT_EQ(TestSupport::ReadFile(FactoryRoot() / "drumkits/Stock.qddk"), stock);
  KitHolder current(kit->AcquireKit());
  EXPECT_EQ(current->GetFile(), User("drumkits\\Mine.qddk"));
  EXPECT_FALSE(kit->IsDirty());
}

TEST_F(KitModeLinks, ACancelledNameMakesTheQuickPatternOnTheKitAsItIs) {
  AKitModeController* kit = OpenChangedStockKit();
  ASSERT_NE(kit, nullptr);
  Post(kEventPatternButton, 0, AFirmwareEventFlags::kQuick);
  Yes();
  ASSERT_NE(SavePage(), nullptr);
  // Cancelling the name still creates the pattern, on the unsaved read-only kit, and no copy file
  // is written.
  SoftKey(3);  // cancel
  auto* pattern = dynamic_cast<APatternModeController*>(kit->GetChild());
  ASSERT_NE(pattern, nullptr);
  EXPECT_TRUE(pattern->IsActive());
  EXPECT_EQ(TrackKitFile(*pattern), Factory("drumkits\\Stock.qddk"));
  EXPECT_FALSE(fs::exists(UserRoot() / "drumkits/Stock_copy.qddk"));
}

TEST_F(KitModeLinks, ATracksKitEditedAndSavedInKitModeIsTheKitPatternModePlaysAfterwards) {
  fs::create_directories(UserRoot() / "patterns");
  {
    // A pattern file whose track 0 names Other, saved before Pattern mode opens on it as the first
    // listed pattern.
    APattern groove;
    groove.SetTrackKitFile(0, User("drumkits\\Other.qddk"));
    groove.SetFile(User("patterns\\Groove.qdpt"), false);
    std::string reason;
    ASSERT_TRUE(groove.Save(true, &reason)) << reason;
  }
  ASSERT_TRUE(firmware_.ChangeMode(kModePattern, false));
  auto* pattern = dynamic_cast<APatternModeController*>(firmware_.GetCurrentModeController());
  ASSERT_NE(pattern, nullptr);
  ASSERT_NE(pattern->GetCurrentObject(), nullptr);
  ASSERT_EQ(pattern->GetCurrentObject()->GetFile(), User("patterns\\Groove.qdpt"));

  // With the quick flag, the Kit button in Pattern mode opens Kit mode as a child on the selected
  // track's kit.
  Post(kEventKitButton, 0, AFirmwareEventFlags::kQuick);
  auto* kit = dynamic_cast<AKitModeController*>(pattern->GetChild());
  ASSERT_NE(kit, nullptr) << QuestionText();
  ASSERT_TRUE(kit->IsActive());
  EXPECT_EQ(firmware_.GetCurrentModeController(), kit);
  EXPECT_EQ(kit->GetGivenFile(), User("drumkits\\Other.qddk"));
  float stored = 0.0f;
  {
    KitHolder track(pattern->GetCurrentObject()->GetTrackKit(0));
    KitHolder edited(kit->AcquireKit());
    ASSERT_EQ(edited.get(), track.get()) << "Kit mode edits the track's own kit";
    stored = Gain(*track, 0);
  }
  SoftKey(0);  // "Volume"
  Wheel(-20.0f);
  // The edit is saved, so the close that follows returns true at once without a question.
  Post(kEventSave);
  EXPECT_FALSE(kit->IsDirty());
  EXPECT_TRUE(kit->RequestClose(0));
  RunQueued();

  EXPECT_EQ(pattern->GetChild(), nullptr);
  EXPECT_EQ(firmware_.GetCurrentModeController(), pattern);
  // Once the child has gone, the pattern's transport is the active one again.
  EXPECT_EQ(GetActiveTransport(), &pattern->GetTransport());
  KitHolder track(pattern->GetCurrentObject()->GetTrackKit(0));
  ASSERT_TRUE(track);
  EXPECT_LT(Gain(*track, 0), stored) << "the track plays the edited kit";
  KitHolder reread(ADrumkit::Load(User("drumkits\\Other.qddk"), 0, nullptr, nullptr, nullptr));
  ASSERT_TRUE(reread);
  EXPECT_NEAR(Gain(*reread, 0), Gain(*track, 0), 1e-5f) << "and its file holds the edit";

  // A track whose kit cannot be had: the Kit child is refused rather than left without a page.
  pattern->GetCurrentObject()->SetTrackKitFile(1, User("drumkits\\Missing.qddk"));
  ASSERT_TRUE(pattern->SelectTrack(1));
  auto* orphan = new AKitModeController(false, nullptr, pattern);
  // The refused child is never activated and has no parent, so the test deletes it itself.
  EXPECT_FALSE(pattern->AttachKitChild(orphan));
  EXPECT_FALSE(orphan->IsActive());
  delete orphan;
}

}  // namespace
