// Facts about the "New" templates: written the first time they are asked for, kept out of the song,
// pattern and kit lists, shipped by the build identical to what the program writes, and still there
// when the installation cannot be written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/ATamboroException.h"
#include "documents/ADocumentTemplates.h"
#include "documents/ADrumkit.h"
#include "documents/AEffectPreset.h"
#include "documents/APattern.h"
#include "documents/ASong.h"
#include "storage/AFileList.h"
#include "storage/ATemplateFiles.h"
#include "tests/documents/DocumentsTestSupport.h"

namespace fs = std::filesystem;
using StorageTesting::AnnouncementRecorder;
using ::testing::Contains;
using ::testing::Not;
using TestSupport::ReadFile;
using TestSupport::WriteFile;
using Range = AFileListView::Range;

namespace {

struct TemplateCase {
  const char* name;
  const char* diskPath;  // below the data folder
  // Asks the manager for the template's file. The first request writes the file if it is missing.
  std::function<AHardwareFile(const AHardwareFileManager&)> request;
};

std::vector<TemplateCase> DocumentTemplates() {
  return {
      {"song", "songs/NewSong.qdsn", [](const AHardwareFileManager& m) { return m.GetNewSongFile(); }},
      {"kit", "drumkits/NewKit.qddk", [](const AHardwareFileManager& m) { return m.GetNewKitFile(); }},
      {"instrument", "instruments/NewInst.qddk",
       [](const AHardwareFileManager& m) { return m.GetNewInstrumentFile(); }},
      {"pattern", "patterns/NewPattern.qdpt", [](const AHardwareFileManager& m) { return m.GetNewPatternFile(); }},
  };
}

// The blank preset of every bus.
std::vector<TemplateCase> PresetTemplates() {
  std::vector<TemplateCase> cases;
  for (const char* bus : kEffectBusNames)
    cases.push_back({bus, nullptr, [bus](const AHardwareFileManager&) { return GetNewEffectPresetFile(bus); }});
  return cases;
}

// For example, bus "delay" gives "effects/delay/NewEffectPreset.qdep". Disk paths use forward
// slashes, while the program's paths use backslashes.
std::string PresetDiskPath(const std::string& bus) { return "effects/" + bus + "/NewEffectPreset.qdep"; }

std::vector<TemplateCase> AllTemplates() {
  std::vector<TemplateCase> all = DocumentTemplates();
  for (const TemplateCase& c : PresetTemplates()) all.push_back(c);
  return all;
}

std::string DiskPathOf(const TemplateCase& c) { return c.diskPath != nullptr ? c.diskPath : PresetDiskPath(c.name); }

std::vector<std::string> Paths(AFileListView& view) {
  std::vector<std::string> out;
  // Takes every file of the view, from 0 to its whole-view count, by its program path.
  for (const AHardwareFile& file : view.GetFiles(0, view.GetCount(Range::WholeView))) out.push_back(file.GetPath());
  return out;
}

class Templates : public DocumentTesting::PackTest {
 protected:
  Templates() { InstallDocumentTemplates(); }
  ~Templates() override { SetTemplateWriter(nullptr); }

  AHardwareFileManager& Manager() { return *AHardwareFileManager::Instance(); }

  // The built factory pack's templates and content, in place of the test's empty Factory pack.
  void InstallBuiltFactoryPack() {
    // Copies the whole data folder over the factory root, replacing same-named files, so the
    // templates already exist before any request.
    fs::copy(TAMBORO_DATA_DIR, FactoryRoot(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
};

}  // namespace

TEST_F(Templates, TheFirstRequestWritesWhatTheBuildShipsAndTheSecondWritesNothing) {
  for (const TemplateCase& c : AllTemplates()) {
    SCOPED_TRACE(c.name);
    const fs::path disk = FactoryRoot() / DiskPathOf(c);
    // The template must be absent at first, so the request below is what writes it.
    ASSERT_FALSE(fs::exists(disk));
    const AHardwareFile file = c.request(Manager());
    // The file is written at the factory root under its disk path.
    EXPECT_EQ(file.GetFullPath(), disk.string());
    ASSERT_TRUE(fs::exists(disk));
    EXPECT_EQ(ReadFile(disk), ReadFile(fs::path(TAMBORO_DATA_DIR) / DiskPathOf(c)))
        << "the shipped template is the one the program writes";

    // Replaced with other content. The second request must return the same path and leave the
    // content as it is.
    WriteFile(disk, "kept");
    EXPECT_EQ(c.request(Manager()).GetPath(), file.GetPath());
    EXPECT_EQ(ReadFile(disk), "kept") << "an existing template is left alone";
  }
}

TEST_F(Templates, TheWrittenDocumentsLoadAsEmptyReadOnlyDocuments) {
  ASong song(Manager().GetNewSongFile());
  ASSERT_TRUE(song.Load());
  EXPECT_FALSE(song.IsWritable());
  APattern pattern;
  ASSERT_TRUE(pattern.LoadFromFile(Manager().GetNewPatternFile()));
  EXPECT_FALSE(pattern.IsWritable());
  // The returned file is not used. The call is there to write the template, whose bytes are then
  // checked.
  Manager().GetNewKitFile();
  // The kit and instrument templates hold the same blank kit text.
  EXPECT_TRUE(ReadFile(FactoryRoot() / "drumkits/NewKit.qddk") == ADrumkit::BlankKitText());
  Manager().GetNewInstrumentFile();
  EXPECT_TRUE(ReadFile(FactoryRoot() / "instruments/NewInst.qddk") == ADrumkit::BlankKitText());
  for (const char* bus : kEffectBusNames) {
    GetNewEffectPresetFile(bus);
    EXPECT_TRUE(ReadFile(FactoryRoot() / PresetDiskPath(bus)) == AEffectPreset::BlankPresetText(bus)) << bus;
  }
}

TEST_F(Templates, NewListsLeaveTheirTemplatesOutAndAnnounceEachWithItsFullPath) {
  WriteFile(FactoryRoot() / "songs/Mine.qdsn", "x");
  WriteFile(FactoryRoot() / "patterns/Mine.qdpt", "x");
  WriteFile(FactoryRoot() / "drumkits/Mine.qddk", "x");
  WriteFile(FactoryRoot() / "effects/delay/Echo.qdep", "x");
  WriteFile(FactoryRoot() / "effects/delay/NewEffectPreset.qdep", "x");
  // Created before the lists are asked for, so it records the announcements they make.
  AnnouncementRecorder recorder;

  const auto songs = Manager().GetSongList();
  const auto patterns = Manager().GetPatternList();
  const auto kits = Manager().GetKitAndInstrumentList();
  const auto presets = Manager().GetEffectPresetList("delay");

  // Templates are written when the lists are made, yet only the user's files are listed.
  EXPECT_EQ(Paths(*songs), std::vector<std::string>{"songs\\Mine.qdsn"});
  EXPECT_EQ(Paths(*patterns), std::vector<std::string>{"patterns\\Mine.qdpt"});
  // The combined list leaves out both the kit and the instrument templates.
  EXPECT_EQ(Paths(*kits), std::vector<std::string>{"drumkits\\Mine.qddk"});
  // A preset with the template's name is listed, unlike the document templates.
  EXPECT_EQ(Paths(*presets), (std::vector<std::string>{"effects\\delay\\Echo.qdep",
                                                       "effects\\delay\\NewEffectPreset.qdep"}))
      << "the effect preset list shows the templates";
  for (const TemplateCase& c : DocumentTemplates()) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(fs::exists(FactoryRoot() / c.diskPath)) << "written before it was taken out";
    EXPECT_THAT(recorder.Paths(), Contains((FactoryRoot() / c.diskPath).string()));
  }
  // Four announcements: one each for the song, pattern, kit and instrument templates.
  EXPECT_EQ(recorder.Paths().size(), 4u) << "one announcement per hidden template, none for the presets";

  // Views made later come from the same lists: the templates stay out, nothing is announced again.
  recorder.Clear();
  // A later kit view still excludes the template and announces nothing new.
  EXPECT_EQ(Paths(*Manager().GetKitList()), std::vector<std::string>{"drumkits\\Mine.qddk"});
  EXPECT_TRUE(recorder.Paths().empty());
}

TEST_F(Templates, AListMadeWhileTheTemplateExistsTakesItOutToo) {
  // Here the templates already exist on disk before any list is made.
  InstallBuiltFactoryPack();
  const auto songs = Manager().GetSongList();
  const auto kits = Manager().GetKitAndInstrumentList();
  EXPECT_THAT(Paths(*songs), Not(Contains("songs\\NewSong.qdsn")));
  // The shipped user content stays in the lists.
  EXPECT_THAT(Paths(*songs), Contains("songs\\Demo Song.qdsn"));
  EXPECT_THAT(Paths(*kits), Not(Contains("drumkits\\NewKit.qddk")));
  EXPECT_THAT(Paths(*kits), Not(Contains("instruments\\NewInst.qddk")));
  EXPECT_THAT(Paths(*kits), Contains("drumkits\\Analog Kit.qddk"));
}

TEST_F(Templates, AReadOnlyInstallationStillHasEveryTemplateAndMissesNoneOfItsContent) {
  InstallBuiltFactoryPack();
  std::vector<std::string> before;
  for (const TemplateCase& c : AllTemplates()) before.push_back(ReadFile(FactoryRoot() / DiskPathOf(c)));
  {
    const DocumentTesting::FailingWrites readOnly(FactoryRoot());
    std::size_t i = 0;
    for (const TemplateCase& c : AllTemplates()) {
      SCOPED_TRACE(c.name);
      EXPECT_TRUE(c.request(Manager()).Exists());
      EXPECT_EQ(ReadFile(FactoryRoot() / DiskPathOf(c)), before[i++]);
    }
    const auto presets = Manager().GetEffectPresetList("reverb");
    EXPECT_THAT(Paths(*presets), Contains("effects\\reverb\\NewEffectPreset.qdep"));
    EXPECT_THAT(Paths(*Manager().GetSongList()), Not(Contains("songs\\NewSong.qdsn")));
  }
}

TEST_F(Templates, ATemplateThatCannotBeWrittenIsNotReportedAndStaysMissing) {
  // The songs folder must exist before writes to it can be made to fail.
  fs::create_directories(FactoryRoot() / "songs");
  {
    const DocumentTesting::FailingWrites readOnly(FactoryRoot() / "songs");
    AHardwareFile file;
    // The failed write is not reported as an exception. The path is still returned, but no file
    // exists.
    EXPECT_NO_THROW(file = Manager().GetNewSongFile());
    EXPECT_EQ(file.GetPath(), "songs\\NewSong.qdsn");
    EXPECT_FALSE(file.Exists());
    EXPECT_FALSE(fs::exists(FactoryRoot() / "songs/NewSong.qdsn"));
  }
}

TEST_F(Templates, WithoutTheFactoryPackARequestThrowsMissingPack) {
  // Unmounts the factory pack, so template requests have no place to write.
  Manager().UnmountPrefix(FactoryRoot().string());
  ASSERT_FALSE(Manager().IsMounted(Manager().GetFactoryFilesystem()));
  // The expected message names the pack and its id.
  const std::string expected = std::string("Missing pack: Factory (") + AFilesystem::kFactoryId + ")";
  for (const TemplateCase& c : DocumentTemplates()) {
    SCOPED_TRACE(c.name);
    try {
      c.request(Manager());
      ADD_FAILURE() << "no exception";
    } catch (const AFileException& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(expected));
    }
    // No file is left behind after the failed request.
    EXPECT_FALSE(fs::exists(FactoryRoot() / c.diskPath));
  }
  // Preset template requests throw the same kind of exception.
  EXPECT_THROW(GetNewEffectPresetFile("delay"), AFileException);
  // A list made meanwhile still comes, with nothing of the absent pack.
  EXPECT_EQ(Manager().GetSongList()->GetCount(Range::WholeView), 0);
}
