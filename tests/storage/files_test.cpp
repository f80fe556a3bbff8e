// Facts about file operations on mounted packs: disk paths, existence, copies and moves,
// categories as folders, unique names, and paths that try to leave their pack.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "core/ATamboroException.h"
#include "storage/AHardwareFile.h"
#include "tests/storage/StorageFixture.h"

using StorageTesting::StorageTest;
using TestSupport::ReadFile;
using TestSupport::WriteFile;
namespace fs = std::filesystem;

// Fixture that opens the settings document before each test, so the User pack is mounted and every
// reference made through User() resolves under DefaultUserRoot().
class Files : public StorageTest {
 protected:
  // The order matters: StartManager comes first, and OpenSettingsDocument then creates the User
  // pack. user_ is read only after that, so it carries the mounted User identity.
  void SetUp() override {
    manager_ = &StartManager();
    manager_->OpenSettingsDocument();
    user_ = manager_->GetUserFilesystem();
  }
  // Paths given here are pack-relative and use backslashes. Disk() builds the matching native path
  // with forward slashes, so the tests can compare the two.
  AHardwareFile User(const std::string& path) const { return AHardwareFile(path, user_); }
  fs::path Disk(const std::string& relative) const { return DefaultUserRoot() / relative; }

  // Taken from the reference that StartManager returns; nothing in this fixture deletes it.
  AHardwareFileManager* manager_ = nullptr;
  AFilesystem user_;
};

// Asking for the full path has a side effect: it creates the folders New/Deep but not the file, so
// a later write to that path finds its parent folders already there.
TEST_F(Files, TheFullPathIsBelowTheRootAndCreatesTheMissingFolders) {
  const AHardwareFile file = User("samples\\New\\Deep\\Kick.wav");
  EXPECT_EQ(file.GetFullPath(), Disk("samples/New/Deep/Kick.wav").string());
  EXPECT_TRUE(fs::is_directory(Disk("samples/New/Deep")));
  EXPECT_FALSE(fs::exists(Disk("samples/New/Deep/Kick.wav")));
  EXPECT_EQ(file.GetFullDirectory(), Disk("samples/New/Deep").string());
}

TEST_F(Files, WithCategoryFormsTheTargetThatSetCategoryMovesTo) {
  struct Case {
    const char* path;
    const char* category;
    const char* target;
  };
  // The category comparison ignores case. A category equal to the current folder, in any case,
  // keeps the existing folder "acid" and leaves the path unchanged, while "HOUSE" forms a new
  // folder.
  const Case cases[] = {
      {"songs\\acid\\Song1.qdsn", "HOUSE", "songs\\HOUSE\\Song1.qdsn"},
      {"songs\\acid\\Song1.qdsn", "acid", "songs\\acid\\Song1.qdsn"},  // already there
      {"songs\\acid\\Song1.qdsn", "ACID", "songs\\acid\\Song1.qdsn"},  // case does not count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " -> " << c.category);
    // The source file is written again in each case because the end of the loop removes the whole
    // songs folder.
    WriteFile(Disk("songs/acid/Song1.qdsn"), "song");
    const AHardwareFile file = User(c.path);
    // WithCategory only computes the reference; the next check confirms that nothing on disk has
    // moved yet.
    const AHardwareFile target = file.WithCategory(c.category);
    EXPECT_EQ(target.GetPath(), c.target);
    EXPECT_TRUE(fs::exists(Disk("songs/acid/Song1.qdsn"))) << "forming a target moves nothing";
    // SetCategory runs on a copy, and the result must equal the WithCategory target, so the two
    // methods are held to the same rule.
    AHardwareFile moved = file;
    moved.SetCategory(c.category);
    EXPECT_EQ(moved, target);
    EXPECT_TRUE(moved.Exists());
    fs::remove_all(Disk("songs"));
  }
}

// Exists is not a pure query: for a missing file it still creates the parent folders, as the
// second check shows.
TEST_F(Files, ExistsCreatesTheFoldersOfAMissingFileAndIsFalse) {
  EXPECT_FALSE(User("patterns\\Mine\\Beat.qdpt").Exists());
  EXPECT_TRUE(fs::is_directory(Disk("patterns/Mine")));
  // An empty path and a folder path both count as not existing, so Exists is true only for files.
  EXPECT_FALSE(User("").Exists());
  EXPECT_FALSE(User("patterns").Exists()) << "a folder is not a file";
  WriteFile(Disk("patterns/Mine/Beat.qdpt"), "x");
  EXPECT_TRUE(User("patterns\\Mine\\Beat.qdpt").Exists());
}

// When the exact name is missing, each path component is matched ignoring case. The full path then
// reports the spelling found on disk, and no upper-case SAMPLES folder is created alongside it.
TEST_F(Files, AMissingExactNameIsFoundIgnoringCaseComponentByComponent) {
  WriteFile(Disk("samples/Drums/Kick.WAV"), "kick");
  const AHardwareFile file = User("SAMPLES\\drums\\kick.wav");
  EXPECT_TRUE(file.Exists());
  EXPECT_EQ(file.GetFullPath(), Disk("samples/Drums/Kick.WAV").string());
  EXPECT_FALSE(fs::exists(Disk("SAMPLES"))) << "no second folder is made";
}

// Loading a missing file throws AFileException with the "missing filesystem" text rather than
// returning false. For a present file, the load returns true and the root element is parsed.
TEST_F(Files, RequireExistsAndLoadingAMissingDocumentThrowTheFileError) {
  TiXmlDocument document;
  try {
    User("songs\\Gone.qdsn").LoadXmlDocument(document);
    // Reached only if no exception was thrown.
    FAIL();
  } catch (const AFileException& e) {
    EXPECT_NE(std::string(e.what()).find("File error: missing filesystem"), std::string::npos);
  }
  WriteFile(Disk("songs/Here.qdsn"), "<Song><Tempo>120</Tempo></Song>");
  ASSERT_TRUE(User("songs\\Here.qdsn").LoadXmlDocument(document));
  EXPECT_STREQ(document.RootElement()->Value(), "Song");
}

// The destination starts with only the owner read bit set. The copy must still overwrite it and
// leave it writable.
TEST_F(Files, CopyReplacesTheDestinationAndClearsItsReadOnlyAttribute) {
  WriteFile(Disk("samples/a.wav"), "new content");
  WriteFile(Disk("samples/b.wav"), "old");
  fs::permissions(Disk("samples/b.wav"), fs::perms::owner_read);
  EXPECT_TRUE(User("samples\\a.wav").CopyTo(User("samples\\b.wav")));
  EXPECT_EQ(ReadFile(Disk("samples/b.wav")), "new content");
  EXPECT_TRUE(ASampleFile(User("samples\\b.wav")).IsWritable());
  // "SAMPLES\A.wav" differs from the source only in case, so it resolves to the same disk file and
  // the copy is expected to report success.
  EXPECT_TRUE(User("samples\\a.wav").CopyTo(User("SAMPLES\\A.wav"))) << "onto itself: nothing";
}

// Both methods act on the owner's write bit. For a missing file, both throw instead of answering.
TEST_F(Files, MakeWritableAndIsWritableFollowTheOwnersWritePermission) {
  WriteFile(Disk("samples/locked.wav"), "x");
  fs::permissions(Disk("samples/locked.wav"), fs::perms::owner_read);
  const ASampleFile locked(User("samples\\locked.wav"));
  EXPECT_FALSE(locked.IsWritable());
  locked.MakeWritable();
  EXPECT_TRUE(locked.IsWritable());
  try {
    ASampleFile(User("samples\\none.wav")).IsWritable();
    FAIL();
  } catch (const AFileException& e) {
    // The message must carry the stat error number, the kind of file, and the reference's path and
    // pack name.
    EXPECT_NE(std::string(e.what()).find("stat failed, errno: 2 sample  file:  AHardwareFile: samples\\none.wav User"),
              std::string::npos)
        << e.what();
  }
  EXPECT_THROW(ASampleFile(User("samples\\none.wav")).MakeWritable(), AFileException);
}

// After MoveTo, the reference itself names the destination, and the source file is gone.
TEST_F(Files, AMoveDeletesTheSourceAfterACompleteCopy) {
  WriteFile(Disk("samples/Kick.wav"), "kick");
  AHardwareFile file = User("samples\\Kick.wav");
  file.MoveTo(User("samples\\Drums\\Kick.wav"));
  EXPECT_EQ(file.GetPath(), "samples\\Drums\\Kick.wav");
  EXPECT_EQ(ReadFile(Disk("samples/Drums/Kick.wav")), "kick");
  EXPECT_FALSE(fs::exists(Disk("samples/Kick.wav")));
}

// A regular file named blocked sits where the destination needs a folder, so the move cannot
// create it. MoveTo throws, and neither the reference nor the source file changes.
TEST_F(Files, AFailedCopyDuringAMoveLeavesTheSourceAndTheReference) {
  WriteFile(Disk("samples/Kick.wav"), "kick");
  WriteFile(Disk("samples/blocked"), "a file where the destination needs a folder");
  AHardwareFile file = User("samples\\Kick.wav");
  EXPECT_THROW(file.MoveTo(User("samples\\blocked\\Kick.wav")), AFileException);
  EXPECT_EQ(file.GetPath(), "samples\\Kick.wav");
  EXPECT_EQ(ReadFile(Disk("samples/Kick.wav")), "kick");
}

// Two references that differ as text may still name one file on disk; moving one onto the
// other must not delete the only copy.
TEST_F(Files, AMoveOntoTheSameFileOnDiskKeepsTheFile) {
  // Drums is a directory symlink to Percussion, so samples\Drums\Kick.wav and
  // samples\Percussion\Kick.wav name one disk file.
  fs::create_directories(Disk("samples/Percussion"));
  fs::create_directory_symlink("Percussion", Disk("samples/Drums"));
  const struct {
    const char* from;
    const char* to;
  } cases[] = {
      {"samples\\Percussion\\Kick.wav", "samples\\Percussion\\.\\Kick.wav"},
      {"samples\\Percussion\\Kick.wav", "samples\\Drums\\Kick.wav"},
  };
  // Each case writes the source again and moves it onto a textual alias of itself. The reference
  // takes the new path text, but the single disk file must survive.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    WriteFile(Disk("samples/Percussion/Kick.wav"), "kick");
    AHardwareFile file = User(c.from);
    file.MoveTo(User(c.to));
    EXPECT_EQ(file.GetPath(), c.to);
    EXPECT_EQ(ReadFile(Disk("samples/Percussion/Kick.wav")), "kick");
  }
  // DRUMS matches the Drums link ignoring case, so the path text changes while the content stays
  // where it was under Percussion.
  AHardwareFile file = User("samples\\Percussion\\Kick.wav");
  file.SetCategory("DRUMS");
  EXPECT_EQ(file.GetPath(), "samples\\DRUMS\\Kick.wav");
  EXPECT_EQ(ReadFile(Disk("samples/Percussion/Kick.wav")), "kick");

  // A pack inside another: one file, a reference on each pack.
  const fs::path outer = Temp() / "media/outer";
  // Mounting the outer volume mounts the inner pack as well. One disk file is then reachable as
  // inner\samples\Snare.wav on the outer pack and as samples\Snare.wav on the inner pack.
  MakePack(outer, "outer-id", "Outer");
  MakePack(outer / "inner", "inner-id", "Inner");
  manager_->MountVolume(outer.string(), AHardwareFileManager::Announce::No);
  WriteFile(outer / "inner/samples/Snare.wav", "snare");
  AHardwareFile nested("inner\\samples\\Snare.wav", manager_->FindFilesystemById("outer-id"));
  // The move crosses packs. Afterwards the reference carries the inner pack's identity, and the
  // content is still on disk.
  nested.MoveTo(AHardwareFile("samples\\Snare.wav", manager_->FindFilesystemById("inner-id")));
  EXPECT_EQ(nested.GetFilesystem().GetFilesystemId(), "inner-id");
  EXPECT_EQ(ReadFile(outer / "inner/samples/Snare.wav"), "snare");
}

TEST_F(Files, SettingACategoryMovesTheFileIntoItsFolderOrName) {
  const struct {
    const char* from;
    const char* category;
    const char* to;
  } cases[] = {
      {"samples\\EXPORT.Song1.wav", "", "samples\\Song1.wav"},
      {"samples\\Old\\Kick.wav", "NEW", "samples\\NEW\\Kick.wav"},
      {"samples\\EXPORT.Song2.wav", "DRUMS", "samples\\DRUMS\\Song2.wav"},
      {"samples\\Drums\\Snare.wav", "<none>", "samples\\Drums\\Snare.wav"},
      {"samples\\Hat\\Hat.wav", "hat", "samples\\Hat\\Hat.wav"},
  };
  for (const auto& c : cases) {
    // Disk() needs forward slashes, so both pack paths are converted before the test touches the
    // disk.
    std::string from = c.from, to = c.to;
    std::replace(from.begin(), from.end(), '\\', '/');
    std::replace(to.begin(), to.end(), '\\', '/');
    // Each file's content is its own original path, so reading the destination proves which file
    // arrived there.
    WriteFile(Disk(from), c.from);
    AHardwareFile file = User(c.from);
    file.SetCategory(c.category);
    EXPECT_EQ(file.GetPath(), c.to) << c.from;
    EXPECT_EQ(ReadFile(Disk(to)), c.from);
    // The source is checked as gone only when the path changed; otherwise source and destination
    // are the same file.
    if (from != to) {
      EXPECT_FALSE(fs::exists(Disk(from))) << c.from;
    }
  }
}

// The suffix is appended, then a counter starting at 2 while the name is taken. A source that
// already ends in the suffix plus a counter is counted from its base name: with Beat_copy and
// Beat_copy2 present, Beat_copy2 gives Beat_copy3, and once Beat_copy is removed it gives
// Beat_copy again. Beat_copy12 is not treated that way and gains a second suffix.
TEST_F(Files, UniqueNamesCountUpAndDropAnEarlierCopyNumber) {
  EXPECT_EQ(MakeUniqueFile(User("songs\\Beat.qdsn"), "_copy").GetPath(), "songs\\Beat_copy.qdsn");
  WriteFile(Disk("songs/Beat_copy.qdsn"), "1");
  EXPECT_EQ(MakeUniqueFile(User("songs\\Beat.qdsn"), "_copy").GetPath(), "songs\\Beat_copy2.qdsn");
  WriteFile(Disk("songs/Beat_copy2.qdsn"), "2");
  EXPECT_EQ(MakeUniqueFile(User("songs\\Beat_copy2.qdsn"), "_copy").GetPath(), "songs\\Beat_copy3.qdsn");
  fs::remove(Disk("songs/Beat_copy.qdsn"));
  EXPECT_EQ(MakeUniqueFile(User("songs\\Beat_copy2.qdsn"), "_copy").GetPath(), "songs\\Beat_copy.qdsn");
  EXPECT_EQ(MakeUniqueFile(User("songs\\Beat_copy12.qdsn"), "_copy").GetPath(), "songs\\Beat_copy12_copy.qdsn");
  // Without an extension, the result still ends in a dot.
  EXPECT_EQ(MakeUniqueFile(User("songs\\NoExtension"), "_copy").GetPath(), "songs\\NoExtension_copy.");
  // The unique file stays on the source's pack.
  EXPECT_EQ(MakeUniqueFile(User("songs\\Beat.qdsn"), "_copy").GetFilesystem(), user_);
}

// Export names count up the same way (EXPORT.Mix.wav, then Mix2, then Mix3) and lie on the User
// pack. The display name drops both the EXPORT. prefix and the extension.
TEST_F(Files, ExportFilesAreUniqueOnTheUserPack) {
  EXPECT_EQ(manager_->GetExportFile("Mix").GetPath(), "samples\\EXPORT.Mix.wav");
  WriteFile(Disk("samples/EXPORT.Mix.wav"), "1");
  EXPECT_EQ(manager_->GetExportFile("Mix").GetPath(), "samples\\EXPORT.Mix2.wav");
  WriteFile(Disk("samples/EXPORT.Mix2.wav"), "2");
  const ASampleFile third = manager_->GetExportFile("Mix");
  EXPECT_EQ(third.GetPath(), "samples\\EXPORT.Mix3.wav");
  EXPECT_EQ(third.GetFilesystem().GetFilesystemId(), AFilesystem::kUserId);
  EXPECT_EQ(third.GetDisplayName(), "Mix3");
}

// Templates and the click, empty and default-song files lie on the Factory pack; the backup,
// recording and undo files under temp lie on the User pack.
TEST_F(Files, WellKnownFilesLieOnTheirPacks) {
  const struct {
    AHardwareFile file;
    const char* path;
    const char* pack;
  } cases[] = {
      {manager_->GetClickSampleFile(), "click.wav", "Factory"},
      {manager_->GetBackupSampleFile(), "temp\\backup.wav", "User"},
      {manager_->GetEmptySampleFile(), "emptySample.wav", "Factory"},
      {manager_->GetDefaultSongFile(), "DefaultSong.esong", "Factory"},
      {manager_->GetNewSongFile(), "songs\\NewSong.qdsn", "Factory"},
      {manager_->GetNewKitFile(), "drumkits\\NewKit.qddk", "Factory"},
      {manager_->GetNewInstrumentFile(), "instruments\\NewInst.qddk", "Factory"},
      {manager_->GetNewPatternFile(), "patterns\\NewPattern.qdpt", "Factory"},
      {manager_->GetNewSampleFile(), "samples\\NewSample.wav", "Factory"},
      {manager_->GetTempRecordingFile(), "temp\\TempRecordingFile.wav", "User"},
      {manager_->GetUndoSampleFile(), "temp\\undo.wav", "User"},
      {GetNewEffectPresetFile("delay"), "effects\\delay\\NewEffectPreset.qdep", "Factory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.file.GetPath(), c.path);
    EXPECT_EQ(c.file.GetFilesystem().GetFilesystemName(), c.pack) << c.path;
  }
  // The settings file and card1 sit directly under ProductDocuments, not inside a pack.
  EXPECT_EQ(GetSettingsFilePath(), (ProductDocuments() / "TamboroSettings.xml").string());
  EXPECT_EQ(GetCard1Path(), (ProductDocuments() / "card1").string());
}

// Paths read from documents are outside input: none of them may reach outside its pack.
TEST_F(Files, TraversalAndAbsolutePathsAreRefusedAndTouchNothingOutsideTheRoot) {
  // The file lies outside every pack root but under Temp(), so the recursive scan at the end can
  // prove no copy of it appeared anywhere in the test area.
  const fs::path secret = Temp() / "outside/secret.txt";
  WriteFile(secret, "keep me");
  // The paths cover traversal from the root, traversal from a subfolder, a native absolute path,
  // the same path with a leading backslash, and a drive-letter path.
  const std::string fromDocuments[] = {"..\\..\\..\\..\\..\\outside\\secret.txt",
                                       "samples\\..\\..\\..\\..\\..\\..\\outside\\secret.txt",
                                       secret.string(), "\\" + secret.string(), "C:\\outside\\secret.txt"};
  for (const auto& path : fromDocuments) {
    SCOPED_TRACE(path);
    // Builds the Layer element in the shape that ReadXml expects, naming the User pack, so the
    // path arrives as it would from a loaded document.
    TiXmlElement layer("Layer");
    TiXmlElement filesystem("Filesystem");
    TiXmlElement id("FilesystemId");
    id.InsertEndChild(TiXmlText(AFilesystem::kUserId));
    filesystem.InsertEndChild(id);
    layer.InsertEndChild(filesystem);
    TiXmlElement filePath("FilePath");
    filePath.InsertEndChild(TiXmlText(path));
    layer.InsertEndChild(filePath);
    AHardwareFile file;
    AHardwareFile::ReadXml(&layer, file);
    EXPECT_EQ(file.GetPath(), path) << "kept as read, so saving the document again does not change it";

    // Every operation that would touch the disk either reports false or throws.
    EXPECT_FALSE(file.IsPathValid());
    EXPECT_FALSE(file.Exists());
    EXPECT_FALSE(file.Delete());
    EXPECT_THROW(file.GetFullPath(), AFileException);
    EXPECT_THROW(file.GetReadablePath(), AFileException);
    // Written again in each iteration so the refused copy and move always have a real source,
    // which must still exist afterwards.
    WriteFile(Disk("samples/x.wav"), "intruder");
    EXPECT_THROW(User("samples\\x.wav").CopyTo(file), AFileException);
    EXPECT_THROW(User("samples\\x.wav").MoveTo(file), AFileException);
    EXPECT_TRUE(fs::exists(Disk("samples/x.wav")));
  }
  EXPECT_EQ(ReadFile(secret), "keep me");
  int secrets = 0;
  // The scan also fails on any name containing a colon, which would show that the drive-letter
  // path had been used as a file name.
  for (const auto& entry : fs::recursive_directory_iterator(Temp())) {
    const std::string name = entry.path().filename().string();
    secrets += name.find("secret") != std::string::npos ? 1 : 0;
    EXPECT_EQ(name.find(':'), std::string::npos) << entry.path();
  }
  EXPECT_EQ(secrets, 1) << "no copy was made anywhere";

  // The error quotes the refused path exactly as given.
  try {
    User("..\\..\\secret.txt").GetFullPath();
    FAIL();
  } catch (const AFileException& e) {
    EXPECT_NE(std::string(e.what()).find("File error: Invalid path: ..\\..\\secret.txt"), std::string::npos);
  }
}

TEST_F(Files, AnAbsolutePathGivenInCodeStaysBelowTheRoot) {
  // Only document input is refused; a leading separator in code means the pack root.
  EXPECT_EQ(User("\\effects\\delay\\x.qdep").GetFullPath(), Disk("effects/delay/x.qdep").string());
}

// After unmounting, questions (IsMounted, Exists, Delete) answer false, while anything that needs
// a disk path throws.
TEST_F(Files, AnUnmountedPackThrowsMissingPackForDiskPathsButNotForQuestions) {
  manager_->UnmountPrefix(DefaultUserRoot().string());
  const AHardwareFile file = User("samples\\Kick.wav");
  EXPECT_FALSE(file.IsMounted());
  EXPECT_FALSE(file.Exists());
  EXPECT_FALSE(file.Delete());
  EXPECT_THROW(file.GetFullPath(), AFileException);
  EXPECT_THROW(file.EnsureParentFolders(), AFileException);
  // IsFileMissing behaves like a disk-path operation: it throws rather than reporting the file as
  // missing.
  EXPECT_THROW(IsFileMissing(file), AFileException);
  EXPECT_THROW(file.CopyTo(manager_->GetClickSampleFile()), AFileException);
}
