// Export mode over a real pattern in real packs (a temporary HOME), driven through the firmware's
// queue as the device drives it: the mode's page, arming, the take loop with its names, solos and
// progress texts, the name prompt, and the finishing task with what it leaves on disk. The engine is
// not running here: each take's file is written by the test where the disk writer would write it,
// and the end of the document is the transport's event 77.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/AFirmwareEventSink.h"
#include "core/firmware/AFirmware.h"
#include "core/firmware/AModeTable.h"
#include "core/firmware/ASystemSettings.h"
#include "documents/ANoteEvent.h"
#include "documents/APattern.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "lcd/AScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "modes/sequencing/AExportModeController.h"
#include "storage/AFileList.h"
#include "storage/StorageFixture.h"
#include "support/TestSupport.h"
#include "documents/DocumentsTestSupport.h"

namespace {

namespace fs = std::filesystem;

class Page : public AScreen {
 public:
  void Paint(ALcdCanvas&) override {}
};

// The song or pattern controller as Export mode sees it, over one real pattern: it records what
// Export asks of it and keeps the solos as a real controller would.
class TestRequester : public AModeController, public AExportableModeController, public AExportDocumentHost {
 public:
  explicit TestRequester(const AHardwareFile& file) : AModeController(kModePattern, nullptr) {
    pattern.SetFile(file, false);
  }

  void Open() { AFirmware::Instance().PushScreen(&page_, this); }
  void Close() { AFirmware::Instance().RemoveScreen(&page_); }

  // --- AModeController ---
  bool CanHostChildMode(int modeId) override { return modeId == kModeExport || AModeController::CanHostChildMode(modeId); }
  bool AttachExportChild(AModeController* child) override { return AttachChildDefault(child); }
  bool Exit(int) override { return true; }
  bool HandleControlEvent(const AFirmwareEvent& event) override {
    if (event.type == kEventPlay) ++plainPlays;
    return event.type == kEventPlay;
  }
  void Paint(ALcdCanvas&) override {}
  void SelectPagePropertyAtIndex(int) override {}
  int GetFirstSelectableIndex() override { return 0; }
  int GetSelectedIndex() override { return 0; }
  bool ApplyDataWheel(DataInfo*, bool, bool) override { return false; }

  // --- AExportableModeController ---
  bool TrackHasData(int track) override { return pattern.TrackHasNotes(track); }
  void PrepareTracksForExport() override {
    for (int t = 0; t < APattern::kTrackCount; ++t) savedSolo_[t] = pattern.IsTrackSoloed(t);
    ++prepared;
  }
  void RestoreTracksAfterExport() override {
    for (int t = 0; t < APattern::kTrackCount; ++t) pattern.SetTrackSolo(t, savedSolo_[t]);
    pattern.ClearPadSolos();
    ++restored;
  }
  AHardwareFile GetExportObjectFile() override { return pattern.GetFile(); }
  bool TrackHasDrumKit(int track) override { return kitTracks.count(track) != 0; }
  bool PadHasData(int track, int pad) override { return pattern.TrackHasNotesForPad(track, pad); }
  void RewindForExport() override { ++rewinds; }

  // --- AExportDocumentHost ---
  ASong* GetExportSong() override { return nullptr; }
  APattern* GetExportPattern() override { return &pattern; }
  void LoadExportDocument() override { ++loads; }
  void PlayForExport() override {
    ++plays;
    std::string solos;
    for (int t = 0; t < APattern::kTrackCount; ++t) {
      if (pattern.IsTrackSoloed(t)) solos += std::to_string(t + 1) + " ";
    }
    soloedAtPlay.push_back(solos);
  }
  void StopForExport() override { ++stops; }

  APattern pattern;
  std::set<int> kitTracks;
  std::vector<std::string> soloedAtPlay;
  int plainPlays = 0, plays = 0, stops = 0, rewinds = 0, loads = 0, prepared = 0, restored = 0;

 private:
  Page page_;
  bool savedSolo_[APattern::kTrackCount] = {};
};

class ExportMode : public StorageTesting::StorageTest {
 protected:
  ExportMode() {
    StartManager().SetUserPath(UserRoot().string());
    AHardwareFileManager::Instance()->OpenSettingsDocument(UserRoot().string());
    ASystemSettings::SetInstance(std::make_unique<ASystemSettings>());
    ASystemSettings::Instance()->SetExportBitDepth(16);
    SetFirmwareEventPoster([](const AFirmwareEvent& event) { return AFirmware::Instance().PostEvent(event); });
    RegisterExportMode();
    fs::create_directories(UserRoot() / "samples");
    fs::create_directories(UserRoot() / "patterns");
    requester_ = std::make_unique<TestRequester>(
        AHardwareFile("patterns\\Beat.qdpt", AHardwareFileManager::Instance()->GetUserFilesystem()));
    requester_->Open();
  }
  ~ExportMode() override {
    RunQueued();
    while (AFirmwareEventHandler* owner = firmware_.GetTopOwner()) {
      if (owner == requester_.get()) break;
      if (auto* dialog = dynamic_cast<AModalDialog*>(owner)) {
        dialog->Abandon();
      } else if (auto* mode = dynamic_cast<AModeController*>(owner)) {
        mode->RequestClose(1);
      } else {
        firmware_.PopScreen();
      }
      RunQueued();
    }
    requester_->Close();
    requester_.reset();
    AModeTable::RegisterFactory(kModeExport, {});
    ASystemSettings::SetInstance(nullptr);
    SetFirmwareEventPoster(nullptr);
  }

  fs::path UserRoot() const { return DefaultUserRoot(); }
  fs::path Samples() const { return UserRoot() / "samples"; }

  void RunQueued() {
    while (firmware_.GetQueuedEventCount() > 0) {
      if (!firmware_.HandleNextEvent()) return;
    }
  }
  void Post(std::uint32_t type, std::int32_t param = 0, std::uint32_t flags = 0) {
    firmware_.PostEvent(AFirmwareEvent{type, 0, AFirmwareEvent::ParamFromInt(param), 0, flags});
    RunQueued();
  }
  void Wheel(float step) {
    firmware_.PostEvent(AFirmwareEvent{kEventDataWheelStep, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, step})});
    RunQueued();
  }

  // Export pressed in the requester's mode.
  AExportModeController* Enter() {
    Post(kEventExportButton);
    return dynamic_cast<AExportModeController*>(requester_->GetChild());
  }
  // Enters Export with the mode chosen on the wheel (from Mixdown).
  AExportModeController* EnterWithMode(int mode) {
    AExportModeController* exporter = Enter();
    EXPECT_NE(exporter, nullptr);
    for (int i = 0; i < mode; ++i) Wheel(1.0f);
    return exporter;
  }

  void AddNotes(int track, std::initializer_list<int> pads) {
    for (int pad : pads) requester_->pattern.AddTrackNote(track, ANoteEvent(pad, 0.4f, 0, -1, 0, 10));
  }

  // What the disk writer leaves for a take: its file.
  void WriteTake(AExportModeController* exporter, const std::string& content) {
    TestSupport::WriteFile(exporter->GetCurrentFile().GetFullPath(), content);
  }
  // Lets each take be written and end as the transport ends it, until the name prompt opens.
  std::vector<std::string> RunTakes(AExportModeController* exporter, std::vector<std::string>* progress = nullptr) {
    std::vector<std::string> names;
    for (int guard = 0; guard < 200 && SavePage() == nullptr; ++guard) {
      names.push_back(exporter->GetCurrentFile().GetFileName());
      if (progress != nullptr) progress->push_back(exporter->GetScreen().GetItemText().GetText());
      WriteTake(exporter, "take " + names.back());
      Post(kEventTransportReachedEnd);
    }
    return names;
  }

  AConfirmationScreen* Question() { return dynamic_cast<AConfirmationScreen*>(firmware_.GetTopScreen()); }
  ACategorizedSaveScreen* SavePage() { return dynamic_cast<ACategorizedSaveScreen*>(firmware_.GetTopScreen()); }
  std::string QuestionText() {
    AConfirmationScreen* q = Question();
    return q == nullptr ? "(no question)" : q->GetMessage() + "|" + q->GetNoLabel() + "|" + q->GetYesLabel();
  }
  // Types the name on the save page, keeps the group offered and chooses the user's pack (F1); then
  // lets the finishing task end and its hand-over run.
  void SaveAs(const std::string& name, int key = 0) {
    ASSERT_NE(SavePage(), nullptr);
    SavePage()->GetNameField().SetText(name);
    Post(kEventSoftKey, key);
    WaitForFinishing();
  }
  void WaitForFinishing() {
    ASSERT_TRUE(TestSupport::WaitFor([&] {
      RunQueued();
      auto* wait = dynamic_cast<AWaitScreen*>(firmware_.GetTopScreen());
      return wait == nullptr || wait->GetMessage() != AExportModeController::kFinishingText;
    }));
    RunQueued();
  }

  // Every file below the samples folder, relative to it.
  std::vector<std::string> SampleFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(Samples()))
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), Samples()).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> SampleList() const {
    std::vector<std::string> names;
    std::unique_ptr<AFileListView> list = AHardwareFileManager::Instance()->GetSampleList();
    for (const AHardwareFile& file : list->GetFiles(0, 100000)) names.push_back(file.GetPath());
    std::sort(names.begin(), names.end());
    return names;
  }

  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
  AFirmware firmware_;
  std::unique_ptr<TestRequester> requester_;
};

const std::string kNameExistsAlert = "Choose another name. An item with this name already exists.||OK";

TEST_F(ExportMode, TheButtonOpensThePageOverTheRequesterWithItsSettings) {
  AddNotes(0, {36});
  ASystemSettings::Instance()->SetExportBitDepth(24);
  AExportModeController* exporter = Enter();
  ASSERT_NE(exporter, nullptr);
  EXPECT_EQ(firmware_.GetTopOwner(), exporter);
  EXPECT_EQ(exporter->GetRequesterModeId(), kModePattern);
  EXPECT_EQ(requester_->prepared, 1);
  EXPECT_GE(requester_->loads, 1);
  AExportScreen& screen = exporter->GetScreen();
  EXPECT_EQ(screen.GetSoftKeyLabel(0), "Export Mode");
  EXPECT_EQ(screen.GetSoftKey(0)->GetValueText(), "Mixdown");
  EXPECT_EQ(screen.GetSoftKeyLabel(1), "Bit Depth");
  EXPECT_EQ(screen.GetSoftKey(1)->GetValueText(), "24");
  EXPECT_EQ(screen.GetSourceText().GetText(), "Beat");
  EXPECT_EQ(exporter->GetSelectedIndex(), 0);
  // Rows 2 and 3 cannot be selected.
  Post(kEventSoftKey, 2);
  EXPECT_EQ(exporter->GetSelectedIndex(), 0);
}

TEST_F(ExportMode, TheWheelStepsTheModesBothWaysAndTheBitDepthIsStoredAtOnce) {
  AddNotes(0, {36});
  AExportModeController* exporter = Enter();
  ASSERT_NE(exporter, nullptr);
  const auto value = [&](unsigned key) { return exporter->GetScreen().GetSoftKey(key)->GetValueText(); };
  Wheel(-1.0f);
  EXPECT_EQ(value(0), "Pads");
  const std::vector<std::string> forward = {"Mixdown", "Live", "Tracks", "Pads", "Mixdown"};
  for (const std::string& expected : forward) {
    Wheel(1.0f);
    EXPECT_EQ(value(0), expected);
  }
  Post(kEventSoftKey, 1);
  Wheel(1.0f);
  EXPECT_EQ(value(1), "24");
  EXPECT_EQ(ASystemSettings::Instance()->GetExportBitDepth(), 24);
  Wheel(-1.0f);
  EXPECT_EQ(ASystemSettings::Instance()->GetExportBitDepth(), 16);
  EXPECT_EQ(value(1), "16");
}

TEST_F(ExportMode, TheModeIsStoredInTheSettingsWhenTheModeIsLeftAndReadBackOnEntry) {
  AddNotes(0, {36});
  AExportModeController* exporter = EnterWithMode(kExportTracks);
  ASSERT_NE(exporter, nullptr);
  Post(kEventAudition);  // back to the requester
  EXPECT_EQ(requester_->GetChild(), nullptr);
  {
    std::unique_ptr<TiXmlElement> stored =
        AHardwareFileManager::Instance()->CopySettingsElement(AExportModeController::kSettingsElement);
    ASSERT_NE(stored, nullptr);
    const TiXmlElement* mode = stored->FirstChildElement(AExportModeController::kModeElement);
    ASSERT_NE(mode, nullptr);
    EXPECT_STREQ(mode->GetText(), "Tracks");
  }
  exporter = Enter();
  ASSERT_NE(exporter, nullptr);
  EXPECT_EQ(exporter->GetExportMode(), kExportTracks);
  EXPECT_EQ(exporter->GetScreen().GetSoftKey(0)->GetValueText(), "Tracks");
  // Any other stored text reads as Mixdown.
  EXPECT_EQ(ExportModeFromName("Stems"), kExportMixdown);
}

TEST_F(ExportMode, AnEmptyDocumentCannotBeArmedAndPlayPassesOnWhileDisarmed) {
  AExportModeController* exporter = Enter();
  ASSERT_NE(exporter, nullptr);
  Post(kEventRecord);
  EXPECT_EQ(QuestionText(), "The object cannot be exported because it is empty.||OK");
  EXPECT_FALSE(exporter->IsArmed());
  Post(kEventSoftKey, AConfirmationScreen::kYesKey);

  AddNotes(3, {36});
  Post(kEventPlay);
  EXPECT_EQ(requester_->plainPlays, 1) << "not armed: the requester plays as usual";
  EXPECT_EQ(requester_->plays, 0);
  Post(kEventMmcRecordExit);  // disarming while disarmed does nothing
  EXPECT_FALSE(exporter->IsArmed());
  Post(kEventMmcRecordStrobe);
  EXPECT_TRUE(exporter->IsArmed());
  Post(kEventMmcRecordStrobe);
  EXPECT_TRUE(exporter->IsArmed());
}

TEST_F(ExportMode, ATracksExportMakesOneTakePerTrackWithNotesAndNamesThemByTrack) {
  AddNotes(2, {36});
  AddNotes(5, {38, 40});
  AExportModeController* exporter = EnterWithMode(kExportTracks);
  Post(kEventRecord);
  ASSERT_TRUE(exporter->IsArmed());
  Post(kEventPlay);
  EXPECT_EQ(exporter->GetItemTotal(), 2);
  EXPECT_TRUE(exporter->IsRunning());
  Post(kEventStop);  // a take of these modes ends only with the document
  EXPECT_TRUE(exporter->IsRunning());
  EXPECT_EQ(requester_->stops, 0);

  std::vector<std::string> progress;
  const std::vector<std::string> takes = RunTakes(exporter, &progress);
  EXPECT_EQ(takes, (std::vector<std::string>{"EXPORT.BeatTrack3.wav", "EXPORT.BeatTrack6.wav"}));
  EXPECT_EQ(progress, (std::vector<std::string>{"Exporting Track 3", "Exporting Track 6"}));
  EXPECT_EQ(requester_->soloedAtPlay, (std::vector<std::string>{"3 ", "6 "}));
  EXPECT_EQ(requester_->restored, 2);
  ASSERT_NE(SavePage(), nullptr);
  EXPECT_EQ(SavePage()->GetPrompt().GetText(), "Name your exported file");

  SaveAs("N");
  EXPECT_EQ(SampleFiles(), (std::vector<std::string>{"BEAT/NTrack3.wav", "BEAT/NTrack6.wav"}))
      << "the temporary files are gone";
  EXPECT_EQ(TestSupport::ReadFile(Samples() / "BEAT/NTrack6.wav"), "take EXPORT.BeatTrack6.wav");
  for (const std::string& listed : SampleList()) EXPECT_EQ(listed.find("EXPORT."), std::string::npos) << listed;
  EXPECT_TRUE(exporter->ExportSucceeded());
  EXPECT_FALSE(exporter->IsRunning());
  EXPECT_TRUE(exporter->GetItems().empty());
  EXPECT_EQ(firmware_.GetTopOwner(), exporter) << "the wait screen closed";
}

TEST_F(ExportMode, APadsExportTakesKitTracksPadByPadAndOtherTracksWhole) {
  AddNotes(0, {5, 1});
  AddNotes(1, {36});
  AddNotes(2, {97});  // a kit track whose notes are all above the pads: no take
  requester_->kitTracks = {0, 2};
  AExportModeController* exporter = EnterWithMode(kExportPads);
  Post(kEventRecord);
  Post(kEventPlay);
  EXPECT_EQ(exporter->GetItemTotal(), 3);
  std::vector<std::string> progress;
  const std::vector<std::string> takes = RunTakes(exporter, &progress);
  EXPECT_EQ(takes, (std::vector<std::string>{"EXPORT.BeatTrack1Pad1.wav", "EXPORT.BeatTrack1Pad5.wav",
                                             "EXPORT.BeatTrack2.wav"}));
  EXPECT_EQ(progress, (std::vector<std::string>{"Exporting Track 1, Pad 1", "Exporting Track 1, Pad 5",
                                                "Exporting Track 2"}));
  SaveAs("N");
  EXPECT_EQ(SampleFiles(),
            (std::vector<std::string>{"BEAT/NTrack1Pad1.wav", "BEAT/NTrack1Pad5.wav", "BEAT/NTrack2.wav"}));
}

TEST_F(ExportMode, ACancelledNameDeletesEveryTake) {
  AddNotes(0, {36});
  AddNotes(1, {36});
  AExportModeController* exporter = EnterWithMode(kExportTracks);
  Post(kEventRecord);
  Post(kEventPlay);
  RunTakes(exporter);
  ASSERT_EQ(SampleFiles().size(), 2u);
  Post(kEventSoftKey, 3);  // Cancel
  WaitForFinishing();
  EXPECT_TRUE(SampleFiles().empty());
  EXPECT_FALSE(exporter->ExportSucceeded());
}

TEST_F(ExportMode, ANameThatExistsIsAskedAgainAndNothingIsOverwritten) {
  AddNotes(0, {36});
  AExportModeController* exporter = Enter();
  Post(kEventRecord);
  Post(kEventPlay);
  RunTakes(exporter);
  TestSupport::WriteFile(Samples() / "EXPORT/Mine.wav", "earlier work");
  ASSERT_NE(SavePage(), nullptr);
  SavePage()->GetNameField().SetText("Mine");
  Post(kEventSoftKey, 0);
  EXPECT_EQ(QuestionText(), kNameExistsAlert);
  Post(kEventSoftKey, AConfirmationScreen::kYesKey);
  ASSERT_NE(SavePage(), nullptr) << "the name screen again";
  EXPECT_EQ(TestSupport::ReadFile(Samples() / "EXPORT/Mine.wav"), "earlier work");

  SaveAs("Yours");
  EXPECT_EQ(SampleFiles(), (std::vector<std::string>{"EXPORT/Mine.wav", "EXPORT/Yours.wav"}));
  EXPECT_TRUE(exporter->ExportSucceeded());
  EXPECT_EQ(exporter->GetCurrentFile().GetPath(), "samples\\EXPORT\\Yours.wav");
}

TEST_F(ExportMode, ADestinationThatCannotBeWrittenKeepsTheTakesAndSaysWhichFilesHoldThem) {
  AddNotes(0, {36});
  AddNotes(1, {36});
  AExportModeController* exporter = EnterWithMode(kExportTracks);
  Post(kEventRecord);
  Post(kEventPlay);
  RunTakes(exporter);
  fs::create_directories(Samples() / "BEAT");
  {
    // Read-only, and (for root, who writes anyway) no file may grow past a few bytes: on every
    // thread, the finishing task's included.
    DocumentTesting::FailingWrites failing(Samples() / "BEAT");
    SaveAs("N");
  }
  EXPECT_EQ(SampleFiles(), (std::vector<std::string>{"EXPORT.BeatTrack1.wav", "EXPORT.BeatTrack2.wav"}));
  EXPECT_EQ(QuestionText(),
            "The export failed.\nNTrack1.wav could not be saved. The take is kept as EXPORT.BeatTrack1.wav."
            "\nNTrack2.wav could not be saved. The take is kept as EXPORT.BeatTrack2.wav.||OK");
  EXPECT_FALSE(exporter->ExportSucceeded());
  Post(kEventSoftKey, AConfirmationScreen::kYesKey);
  EXPECT_EQ(firmware_.GetTopOwner(), exporter) << "the wait screen closed";
}

TEST_F(ExportMode, PlayDuringAnExportStartsAgainAndDeletesWhatTheCutTakesWrote) {
  AddNotes(0, {36});
  AddNotes(1, {36});
  AExportModeController* exporter = EnterWithMode(kExportTracks);
  Post(kEventRecord);
  Post(kEventPlay);
  WriteTake(exporter, "first");
  Post(kEventTransportReachedEnd);
  WriteTake(exporter, "cut");
  Post(kEventPlay);
  EXPECT_EQ(requester_->stops, 1);
  EXPECT_TRUE(SampleFiles().empty()) << "the partial takes are gone";
  EXPECT_EQ(exporter->GetItems().size(), 1u);
  EXPECT_EQ(exporter->GetCurrentFile().GetFileName(), "EXPORT.BeatTrack1.wav");
}

TEST_F(ExportMode, StopEndsALiveTakeAndSwallowsTheSeekKeys) {
  AddNotes(0, {36});
  AExportModeController* exporter = EnterWithMode(kExportLive);
  Post(kEventRecord);
  Post(kEventPlay);
  EXPECT_EQ(requester_->rewinds, 0) << "a live take starts where the document is";
  Post(kEventBackToStart);  // passes on in Live mode: the requester does not take it either
  WriteTake(exporter, "live");
  Post(kEventStop);
  EXPECT_EQ(requester_->stops, 1);
  ASSERT_NE(SavePage(), nullptr);
  EXPECT_EQ(SavePage()->GetNameField().GetText(), "Beat");
  SaveAs("Jam");
  EXPECT_EQ(SampleFiles(), (std::vector<std::string>{"EXPORT/Jam.wav"}));
}

TEST_F(ExportMode, LeavingWhileTakesAreWrittenAsksTheNameAndLeavesOnceTheTaskIsDone) {
  AddNotes(0, {36});
  AExportModeController* exporter = Enter();
  Post(kEventRecord);
  Post(kEventPlay);
  WriteTake(exporter, "mix");
  EXPECT_FALSE(exporter->RequestClose(0));
  ASSERT_NE(SavePage(), nullptr);
  EXPECT_EQ(requester_->GetChild(), exporter);
  // The controller leaves on the firmware thread after the task's end: ASan sees any use after.
  SaveAs("Mix");
  EXPECT_EQ(requester_->GetChild(), nullptr);
  EXPECT_EQ(SampleFiles(), (std::vector<std::string>{"EXPORT/Mix.wav"}));
}

TEST_F(ExportMode, AForcedExitDeletesTheTakesItCutOff) {
  AddNotes(0, {36});
  AExportModeController* exporter = Enter();
  Post(kEventRecord);
  Post(kEventPlay);
  WriteTake(exporter, "mix");
  EXPECT_TRUE(exporter->RequestClose(1));
  EXPECT_EQ(requester_->GetChild(), nullptr);
  EXPECT_TRUE(SampleFiles().empty());
}

TEST_F(ExportMode, AKitTrackWithNotesOnlyAboveThePadsMakesNoTakeAndTheProgressStaysZero) {
  AddNotes(0, {96, 100});
  requester_->kitTracks = {0};
  AExportModeController* exporter = EnterWithMode(kExportPads);
  Post(kEventRecord);
  Post(kEventPlay);
  EXPECT_EQ(exporter->GetItemTotal(), 0);
  EXPECT_TRUE(exporter->GetItems().empty());
  EXPECT_EQ(requester_->plays, 0);
  EXPECT_EQ(exporter->ComputeProgress(), 0.0f);
  EXPECT_EQ(exporter->GetScreen().GetItemText().GetText(), "");
  EXPECT_NE(SavePage(), nullptr);
}

TEST(ExportNames, FinalNamesFollowTheModeAndTheCategory) {
  const AFilesystem pack("id", "User", std::string());
  const AExportItem track{AHardwareFile(), 3, -1};
  const AExportItem pad{AHardwareFile(), 1, 5};
  struct Case {
    int mode;
    const AExportItem* item;
    std::string category;
    std::string path;
  };
  const Case cases[] = {
      {kExportMixdown, nullptr, "EXPORT", "samples\\EXPORT\\N.wav"},
      {kExportLive, nullptr, "", "samples\\N.wav"},
      {kExportTracks, &track, "Drums", "samples\\Drums\\NTrack3.wav"},
      {kExportPads, &pad, "Drums", "samples\\Drums\\NTrack1Pad5.wav"},
      {kExportPads, &track, "Drums", "samples\\Drums\\NTrack3.wav"},
      {kExportTracks, &pad, "Drums", "samples\\Drums\\NTrack1.wav"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FinalExportFile(ExportTakeLabel("N", c.mode, c.item), c.category, pack).GetPath(), c.path);
}

}  // namespace
