// Browse mode over a small parent that records what it is handed, in real packs (a temporary HOME):
// the realtime filter, keys, soft keys, cursor and wheel over the category and storage rows, the
// hand-over to song, pattern and kit parents, the payloads it frees, packs mounted while it is open,
// the sample preview and what the page draws.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/AKeyCodes.h"
#include "core/AMessageId.h"
#include "core/APayloadPool.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/CoreFacade.h"
#include "engine/audio/Engine.h"
#include "engine/sound/ADSR.h"
#include "engine/sound/Preferences.h"
#include "engine/sound/Sampler.h"
#include "firmware/AFirmware.h"
#include "firmware/AModeTable.h"
#include "lcd/AImageRegistry.h"
#include "modes/sequencing/ABrowseModeController.h"
#include "modes/sequencing/ASamplePreviewLink.h"
#include "storage/StorageFixture.h"
#include "support/TestSupport.h"
#include "tests/firmware/QuietMode.h"
#include "tests/lcd/LcdTestSupport.h"
#include "tests/modes/ModeTestSupport.h"

namespace {

using ModeTesting::BlankPage;

namespace fs = std::filesystem;

// What a parent was handed, in order ("load Hat02", "edit Beat1", "menu <empty>").
struct BrowseJournal {
  // One line per call to LoadBrowsedFile, EditBrowsedFile or OpenFileMenu, as the verb and the
  // file's display name. The cases compare the whole vector, so both the order and the count of
  // hand-overs matter.
  std::vector<std::string> entries;
  // Filled by HandleRealtimeControlEvent. The filter case expects it to hold exactly the one type
  // sent when that type passes, and to stay empty when it does not.
  std::vector<std::uint32_t> realtime;  // realtime events that reached the parent
  // Filled by HandleControlEvent, which returns false. An entry here means Browse passed a queued
  // event on to the parent instead of taking it.
  std::vector<std::uint32_t> queued;    // queued events that reached the parent
  // Counted by ModeChanges on each kMessageModeChanged notice. The hand-over cases zero it after
  // Browse is open, so only the notices from choosing and closing are counted.
  int modeChanges = 0;
  // Set by the TestParent constructor and cleared by its destructor. The fixture destructor closes
  // parent_ only while this is true, because otherwise parent_ may point at a mode that has
  // already been destroyed.
  bool alive = false;
};

// How a parent opens Browse: the title, icon, file operations and list its own mode would give.
struct BrowseSetup {
  // Passed to QuietMode as the parent's mode id.
  int modeId;
  std::string title;
  std::string icon;
  // Third argument to Configure. The soft-key case shows that false leaves the File and Edit
  // labels blank and those keys without effect.
  bool fileOperations;
  // Called once, by the TestParent constructor, so each parent gets a fresh list and a filter set
  // in one case never reaches the next.
  std::function<std::unique_ptr<AFileListView>()> list;
  // When true, AttachBrowseChild calls SelectCategoryRow after SetFolder, so Browse opens on the
  // category row (index -free) rather than on a file row.
  bool categoryRow = false;
};

// Stands in for the mode that opens Browse. It answers the attach call the way a real parent
// would, and it records every hand-over and forwarded event in the shared BrowseJournal.
class TestParent : public FirmwareTesting::QuietMode<> {
 public:
  TestParent(const BrowseSetup& setup, BrowseJournal& journal)
      : QuietMode(setup.modeId, nullptr), setup_(setup), journal_(journal) {
    journal_.alive = true;
    list_ = setup_.list();
  }
  ~TestParent() override { journal_.alive = false; }

  // Activates first and then pushes its blank page with itself as owner. That makes it the top
  // owner that posted Browse buttons reach, and the owner the cases expect to be back on top once
  // Browse closes.
  void Open() {
    Activate();
    AFirmware::Instance().PushScreen(&page_, this);
  }
  AFileListView& List() { return *list_; }

  // Accepts only a Browse child and returns false for anything else. On accept it activates the
  // child, configures it, hands it this parent's list and, when asked, selects the category row.
  // Browse takes a clone of the list, as the opening case checks, so the parent's own list is not
  // changed by browsing.
  bool AttachBrowseChild(AModeController* child) override {
    auto* browse = dynamic_cast<ABrowseModeController*>(child);
    if (browse == nullptr) return false;
    browse->Activate();
    browse->Configure(setup_.title, setup_.icon, setup_.fileOperations);
    browse->SetFolder(*list_);
    if (setup_.categoryRow) browse->SelectCategoryRow();
    return true;
  }
  void LoadBrowsedFile(const AHardwareFile& file) override {
    journal_.entries.push_back("load " + Name(file));
  }
  void EditBrowsedFile(const AHardwareFile& file) override {
    journal_.entries.push_back("edit " + Name(file));
  }
  void OpenFileMenu(const AHardwareFile& file) override { journal_.entries.push_back("menu " + Name(file)); }

  // Takes the blank page off the screen stack and leaves. It returns true whatever the code.
  bool Exit(int) override {
    AFirmware::Instance().RemoveScreen(&page_);
    Leave();
    return true;
  }
  bool HandleControlEvent(const AFirmwareEvent& event) override {
    journal_.queued.push_back(event.type);
    return false;
  }
  // Returns true, so the event counts as taken here and this handler must free its payload. The
  // pool count in the realtime case balances only because of that.
  bool HandleRealtimeControlEvent(const AFirmwareEvent& event) override {
    journal_.realtime.push_back(event.type);
    AFirmwareEvent::FreePayload(event);
    return true;
  }
  // Maps the null file to "<empty>", so a hand-over from an empty list is recorded as "load
  // <empty>".
  static std::string Name(const AHardwareFile& file) {
    return file == AHardwareFile::Null() ? "<empty>" : file.GetDisplayName();
  }

 private:
  // A copy, so the list factory stays valid after the caller's BrowseSetup temporary is gone.
  BrowseSetup setup_;
  BrowseJournal& journal_;
  std::unique_ptr<AFileListView> list_;
  BlankPage page_;
};

// The sample mode as Browse sees it: a parent with a preview instrument.
class SampleParent : public TestParent, public ASamplePreviewLink {
 public:
  using TestParent::TestParent;
  // Returns the shared instrument below. The engine case checks that the note Browse plays uses a
  // copy of it and that this instrument never gets a layer.
  SoundCore::InstrumentPtr GetPreviewInstrument() const override { return instrument; }
  SoundCore::InstrumentPtr instrument = std::make_shared<SoundCore::Instrument>(
      "preview", "preview", std::make_unique<SoundCore::ADSR>(0.0f, 0.0f, 1.0f, 1000.0f));
};

// Registers for kMessageModeChanged on construction and unregisters from every message on
// destruction. It only counts notices and never reads them.
class ModeChanges : public AListener {
 public:
  explicit ModeChanges(BrowseJournal& journal) : journal_(journal) {
    ANotificationCenter::AddListener(kMessageModeChanged, this);
  }
  ~ModeChanges() override { ANotificationCenter::RemoveListenerEverywhere(this); }
  void HandleMessage(const ANotification&) override { ++journal_.modeChanges; }

 private:
  BrowseJournal& journal_;
};

// A 16-bit mono WAV file of the given frames (a ramp).
void WriteWav(const fs::path& path, int frames) {
  // The bytes are built in host byte order, following the RIFF/WAVE layout of a 44-byte header and
  // then the samples.
  std::string data;
  auto put16 = [&](std::uint16_t v) { data.append(reinterpret_cast<const char*>(&v), 2); };
  auto put32 = [&](std::uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
  data += "RIFF";
  // The RIFF size covers everything after this field: 4 bytes of "WAVE", 24 of the fmt chunk and 8
  // of the data chunk header, plus the samples. At 64 frames that is 36 + 128 = 164.
  put32(36 + 2 * static_cast<std::uint32_t>(frames));
  data += "WAVEfmt ";
  put32(16);
  // Format 1 (PCM), then 1 channel.
  put16(1);
  put16(1);
  put32(44100);
  // The byte rate is 44100 frames × 2 bytes; the block align is 2 bytes per frame and the depth is
  // 16 bits.
  put32(88200);
  put16(2);
  put16(16);
  data += "data";
  put32(2 * static_cast<std::uint32_t>(frames));
  // A rising ramp of i*7. At 64 frames it ends at 441, and the preview case reads back 64 frames.
  for (int i = 0; i < frames; ++i) put16(static_cast<std::uint16_t>(i * 7));
  TestSupport::WriteFile(path, data);
}

// Installed as the engine finder so that Browse finds no engine. The plain preview case relies on
// this to prepare a sample without any note sounding.
SoundCore::Engine* NoEngine() { return nullptr; }

// Each case runs in a fresh temporary storage tree with its own firmware, journal and canvas.
class BrowseModeTest : public StorageTesting::StorageTest {
 public:  // the case tables drive the fixture through lambdas
  // Lays out the user pack. The samples are 3 HATS, 2 KICKS and 1 SNARES, plus 1 KICKS file on the
  // factory pack; there are 2 pattern groups, 2 songs and 2 kits. The part of a name before the
  // dot is shown as the group, so "HATS.Hat01" appears as row Hat01 under "Group: HATS". The
  // Browse factory is cleared before RegisterBrowseMode registers it again.
  BrowseModeTest() {
    StartManager().SetUserPath(UserRoot().string());
    for (const char* name :
         {"HATS.Hat01", "HATS.Hat02", "HATS.Hat03", "KICKS.Kick01", "KICKS.Kick02", "SNARES.Snare01"})
      WriteWav(UserRoot() / "samples" / (std::string(name) + ".wav"), 64);
    WriteWav(FactoryRoot() / "samples" / "KICKS.FactoryKick.wav", 64);
    for (const char* name : {"GROOVES.Beat1", "GROOVES.Beat2", "FILLS.Fill1"})
      TestSupport::WriteFile(UserRoot() / "patterns" / (std::string(name) + ".qdpt"), "<pattern/>");
    for (const char* name : {"Verse", "Chorus"})
      TestSupport::WriteFile(UserRoot() / "songs" / (std::string(name) + ".qdsn"), "<song/>");
    for (const char* name : {"Acoustic", "Electro"})
      TestSupport::WriteFile(UserRoot() / "drumkits" / (std::string(name) + ".qddk"), "<kit/>");
    AModeTable::RegisterFactory(kModeBrowse, nullptr);
    RegisterBrowseMode();
    Core::SetEngineFinderForTesting(&NoEngine);
  }
  // If the case failed, the canvas is kept as a PNG. Queued events are drained both before and
  // after closing a still-alive parent, so that its close request is processed before the engine
  // finder and the Browse factory are reset.
  ~BrowseModeTest() override {
    if (HasFailure()) LcdTest::KeepCanvasAsPng(canvas_);
    RunQueued();
    if (journal_.alive) parent_->RequestClose(1);
    RunQueued();
    Core::SetEngineFinderForTesting(nullptr);
    AModeTable::RegisterFactory(kModeBrowse, nullptr);
  }

  fs::path UserRoot() const { return Temp() / "user"; }
  // A path relative to the user filesystem, with backslash separators, as the lists name their
  // files.
  static AHardwareFile UserSample(const std::string& name) {
    return AHardwareFile("samples\\" + name + ".wav", AHardwareFileManager::Instance()->GetUserFilesystem());
  }

  // Preselects Hat01 and allows any category, so Browse opens on "Group: HATS" with Hat01 on the
  // first file row.
  static BrowseSetup Samples() {
    return {kModeSample, "BROWSE SAMPLES", "SampleMode", true, [] {
              auto list = AHardwareFileManager::Instance()->GetSampleList();
              list->SetCategoryFilter(AFileListView::kAnyCategory);
              list->SelectFile(UserSample("HATS.Hat01"));
              return list;
            }};
  }
  // No file is preselected. The hand-over cases expect Fill1, the only file of the FILLS group, to
  // be the one handed back.
  static BrowseSetup Patterns() {
    return {kModePattern, "BROWSE PATTERNS", "PatternMode", true, [] {
              auto list = AHardwareFileManager::Instance()->GetPatternList();
              list->SetCategoryFilter(AFileListView::kAnyCategory);
              return list;
            }};
  }
  static BrowseSetup Songs() {
    return {kModeSong, "BROWSE SONGS", "SongMode", true,
            [] { return AHardwareFileManager::Instance()->GetSongList(); }};
  }
  // The only setup without file operations, so its soft keys show just Load and Cancel.
  static BrowseSetup Kits() {
    return {kModeKit, "BROWSE KITS", "KitMode", false,
            [] { return AHardwareFileManager::Instance()->GetKitList(); }};
  }

  // Allocated with new, and the fixture never deletes it. parent_ is only a handle for Browse()
  // and for closing at teardown. A loop that opens several parents must close each one before it
  // opens the next.
  template <class Parent = TestParent>
  Parent& OpenParent(const BrowseSetup& setup) {
    auto* parent = new Parent(setup, journal_);
    parent_ = parent;
    parent->Open();
    return *parent;
  }
  // The Browse button over the parent, as the front panel posts it.
  ABrowseModeController* PressBrowse(std::uint32_t button = kEventBrowseButton) {
    // Post drains the queue, so the child read right after is the one the button produced, or
    // nullptr when the parent refused it.
    Post(AFirmwareEvent{button});
    return Browse();
  }
  // Null both when the parent has no child and when the child is not a Browse controller.
  ABrowseModeController* Browse() { return dynamic_cast<ABrowseModeController*>(parent_->GetChild()); }

  void RunQueued() {
    // Stops as soon as HandleNextEvent reports no progress, so an event that stays queued cannot
    // spin this loop forever.
    while (firmware_.GetQueuedEventCount() > 0) {
      if (!firmware_.HandleNextEvent()) return;
    }
  }
  void Post(const AFirmwareEvent& event) {
    firmware_.PostEvent(event);
    RunQueued();
  }
  void SoftKey(int key) { Post(AFirmwareEvent{kEventSoftKey, 0, AFirmwareEvent::ParamFromInt(key)}); }
  void Key(int code) { Post(AFirmwareEvent{kEventKeyPress, 0, AFirmwareEvent::ParamFromInt(code)}); }
  void Cursor(int step) { Post(AFirmwareEvent{kEventCursorStep, 0, AFirmwareEvent::ParamFromInt(step)}); }
  void Wheel(float delta) {
    // The step travels in DataInfo's second field, and Browse has to free this payload. The
    // magnitude does not seem to matter: the scroll case moves one row for 3 and one back for -1.
    Post(AFirmwareEvent{kEventDataWheelStep, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.0f, delta})});
  }
  std::string SelectedName() { return TestParent::Name(Browse()->GetScreen().GetSelectedFile()); }
  // Row r carries the id r - free, and row 0 shares the category cell's id -free, so file rows
  // start at 1. Rows with empty text are skipped, so the result holds just the visible file names.
  // With free = 7, rows 1..6 have ids -6..-1.
  std::vector<std::string> Rows() {
    std::vector<std::string> texts;
    ACategorizedBrowseScreen& screen = Browse()->GetScreen();
    for (int row = 1; row < screen.GetFreeRowCount(); ++row) {
      const std::string text = screen.GetFileRow(row).GetText();
      if (!text.empty()) texts.push_back(text);
    }
    return texts;
  }
  std::string Category() { return Browse()->GetScreen().GetCategoryCell().GetText(); }

  // Declared first so that JUCE is initialised before the firmware and the canvas are built, and
  // torn down after them.
  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
  AFirmware firmware_;
  BrowseJournal journal_;
  // Declared after journal_ because it keeps a reference to it, and members are built in
  // declaration order.
  ModeChanges modeChanges_{journal_};
  TestParent* parent_ = nullptr;
  ALcdCanvas canvas_;
};

// --- Opening and the page ----------------------------------------------------------------------

TEST_F(BrowseModeTest, BothBrowseButtonsOpenOneControllerOfMode8OnTheParentsFile) {
  // Each button gets a fresh parent, which is closed at the end of the iteration so the next one
  // starts clean.
  for (std::uint32_t button : {kEventBrowseButton, kEventBrowseSamplesButton}) {
    SCOPED_TRACE(button);
    TestParent& parent = OpenParent(Samples());
    // Selecting in the parent's list before Browse opens is what Browse picks up through
    // SetFolder.
    parent.List().SelectFile(UserSample("HATS.Hat02"));
    ABrowseModeController* browse = PressBrowse(button);
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->GetModeId(), kModeBrowse);
    EXPECT_EQ(firmware_.GetTopOwner(), browse);
    EXPECT_EQ(firmware_.GetCurrentModeId(), kModeBrowse);
    ACategorizedBrowseScreen& screen = browse->GetScreen();
    EXPECT_EQ(screen.GetHeader().GetTitleText(), "BROWSE SAMPLES");
    EXPECT_EQ(screen.GetHeader().GetModeIcon().GetImageName(), "SampleMode");
    EXPECT_EQ(Category(), "Group: HATS");
    // The page scrolls the parent's current file to the top row and selects it.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Hat02", "Hat03"}));
    EXPECT_EQ(SelectedName(), "Hat02");
    const int free = screen.GetFreeRowCount();
    // The selectable ids run from the storage location at -(free+1), through the category cell at
    // -free, to the file rows at 1-free..-1. With free = 7 that is -8, -7 and -6..-1, and Hat02 on
    // the first file row is -6.
    EXPECT_EQ(browse->GetFirstSelectableIndex(), -(free + 1));
    EXPECT_EQ(browse->GetSelectedIndex(), 1 - free);
    EXPECT_EQ(screen.GetStorageLocationField().GetId(), -(free + 1));
    EXPECT_EQ(screen.GetCategoryCell().GetId(), -free);
    EXPECT_EQ(screen.GetFileRow(free - 1).GetId(), -1);
    EXPECT_NE(browse->GetFileList(), &parent.List()) << "Browse lists its own clone";
    // Cancel closes Browse and gives the top of the screen stack back to the parent.
    SoftKey(ABrowseModeController::kCancelKey);
    EXPECT_EQ(parent.GetChild(), nullptr);
    EXPECT_EQ(firmware_.GetTopOwner(), &parent);
    // The close request goes through the firmware queue, so it has to be drained before the next
    // parent is opened.
    parent.RequestClose(1);
    RunQueued();
  }
}

TEST_F(BrowseModeTest, WithoutAParentOrWithARefusingOneNoBrowseIsOpened) {
  // With no parent in the request the table gives back no controller.
  EXPECT_EQ(AModeTable::Create(AModeRequest{kModeBrowse, nullptr, "", nullptr}), nullptr);

  class Refuser : public TestParent {
   public:
    using TestParent::TestParent;
    bool AttachBrowseChild(AModeController*) override { return false; }
  };
  Refuser& parent = OpenParent<Refuser>(Songs());
  EXPECT_EQ(PressBrowse(), nullptr);
  EXPECT_EQ(firmware_.GetTopOwner(), &parent);
  parent.RequestClose(1);
  RunQueued();

  // A parent that activates Browse before it refuses it: the page leaves with the controller.
  class LateRefuser : public TestParent {
   public:
    using TestParent::TestParent;
    bool AttachBrowseChild(AModeController* child) override {
      child->Activate();
      return false;
    }
  };
  LateRefuser& late = OpenParent<LateRefuser>(Kits());
  EXPECT_EQ(PressBrowse(), nullptr);
  EXPECT_EQ(firmware_.GetTopOwner(), &late);
  // Only the parent's screen is left, so the page of the refused controller is gone as well.
  EXPECT_EQ(firmware_.GetEntriesFromTop().size(), 1u);
}

TEST_F(BrowseModeTest, FileAndEditAreOfferedOnlyWhereTheParentAllowsThem) {
  struct Case {
    BrowseSetup setup;
    std::vector<std::string> labels;
  };
  for (const Case& c : std::vector<Case>{{Songs(), {"File", "Edit", "Load", "Cancel"}},
                                         {Kits(), {"", "", "Load", "Cancel"}}}) {
    SCOPED_TRACE(c.setup.title);
    TestParent& parent = OpenParent(c.setup);
    ABrowseModeController* browse = PressBrowse();
    ASSERT_NE(browse, nullptr);
    std::vector<std::string> labels;
    // The four soft keys are read in order 0..3, and blank labels show as empty strings.
    for (int key = 0; key < 4; ++key) labels.push_back(browse->GetScreen().GetSoftKeyLabel(key));
    EXPECT_EQ(labels, c.labels);
    if (!c.setup.fileOperations) {
      // For a parent without file operations the blank File and Edit keys must neither hand
      // anything over nor close Browse.
      SoftKey(ABrowseModeController::kFileKey);
      SoftKey(ABrowseModeController::kEditKey);
      EXPECT_EQ(Browse(), browse) << "blank keys do nothing";
      EXPECT_TRUE(journal_.entries.empty());
    }
    // Soft keys other than the four labelled ones are taken without changing the page.
    for (int other : {5, 6, 9}) SoftKey(other);
    EXPECT_EQ(Browse(), browse) << "page keys are taken without effect";
    parent.RequestClose(1);
    RunQueued();
  }
}

// --- Hand-over ---------------------------------------------------------------------------------

TEST_F(BrowseModeTest, TheChosenFileGoesBackToSongPatternAndKitParentsAndBrowseCloses) {
  struct Case {
    const char* what;
    BrowseSetup setup;
    std::function<void(BrowseModeTest&)> choose;
    std::string entry;
    int modeChanges;  // 2502 broadcasts
  };
  // Turns a soft key into a case action, so each row of the table can name its key.
  auto soft = [](int key) { return [key](BrowseModeTest& t) { t.SoftKey(key); }; };
  const std::vector<Case> cases = {
      {"song Load", Songs(), soft(ABrowseModeController::kLoadKey), "load Chorus", 1},
      {"song File", Songs(), soft(ABrowseModeController::kFileKey), "menu Chorus", 1},
      {"song Edit", Songs(), soft(ABrowseModeController::kEditKey), "edit Chorus", 2},
      {"pattern data button", Patterns(), [](BrowseModeTest& t) { t.Post(AFirmwareEvent{kEventDataButton}); },
       "load Fill1", 1},
      {"pattern Enter", Patterns(), [](BrowseModeTest& t) { t.Key(ABrowseModeController::kEnterKeyCode); },
       "load Fill1", 1},
      {"kit Load", Kits(), soft(ABrowseModeController::kLoadKey), "load Acoustic", 1},
      {"kit Cancel", Kits(), soft(ABrowseModeController::kCancelKey), "", 1},
      {"kit cursor button", Kits(), [](BrowseModeTest& t) { t.Post(AFirmwareEvent{kEventCursorButton}); }, "",
       1},
      {"kit Audition", Kits(), [](BrowseModeTest& t) { t.Post(AFirmwareEvent{kEventAudition}); }, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset before the new parent is constructed, because its constructor sets alive, which this
    // assignment clears.
    journal_ = BrowseJournal{};
    TestParent& parent = OpenParent(c.setup);
    ASSERT_NE(PressBrowse(), nullptr);
    // Zeroed after Browse is open, so the count covers only what the choice and the close
    // broadcast.
    journal_.modeChanges = 0;
    c.choose(*this);
    EXPECT_EQ(parent.GetChild(), nullptr) << "Browse closed";
    EXPECT_EQ(firmware_.GetTopOwner(), &parent);
    EXPECT_EQ(journal_.entries,
              c.entry.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.entry});
    EXPECT_EQ(journal_.modeChanges, c.modeChanges);
    parent.RequestClose(1);
    RunQueued();
  }
}

TEST_F(BrowseModeTest, AnEmptyListHandsTheEmptyFile) {
  // With the songs folder gone the list is empty. Load then hands over the null file rather than
  // refusing.
  fs::remove_all(UserRoot() / "songs");
  OpenParent(Songs());
  ASSERT_NE(PressBrowse(), nullptr);
  EXPECT_TRUE(Rows().empty());
  SoftKey(ABrowseModeController::kLoadKey);
  EXPECT_EQ(journal_.entries, std::vector<std::string>{"load <empty>"});
}

TEST_F(BrowseModeTest, AParentThatClosesBrowseWhileLoadingIsNotClosedTwice) {
  // Closes Browse from inside the load call. The case checks that Browse ends up closed and the
  // parent on top, with one hand-over recorded.
  class Closer : public TestParent {
   public:
    using TestParent::TestParent;
    void LoadBrowsedFile(const AHardwareFile& file) override {
      TestParent::LoadBrowsedFile(file);
      CloseChild();
    }
  };
  Closer& parent = OpenParent<Closer>(Songs());
  ASSERT_NE(PressBrowse(), nullptr);
  SoftKey(ABrowseModeController::kLoadKey);
  EXPECT_EQ(journal_.entries, std::vector<std::string>{"load Chorus"});
  EXPECT_EQ(parent.GetChild(), nullptr);
  EXPECT_EQ(firmware_.GetTopOwner(), &parent);
}

// --- Keys, cursor and wheel --------------------------------------------------------------------

TEST_F(BrowseModeTest, TabAndTheArrowsStillMoveTheSelectionWhileOtherKeysDoNothing) {
  OpenParent(Samples());
  ABrowseModeController* browse = PressBrowse();
  ASSERT_NE(browse, nullptr);
  const int free = browse->GetScreen().GetFreeRowCount();
  ASSERT_EQ(SelectedName(), "Hat01");
  ASSERT_EQ(browse->GetSelectedIndex(), 1 - free);

  Key(AKeyCode::kTab);  // the next row
  EXPECT_EQ(browse->GetSelectedIndex(), 2 - free);
  EXPECT_EQ(SelectedName(), "Hat02");
  // The same Tab key with the shift flag set.
  Post(AFirmwareEvent{kEventKeyPress, 0, AFirmwareEvent::ParamFromInt(AKeyCode::kTab), 0,
                      AFirmwareEventFlags::kShift});
  EXPECT_EQ(browse->GetSelectedIndex(), 1 - free) << "Shift+Tab goes back";
  // Down and Up move the highlight, so Return loads the file they chose.
  Key(AKeyCode::kDown);
  Key(AKeyCode::kDown);
  EXPECT_EQ(SelectedName(), "Hat03");
  EXPECT_EQ(browse->GetSelectedIndex(), 3 - free);
  // Three hats fit within the six file rows, so the highlight moves without scrolling.
  EXPECT_EQ(browse->GetScreen().GetFirstVisible(), 0) << "a group that fits does not scroll";
  Key(AKeyCode::kUp);
  EXPECT_EQ(SelectedName(), "Hat02");
  Key(AKeyCode::kUp);
  // Unlike the cursor, Up at the first file row does not move on to the category row.
  Key(AKeyCode::kUp);
  EXPECT_EQ(SelectedName(), "Hat01") << "the first file row stays put";
  EXPECT_EQ(browse->GetSelectedIndex(), 1 - free);
  // Letters, space, Left, Right and Delete are all taken by Browse and change nothing: the
  // selection stays, and the parent's queued list below stays empty.
  for (int key :
       {static_cast<int>('a'), static_cast<int>(' '), AKeyCode::kLeft, AKeyCode::kRight, AKeyCode::kDelete}) {
    SCOPED_TRACE(key);
    Key(key);
    EXPECT_EQ(Browse(), browse);
    EXPECT_EQ(browse->GetSelectedIndex(), 1 - free);
  }
  EXPECT_TRUE(journal_.queued.empty()) << "no key reached the parent";
  EXPECT_TRUE(journal_.entries.empty());
}

TEST_F(BrowseModeTest, TheCursorWalksTheRowsUpToTheStorageLocationAndScrollsPastTheEnds) {
  // A long group: the page shows six of its ten files.
  for (int i = 4; i <= 10; ++i)
    WriteWav(
        UserRoot() / "samples" / ("HATS.Hat" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".wav"),
        64);
  OpenParent(Samples());
  ABrowseModeController* browse = PressBrowse();
  ASSERT_NE(browse, nullptr);
  ACategorizedBrowseScreen& screen = browse->GetScreen();
  const int free = screen.GetFreeRowCount();
  const int rows = free - 1;

  // The cursor starts on Hat01 at 1-free, and one step up reaches the category row at -free.
  Cursor(-1);
  EXPECT_EQ(browse->GetSelectedIndex(), -free) << "the category row";
  EXPECT_TRUE(screen.GetCategoryCell().IsSelected());
  Cursor(-1);
  EXPECT_EQ(browse->GetSelectedIndex(), -(free + 1)) << "the storage location";
  EXPECT_TRUE(screen.GetStorageLocationField().IsSelected());
  EXPECT_FALSE(screen.GetCategoryCell().IsSelected());
  Cursor(-1);
  EXPECT_EQ(browse->GetSelectedIndex(), -(free + 1)) << "above it the list scrolls up instead";

  // From the storage location, one step reaches the category row and rows more reach the last file
  // row. With free = 7 that is -8 to -7 and then six steps to -1, which holds Hat06 while the list
  // is unscrolled.
  for (int i = 0; i < rows + 1; ++i) Cursor(1);
  EXPECT_EQ(browse->GetSelectedIndex(), -1) << "the last file row";
  EXPECT_FALSE(screen.GetStorageLocationField().IsSelected());
  EXPECT_EQ(SelectedName(), "Hat06");
  Cursor(1);
  // The highlight stays on the last row while the list shifts by one, so that row now shows Hat07.
  EXPECT_EQ(browse->GetSelectedIndex(), -1) << "past the last row the list scrolls down";
  EXPECT_EQ(screen.GetFirstVisible(), 1);
  EXPECT_EQ(SelectedName(), "Hat07");
  // The wheel on a file row scrolls too.
  Wheel(3.0f);
  EXPECT_EQ(screen.GetFirstVisible(), 2);
  Wheel(-1.0f);
  EXPECT_EQ(screen.GetFirstVisible(), 1);
  // A tap on a row selects it.
  Post(AFirmwareEvent{kEventLcdTap, 0, AFirmwareEvent::ParamFromInt(2 - free)});
  EXPECT_EQ(browse->GetSelectedIndex(), 2 - free);
  EXPECT_EQ(SelectedName(), "Hat03");
}

TEST_F(BrowseModeTest, TheWheelOnTheCategoryRowJumpsToTheNextCategoryAndWraps) {
  BrowseSetup setup = Samples();
  // The wheel acts on categories only while the category row is selected, so the case opens there
  // directly.
  setup.categoryRow = true;  // as Kit mode asks for it
  OpenParent(setup);
  ABrowseModeController* browse = PressBrowse();
  ASSERT_NE(browse, nullptr);
  EXPECT_EQ(browse->GetSelectedIndex(), -browse->GetScreen().GetFreeRowCount());
  EXPECT_EQ(Category(), "Group: HATS");
  struct Step {
    float delta;
    std::string category;
    std::vector<std::string> rows;
  };
  // Categories are walked in the order HATS, KICKS, SNARES and then wrap. As with rows, -4 moves a
  // single step back. KICKS also lists the factory pack's FactoryKick ahead of the user kicks, and
  // each change of category scrolls back to the top.
  for (const Step& s : std::vector<Step>{{1.0f, "Group: KICKS", {"FactoryKick", "Kick01", "Kick02"}},
                                         {1.0f, "Group: SNARES", {"Snare01"}},
                                         {1.0f, "Group: HATS", {"Hat01", "Hat02", "Hat03"}},
                                         {-1.0f, "Group: SNARES", {"Snare01"}},
                                         {-4.0f, "Group: KICKS", {"FactoryKick", "Kick01", "Kick02"}}}) {
    SCOPED_TRACE(s.category);
    Wheel(s.delta);
    EXPECT_EQ(Category(), s.category);
    EXPECT_EQ(Rows(), s.rows);
    EXPECT_EQ(browse->GetScreen().GetFirstVisible(), 0);
  }
}

TEST_F(BrowseModeTest, TheWheelOnTheStorageLocationListsOnlyWhatLiesOnThatPack) {
  const fs::path card = Temp() / "card";
  MakePack(card, "card-1", "Card");
  WriteWav(card / "samples" / "KICKS.CardKick.wav", 64);
  // Mounted without an announcement, so the card is already listed when Browse opens and no
  // refresh event is queued.
  AHardwareFileManager::Instance()->MountVolume(card.string(), AHardwareFileManager::Announce::No);
  OpenParent(Samples());
  ABrowseModeController* browse = PressBrowse();
  ASSERT_NE(browse, nullptr);
  const int free = browse->GetScreen().GetFreeRowCount();
  // Taps select by id: -free is the category row and -(free+1) the storage location.
  Post(AFirmwareEvent{kEventLcdTap, 0, AFirmwareEvent::ParamFromInt(-free)});  // the category row
  Wheel(1.0f);
  ASSERT_EQ(Category(), "Group: KICKS");
  Post(AFirmwareEvent{kEventLcdTap, 0, AFirmwareEvent::ParamFromInt(-(free + 1))});
  ASSERT_EQ(browse->GetSelectedIndex(), -(free + 1));

  // Through the packs the musician may choose (the factory pack is not one) and back to all of them.
  std::vector<std::string> seen;
  // Three wheel steps pass through the card, the user pack and "all", with the factory pack never
  // offered. The order is not assumed, which is why the names are sorted before comparing.
  // Unfiltered, KICKS holds four files: FactoryKick, CardKick, Kick01 and Kick02.
  for (int i = 0; i < 3; ++i) {
    Wheel(1.0f);
    const AFilesystem pack = browse->GetFileList()->GetFilesystemFilter();
    EXPECT_EQ(browse->GetScreen().GetStorageLocationField().GetFilesystem(), pack);
    const std::string name = pack.IsNull() ? "all" : pack.GetFilesystemName();
    seen.push_back(name);
    SCOPED_TRACE(name);
    EXPECT_EQ(Category(), "Group: KICKS");
    if (name == "Card") {
      EXPECT_EQ(Rows(), std::vector<std::string>{"CardKick"});
    } else if (name == "User") {
      EXPECT_EQ(Rows(), (std::vector<std::string>{"Kick01", "Kick02"}));
    } else {
      EXPECT_EQ(Rows().size(), 4u);
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"Card", "User", "all"}));
  // One step back lands on the pack that came before "all", whichever that was, so the row count
  // is checked against the pack actually chosen.
  Wheel(-1.0f);
  EXPECT_FALSE(browse->GetFileList()->GetFilesystemFilter().IsNull()) << "back one pack";
  EXPECT_EQ(Rows().size(),
            browse->GetFileList()->GetFilesystemFilter().GetFilesystemName() == "Card" ? 1u : 2u);
  EXPECT_EQ(browse->GetSelectedIndex(), -(free + 1)) << "the wheel keeps the storage location selected";
}

// --- Events and their payloads -----------------------------------------------------------------

TEST_F(BrowseModeTest, RealtimeEventsReachTheModeBelowOnlyForMidiNotesControllersAndPitchBend) {
  OpenParent(Patterns());
  ASSERT_NE(PressBrowse(), nullptr);
  struct Case {
    std::uint32_t type;
    bool passes;
  };
  const std::vector<Case> cases = {
      {kEventNoteOff, true},          {kEventNoteOn, true},
      {kEventControlChange, true},    {kEventPitchBend, true},
      {kEventPolyPressure, false},    {kEventProgramChange, false},
      {kEventChannelPressure, false}, {kEventPadDown, false},
      {kEventPadUp, false},           {kEventPitchBendWheel, false},
      {kEventModulationWheel, false}, {kEventMasterLevel, false},
      {kEventTapTempo, false},        {kEventPlay, false},
  };
  // Kinds that carry a plain payload get a pooled one. Browse must free the payloads of the events
  // it blocks, and TestParent frees the ones that pass, so the pool count returns to where it
  // started.
  const std::size_t poolBefore = APayloadPool::InUse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    journal_.realtime.clear();
    AFirmwareEvent event{c.type};
    if (AFirmwareEvent::PayloadKindOf(c.type) == APayloadKind::kPlain)
      event.param = AFirmwareEvent::NewPooledPayload(std::array<std::uint32_t, 5>{});
    const bool taken = firmware_.SendRealtimeEvent(event);
    // Browse reports every realtime event as taken, whether or not it reaches the parent.
    EXPECT_TRUE(taken);
    EXPECT_EQ(journal_.realtime,
              c.passes ? std::vector<std::uint32_t>{c.type} : std::vector<std::uint32_t>{});
  }
  EXPECT_EQ(APayloadPool::InUse(), poolBefore) << "every payload taken was freed";
  // The song position's message payload (a leak shows under the leak checker).
  const AFirmwareEvent position{kEventSongPosition, 0,
                                AFirmwareEvent::MessageParam(new AFloatMessage(96.0f))};
  EXPECT_TRUE(firmware_.SendRealtimeEvent(position));
}

TEST_F(BrowseModeTest, AFileChosenOnTheFileTreeIsSelectedAndItsPayloadFreed) {
  OpenParent(Samples());
  ABrowseModeController* browse = PressBrowse();
  ASSERT_NE(browse, nullptr);
  const AFilesystem user = AHardwareFileManager::Instance()->GetUserFilesystem();
  // Posts a file message on the user pack, as a choice on the file tree would arrive.
  auto choose = [&](const std::string& path) {
    Post(AFirmwareEvent{kEventFileChosen, 0,
                        AFirmwareEvent::MessageParam(new AFileMessage(AHardwareFile(path, user)))});
  };
  choose("samples\\KICKS.Kick02.wav");
  EXPECT_EQ(Category(), "Group: KICKS");
  EXPECT_EQ(SelectedName(), "Kick02");
  // After the jump to KICKS the selected index still follows the id rule: the selected row minus
  // the free row count.
  EXPECT_EQ(browse->GetSelectedIndex(),
            browse->GetScreen().GetSelectedRow() - browse->GetScreen().GetFreeRowCount());
  choose("samples\\NotThere.wav");
  EXPECT_EQ(SelectedName(), "Kick02") << "a file the list does not hold changes nothing";
  // A wrong payload class and a wheel and cursor position are freed too (the leak checker tells).
  Post(AFirmwareEvent{kEventFileChosen, 0, AFirmwareEvent::MessageParam(new AFloatMessage(1.0f))});
  Post(AFirmwareEvent{kEventDataWheelPosition, 0, AFirmwareEvent::NewPlainPayload(DataInfo{0.5f, 0.0f})});
  Post(AFirmwareEvent{kEventCursorPosition, 0, AFirmwareEvent::NewPlainPayload(0.5f)});
  EXPECT_EQ(Browse(), browse);
  EXPECT_TRUE(journal_.queued.empty());
}

TEST_F(BrowseModeTest, QueuedEventsBrowseDoesNotKnowGoOnToTheParent) {
  OpenParent(Patterns());
  ASSERT_NE(PressBrowse(), nullptr);
  // Record, Save and Bank Up are not handled by Browse, so they reach the parent in the order they
  // were posted.
  for (std::uint32_t type : {kEventRecord, kEventSave, kEventBankUp}) Post(AFirmwareEvent{type});
  EXPECT_EQ(journal_.queued, (std::vector<std::uint32_t>{kEventRecord, kEventSave, kEventBankUp}));
  journal_.queued.clear();
  Post(AFirmwareEvent{kEventStop});
  EXPECT_TRUE(journal_.queued.empty()) << "Stop is taken";
}

// --- Packs coming and going ----------------------------------------------------------------------

TEST_F(BrowseModeTest, APackMountedWhileBrowsingIsListedAfterTheFirmwareThreadTakesTheNotice) {
  OpenParent(Samples());
  ABrowseModeController* browse = PressBrowse();
  ASSERT_NE(browse, nullptr);
  // Two steps down from Hat01 select Hat03.
  Cursor(1);
  Cursor(1);
  ASSERT_EQ(SelectedName(), "Hat03");

  // A card with a hat of its own arrives; the notice comes on the watcher's thread.
  const fs::path card = Temp() / "card";
  MakePack(card, "card-1", "Card");
  WriteWav(card / "samples" / "HATS.CardHat.wav", 64);
  // Mounting with an announcement on another thread only queues a notice. The list is refreshed
  // when RunQueued handles it on this thread.
  std::thread watcher([&] {
    AHardwareFileManager::Instance()->MountVolume(card.string(), AHardwareFileManager::Announce::Yes);
  });
  watcher.join();
  ASSERT_GE(firmware_.GetQueuedEventCount(), 1u) << "the refresh waits for the firmware thread";
  RunQueued();
  EXPECT_EQ(Category(), "Group: HATS");
  // The card's hat joins the group ahead of the user hats, and the page is back at its top row.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"CardHat", "Hat01", "Hat02", "Hat03"}));
  EXPECT_EQ(browse->GetScreen().GetFirstVisible(), 0);
}

// --- Preview -----------------------------------------------------------------------------------

TEST_F(BrowseModeTest, PlayDoesNothingOverSongPatternAndKitParents) {
  for (const BrowseSetup& setup : {Songs(), Patterns(), Kits()}) {
    SCOPED_TRACE(setup.title);
    TestParent& parent = OpenParent(setup);
    ABrowseModeController* browse = PressBrowse();
    ASSERT_NE(browse, nullptr);
    Post(AFirmwareEvent{kEventPlay});
    // These parents have no preview link, so Play prepares nothing, yet it is still taken.
    EXPECT_EQ(browse->GetPreviewSample(), nullptr);
    EXPECT_TRUE(journal_.queued.empty()) << "Play is taken";
    parent.RequestClose(1);
    RunQueued();
  }
}

TEST_F(BrowseModeTest, PlayOverSampleModeLoadsTheSelectedSampleOnceAndAnotherFileReplacesIt) {
  OpenParent<SampleParent>(Samples());
  ABrowseModeController* browse = PressBrowse();
  ASSERT_NE(browse, nullptr);
  // Without an engine the note cannot sound; the preview is still prepared and Browse goes on.
  Post(AFirmwareEvent{kEventPlay});
  // With NoEngine installed no note sounds, but the sample is loaded all the same.
  const SoundCore::SamplePtr first = browse->GetPreviewSample();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(browse->GetPreviewFile().GetDisplayName(), "Hat01");
  EXPECT_EQ(first->get_total_frames(), 64u);
  Post(AFirmwareEvent{kEventPlay});
  // Pointer identity shows that a second Play on the same file reuses the loaded sample.
  EXPECT_EQ(browse->GetPreviewSample(), first) << "the same file is not loaded again";
  Cursor(1);
  Post(AFirmwareEvent{kEventPlay});
  EXPECT_NE(browse->GetPreviewSample(), first);
  EXPECT_EQ(browse->GetPreviewFile().GetDisplayName(), "Hat02");

  // A file that is no sound file: no preview, and the next Play tries again.
  TestSupport::WriteFile(UserRoot() / "samples" / "HATS.Hat02.wav", "not a wave");
  Cursor(-1);
  Cursor(1);
  Post(AFirmwareEvent{kEventPlay});  // Hat01, loaded before
  Cursor(1);
  Post(AFirmwareEvent{kEventPlay});
  EXPECT_EQ(Browse(), browse);
}

// The engine on the fake driver, whose thread only runs while the transport plays: the notes a preview
// starts stay in the sampler for the test to read.
class FakeEngine {
 public:
  FakeEngine() : driver_(SoundCore::Preferences::Instance().audioDriverName) {
    SoundCore::Preferences::Instance().audioDriverName = "Fake";
    Core::SetEngineFinderForTesting(nullptr);
    Core::AllowNewEngine();
    Core::GetEngine();
  }
  ~FakeEngine() {
    Core::DestroyEngine();
    SoundCore::Preferences::Instance().audioDriverName = driver_;
  }
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  // Copies the list of playing notes while the sampler is locked, and releases the lock before
  // returning.
  static std::vector<SoundCore::NotePtr> PlayingNotes() {
    SoundCore::Sampler* sampler = SoundCore::AudioEngine::Instance()->GetSampler();
    sampler->lock("browse test");
    std::vector<SoundCore::NotePtr> notes = sampler->PlayingNotesLocked();
    sampler->unlock();
    return notes;
  }

 private:
  std::string driver_;
};

TEST_F(BrowseModeTest, PlayOverSampleModeSoundsTheSampleAtFullVelocityAndAnotherFileStopsTheFirst) {
  // Declared first in the body, so the engine is built before Browse opens and destroyed when the
  // body ends, before the fixture's teardown.
  FakeEngine engine;
  SampleParent& parent = OpenParent<SampleParent>(Samples());
  ABrowseModeController* browse = PressBrowse();
  ASSERT_NE(browse, nullptr);
  Post(AFirmwareEvent{kEventPlay});
  std::vector<SoundCore::NotePtr> notes = FakeEngine::PlayingNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_FLOAT_EQ(notes[0]->get_velocity(), 1.0f);
  ASSERT_NE(notes[0]->get_instrument(), nullptr);
  // The note's instrument is a different object from the parent's preview instrument.
  EXPECT_NE(notes[0]->get_instrument(), parent.instrument)
      << "a copy of the sample mode's preview instrument";
  ASSERT_NE(notes[0]->get_instrument()->get_layer(0), nullptr);
  EXPECT_EQ(notes[0]->get_instrument()->get_layer(0)->get_sample(), browse->GetPreviewSample());
  EXPECT_EQ(parent.instrument->get_layer(0), nullptr) << "the sample mode's own instrument is left alone";

  Cursor(1);
  Post(AFirmwareEvent{kEventPlay});
  notes = FakeEngine::PlayingNotes();
  // Play on another file stops the earlier note, so exactly one note is left and it plays the new
  // sample.
  ASSERT_EQ(notes.size(), 1u) << "the first preview was stopped";
  EXPECT_EQ(notes[0]->get_instrument()->get_layer(0)->get_sample(), browse->GetPreviewSample());
  EXPECT_EQ(browse->GetPreviewFile().GetDisplayName(), "Hat02");

  Post(AFirmwareEvent{kEventStop});
  EXPECT_TRUE(FakeEngine::PlayingNotes().empty()) << "Stop ends the preview, as in Sample mode";
}

// --- Drawing -----------------------------------------------------------------------------------

TEST_F(BrowseModeTest, ThePageRepaintsOnlyWhatChangedAndLeavesNoBandOverTheLastRow) {
  // Adds Hat04..Hat09, so the group overflows the file rows and the cursor and wheel can scroll.
  for (int i = 4; i <= 9; ++i)
    WriteWav(UserRoot() / "samples" / ("HATS.Hat0" + std::to_string(i) + ".wav"), 64);
  OpenParent(Samples());
  ABrowseModeController* browse = PressBrowse();
  ASSERT_NE(browse, nullptr);
  ACategorizedBrowseScreen& screen = browse->GetScreen();
  // The canvas is filled with the stray colour first, so any pixel left in that colour after
  // painting was never drawn.
  LcdTest::FillStray(canvas_);
  {
    const ALcdLock lock;
    // Paints while an ALcdLock is held.
    browse->Paint(canvas_);
  }
  // Every pixel of the 500 × 240 canvas has to be changed by the first paint.
  EXPECT_EQ(LcdTest::CountNot(canvas_, LcdTest::kStrayColour), 500 * 240) << "the first paint covers the LCD";
  // Moving the cursor changes only the highlight, on the two rows involved.
  LcdTest::ExpectPartialPaintMatchesFull(screen, canvas_, [&] { Cursor(1); });
  LcdTest::ExpectPartialPaintMatchesFull(screen, canvas_, [&] {
    // Soft key 5 is taken without effect, and the wheel then scrolls the list by a row.
    SoftKey(5);
    Wheel(1.0f);
  });
  // Changes above and below the list alone: the band above the soft keys and the keys themselves are
  // drawn again over the list's last row, which must then be drawn again too.
  LcdTest::ExpectPartialPaintMatchesFull(screen, canvas_,
                                         [&] { browse->Configure("BROWSE KITS", "KitMode", false); });
  // Changes the header's title alone.
  LcdTest::ExpectPartialPaintMatchesFull(screen, canvas_, [&] { screen.SetTitle("BROWSE"); });
}

}  // namespace
