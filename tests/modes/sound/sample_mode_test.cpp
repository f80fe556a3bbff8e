// Sample mode's controller: registration, pages and keys, thru and the record button, leaving with
// a take running or with edits in the file, the trim page, hand-overs from other threads, the events
// a child takes, and autochop into a kit.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <thread>

#include "SampleModeFixture.h"
#include "engine/sound/SoundFixture.h"
#include "firmware/AModeTable.h"
#include "documents/ADrumkit.h"
#include "engine/sound/ARefCountedObject.h"
#include "lcd/screens/AAutochopDialog.h"
#include "modes/sequencing/ABrowseModeController.h"
#include "modes/sequencing/ASampleModeOpener.h"
#include "modes/sound/ASoundModes.h"
#include "storage/StorageMessages.h"

namespace {

using namespace SampleModeTest;

std::vector<std::string> Labels(ASampleScreen* page) {
  std::vector<std::string> labels;
  for (int key = 0; key < 4; ++key) labels.push_back(page->GetSoftKeyLabel(key));
  return labels;
}

// Hits of 500 frames at 0.8 every 3000 frames from frame 1000: one onset each.
void WriteHits(const fs::path& file, int count) {
  std::vector<float> audio(1000 + static_cast<std::size_t>(count) * 3000 + 2000, 0.0f);
  for (int hit = 0; hit < count; ++hit)
    for (int i = 0; i < 500; ++i) audio[1000 + static_cast<std::size_t>(hit) * 3000 + i] = 0.8f;
  fs::create_directories(file.parent_path());
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* handle = sf_open(file.c_str(), SFM_WRITE, &info);
  ASSERT_NE(handle, nullptr);
  sf_writef_float(handle, audio.data(), static_cast<sf_count_t>(audio.size()));
  sf_close(handle);
}

// A mode below Sample mode (the kit or export mode that opened it as a child).
class Parent : public ModeTesting::ParentMode {
 public:
  Parent() : ParentMode(kModeKit) {}
};

class SampleModeController : public SampleMode {
 protected:
  void Choose(const std::string& name) {
    PostPayload(kEventFileChosen, AFirmwareEvent::MessageParam(new AFileMessage(UserSample(name))));
  }
};

TEST_F(SampleModeController, TheSampleButtonsFactoryMakesSampleMode) {
  Modes::RegisterSoundModes();
  ASSERT_TRUE(AModeTable::HasFactory(kModeSample));
  AModeRequest request;
  request.modeId = kModeSample;
  AModeController* made = AModeTable::Create(request);
  ASSERT_NE(dynamic_cast<ASampleModeController*>(made), nullptr);
  EXPECT_EQ(made->GetModeId(), kModeSample);
  EXPECT_EQ(made->GetParent(), nullptr);
  delete made;
  AModeTable::RegisterFactory(kModeSample, nullptr);
}

TEST_F(SampleModeController, AnEmptyListStartsOnTheScratchSampleWithTheAuditionKeys) {
  ASampleModeController& mode = Open();
  ASSERT_NE(mode.GetCurrentObject(), nullptr);
  EXPECT_EQ(mode.GetCurrentObject()->GetName(), "NewSample");
  EXPECT_EQ(mode.GetCurrentScreenIndex(), ASampleModeController::kAuditionScreen);
  EXPECT_EQ(Labels(mode.GetCurrentScreen()), (std::vector<std::string>{"File", "Edit", "New", "Browse"}));
  EXPECT_FALSE(mode.IsEditing());
  EXPECT_EQ(firmware_.GetTopOwner(), &mode);
  Post(kEventEdit);
  EXPECT_EQ(Labels(mode.GetCurrentScreen()),
            (std::vector<std::string>{"Record", "Reverse", "Trim", "Normalize"}));
  SoftKey(6);
  EXPECT_EQ(Labels(mode.GetCurrentScreen()),
            (std::vector<std::string>{"Amplify", "Time Stretch", "Pitch Shift", "Autochop"}));
  Post(kEventRecord);
  EXPECT_FALSE(mode.IsArmed()) << "the record button does nothing off the record page";
}

TEST_F(SampleModeController, ThruBelongsToTheUserOnceThePressedItWhileNotArmed) {
  ASampleModeController& mode = Open();
  Press("New");
  ASSERT_TRUE(firmware_.IsThruOn());
  Post(kEventRecord);
  ASSERT_TRUE(mode.IsArmed());
  AFirmwareEvent thru{kEventParameterButton, 0, AFirmwareEvent::ParamFromInt(10)};
  EXPECT_TRUE(mode.HandleControlEvent(thru)) << "taken while armed";
  EXPECT_TRUE(firmware_.IsThruOn());
  Post(kEventRecord);  // disarmed: thru goes off again, the mode had turned it on
  EXPECT_FALSE(firmware_.IsThruOn());

  Post(kEventRecord);
  ASSERT_TRUE(firmware_.IsThruOn());
  Post(kEventRecord);
  ASSERT_FALSE(firmware_.IsThruOn());
  Post(kEventParameterButton, 10);  // the user's own press: thru on
  ASSERT_TRUE(firmware_.IsThruOn());
  EXPECT_FALSE(mode.TurnedThruOn());
  Post(kEventRecord);
  Post(kEventRecord);
  EXPECT_TRUE(firmware_.IsThruOn()) << "a disarm leaves the user's thru on";
}

TEST_F(SampleModeController, LeavingWithATakeRunningEndsItAndAsksToSaveIt) {
  ASampleModeController& mode = Open();
  Press("New");
  Post(kEventRecord);
  Post(kEventPlay);
  Blocks(5);
  EXPECT_FALSE(mode.RequestClose(0));
  EXPECT_FALSE(mode.IsRecording());
  EXPECT_EQ(ReadWav(TakeFile()).frames, 5 * static_cast<int>(kBlock)) << "the take was ended and kept";
  EXPECT_EQ(QuestionText(), "\nExiting...\n\n\n\nDo you want to save your sample?|No|Yes");
  No();
  EXPECT_FALSE(EditableObjectFlows::IsLiveController(controller_)) << "No leaves the mode";
  EXPECT_FALSE(firmware_.IsThruOn());
  EXPECT_FALSE(fs::exists(TakeFile())) << "the mode's temporary files go with it";
}

TEST_F(SampleModeController, NoAtTheExitQuestionPutsAnEditedFileBack) {
  WriteRamp(UserRoot() / "samples/Tone.wav", 3000, -0.5f, 0.5f);
  const std::vector<float> original = ReadWav(UserRoot() / "samples/Tone.wav").samples;
  ASampleModeController& mode = Open();
  Choose("Tone.wav");
  Post(kEventEdit);
  Press("Reverse");
  ASSERT_NE(ReadWav(UserRoot() / "samples/Tone.wav").samples, original);
  EXPECT_FALSE(mode.RequestClose(0));
  No();
  EXPECT_EQ(ReadWav(UserRoot() / "samples/Tone.wav").samples, original);
}

TEST_F(SampleModeController, ASampleThatCannotBeReadIsToldAndTheSampleThatWasLoadedStays) {
  WriteRamp(UserRoot() / "samples/Tone.wav", 3000, -0.5f, 0.5f);
  // The first bytes of a sound file: not even its header is whole.
  const std::string damaged = TestSupport::ReadFile(UserRoot() / "samples/Tone.wav").substr(0, 20);
  TestSupport::WriteFile(UserRoot() / "samples/Torn.wav", damaged);
  ASampleModeController& mode = Open();
  Choose("Tone.wav");
  ASSERT_EQ(mode.GetCurrentObject()->GetFile(), UserSample("Tone.wav"));

  Choose("Torn.wav");
  const std::string alert = QuestionText();
  EXPECT_EQ(alert.substr(0, alert.find('\n')), "The sample Torn could not be loaded.");
  EXPECT_NE(alert.find("Torn.wav", alert.find('\n')), std::string::npos) << alert;
  EXPECT_EQ(alert.substr(alert.size() - 4), "||OK");
  Yes();
  EXPECT_EQ(mode.GetCurrentObject()->GetFile(), UserSample("Tone.wav")) << "the sample that was loaded stays";

  // Saved: the sample that stayed is written (its edit), the damaged file is not.
  Post(kEventEdit);
  Press("Reverse");
  Post(kEventSave);
  EXPECT_EQ(TestSupport::ReadFile(UserRoot() / "samples/Torn.wav"), damaged);
  EXPECT_EQ(ReadWav(UserRoot() / "samples/Tone.wav").frames, 3000);
}

// The damaged files a musician meets, chosen as from the file tree or Browse: each is told in one
// alert, none in the log's words; a file that holds no audio leaves the sample there was, one that
// holds less than its header promises loads what it holds; nothing is written to any of them.
TEST_F(SampleModeController, DamagedFilesAreToldOnceInTheAlertsWordsAndLoadWhatTheyHold) {
  WriteRamp(UserRoot() / "samples/Tone.wav", 3000, -0.5f, 0.5f);
  ASampleModeController& mode = Open();
  Choose("Tone.wav");
  const std::vector<SoundTesting::DamagedSampleFile> files = SoundTesting::DamagedSampleFiles();
  for (const auto& c : files) TestSupport::WriteFile(UserRoot() / "samples" / c.name, c.bytes);
  for (const auto& c : files) {
    SCOPED_TRACE(c.name);
    const AHardwareFile before = mode.GetCurrentObject()->GetFile();
    Choose(c.name);
    if (c.told.empty()) {
      EXPECT_EQ(QuestionText(), "(no question)");
    } else {
      EXPECT_EQ(QuestionText(), c.told + "||OK");
      // Alerts stand above the page: the file is untouched while the user reads about it.
      EXPECT_EQ(TestSupport::ReadFile(UserRoot() / "samples" / c.name), c.bytes);
      Yes();
      EXPECT_EQ(QuestionText(), "(no question)") << "told once, though loading reads the file twice";
    }
    const ASample* current = mode.GetCurrentObject();
    ASSERT_NE(current, nullptr);
    if (c.loadedFrames == 0) {
      EXPECT_EQ(current->GetFile(), before) << "the sample that was loaded stays";
    } else {
      EXPECT_EQ(current->GetFile(), UserSample(c.name));
      EXPECT_EQ(current->GetFrameCount(), static_cast<int>(c.loadedFrames));
    }
    EXPECT_EQ(TestSupport::ReadFile(UserRoot() / "samples" / c.name), c.bytes);
  }

  // Chosen again, the cut file is told again; an edit saved over it then keeps what loaded, as the
  // alert said.
  Choose("Cut.wav");
  EXPECT_EQ(QuestionText().substr(0, QuestionText().find('\n')), "The sample Cut was loaded in part.");
  Yes();
  Post(kEventEdit);
  Press("Reverse");
  Post(kEventSave);
  EXPECT_EQ(ReadWav(UserRoot() / "samples/Cut.wav").frames, 10000);
}

// A file that is not there, or whose pack is not mounted, is told in the program's words, not the log's.
TEST_F(SampleModeController, AFileThatIsNotThereIsToldInTheProgramsWords) {
  WriteRamp(UserRoot() / "samples/Tone.wav", 3000, -0.5f, 0.5f);
  ASampleModeController& mode = Open();
  Choose("Tone.wav");
  const struct {
    AHardwareFile file;
    const char* alert;
  } cases[] = {
      {UserSample("Gone.wav"), "The sample Gone could not be loaded.\nGone.wav cannot be found.||OK"},
      {AHardwareFile("samples\\Away.wav", AFilesystem("not-mounted", "Card", std::string())),
       "The sample Away could not be loaded.\nThe storage of Away.wav is not available.||OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.GetPath());
    PostPayload(kEventFileChosen, AFirmwareEvent::MessageParam(new AFileMessage(c.file)));
    EXPECT_EQ(QuestionText(), c.alert);
    Yes();
    EXPECT_EQ(mode.GetCurrentObject()->GetFile(), UserSample("Tone.wav"));
  }
}

TEST_F(SampleModeController, TrimCancelKeepsTheSampleAndOkCutsItToItsPoints) {
  WriteRamp(UserRoot() / "samples/Tone.wav", 6000, -0.5f, 0.5f);
  ASampleModeController& mode = Open();
  Choose("Tone.wav");
  Post(kEventEdit);
  Press("Trim");
  ASSERT_EQ(mode.GetCurrentScreenIndex(), ASampleModeController::kTrimScreen);
  mode.GetCurrentObject()->SetStartFrame(1000);
  mode.GetCurrentObject()->SetEndFrame(4000);
  Press("Cancel");
  EXPECT_EQ(mode.GetCurrentScreenIndex(), ASampleModeController::kEditScreen);
  EXPECT_EQ(ReadWav(UserRoot() / "samples/Tone.wav").frames, 6000);
  Press("Trim");
  Press("OK");
  EXPECT_EQ(mode.GetCurrentScreenIndex(), ASampleModeController::kEditScreen);
  EXPECT_EQ(ReadWav(UserRoot() / "samples/Tone.wav").frames, 3000);
  EXPECT_EQ(mode.GetCurrentObject()->GetFrameCount(), 3000);
}

TEST_F(SampleModeController, AGaugeMovedOnTheGuiThreadChangesTheSampleOnlyOnTheFirmwareThread) {
  ASampleModeController& mode = Open();
  Press("New");
  ASample* sample = mode.GetCurrentObject();
  sample->SetVerbSend(0);
  std::thread gui([&mode] { mode.HandleScreenControl(0.25f, 0.25f, "Verb Send"); });
  gui.join();
  EXPECT_EQ(sample->GetVerbSend(), 0) << "nothing changes off the firmware thread";
  RunQueued();
  EXPECT_EQ(sample->GetVerbSend(), 32) << "a quarter of the gauge's 128 steps";
}

TEST_F(SampleModeController, AChildTakesFileAndNewSoThatItsParentDoesNotActAgain) {
  Parent parent;
  const AHardwareFile scratch = AHardwareFileManager::Instance()->GetNewSampleFile();
  auto* child = new ASampleModeController(&scratch, &parent);
  controller_ = child;
  child->Activate();
  RunQueued();
  EXPECT_EQ(child->GetCurrentScreenIndex(), ASampleModeController::kRecordScreen);
  EXPECT_TRUE(child->HandleControlEvent(AFirmwareEvent{kEventNew}));
  RunQueued();
  EXPECT_TRUE(child->HandleControlEvent(AFirmwareEvent{kEventFile}));
  RunQueued();
  while (firmware_.GetTopOwner() != child && firmware_.GetTopOwner() != nullptr) {
    dynamic_cast<AModalDialog*>(firmware_.GetTopOwner())->Abandon();
    RunQueued();
  }
  // Audition closes a child and hands the parent back its page.
  Post(kEventAudition);
  EXPECT_FALSE(EditableObjectFlows::IsLiveController(child));
  EXPECT_NE(firmware_.GetTopOwner(), static_cast<AFirmwareEventHandler*>(child));
}

TEST_F(SampleModeController, WithoutAParentFileAndNewAreCarriedOutAndNotTaken) {
  ASampleModeController& mode = Open();
  EXPECT_FALSE(mode.HandleControlEvent(AFirmwareEvent{kEventNew}));
  EXPECT_EQ(mode.GetCurrentScreenIndex(), ASampleModeController::kRecordScreen);
}

TEST_F(SampleModeController, AutochopMakesAKitWhoseNoteZeroHoldsTheWholeSampleAndNeverReplacesOne) {
  WriteHits(UserRoot() / "samples/Kick.wav", 4);
  ASampleModeController& mode = Open();
  Choose("Kick.wav");
  Post(kEventEdit);
  Press("Autochop");
  ASSERT_NE(dynamic_cast<AAutochopDialog*>(firmware_.GetTopScreen()), nullptr);
  SoftKey(AAutochopDialog::kOkKey);
  ASSERT_NE(SavePage(), nullptr);
  EXPECT_EQ(SavePage()->GetNameField().GetText(), "Kick_Autochop");
  SaveAs("Kick_Autochop");
  const fs::path kitPath = FindFile(UserRoot() / "drumkits", "Kick_Autochop.qddk");
  ASSERT_FALSE(kitPath.empty());
  const auto written = fs::last_write_time(kitPath);

  std::unique_ptr<AFileListView> kits = AHardwareFileManager::Instance()->GetKitList();
  const AHardwareFile kitFile(fs::relative(kitPath, UserRoot()).string(),
                              AHardwareFileManager::Instance()->GetUserFilesystem());
  EXPECT_TRUE(kits->SelectFile(kitFile)) << "the kit list knows the new kit";
  std::unique_ptr<ADrumkit, SoundCore::AReleaseReference> kit(
      ADrumkit::Load(kitFile, 0, nullptr, nullptr, nullptr));
  ASSERT_NE(kit, nullptr);
  SoundCore::InstrumentPtr whole = kit->KitInstrumentForNote(0, false);
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(whole->get_layer(0), nullptr);
  ASSERT_NE(whole->get_layer(0)->get_sample(), nullptr);
  EXPECT_EQ(whole->get_layer(0)->get_sample()->get_total_frames(), 1000u + 4 * 3000 + 2000);
  EXPECT_TRUE(kit->HasInstrumentForNote(1)) << "the slices lie on the notes above";

  // The same name again: the alert, the name page again, and the kit on disk untouched.
  Press("Autochop");
  SoftKey(AAutochopDialog::kOkKey);
  SaveAs("Kick_Autochop");
  EXPECT_EQ(QuestionText(), "Choose another name. An item with this name already exists.||OK");
  Yes();
  ASSERT_NE(SavePage(), nullptr);
  SoftKey(3);  // cancel: no kit
  EXPECT_EQ(fs::last_write_time(kitPath), written);
  EXPECT_EQ(mode.GetCurrentObject()->GetName(), "Kick");
}

TEST_F(SampleModeController, AutochopOnAnUnsavedTakeAsksForTheSamplesNameFirst) {
  ASampleModeController& mode = Open();
  Press("New");
  Post(kEventRecord);
  Post(kEventPlay);
  Blocks(4);
  Post(kEventStop);
  Press("Autochop");
  EXPECT_EQ(QuestionText(), "You must save your sample before you can create a kit with autochop.||OK");
  Yes();
  ASSERT_NE(SavePage(), nullptr);
  EXPECT_EQ(SavePrompt(), "Name your sample");
  SaveAs("Chopped");
  const fs::path saved = FindFile(UserRoot() / "samples", "Chopped.wav");
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(ReadWav(saved).frames, 4 * static_cast<int>(kBlock));
  EXPECT_FALSE(mode.GetCurrentObject()->IsModified());
  EXPECT_NE(dynamic_cast<AAutochopDialog*>(firmware_.GetTopScreen()), nullptr) << "autochop goes on";
}

}  // namespace

namespace {

using namespace SampleModeTest;

class SampleModeList : public SampleModeController {};

// The name row's wheel steps through the list and wraps; with unsaved changes the question comes
// first, and "No" drops them before the next sample loads.
TEST_F(SampleModeList, TheNameRowsWheelWrapsThroughTheListAskingAboutUnsavedChangesFirst) {
  WriteRamp(UserRoot() / "samples/Alpha.wav", 2000, 0.3f, -0.3f);
  WriteRamp(UserRoot() / "samples/Beta.wav", 2500, 0.3f, -0.3f);
  ASampleModeController& mode = Open();
  Choose("Alpha.wav");
  ASSERT_EQ(mode.GetCurrentObject()->GetName(), "Alpha");
  mode.SelectPagePropertyAtIndex(ASampleModeController::kNameRow);
  ASSERT_EQ(mode.GetSelectedIndex(), ASampleModeController::kNameRow);
  Wheel(1.0f);
  EXPECT_EQ(mode.GetCurrentObject()->GetName(), "Beta");
  // Past the last sample the wheel goes on from the first, and comes round to Alpha again.
  std::vector<std::string> seen;
  for (int step = 0; step < 4 && (seen.empty() || seen.back() != "Alpha"); ++step) {
    Wheel(1.0f);
    seen.push_back(mode.GetCurrentObject()->GetName());
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "Alpha");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "Beta"), 0);

  const std::vector<float> original = ReadWav(UserRoot() / "samples/Alpha.wav").samples;
  Post(kEventEdit);
  Press("Reverse");
  mode.SelectPagePropertyAtIndex(ASampleModeController::kNameRow);
  Wheel(-1.0f);
  EXPECT_EQ(QuestionText(), std::string(ASampleModeController::kLoadNewText) + "|No|Yes");
  No();
  EXPECT_EQ(ReadWav(UserRoot() / "samples/Alpha.wav").samples, original);
  EXPECT_NE(mode.GetCurrentObject()->GetName(), "Alpha") << "the sample before it loaded";
}

}  // namespace

namespace {

using namespace SampleModeTest;

// A pack mounted again on another thread (2523): the list is refreshed on the firmware thread, and
// the mode's sample list then holds the pack's new file.
TEST_F(SampleModeList, APackMountedOnAnotherThreadRefreshesTheListOnTheFirmwareThread) {
  WriteRamp(UserRoot() / "samples/Alpha.wav", 2000, 0.3f, -0.3f);
  ASampleModeController& mode = Open();
  WriteRamp(UserRoot() / "samples/Gamma.wav", 2000, 0.3f, -0.3f);
  const std::size_t queued = firmware_.GetQueuedEventCount();
  std::thread watcher(
      [] { BroadcastFilesystemChange(AHardwareFileManager::Instance()->GetUserFilesystem()); });
  watcher.join();
  EXPECT_GT(firmware_.GetQueuedEventCount(), queued) << "handed over, not done on the mounting thread";
  RunQueued();
  ASSERT_NE(mode.GetObjectListView(), nullptr);
  std::unique_ptr<AFileListView> probe = mode.GetObjectListView()->Clone();
  EXPECT_TRUE(probe->SelectFile(UserSample("Gamma.wav")));
}

}  // namespace

namespace {

using namespace SampleModeTest;

// "Browse" opens Browse over Sample mode on the sample list; Play there auditions through a copy of
// Sample mode's preview instrument and does not load the same file again.
TEST_F(SampleModeList, BrowseOverSampleModePreviewsTheListsSamplesWithoutReloadingThem) {
  WriteRamp(UserRoot() / "samples/Alpha.wav", 2000, 0.3f, -0.3f);
  RegisterBrowseMode();
  ASampleModeController& mode = Open();
  Choose("Alpha.wav");
  Press("Browse");
  auto* browse = dynamic_cast<ABrowseModeController*>(mode.GetChild());
  ASSERT_NE(browse, nullptr);
  EXPECT_EQ(firmware_.GetTopOwner(), browse);
  ASSERT_NE(browse->GetFileList(), nullptr);
  EXPECT_EQ(browse->GetFileList()->GetCurrentFile(), UserSample("Alpha.wav"));
  EXPECT_TRUE(browse->OffersFileOperations());
  Post(kEventPlay);
  const SoundCore::SamplePtr first = browse->GetPreviewSample();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->get_total_frames(), 2000u);
  Post(kEventPlay);
  EXPECT_EQ(browse->GetPreviewSample(), first) << "replayed, not loaded again";
  AModeTable::RegisterFactory(kModeBrowse, nullptr);
}

}  // namespace

namespace {

using namespace SampleModeTest;

// What the export mode's quick Sample button reaches: Sample mode on the exported file, as a child
// of the export mode, on the record page; Delete does nothing there, Audition goes back.
TEST_F(SampleModeList, AnExportedFileOpensInSampleModeOverTheExportMode) {
  WriteRamp(UserRoot() / "samples/EXPORT/Song1.wav", 3000, 0.2f, -0.2f);
  Parent exporter;
  RegisterSampleMode();
  auto* opened =
      dynamic_cast<ASampleModeController*>(OpenSampleMode(UserSample("EXPORT\\Song1.wav"), &exporter));
  SetSampleModeOpener(nullptr);
  AModeTable::RegisterFactory(kModeSample, nullptr);
  ASSERT_NE(opened, nullptr);
  controller_ = opened;
  RunQueued();
  EXPECT_EQ(opened->GetParent(), &exporter);
  EXPECT_EQ(opened->GetCurrentScreenIndex(), ASampleModeController::kRecordScreen);
  ASSERT_NE(opened->GetCurrentObject(), nullptr);
  EXPECT_EQ(opened->GetCurrentObject()->GetFrameCount(), 3000);
  Post(kEventDelete);
  EXPECT_TRUE(fs::exists(UserRoot() / "samples/EXPORT/Song1.wav"));
  EXPECT_EQ(firmware_.GetTopOwner(), opened);
  Post(kEventAudition);
  EXPECT_FALSE(EditableObjectFlows::IsLiveController(opened));
}

}  // namespace
