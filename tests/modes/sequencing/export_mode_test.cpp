// Export mode over a real pattern in real packs (a temporary HOME), driven through the firmware's
// queue as the device drives it: the mode's page, arming, the take loop with its names, solos and
// progress texts, the name prompt, and the finishing task with what it leaves on disk. The engine is
// not running here: each take's file is written by the test where the disk writer would write it,
// and the end of the document is the transport's event 77.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <sys/resource.h>
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/AFirmwareEventSink.h"
#include "core/ASysExAssembler.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "firmware/ASystemSettings.h"
#include "documents/ANoteEvent.h"
#include "documents/APattern.h"
#include "documents/ASong.h"
#include "documents/DocumentsTestSupport.h"
#include "documents/KitTestSupport.h"
#include "documents/TransportTestSupport.h"
#include "engine/audio/AEngineEventBroadcaster.h"
#include "engine/audio/CycleTestSupport.h"
#include "engine/audio/ExportTestSupport.h"
#include "engine/audio/FakeDriver.h"
#include "factory/FactoryPatterns.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "lcd/AScreen.h"
#include "lcd/ManualTimerSource.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "modes/sequencing/AExportModeController.h"
#include "modes/sequencing/ASampleModeOpener.h"
#include "storage/AFileList.h"
#include "storage/StorageFixture.h"
#include "support/TestSupport.h"
#include "tests/modes/ModeTestSupport.h"

namespace {

using ModeTesting::BlankPage;

namespace fs = std::filesystem;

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
  bool CanHostChildMode(int modeId) override {
    return modeId == kModeExport || AModeController::CanHostChildMode(modeId);
  }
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
  bool TrackHasData(int track) override {
    return Any([&](const APattern& p) { return p.TrackHasNotes(track); });
  }
  // Nothing is soloed before an export here: putting the flags back clears them.
  void PrepareTracksForExport() override { ++prepared; }
  void RestoreTracksAfterExport() override {
    ForEach([](APattern& p) {
      p.SetAllTracksSoloed(false);
      p.ClearPadSolos();
    });
    ++restored;
  }
  AHardwareFile GetExportObjectFile() override {
    return song != nullptr ? song->GetFile() : pattern.GetFile();
  }
  bool TrackHasDrumKit(int track) override { return kitTracks.count(track) != 0; }
  bool PadHasData(int track, int pad) override {
    return Any([&](const APattern& p) { return p.TrackHasNotesForPad(track, pad); });
  }
  void RewindForExport() override {
    ++rewinds;
    if (transport == nullptr) return;
    const bool wasPlaying = transport->IsPlaying();
    if (wasPlaying) transport->Stop(true);
    transport->SeekToBeginning();
    if (wasPlaying) transport->Play(false);
  }

  // --- AExportDocumentHost ---
  ASong* GetExportSong() override { return song; }
  APattern* GetExportPattern() override { return song != nullptr ? nullptr : &pattern; }
  void LoadExportDocument() override { ++loads; }
  void PlayForExport() override {
    ++plays;
    if (transport != nullptr) {
      // The song controller's Play starts at the first entry with its timing in the engine (the
      // firmware's tempo listener is not here).
      if (song != nullptr) song->ActivateCurrentEntry(true);
      transport->Play(false);
    }
    std::string solos;
    for (int t = 0; t < APattern::kTrackCount; ++t) {
      if (pattern.IsTrackSoloed(t)) solos += std::to_string(t + 1) + " ";
    }
    soloedAtPlay.push_back(solos);
  }
  void StopForExport() override {
    ++stops;
    if (transport != nullptr) transport->Stop(true);
  }

  APattern pattern;
  ASong* song = nullptr;            // exported in place of the pattern when set
  ATransport* transport = nullptr;  // plays the document when set
  std::set<int> kitTracks;
  std::vector<std::string> soloedAtPlay;
  int plainPlays = 0, plays = 0, stops = 0, rewinds = 0, loads = 0, prepared = 0, restored = 0;

 private:
  template <typename Test>
  bool Any(Test test) {
    if (song == nullptr) return test(pattern);
    for (const ASong::APatternEntry& entry : song->GetEntries()) {
      if (entry.loaded && test(entry.pattern)) return true;
    }
    return false;
  }
  template <typename Change>
  void ForEach(Change change) {
    if (song == nullptr) {
      change(pattern);
      return;
    }
    for (ASong::APatternEntry& entry : song->GetEntries()) change(entry.pattern);
  }

  BlankPage page_;
};

class ExportMode : public ModeTesting::FirmwareOnTestThread<StorageTesting::StorageTest> {
 protected:
  ExportMode() {
    StartManager().SetUserPath(UserRoot().string());
    AHardwareFileManager::Instance()->OpenSettingsDocument(UserRoot().string());
    ASystemSettings::SetInstance(std::make_unique<ASystemSettings>());
    ASystemSettings::Instance()->SetExportBitDepth(16);
    RegisterExportMode();
    fs::create_directories(UserRoot() / "samples");
    fs::create_directories(UserRoot() / "patterns");
    requester_ = std::make_unique<TestRequester>(
        AHardwareFile("patterns\\Beat.qdpt", AHardwareFileManager::Instance()->GetUserFilesystem()));
    requester_->Open();
  }
  ~ExportMode() override {
    CloseEverything(OpenModes::kClose, requester_.get());
    if (requester_ != nullptr) requester_->Close();
    requester_.reset();
    AModeTable::RegisterFactory(kModeExport, {});
    ASystemSettings::SetInstance(nullptr);
  }

  fs::path UserRoot() const { return DefaultUserRoot(); }
  fs::path Samples() const { return UserRoot() / "samples"; }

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
  // A one-track pattern armed and played in Mixdown, its take written as far as the test is concerned.
  AExportModeController* StartMixdownTake() {
    AddNotes(0, {36});
    AExportModeController* exporter = Enter();
    EXPECT_NE(exporter, nullptr);
    Post(kEventRecord);
    Post(kEventPlay);
    if (exporter != nullptr) WriteTake(exporter, "mix");
    return exporter;
  }
  // Tracks 1 and 2 exported in Tracks mode, up to the name prompt.
  AExportModeController* ExportTwoTracks() {
    AddNotes(0, {36});
    AddNotes(1, {36});
    AExportModeController* exporter = EnterWithMode(kExportTracks);
    Post(kEventRecord);
    Post(kEventPlay);
    if (exporter != nullptr) RunTakes(exporter);
    return exporter;
  }
  // Lets each take be written and end as the transport ends it, until the name prompt opens.
  std::vector<std::string> RunTakes(AExportModeController* exporter,
                                    std::vector<std::string>* progress = nullptr) {
    std::vector<std::string> names;
    for (int guard = 0; guard < 200 && SavePage() == nullptr; ++guard) {
      names.push_back(exporter->GetCurrentFile().GetFileName());
      if (progress != nullptr) progress->push_back(exporter->GetScreen().GetItemText().GetText());
      WriteTake(exporter, "take " + names.back());
      Post(kEventTransportReachedEnd);
    }
    return names;
  }

  // The save page's name and location (F1: the user's pack), then the finishing task's end and its
  // hand-over.
  void SaveAs(const std::string& name, int key = 0) {
    RunQueued();  // the name page comes through the queue
    FirmwareOnTestThread::SaveAs(name, key);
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

  std::unique_ptr<TestRequester> requester_;
};

using ModeTesting::kNameExistsAlert;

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

TEST_F(ExportMode, OnlyASongOrPatternIsTakenAsRequesterAndJammHandsItsPatternOver) {
  AddNotes(0, {36});
  {
    AExportModeController fromKit(kModeKit, requester_.get());
    EXPECT_EQ(fromKit.GetRequesterModeId(), -1);
    EXPECT_EQ(requester_->prepared, 0);
  }
  // Jamm's Export: made for the Jamm controller, then given its pattern controller.
  AExportModeController fromJamm(kModeJamm, requester_.get());
  EXPECT_EQ(fromJamm.GetRequesterModeId(), -1);
  fromJamm.SetRequester(kModePattern, requester_.get());
  EXPECT_EQ(fromJamm.GetRequesterModeId(), kModePattern);
  EXPECT_EQ(requester_->prepared, 1);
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
  for (const std::string& listed : SampleList())
    EXPECT_EQ(listed.find("EXPORT."), std::string::npos) << listed;
  EXPECT_TRUE(exporter->ExportSucceeded());
  EXPECT_FALSE(exporter->IsRunning());
  EXPECT_TRUE(exporter->GetItems().empty());
  EXPECT_EQ(firmware_.GetTopOwner(), exporter) << "the wait screen closed";
}

// The quick Sample button opens the last take under its final name (its temporary file is gone);
// the plain one is left to the mode switching.
AHardwareFile g_openedInSampleMode;
AModeController* g_sampleModeParent = nullptr;
AModeController* RecordSampleModeOpening(const AHardwareFile& file, AModeController* parent) {
  g_openedInSampleMode = file;
  g_sampleModeParent = parent;
  return nullptr;
}

TEST_F(ExportMode, AfterATracksExportTheQuickSampleButtonOpensTheLastTakesFinalFile) {
  SetSampleModeOpener(&RecordSampleModeOpening);
  g_openedInSampleMode = AHardwareFile();
  g_sampleModeParent = nullptr;
  AExportModeController* exporter = ExportTwoTracks();
  SaveAs("N");
  ASSERT_TRUE(exporter->ExportSucceeded());
  AFirmwareEvent plain{kEventSampleButton};
  EXPECT_FALSE(exporter->HandleControlEvent(plain));
  AFirmwareEvent quick{kEventSampleButton};
  quick.flags = AFirmwareEventFlags::kQuick;
  EXPECT_TRUE(exporter->HandleControlEvent(quick));
  SetSampleModeOpener(nullptr);
  EXPECT_EQ(g_openedInSampleMode.GetPath(), "samples\\BEAT\\NTrack2.wav");
  EXPECT_TRUE(fs::exists(Samples() / "BEAT/NTrack2.wav"));
  EXPECT_EQ(g_sampleModeParent, exporter);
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
  AExportModeController* exporter = ExportTwoTracks();
  ASSERT_EQ(SampleFiles().size(), 2u);
  Post(kEventSoftKey, 3);  // Cancel
  WaitForFinishing();
  EXPECT_TRUE(SampleFiles().empty());
  EXPECT_FALSE(exporter->ExportSucceeded());
}

TEST_F(ExportMode, ANameThatExistsIsAskedAgainAndNothingIsOverwritten) {
  AExportModeController* exporter = StartMixdownTake();
  Post(kEventTransportReachedEnd);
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
  AExportModeController* exporter = ExportTwoTracks();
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

TEST_F(ExportMode, TheModeStaysWhileAnExportRunsSoNoTakeIsLeftBehind) {
  AddNotes(0, {36});
  AddNotes(1, {36});
  AExportModeController* exporter = EnterWithMode(kExportTracks);
  Post(kEventRecord);
  Post(kEventPlay);
  WriteTake(exporter, "first");
  Post(kEventTransportReachedEnd);
  Wheel(1.0f);  // Pads, then Mixdown: a take of Mixdown would be the only one named
  Wheel(1.0f);
  EXPECT_EQ(exporter->GetExportMode(), kExportTracks);
  EXPECT_EQ(exporter->GetScreen().GetSoftKey(0)->GetValueText(), "Tracks");
  RunTakes(exporter);
  SaveAs("N");
  EXPECT_EQ(SampleFiles(), (std::vector<std::string>{"BEAT/NTrack1.wav", "BEAT/NTrack2.wav"}));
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

// A stop as each source delivers it: the panel's Stop key and MMC stop are queued, Space is a key
// press, MIDI stop is offered at once on the MIDI thread.
AFirmwareEvent MmcStop() {
  const std::uint8_t message[] = {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7};
  AFirmwareEvent event;
  EXPECT_TRUE(ASysExAssembler::DecodeMmc(message, sizeof message, event));
  return event;
}

TEST_F(ExportMode, EveryWayToStopEndsALiveTakeAndItsNamePageComes) {
  // Space is the export page's own: what the engine's driver says does not choose Play here.
  firmware_.Links().isStopped = [] { return true; };
  struct Stop {
    const char* path;
    std::function<void()> send;
  };
  const Stop stops[] = {
      {"Stop button", [&] { firmware_.PostEvent(AFirmwareEvent{kEventStop}); }},
      {"MMC stop", [&] { firmware_.PostEvent(MmcStop()); }},
      {"MIDI stop", [&] { firmware_.SendRealtimeEvent(AFirmwareEvent{kEventStop}); }},
      {"Space",
       [&] {
         firmware_.PostEvent(AFirmwareEvent{kEventKeyPress, 0, AFirmwareEvent::ParamFromInt(' ')});
       }},
  };
  AddNotes(0, {36});
  AExportModeController* exporter = EnterWithMode(kExportLive);
  Post(kEventRecord);
  int takes = 0;
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.path);
    Post(kEventPlay);
    ASSERT_TRUE(exporter->IsRunning());
    WriteTake(exporter, stop.path);
    const int stopsBefore = requester_->stops;
    stop.send();
    RunQueued();
    EXPECT_EQ(requester_->stops, stopsBefore + 1) << "the take ends once, through Export";
    EXPECT_FALSE(exporter->IsRunning());
    if (SavePage() == nullptr) {
      ADD_FAILURE() << "no name page";
      firmware_.PostEvent(AFirmwareEvent{kEventStop});  // the take ends for the next way
      RunQueued();
    }
    ASSERT_NE(SavePage(), nullptr);
    EXPECT_EQ(SavePage()->GetNameField().GetText(), "Beat");
    const std::string name = "Take" + std::to_string(++takes);
    SaveAs(name);
    EXPECT_EQ(TestSupport::ReadFile(Samples() / "EXPORT" / (name + ".wav")), stop.path);
  }
}

TEST_F(ExportMode, KeysTypedBeforeTheNamePageCameNeverReachIt) {
  AddNotes(0, {36});
  AExportModeController* exporter = EnterWithMode(kExportLive);
  Post(kEventRecord);
  Post(kEventPlay);
  WriteTake(exporter, "live");
  // Typed right after Stop, before the firmware thread has handled it.
  firmware_.PostEvent(AFirmwareEvent{kEventStop});
  for (const char key : {'b', 'r'})
    firmware_.PostEvent(AFirmwareEvent{kEventKeyPress, 0, AFirmwareEvent::ParamFromInt(key)});
  RunQueued();
  ASSERT_NE(SavePage(), nullptr);
  EXPECT_EQ(SavePage()->GetNameField().GetText(), "Beat");
  // Keys typed on the page are its own.
  Post(kEventKeyPress, 'b');
  EXPECT_EQ(SavePage()->GetNameField().GetText(), "bBeat");
}

TEST_F(ExportMode, LeavingWhileTakesAreWrittenAsksTheNameAndLeavesOnceTheTaskIsDone) {
  AExportModeController* exporter = StartMixdownTake();
  EXPECT_FALSE(exporter->RequestClose(0));
  RunQueued();
  ASSERT_NE(SavePage(), nullptr);
  EXPECT_EQ(requester_->GetChild(), exporter);
  // The controller leaves on the firmware thread after the task's end: ASan sees any use after.
  SaveAs("Mix");
  EXPECT_EQ(requester_->GetChild(), nullptr);
  EXPECT_EQ(SampleFiles(), (std::vector<std::string>{"EXPORT/Mix.wav"}));
}

TEST_F(ExportMode, ARequesterThatClosesWhileTheNameIsAskedIsNotReachedAgain) {
  AExportModeController* exporter = StartMixdownTake();
  // The requester closes (another mode was chosen) while Export keeps its mode, and is deleted.
  requester_->CloseChild();
  EXPECT_EQ(exporter->GetParent(), nullptr);
  requester_->Close();
  requester_.reset();
  SaveAs("Mix");  // ASan: the end of the task touches nothing of the requester
  EXPECT_EQ(firmware_.GetTopOwner(), nullptr) << "Export has left";
  EXPECT_EQ(SampleFiles(), (std::vector<std::string>{"EXPORT/Mix.wav"}));
}

TEST_F(ExportMode, AForcedExitDeletesTheTakesItCutOff) {
  AExportModeController* exporter = StartMixdownTake();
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

// --- Exports rendered by the engine -------------------------------------------------------------

// Two kit tracks of one bar (4/4, 96 ticks per quarter, 120 BPM: 88200 frames), notes below half
// scale; each pad a ramp of its own so that a misplaced or missing note shows.
struct Hit {
  int track;
  int pad;
  int tick;
  float velocity;
};
const std::vector<Hit> kHits = {{0, 36, 0, 0.5f},   {0, 38, 96, 0.4f},  {0, 36, 192, 0.3f},
                                {1, 40, 48, 0.45f}, {1, 41, 200, 0.5f}, {1, 40, 330, 0.35f}};

SoundCore::InstrumentPtr RampInstrument(float peak, std::uint32_t frames) {
  std::vector<float> left(frames), right(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(frames);
    left[i] = peak * (1.0f - t);
    right[i] = peak * t;
  }
  return CycleTest::SampleInstrument(left, right);
}

// The song's notes in a pattern with a kit per track (kept alive by the caller).
std::vector<KitTesting::KitHolder> FillPattern(APattern& pattern) {
  std::vector<KitTesting::KitHolder> kits;
  for (int track = 0; track < 2; ++track) {
    pattern.SetTrackQuantization(track, 0, false);
    pattern.SetTrackBarLength(track, 1, false);
    kits.push_back(KitTesting::EmptyKit());
    pattern.SetTrackKit(track, kits.back().get());
  }
  const std::map<int, float> peaks = {{36, 0.3f}, {38, -0.25f}, {40, 0.2f}, {41, -0.3f}};
  for (const auto& [pad, peak] : peaks) {
    const int track = pad < 40 ? 0 : 1;
    EXPECT_TRUE(kits[static_cast<std::size_t>(track)]->SetInstrumentForNote(RampInstrument(peak, 3000), pad));
  }
  for (const Hit& hit : kHits)
    pattern.AddTrackNote(hit.track, ANoteEvent(hit.pad, hit.velocity, hit.tick, -1, 0, 20));
  return kits;
}

class ExportRender : public ::testing::Test {
 protected:
  ExportRender() { RegisterExportMode(); }
  ~ExportRender() override { AModeTable::RegisterFactory(kModeExport, {}); }

  // The pattern played through the engine's cycle block by block, as the sound card plays it: the
  // first `frames` frames, interleaved.
  std::vector<float> RenderPlayback() {
    TransportTesting::TransportRig rig;
    APattern pattern;
    std::vector<KitTesting::KitHolder> kits = FillPattern(pattern);
    const auto frames = static_cast<std::size_t>(pattern.GetLengthFrames(false));
    std::vector<float> left, right;
    rig.transport->SetMedia(&pattern);
    rig.transport->Play(false);
    while (left.size() < frames) {
      rig.Block();
      SoundCore::AudioOutput* driver = rig.state->audioDriver.load();
      left.insert(left.end(), driver->getOutL(), driver->getOutL() + TransportTesting::TransportRig::kFrames);
      right.insert(right.end(), driver->getOutR(),
                   driver->getOutR() + TransportTesting::TransportRig::kFrames);
    }
    rig.transport->Stop(false);  // the test runs the blocks: nothing to wait for
    rig.transport->SetMedia(nullptr);
    left.resize(frames);
    right.resize(frames);
    return ExportTest::Interleave(left, right);
  }

  // Exports the pattern in the mode at the bit depth under the name, through the firmware's queue
  // with the disk writer rendering; the files it made, by their path on the User pack.
  // Gives the requester its document (the two-track pattern unless the test brings another); what it
  // returns lives as long as the export.
  using Setup = std::function<std::shared_ptr<void>(TestRequester&)>;
  static std::shared_ptr<void> TwoTrackPattern(TestRequester& requester) {
    requester.kitTracks = {0};
    return std::make_shared<std::vector<KitTesting::KitHolder>>(FillPattern(requester.pattern));
  }

  // The requester over its document on the engine's transport, the engine's alerts collected; Export
  // is entered from it with Enter.
  class Session {
   public:
    Session(ExportRender& test, int bits, const Setup& setup)
        : test_(test),
          engineEvents_([this](const std::string& text, const std::string&, const std::string&) {
            alerts.push_back(text);
            return true;
          }),
          requester(
              AHardwareFile("patterns\\Song.qdpt", AHardwareFileManager::Instance()->GetUserFilesystem())) {
      SetFirmwareEventPoster(
          [](const AFirmwareEvent& event) { return AFirmware::Instance().PostEvent(event); });
      APortTimeService::SetInstance(
          std::make_unique<APortTimeService>(std::make_unique<LcdTest::ManualTimerSource>(clock_)));
      AHardwareFileManager::Instance()->OpenSettingsDocument();
      ASystemSettings::SetInstance(std::make_unique<ASystemSettings>());
      ASystemSettings::Instance()->SetExportBitDepth(bits);
      document_ = setup(requester);
      requester.transport = rig.transport.get();
      if (requester.song != nullptr) {
        rig.transport->SetMedia(requester.song);
      } else {
        rig.transport->SetMedia(&requester.pattern);
      }
      requester.Open();
    }
    ~Session() {
      if (auto* exporter = dynamic_cast<AExportModeController*>(requester.GetChild()))
        exporter->RequestClose(1);
      requester.Close();
      rig.transport->SetMedia(nullptr);
      test_.RunQueued();
      APortTimeService::SetInstance(nullptr);
      ASystemSettings::SetInstance(nullptr);
      SetFirmwareEventPoster(nullptr);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Export pressed, the mode chosen on the wheel, armed.
    AExportModeController* Enter(int mode) {
      test_.Post(kEventExportButton);
      auto* exporter = dynamic_cast<AExportModeController*>(requester.GetChild());
      EXPECT_NE(exporter, nullptr);
      for (int i = 0; i < mode; ++i) test_.Wheel(1.0f);
      test_.Post(kEventRecord);
      return exporter;
    }
    // Passes the engine's events on as the timer thread does (the transport ends each take at the
    // document's end) and runs the queue until the condition holds.
    bool RunUntil(const std::function<bool()>& condition,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
      return TestSupport::WaitFor(
          [&] {
            clock_->Advance(AExportModeController::kFailureWatchMs);
            engineEvents_.OnTimer(0.0);
            test_.RunQueued();
            return condition();
          },
          timeout);
    }
    ACategorizedSaveScreen* SavePage() const {
      return dynamic_cast<ACategorizedSaveScreen*>(test_.firmware_.GetTopScreen());
    }

    TransportTesting::TransportRig rig;
    std::vector<std::string> alerts;

   private:
    ExportRender& test_;
    AEngineEventBroadcaster engineEvents_;
    // The timer thread's ticks, given as the queue runs.
    std::shared_ptr<LcdTest::ManualTimerSource::Clock> clock_ =
        std::make_shared<LcdTest::ManualTimerSource::Clock>();

   public:
    TestRequester requester;

   private:
    std::shared_ptr<void> document_;
  };

  std::map<std::string, ExportTest::Wav> Export(int mode, int bits, const std::string& name,
                                                const Setup& setup = &TwoTrackPattern) {
    std::map<std::string, ExportTest::Wav> files;
    Session session(*this, bits, setup);
    AExportModeController* exporter = session.Enter(mode);
    if (exporter != nullptr) {
      Post(kEventPlay);
      EXPECT_TRUE(session.RunUntil([&] { return session.SavePage() != nullptr; }));
      if (ACategorizedSaveScreen* page = session.SavePage()) {
        page->GetNameField().SetText(name);
        Post(kEventSoftKey, 0);
        EXPECT_TRUE(TestSupport::WaitFor([&] {
          RunQueued();
          return !exporter->IsRunning() && exporter->GetItems().empty() &&
                 firmware_.GetTopOwner() == exporter;
        }));
      }
      EXPECT_TRUE(exporter->ExportSucceeded());
      for (const auto& entry : fs::recursive_directory_iterator(SamplesFolder())) {
        if (entry.is_regular_file())
          files[fs::relative(entry.path(), SamplesFolder()).string()] = ExportTest::ReadWav(entry.path());
      }
    }
    EXPECT_TRUE(session.alerts.empty()) << session.alerts.front();
    return files;
  }

  static fs::path SamplesFolder() {
    const AFilesystem user = AHardwareFileManager::Instance()->GetUserFilesystem();
    return fs::path(AHardwareFile("samples\\x.wav", user).GetFullDirectory());
  }

  void RunQueued() {
    while (firmware_.GetQueuedEventCount() > 0) {
      if (!firmware_.HandleNextEvent()) return;
    }
  }
  void Post(std::uint32_t type, std::int32_t param = 0) {
    firmware_.PostEvent(AFirmwareEvent{type, 0, AFirmwareEvent::ParamFromInt(param)});
    RunQueued();
  }
  void Wheel(float step) {
    firmware_.PostEvent(
        AFirmwareEvent{kEventDataWheelStep, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, step})});
    RunQueued();
  }

  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
  AFirmware firmware_;
};

// The largest difference between two files' samples, in steps of the files' own depth.
int LargestDifference(const ExportTest::Wav& a, const std::vector<int>& b) {
  int largest = 0;
  for (std::size_t i = 0; i < a.samples.size() && i < b.size(); ++i)
    largest = std::max(largest, std::abs((a.samples[i] >> (32 - a.Bits())) - b[i]));
  return largest;
}

// The files of a Tracks or Pads export summed sample by sample give the mixdown, within one step per
// file (each file was rounded on its own).
void ExpectSumOfFilesIsTheMixdown(const std::map<std::string, ExportTest::Wav>& files,
                                  const ExportTest::Wav& mix) {
  ASSERT_FALSE(files.empty());
  std::vector<int> sum(mix.samples.size(), 0);
  for (const auto& [path, wav] : files) {
    ASSERT_TRUE(wav.valid) << path;
    ASSERT_EQ(wav.frames, mix.frames) << path;
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += wav.Sample(i);
  }
  EXPECT_LE(LargestDifference(mix, sum), static_cast<int>(files.size())) << "within one step per file";
}

TEST_F(ExportRender, AMixdownHoldsWhatPlaybackSoundsAtEitherDepth) {
  const std::vector<float> playback = RenderPlayback();
  ASSERT_FALSE(playback.empty());
  for (const int bits : {16, 24}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    std::map<std::string, ExportTest::Wav> files = Export(kExportMixdown, bits, "Mix");
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files.count("EXPORT/Mix.wav"), 1u);
    const ExportTest::Wav& mix = files["EXPORT/Mix.wav"];
    ASSERT_TRUE(mix.valid);
    EXPECT_EQ(mix.Bits(), bits);
    EXPECT_EQ(mix.channels, 2);
    EXPECT_EQ(mix.rate, static_cast<int>(CycleTest::kRate));
    ASSERT_EQ(static_cast<std::size_t>(mix.frames) * 2, playback.size());
    std::vector<int> expected;
    const double scale = bits == 24 ? 8388607.0 : 32767.0;
    for (float sample : playback) expected.push_back(static_cast<int>(std::lrint(sample * scale)));
    EXPECT_LE(LargestDifference(mix, expected), 1);
    int loud = 0;
    for (int value : expected) loud = std::max(loud, std::abs(value));
    EXPECT_GT(loud, scale / 100) << "the notes are heard";
  }
}

TEST_F(ExportRender, TheTracksAndThePadsOfAnExportSumToItsMixdown) {
  std::map<std::string, ExportTest::Wav> mixdown = Export(kExportMixdown, 24, "Mix");
  ASSERT_EQ(mixdown.count("EXPORT/Mix.wav"), 1u);
  const ExportTest::Wav& mix = mixdown["EXPORT/Mix.wav"];
  struct Case {
    int mode;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {kExportTracks, {"NTrack1.wav", "NTrack2.wav"}},
      {kExportPads, {"NTrack1Pad36.wav", "NTrack1Pad38.wav", "NTrack2.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetExportModeName(c.mode));
    std::map<std::string, ExportTest::Wav> files = Export(c.mode, 24, "N");
    std::vector<std::string> names;
    for (const auto& [path, wav] : files) names.push_back(fs::path(path).filename().string());
    EXPECT_EQ(names, c.names) << "only the final files are left";
    ExpectSumOfFilesIsTheMixdown(files, mix);
  }
}

TEST_F(ExportRender, AFactorySongIsExportedWholeAndReadsBackAsAWav) {
  float songFrames = 0.0f;
  const Setup demoSong = [&](TestRequester& requester) -> std::shared_ptr<void> {
    auto song = std::make_shared<ASong>(
        AHardwareFile(FactoryPatterns::kDemoSong, AHardwareFileManager::Instance()->GetFactoryFilesystem()));
    EXPECT_TRUE(song->Load());
    song->LoadPatterns();
    song->GoToFirstEntry();
    EXPECT_GT(song->GetLengthTicks(false), 0);
    songFrames = song->GetLengthFrames(false);
    requester.song = song.get();
    return song;
  };
  std::map<std::string, ExportTest::Wav> files = Export(kExportMixdown, 16, "Demo", demoSong);
  ASSERT_EQ(files.count("EXPORT/Demo.wav"), 1u);
  const ExportTest::Wav& demo = files["EXPORT/Demo.wav"];
  ASSERT_TRUE(demo.valid);
  EXPECT_EQ(demo.Bits(), 16);
  EXPECT_EQ(demo.channels, 2);
  EXPECT_EQ(demo.frames, static_cast<sf_count_t>(songFrames));
  int loud = 0;
  for (std::size_t i = 0; i < demo.samples.size(); ++i) loud = std::max(loud, std::abs(demo.Sample(i)));
  EXPECT_GT(loud, 327) << "the song is heard";

  // Its tracks, each soloed in every entry of the song, sum to its mixdown.
  std::map<std::string, ExportTest::Wav> mixdown = Export(kExportMixdown, 24, "Demo", demoSong);
  ASSERT_EQ(mixdown.count("EXPORT/Demo.wav"), 1u);
  std::map<std::string, ExportTest::Wav> tracks = Export(kExportTracks, 24, "Demo", demoSong);
  for (const auto& [path, wav] : tracks)
    EXPECT_EQ(fs::path(path).filename().string().rfind("DemoTrack", 0), 0u) << path;
  ExpectSumOfFilesIsTheMixdown(tracks, mixdown["EXPORT/Demo.wav"]);
}

// The disk fills up while the object lives: no file may grow past `bytes` (root's included).
class DiskFillsUp {
 public:
  explicit DiskFillsUp(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~DiskFillsUp() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previousHandler_);
  }
  DiskFillsUp(const DiskFillsUp&) = delete;
  DiskFillsUp& operator=(const DiskFillsUp&) = delete;

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = nullptr;
};

// A take the engine cannot write ends the export at once: no name page for a file that was never
// written, the page ready again (its mode can be chosen), Exit leaving at once with keys typed after
// it going nowhere near a name page; the engine's own alert says why.
TEST_F(ExportRender, AnExportTheDiskCannotTakeEndsAtOnceAndLeavesThePageUsable) {
  struct Failure {
    const char* what;
    std::function<std::shared_ptr<void>()> fail;  // the disk fails while what it returns lives
    const char* alert;
  };
  const Failure failures[] = {
      // The file cannot even be made: the engine knows at once.
      {"read-only folder", [] { return std::make_shared<DocumentTesting::FailingWrites>(SamplesFolder()); },
       "could not be created"},
      // A few blocks are written, then the writer's thread gives up and nothing plays on.
      {"full disk", [] { return std::make_shared<DiskFillsUp>(20000); }, "the disk may be full"},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.what);
    Session session(*this, 16, &TwoTrackPattern);
    AExportModeController* exporter = session.Enter(kExportMixdown);
    ASSERT_NE(exporter, nullptr);
    {
      const std::shared_ptr<void> failing = failure.fail();
      Post(kEventPlay);
      EXPECT_TRUE(session.RunUntil([&] { return !exporter->IsRunning(); }, std::chrono::seconds(10)))
          << "the export still runs";
    }
    // The writer's thread tells its failure after it has marked it.
    ASSERT_TRUE(session.RunUntil([&] { return !session.alerts.empty(); })) << "no alert";
    EXPECT_NE(session.alerts.front().find(failure.alert), std::string::npos) << session.alerts.front();
    EXPECT_EQ(session.SavePage(), nullptr);
    EXPECT_EQ(firmware_.GetTopOwner(), exporter);
    EXPECT_EQ(exporter->GetScreen().GetItemText().GetText(), "") << "no \"Exporting\" left";
    EXPECT_EQ(AExportModeController::GetLastShownProgress(), 0.0f);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(SamplesFolder()))
      if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    Wheel(1.0f);
    EXPECT_EQ(exporter->GetExportMode(), kExportLive) << "the page takes its keys again";

    firmware_.PostEvent(AFirmwareEvent{kEventAudition});
    firmware_.PostEvent(AFirmwareEvent{kEventKeyPress, 0, AFirmwareEvent::ParamFromInt('r')});
    RunQueued();
    EXPECT_EQ(session.requester.GetChild(), nullptr) << "Exit left Export mode";
    EXPECT_EQ(firmware_.GetTopOwner(), static_cast<AFirmwareEventHandler*>(&session.requester));
  }
}

// A live take whose file fails at the stop itself (what the writer still held does not fit on the
// disk, or the take cannot be given its name) ends the export as a take that failed while it ran: the
// engine's alert says why, no name page comes for a file that was not saved, nothing is left in the
// samples, and the page takes its keys again.
TEST_F(ExportRender, ALiveTakeWhoseFileFailsAtTheStopEndsTheExportWithTheAlertAndNoNamePage) {
  struct Failure {
    const char* what;
    // The disk fails from the stop on, while what it returns lives (the take's file given).
    std::function<std::shared_ptr<void>(const fs::path&)> fail;
    const char* alert;
  };
  const Failure failures[] = {
      {"full disk", [](const fs::path&) { return std::make_shared<DiskFillsUp>(4096); },
       "the disk may be full"},
      {"a folder took the name",
       [](const fs::path& take) {
         fs::create_directories(take);
         return std::shared_ptr<void>();
       },
       "could not be saved under its name"},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.what);
    Session session(*this, 16, &TwoTrackPattern);
    AExportModeController* exporter = session.Enter(kExportLive);
    ASSERT_NE(exporter, nullptr);
    Post(kEventPlay);
    ASSERT_TRUE(exporter->IsRunning()) << "the take runs";
    // The rig's driver stands for the sound card; a card's play rolls its record tap too. A few
    // blocks played: fewer than the writer puts on the disk before the take ends.
    auto* card = static_cast<SoundCore::FakeDriver*>(session.rig.state->audioDriver.load());
    ASSERT_NE(card->getRecordTap(), nullptr) << "the take records the card";
    card->getRecordTap()->play();
    for (int block = 0; block < 3; ++block) card->RenderBlock();
    const fs::path take = exporter->GetCurrentFile().GetFullPath();
    {
      const std::shared_ptr<void> failing = failure.fail(take);
      // The stop waits for the engine to stand, which it sees in the card's next block.
      std::atomic<bool> handled{false};
      std::thread cardThread([&] {
        if (!TestSupport::WaitFor([&] { return card->isStopped() || handled.load(); })) return;
        while (!handled.load() && session.rig.engine->getState() == SoundCore::EngineState::Playing)
          card->RenderBlock();
      });
      Post(kEventStop);
      handled = true;
      cardThread.join();
    }
    EXPECT_FALSE(exporter->IsRunning());
    ASSERT_TRUE(session.RunUntil([&] { return !session.alerts.empty(); })) << "no alert";
    EXPECT_NE(session.alerts.front().find(failure.alert), std::string::npos) << session.alerts.front();
    EXPECT_EQ(session.SavePage(), nullptr) << "a name page for a take that was not saved";
    EXPECT_EQ(firmware_.GetTopOwner(), exporter);
    EXPECT_EQ(exporter->GetScreen().GetItemText().GetText(), "") << "no \"Exporting\" left";
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(SamplesFolder()))
      if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    Wheel(1.0f);
    EXPECT_EQ(exporter->GetExportMode(), kExportTracks) << "the page takes its keys again";
    fs::remove_all(take);
  }
}

}  // namespace
