// Facts about relative paths, file name parts, categories and display names of file references.
#include <gtest/gtest.h>

#include "storage/AHardwareFile.h"
#include "storage/PathHelpers.h"
#include "tests/storage/StorageFixture.h"

using StorageTesting::StorageTest;

TEST(NormalizePath, GivesBackslashesWithoutDoubledLeadingOrTrailingSeparators) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"\\\\samples//Drums\\\\\\\\Kick.wav\\\\", "samples\\Drums\\Kick.wav"},
      {"", ""},
      {"E:\\", "E:"},
      {"samples/Kick.wav", "samples\\Kick.wav"},
      {"/a//b/", "a\\b"},
      {"\\", ""},
      {"..\\..\\etc\\passwd", "..\\..\\etc\\passwd"},
  };
  for (const auto& c : cases) {
    std::string path = c.in;
    NormalizePath(path);
    EXPECT_EQ(path, c.out) << c.in;
  }
}

// Safe: the empty path, .. inside a name and a ... component. Unsafe: a .. component with either
// separator, a leading separator, and a drive colon at the start or in a later component.
TEST(IsSafeRelativePath, RefusesEveryPathThatCouldLeaveThePackRoot) {
  const struct {
    const char* path;
    bool safe;
  } cases[] = {
      {"samples\\Kick.wav", true},   {"", true},
      {"a..b\\x.wav", true},         {"...\\x", true},
      {"..\\..\\etc\\passwd", false}, {"samples\\..\\..\\x", false},
      {"samples/../../x", false},    {"..", false},
      {"\\etc\\passwd", false},      {"/etc/passwd", false},
      {"C:\\Windows\\x", false},     {"samples\\c:x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << c.path;
}

TEST(PathComponents, PathsBelowAFolderMatchWholeComponentsOnly) {
  // Containment compares whole components, so /a/bc is not within /a/b; / contains everything and
  // an empty folder nothing.
  EXPECT_TRUE(IsDiskPathWithin("/a/b", "/a/b"));
  EXPECT_TRUE(IsDiskPathWithin("/a/b/c", "/a/b"));
  EXPECT_TRUE(IsDiskPathWithin("/a", "/"));
  EXPECT_FALSE(IsDiskPathWithin("/a/bc", "/a/b"));
  EXPECT_FALSE(IsDiskPathWithin("/a", "/a/b"));
  EXPECT_FALSE(IsDiskPathWithin("/a", ""));
  // The doubled slash collapses, . drops, c/.. cancels and the trailing slash goes, leaving /a/b.
  EXPECT_EQ(NormalizeDiskPath("/a//b/./c/../"), "/a/b");
}

class FileNameParts : public StorageTest {};

TEST_F(FileNameParts, CategoriesDisplayNamesExtensionsAndSampleKinds) {
  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();
  const AFilesystem user = manager.GetUserFilesystem();
  const AFilesystem factory = manager.GetFactoryFilesystem();
  const struct {
    const AFilesystem& pack;
    const char* path;
    const char* category;
    const char* displayName;
    const char* baseName;
    const char* extension;
    const char* topFolder;
    const char* effectBus;
    bool hasCategory;
    bool isSample;
  } cases[] = {
      {user, "samples\\EXPORT.Song1.wav", "EXPORT", "Song1", "EXPORT.Song1", "wav", "samples", "", true, true},
      {user, "samples\\Drums\\Kick.wav", "DRUMS", "Kick", "Kick", "wav", "samples", "", true, true},
      {user, "samples\\Kick.wav", "USER", "Kick", "Kick", "wav", "samples", "", true, true},
      {factory, "effects\\delay\\Echo.qdep", "<none>", "Echo", "Echo", "qdep", "effects", "delay", true, false},
      {user, "effects\\Echo.qdep", "EFFECTS", "Echo", "Echo", "qdep", "effects", "", true, false},
      {user, "samples\\A.B.C.wav", "A", "A.B.C", "A.B.C", "wav", "samples", "", true, true},
      {user, "x.wav", "", "x", "x", "wav", "", "", false, true},
      {factory, "samples\\x", "<none>", "x", "x", "", "samples", "", true, false},
      {user, "samples\\.hidden", "USER", "", "", "", "samples", "", true, false},
      {user, "samples\\name.", "USER", "name", "name", "", "samples", "", true, false},
      {user, "drumkits\\Rock\\Kit.qddk", "DRUMKITS", "Kit", "Kit", "qddk", "drumkits", "", true, false},
      {user, "instruments\\Bass.qddk", "INSTRUMENTS", "Bass", "Bass", "qddk", "instruments", "", true, false},
      {user, "samples\\x.WAV", "USER", "x", "x", "WAV", "samples", "", true, true},
      {user, "samples\\x.a", "USER", "x", "x", "a", "samples", "", true, true},
      {user, "samples\\x.qdsp", "USER", "x", "x", "qdsp", "samples", "", true, false},
      {user, "songs\\My Song.qdsn", "USER", "My Song", "My Song", "qdsn", "songs", "", true, false},
      {user, "", "error", "", "", "", "", "", true, false},
  };
  for (const auto& c : cases) {
    const AHardwareFile file(c.path, c.pack);
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file.GetCategory(), c.category);
    EXPECT_EQ(file.GetDisplayName(), c.displayName);
    EXPECT_EQ(file.GetBaseName(), c.baseName);
    EXPECT_EQ(file.GetExtension(), c.extension);
    EXPECT_EQ(file.GetTopFolder(), c.topFolder);
    EXPECT_EQ(file.GetEffectBus(), c.effectBus);
    EXPECT_EQ(file.HasCategory(), c.hasCategory);
    // wav counts as a sample in any case, and so does a; qdsp and a missing extension do not. A
    // leading dot leaves base name and extension empty, a trailing dot the extension.
    EXPECT_EQ(IsSampleFile(file), c.isSample);
  }
}

TEST_F(FileNameParts, ReferencesCompareByPackAndPathIgnoringCase) {
  const AFilesystem a("id-a", "A", std::string());
  const AFilesystem b("id-b", "B", std::string());
  // Equality ignores the case of the path but not the pack.
  EXPECT_EQ(AHardwareFile("Samples\\KICK.wav", a), AHardwareFile("samples\\kick.wav", a));
  EXPECT_NE(AHardwareFile("samples\\kick.wav", a), AHardwareFile("samples\\kick.wav", b));
  // A byte comparison of either whole path or name would put B (66) before a (97), so alpha
  // sorting first shows the order goes by display name, ignoring case.
  EXPECT_TRUE(CompareByDisplayName(AHardwareFile("samples\\EXPORT.alpha.wav", a), AHardwareFile("Beta.wav", a)));
  EXPECT_EQ(AHardwareFile().GetFilesystem(), AFilesystem::Null());
}

TEST_F(FileNameParts, ChangingTheExtensionKeepsTheFolderAndClearsTheCachedParts) {
  AHardwareFile inFolder("samples\\Kick.aif", AFilesystem());
  EXPECT_EQ(inFolder.GetExtension(), "aif");
  // Only the part after the last dot is replaced and the folder kept, and GetExtension then
  // reports the new one, so cached parts are recomputed; AppendExtension adds a further dot part.
  inFolder.SetExtension("wav");
  EXPECT_EQ(inFolder.GetPath(), "samples\\Kick.wav");
  EXPECT_EQ(inFolder.GetExtension(), "wav");

  AHardwareFile inRoot("Kick.aif", AFilesystem());
  inRoot.SetExtension("wav");
  EXPECT_EQ(inRoot.GetPath(), "Kick.wav");
  inRoot.AppendExtension("bak");
  EXPECT_EQ(inRoot.GetFileName(), "Kick.wav.bak");
}
