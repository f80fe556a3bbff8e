// Facts about the shared file lists and their views: what a scan takes in, the order of the list
// and of its views, filters and groups, stepping, and the announcements of files and packs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/ATamboroException.h"
#include "storage/AFileList.h"
#include "tests/storage/StorageFixture.h"

using StorageTesting::AnnouncementRecorder;
using StorageTesting::StorageTest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using TestSupport::WriteFile;
using Range = AFileListView::Range;
namespace fs = std::filesystem;

namespace {

// "Pack:path" of a file, the form the expectations below use.
std::string Describe(const AHardwareFile& file) {
  // Paths use '\\' as separators, as every expectation in this file shows.
  return file.GetFilesystem().GetFilesystemName() + ":" + file.GetPath();
}

std::vector<std::string> Describe(const std::vector<AHardwareFile>& files) {
  std::vector<std::string> out;
  for (const auto& file : files) out.push_back(Describe(file));
  return out;
}

// Copies the whole view from its first index, ignoring group boundaries.
std::vector<std::string> WholeView(const AFileListView& view) {
  return Describe(view.GetFiles(0, view.GetCount(Range::WholeView)));
}

// Steps SetIndex from 0 until it returns false. This relies on SetIndex refusing an index past the
// end of the group.
std::vector<std::string> Group(AFileListView& view) {
  std::vector<std::string> out;
  for (int i = 0; view.SetIndex(i); ++i) out.push_back(Describe(view.GetCurrentFile()));
  return out;
}

}  // namespace

// Two packs on one volume folder, with every kind of file at several depths.
class FileLists : public StorageTest {
 protected:
  // The manager starts first. Files are written, then the identities, and the volume is mounted
  // last, so the scan sees both packs complete. Folder.qdpt is a folder with a pattern extension,
  // to show folders are never taken.
  void SetUp() override {
    manager_ = &StartManager();
    for (const char* file :
         {"patterns/BEAT.qdpt",       "patterns/Beat.qdpt",      "patterns/acid.qdpt",
          "patterns/House/Deep.qdpt", "patterns/notes.txt",      "patterns/.skip.qdpt",
          "patterns/.dir/y.qdpt",     "songs/Song1.qdsn",        "songs/Live/Set.qdsn",
          "samples/Kick.wav",         "samples/Drums/Snare.WAV", "samples/Drums/Deep/Hat.aif",
          "samples/EXPORT.Mix.wav",   "samples/loop.qdsl",       "samples/odd.wa",
          "drumkits/Kit1.qddk",       "drumkits/Rock/Kit2.qddk", "drumkits/half.qdd",
          "instruments/Bass.qddk",    "effects/delay/Echo.qdep", "effects/delay/Old/Tape.qdep",
          "effects/reverb/Hall.qdep", "effects/Loose.qdep"})
      WriteFile(Alpha() / file, "x");
    fs::create_directories(Alpha() / "patterns/Folder.qdpt");
    for (const char* file : {"patterns/Alpha.qdpt", "patterns/House/Jack.qdpt", "patterns/Techno/Acid.qdpt",
                             "samples/Drums/Kick.wav", "drumkits/Kit3.qddk"})
      WriteFile(Beta() / file, "x");
    alpha_ = MakePack(Alpha(), "alpha-id", "Alpha");
    beta_ = MakePack(Beta(), "beta-id", "Beta");
    // Mounting the volume folder takes in both pack folders under it.
    manager_->MountVolume((Temp() / "vol").string(), AHardwareFileManager::Announce::Yes);
  }

  fs::path Alpha() const { return Temp() / "vol/alpha"; }
  fs::path Beta() const { return Temp() / "vol/beta"; }
  // The pack is looked up by id in the manager, so the file carries the mounted pack.
  AHardwareFile OnAlpha(const std::string& path) const {
    return AHardwareFile(path, manager_->FindFilesystemById("alpha-id"));
  }

  AHardwareFileManager* manager_ = nullptr;
  AFilesystem alpha_;
  AFilesystem beta_;
};

TEST_F(FileLists, AScanTakesMatchingFilesAtAnyDepthButNoHiddenEntryFolderOrOtherKind) {
  // Here the order is root files first, then Drums, then Drums\Deep. Within Drums, Alpha's Snare
  // comes before Beta's Kick.
  EXPECT_THAT(WholeView(*manager_->GetSampleList()),
              ElementsAre("Alpha:samples\\EXPORT.Mix.wav", "Alpha:samples\\Kick.wav", "Alpha:samples\\odd.wa",
                          "Alpha:samples\\Drums\\Snare.WAV", "Beta:samples\\Drums\\Kick.wav",
                          "Alpha:samples\\Drums\\Deep\\Hat.aif"))
      << "extensions match as parts of \"aif,aiff,wav,qdsd\" (so .wa is taken, .qdsl is not)";
  // Five entries, because instruments\Bass.qddk joins the kits. The view-lookup test below relies
  // on this count.
  EXPECT_THAT(WholeView(*manager_->GetKitAndInstrumentList()),
              ElementsAre("Alpha:drumkits\\half.qdd", "Alpha:drumkits\\Kit1.qddk", "Beta:drumkits\\Kit3.qddk",
                          "Alpha:drumkits\\Rock\\Kit2.qddk", "Alpha:instruments\\Bass.qddk"))
      << "the kit list's \".qddk\" matches as a substring too";
  EXPECT_THAT(WholeView(*manager_->GetSongList()),
              ElementsAre("Alpha:songs\\Song1.qdsn", "Alpha:songs\\Live\\Set.qdsn"));
}

// The hidden cases are a file, a folder and a subfolder starting with '.', directly below
// patterns. A '.' name deeper down (House\.ghost) is still taken.
TEST_F(FileLists, OnlyTheFirstCharacterBelowTheContentFolderHidesAnEntry) {
  WriteFile(Alpha() / "patterns/House/.ghost.qdpt", "x");
  WriteFile(Alpha() / "patterns/.House2/lost.qdpt", "x");
  const auto view = manager_->GetPatternList();
  const auto files = WholeView(*view);
  EXPECT_THAT(files, ::testing::Contains("Alpha:patterns\\House\\.ghost.qdpt"));
  for (const char* hidden : {"Alpha:patterns\\.skip.qdpt", "Alpha:patterns\\.dir\\y.qdpt",
                             "Alpha:patterns\\.House2\\lost.qdpt", "Alpha:patterns\\Folder.qdpt"})
    EXPECT_THAT(files, ::testing::Not(::testing::Contains(hidden)));
}

TEST_F(FileLists, TheListOrdersByPackRootThenFolderCategoryAndNameAndTheBareViewByFolderFirst) {
  // The bare view orders by folder, then pack, then name. Among root files, Beta's Alpha.qdpt
  // follows Alpha's BEAT even though "Alpha" sorts before "BEAT" by name. Only BEAT survives of
  // BEAT and Beat.
  const auto view = manager_->GetPatternList();
  // The files of one disk name that differ only in case are one entry.
  EXPECT_THAT(WholeView(*view),
              ElementsAre("Alpha:patterns\\acid.qdpt", "Alpha:patterns\\BEAT.qdpt",
                          "Beta:patterns\\Alpha.qdpt", "Alpha:patterns\\House\\Deep.qdpt",
                          "Beta:patterns\\House\\Jack.qdpt", "Beta:patterns\\Techno\\Acid.qdpt"));
  // With the pack filter on, packs sort first: the list's own order.
  view->SetFilesystemFilter(beta_);
  EXPECT_THAT(WholeView(*view),
              ElementsAre("Alpha:patterns\\acid.qdpt", "Alpha:patterns\\BEAT.qdpt",
                          "Alpha:patterns\\House\\Deep.qdpt", "Beta:patterns\\Alpha.qdpt",
                          "Beta:patterns\\House\\Jack.qdpt", "Beta:patterns\\Techno\\Acid.qdpt"));
  // With the pack filter, the group holds only Beta's three patterns, although the whole view
  // lists both packs.
  EXPECT_THAT(Group(*view), ElementsAre("Beta:patterns\\Alpha.qdpt", "Beta:patterns\\House\\Jack.qdpt",
                                        "Beta:patterns\\Techno\\Acid.qdpt"));
}

TEST_F(FileLists, FolderFiltersTakeTopFoldersAtAnyDepthOrOneEffectBusFolder) {
  // The kit list takes subfolders (Rock\Kit2) and half.qdd, but not instruments.
  EXPECT_THAT(Group(*manager_->GetKitList()),
              ElementsAre("Alpha:drumkits\\half.qdd", "Alpha:drumkits\\Kit1.qddk", "Beta:drumkits\\Kit3.qddk",
                          "Alpha:drumkits\\Rock\\Kit2.qddk"));
  const auto alphaKits = manager_->GetKitList();
  alphaKits->SetFilesystemFilter(alpha_);
  EXPECT_THAT(Group(*alphaKits), ElementsAre("Alpha:drumkits\\half.qdd", "Alpha:drumkits\\Kit1.qddk",
                                             "Alpha:drumkits\\Rock\\Kit2.qddk"))
      << "a pack's kits in subfolders stay in its group";
  EXPECT_THAT(Group(*manager_->GetInstrumentList()), ElementsAre("Alpha:instruments\\Bass.qddk"));
  // An effect view takes only its own bus folder's direct files: delay\Old\Tape is not listed. The
  // folder filter can switch the same view to another bus.
  const auto delay = manager_->GetEffectPresetList("delay");
  EXPECT_THAT(Group(*delay), ElementsAre("Alpha:effects\\delay\\Echo.qdep"));
  delay->SetFolderFilter("\\effects\\reverb\\");
  EXPECT_THAT(Group(*delay), ElementsAre("Alpha:effects\\reverb\\Hall.qdep"));
  EXPECT_THAT(WholeView(*delay), ::testing::Not(::testing::Contains("Alpha:effects\\Loose.qdep")))
      << "only the four bus folders are scanned";
}

TEST_F(FileLists, TheViewForAFileFollowsItsExtension) {
  struct Case {
    std::string path;
    int count;  // -1: no view
  };
  // The count shows which list answered: 6 for patterns and samples, 5 for the kit-and-instrument
  // list, 2 for songs, 1 for reverb. Extensions match regardless of case. An unknown extension, or
  // none, gives no view.
  for (const Case& c : std::vector<Case>{{"patterns\\x.QDPT", 6},
                                         {"samples\\x.qdsl", 6},
                                         {"samples\\x.wav", 6},
                                         {"samples\\x.AIFF", 6},
                                         {"drumkits\\x.qddk", 5},
                                         {"songs\\x.qdsn", 2},
                                         {"effects\\reverb\\x.qdep", 1},
                                         {"patterns\\x.xyz", -1},
                                         {"patterns\\x", -1}}) {
    const auto view = manager_->GetFileListFor(OnAlpha(c.path));
    if (c.count < 0) {
      EXPECT_EQ(view, nullptr) << c.path;
    } else {
      ASSERT_NE(view, nullptr) << c.path;
      EXPECT_EQ(view->GetCount(Range::Group), c.count) << c.path;
    }
  }
}

TEST_F(FileLists, CategoryGroupsAreCountedAndSteppedInOrderAndWrap) {
  const auto view = manager_->GetPatternList();
  EXPECT_EQ(view->GetGroupCount(), 1) << "without the category filter the view is one group";
  // A lower-case filter still matches the House folder. The groups are HOUSE, TECHNO and USER,
  // where USER holds the root files.
  view->SetCategoryFilter("house");
  EXPECT_THAT(Group(*view),
              ElementsAre("Alpha:patterns\\House\\Deep.qdpt", "Beta:patterns\\House\\Jack.qdpt"));
  EXPECT_EQ(view->GetGroupCount(), 3);
  EXPECT_EQ(view->GetCategoryFilter(), "house") << "counting leaves the filter as it was";

  struct Step {
    bool forward;
    int n;
    const char* category;
  };
  // Categories in order: HOUSE, TECHNO, USER; the sign of n does not matter.
  for (const Step& s : std::vector<Step>{{true, 1, "TECHNO"},
                                         {true, -1, "USER"},
                                         {true, 1, "HOUSE"},
                                         {false, 1, "USER"},
                                         {false, 2, "HOUSE"},
                                         {true, 4, "TECHNO"}}) {
    EXPECT_TRUE(s.forward ? view->NextGroup(s.n) : view->PreviousGroup(s.n));
    EXPECT_EQ(view->GetCategoryFilter(), s.category);
    EXPECT_EQ(view->GetCurrentCategory(), s.category);
    EXPECT_EQ(view->GetIndex(), 0);
  }

  // Only Alpha's files are counted, and Alpha has no TECHNO. A folder filter that matches nothing
  // leaves no groups, so stepping fails.
  view->SetFilesystemFilter(alpha_);
  EXPECT_EQ(view->GetGroupCount(), 2) << "Alpha has HOUSE and USER patterns";
  view->SetFolderFilter("songs");
  EXPECT_EQ(view->GetGroupCount(), 0);
  EXPECT_FALSE(view->NextGroup(1));
}

TEST_F(FileLists, NextGroupStartsTheCategoryFilterAndAnyCategoryKeepsTheCursor) {
  const auto view = manager_->GetPatternList();
  // The lower-case path still finds House\Deep.qdpt, so selection ignores case.
  ASSERT_TRUE(view->SelectFile(OnAlpha("patterns\\house\\deep.qdpt")));
  view->SetCategoryFilter(AFileListView::kAnyCategory);
  EXPECT_EQ(Describe(view->GetCurrentFile()), "Alpha:patterns\\House\\Deep.qdpt");
  EXPECT_EQ(view->GetCategoryFilter(), "HOUSE") << "the file's category becomes the filter";

  const auto fresh = manager_->GetPatternList();
  // A fresh view's cursor is on acid. The step turns on kCategoryFilter and moves from USER to the
  // next category.
  EXPECT_TRUE(fresh->NextGroup(-1));
  EXPECT_EQ(fresh->GetFilterFlags() & AFileListView::kCategoryFilter, AFileListView::kCategoryFilter);
  EXPECT_EQ(fresh->GetCategoryFilter(), "HOUSE") << "from the cursor's file (acid, USER) one forward wraps";
}

TEST_F(FileLists, SteppingWrapsWithinTheRangeAndTheWholeViewCarriesTheFilters) {
  const auto view = manager_->GetPatternList();
  view->SetCategoryFilter("HOUSE");
  // The HOUSE group holds two files. From index 1, one forward wraps to 0 and returns false. From
  // 1, two back passes 0 and wraps to 1, also returning false.
  ASSERT_TRUE(view->SetIndex(1));
  EXPECT_FALSE(view->Next(Range::Group, 1)) << "wrapped";
  EXPECT_EQ(view->GetIndex(), 0);
  EXPECT_TRUE(view->Next(Range::Group, 1));
  EXPECT_FALSE(view->Previous(Range::Group, 2)) << "two back from the last passes the start";
  EXPECT_EQ(view->GetIndex(), 1);
  // Index 2 is past the two-file group, so it is refused and the cursor goes to 0.
  EXPECT_FALSE(view->SetIndex(2));
  EXPECT_EQ(view->GetIndex(), 0) << "an index past the group goes to its start";

  // Stepping the whole view moves the category filter with the cursor: HOUSE(2), TECHNO(1), USER(3).
  EXPECT_TRUE(view->Next(Range::WholeView, 2));
  EXPECT_EQ(view->GetCategoryFilter(), "TECHNO");
  EXPECT_THAT(Group(*view), ElementsAre("Beta:patterns\\Techno\\Acid.qdpt"));
  // MoveToFirst on the whole view goes to the first HOUSE file and sets the category filter back
  // to it.
  view->MoveToFirst(Range::WholeView);
  EXPECT_EQ(Describe(view->GetCurrentFile()), "Alpha:patterns\\House\\Deep.qdpt");
}

TEST_F(FileLists, RemovingTheLastFileOfTheGroupUnderTheCursorLeavesItOnTheNewLast) {
  const auto view = manager_->GetPatternList();
  view->SetCategoryFilter("HOUSE");
  ASSERT_TRUE(view->SetIndex(1));
  AnnouncementRecorder recorder;
  // The cursor is on Jack, the last of HOUSE. After removal it moves to Deep, the new last. The
  // announcement carries the full disk path with '/' separators.
  view->RemoveCurrentFile();
  EXPECT_EQ(Describe(view->GetCurrentFile()), "Alpha:patterns\\House\\Deep.qdpt");
  EXPECT_EQ(view->GetCount(Range::Group), 1);
  EXPECT_THAT(recorder.Paths(), ElementsAre((Beta() / "patterns/House/Jack.qdpt").string()));
  EXPECT_TRUE(fs::exists(Beta() / "patterns/House/Jack.qdpt")) << "the list does not delete the file";
}

TEST_F(FileLists, AnEmptyViewAnswersWithoutFiles) {
  // compEq has no presets. With a filter on an unmounted pack, the group is empty while the whole
  // view still counts 3 files, so the pack filter narrows only the group.
  const auto view = manager_->GetEffectPresetList("compEq");
  EXPECT_EQ(view->GetCount(Range::Group), 0);
  view->Reset();
  view->SetFilesystemFilter(AFilesystem("absent-id", "Absent", std::string()));
  EXPECT_EQ(view->GetCount(Range::Group), 0);
  EXPECT_EQ(view->GetCurrentFile(), AHardwareFile::Null());
  EXPECT_FALSE(view->Next(Range::Group, 1));
  EXPECT_FALSE(view->SetIndex(0));
  AnnouncementRecorder recorder;
  view->RemoveCurrentFile();
  EXPECT_THAT(recorder.Paths(), IsEmpty()) << "no file at the cursor, nothing removed";
  EXPECT_EQ(view->GetCount(Range::WholeView), 3);

  // A list without any file.
  fs::remove_all(Temp() / "vol");
  manager_->UnmountPrefix((Temp() / "vol").string());
  const auto songs = manager_->GetSongList();
  EXPECT_EQ(songs->GetCurrentCategory(), "<none>");
  EXPECT_THAT(songs->GetFiles(0, 3), IsEmpty());
  EXPECT_FALSE(songs->Next(Range::WholeView, 1));
  EXPECT_FALSE(songs->NextGroup(1));
}

TEST_F(FileLists, GetFilesCopiesUpToCountFromAnIndexOfTheWholeView) {
  const auto view = manager_->GetPatternList();
  // Here the whole view runs HOUSE (Deep, Jack), TECHNO (Acid), USER (acid, BEAT, Alpha). Index 1
  // count 2 gives Jack and Acid. Index 5 with count 10 is cut to the last file. Index 6 or -1
  // gives nothing.
  view->SetCategoryFilter("TECHNO");
  EXPECT_THAT(Describe(view->GetFiles(1, 2)),
              ElementsAre("Beta:patterns\\House\\Jack.qdpt", "Beta:patterns\\Techno\\Acid.qdpt"));
  EXPECT_THAT(Describe(view->GetFiles(5, 10)), ElementsAre("Beta:patterns\\Alpha.qdpt"));
  EXPECT_THAT(view->GetFiles(6, 1), IsEmpty());
  EXPECT_THAT(view->GetFiles(-1, 1), IsEmpty());
}

TEST_F(FileLists, ACloneHasTheSameFiltersAndFile) {
  const auto view = manager_->GetKitList();
  view->SetFilesystemFilter(alpha_);
  // Filtered to Alpha, the kits are half, Kit1 and Rock\Kit2, so index 2 is Kit2. The clone copies
  // the folder filter, pack filter and cursor.
  ASSERT_TRUE(view->SetIndex(2));
  const auto clone = view->Clone();
  EXPECT_EQ(clone->GetFolderFilter(), "drumkits");
  EXPECT_EQ(clone->GetFilesystemFilter(), alpha_);
  EXPECT_EQ(Describe(clone->GetCurrentFile()), "Alpha:drumkits\\Rock\\Kit2.qddk");
  EXPECT_EQ(clone->GetIndex(), 2);
}

TEST_F(FileLists, AFileAlreadyListedSendsNothingAndANewOneIsAnnouncedAndSelected) {
  const auto view = manager_->GetPatternList();
  AFileList& list = manager_->EnsureKitList();
  AnnouncementRecorder recorder;
  // Adding the listed acid pattern, and inserting the listed Kit1 with Broadcast::Yes, are both
  // treated as duplicates and announce nothing.
  manager_->GetPatternList()->AddFile(OnAlpha("patterns\\acid.qdpt"));
  list.InsertFile(AHardwareFile("drumkits\\Kit1.qddk", alpha_), AFileList::Broadcast::Yes);
  EXPECT_THAT(recorder.Paths(), IsEmpty());

  WriteFile(Alpha() / "patterns/Fresh/New.qdpt", "x");
  view->SetCategoryFilter("HOUSE");
  // The file exists on disk before it is added. The added file becomes the cursor, and the
  // category filter follows it to FRESH even though HOUSE was set.
  view->AddFile(OnAlpha("patterns\\Fresh\\New.qdpt"));
  EXPECT_THAT(recorder.Paths(), ElementsAre((Alpha() / "patterns/Fresh/New.qdpt").string()));
  EXPECT_EQ(Describe(view->GetCurrentFile()), "Alpha:patterns\\Fresh\\New.qdpt");
  EXPECT_EQ(view->GetCategoryFilter(), "FRESH") << "adding selects the file";
  // A new view of the same list counts 7, since all views share the one list.
  EXPECT_EQ(manager_->GetPatternList()->GetCount(Range::WholeView), 7) << "every view sees it";
}

TEST_F(FileLists, RemovingAFileThatIsNotListedStillAnnouncesItAndMakesNoFolder) {
  const auto view = manager_->GetPatternList();
  AnnouncementRecorder recorder;
  // The announcement is sent even though nothing was listed. Removing never creates the file's
  // folder, and the count stays at 6.
  view->RemoveFile(OnAlpha("patterns\\Nowhere\\ghost.qdpt"));
  EXPECT_THAT(recorder.Paths(), ElementsAre((Alpha() / "patterns/Nowhere/ghost.qdpt").string()));
  EXPECT_FALSE(fs::exists(Alpha() / "patterns/Nowhere"));
  EXPECT_EQ(view->GetCount(Range::WholeView), 6);
}

TEST_F(FileLists, UnmountingAPackTakesItsFilesOutOfEveryViewAndEndsFiltersOnIt) {
  const auto all = manager_->GetPatternList();
  const auto onBeta = manager_->GetPatternList();
  onBeta->SetFilesystemFilter(beta_);
  const auto samples = manager_->GetSampleList();
  // Only Beta is unmounted. Every existing view drops Beta's files.
  manager_->UnmountPrefix(Beta().string());

  EXPECT_THAT(WholeView(*all), ElementsAre("Alpha:patterns\\acid.qdpt", "Alpha:patterns\\BEAT.qdpt",
                                           "Alpha:patterns\\House\\Deep.qdpt"));
  // The view filtered on Beta loses its pack filter and flag, so its group becomes the three
  // remaining patterns. The sample view drops Beta's Drums\Kick.
  EXPECT_EQ(onBeta->GetFilterFlags() & AFileListView::kPackFilter, 0);
  EXPECT_TRUE(onBeta->GetFilesystemFilter().IsNull());
  EXPECT_EQ(onBeta->GetCount(Range::Group), 3);
  EXPECT_EQ(samples->GetCount(Range::WholeView), 5);

  // Mounting the whole volume again rescans Beta, and the existing view sees its files.
  manager_->MountVolume((Temp() / "vol").string(), AHardwareFileManager::Announce::Yes);
  EXPECT_EQ(all->GetCount(Range::WholeView), 6) << "mounting it again brings the files back";
}

TEST_F(FileLists, AFileOfAnAbsentPackIsNotTakenInAndAForeignPackMessageIsAFault) {
  const auto view = manager_->GetPatternList();
  const AFilesystem absent("absent-id", "Absent", std::string());
  // A file on an unmounted pack, or a path whose "..\\..\\" leaves the pack, throws AFileException
  // and is not added.
  EXPECT_THROW(view->AddFile(AHardwareFile("patterns\\x.qdpt", absent)), AFileException);
  EXPECT_THROW(view->AddFile(OnAlpha("patterns\\..\\..\\x.qdpt")), AFileException);
  EXPECT_EQ(view->GetCount(Range::WholeView), 6);

  AFileList& list = manager_->EnsureKitList();
  // A kMessageFilesystemChanged carrying a string message instead of a filesystem message throws
  // AImplementationException. The same string on kMessageVolumeArrived passes.
  EXPECT_THROW(list.HandleMessage({kMessageFilesystemChanged, AEnvelope(new AStringMessage("x"))}),
               AImplementationException);
  EXPECT_NO_THROW(list.HandleMessage({kMessageVolumeArrived, AEnvelope(new AStringMessage("x"))}));
}

TEST_F(FileLists, PathAnnouncementsComeAfterTheListLockIsReleased) {
  // A listener of 2520 may wait for another thread that uses the same list (the LCD paints on
  // the GUI thread while the firmware thread announces).
  const auto view = manager_->GetPatternList();
  class CrossThreadReader : public AListener {
   public:
    explicit CrossThreadReader(AFileListView& view) : view_(view) {
      ANotificationCenter::AddListener(kMessagePathChanged, this);
    }
    ~CrossThreadReader() override { ANotificationCenter::RemoveListenerEverywhere(this); }
    void HandleMessage(const ANotification&) override {
      // The listener counts the same view from another thread and waits at most 10 seconds. If the
      // list lock were still held while announcing, that thread would block and answered would
      // stay false.
      auto count = std::async(std::launch::async, [this] { return view_.GetCount(Range::WholeView); });
      answered = count.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }
    AFileListView& view_;
    bool answered = false;
  } reader(*view);
  // A fresh view's cursor is on its first file, so this removal announces a path and calls the
  // reader.
  view->RemoveCurrentFile();
  EXPECT_TRUE(reader.answered);
}
