// Facts about pack identity files and the XML form of file references.
#include <gtest/gtest.h>
#include <tinyxml.h>
#include <tinyxml2.h>

#include <atomic>
#include <thread>

#include "core/ATamboroException.h"
#include "storage/AHardwareFile.h"
#include "tests/storage/StorageFixture.h"

using StorageTesting::StorageTest;
using TestSupport::ReadFile;
using TestSupport::WriteFile;
namespace fs = std::filesystem;

// Adds nothing to the base fixture; each test works in its own folder under Temp().
class Identity : public StorageTest {};

TEST_F(Identity, WrittenIdentityReadsBackMountedAtItsFolder) {
  const fs::path root = Temp() / "pack";
  fs::create_directories(root);
  // The root given here is empty. The root seen after reading comes from the folder that was read,
  // not from the file.
  AFilesystem written("1111-2222", "Stick", std::string());
  ASSERT_TRUE(WriteFilesystemIdentity(written, root.string()));
  // For this identity only the id and the name are written, indented four spaces, into the hidden
  // .fsid.xml.
  EXPECT_EQ(ReadFile(root / ".fsid.xml"),
            "<FilesystemIdentity>\n    <FilesystemId>1111-2222</FilesystemId>\n"
            "    <FilesystemName>Stick</FilesystemName>\n</FilesystemIdentity>\n");

  const AFilesystem read = ReadFilesystemIdentity(root.string());
  EXPECT_EQ(read.GetFilesystemId(), "1111-2222");
  EXPECT_EQ(read.GetFilesystemName(), "Stick");
  // ShortName was not written, so it reads back empty.
  EXPECT_EQ(read.GetShortName(), "");
  EXPECT_EQ(read.GetRoot(), root.string());
}

// The pack starts with no visible fsid.xml. Reading the identity creates one with the same bytes
// as the hidden file.
TEST_F(Identity, AFolderWithOnlyTheHiddenFileGainsAVisibleCopy) {
  const fs::path root = Temp() / "pack";
  MakePack(root, "abc", "Card");
  ASSERT_FALSE(fs::exists(root / "fsid.xml"));
  EXPECT_EQ(ReadFilesystemIdentity(root.string()).GetFilesystemId(), "abc");
  EXPECT_EQ(ReadFile(root / "fsid.xml"), ReadFile(root / ".fsid.xml"));
}

// When both files exist, only fsid.xml is used. Name is absent there and reads empty instead of
// coming from the hidden file.
TEST_F(Identity, TheVisibleFileWinsOverTheHiddenOne) {
  const fs::path root = Temp() / "pack";
  MakePack(root, "hidden-id", "Hidden");
  WriteFile(root / "fsid.xml",
            "<FilesystemIdentity><FilesystemId>visible-id</FilesystemId><ShortName>V</ShortName>"
            "<Icon>v.png</Icon></FilesystemIdentity>");
  const AFilesystem read = ReadFilesystemIdentity(root.string());
  EXPECT_EQ(read.GetFilesystemId(), "visible-id");
  EXPECT_EQ(read.GetFilesystemName(), "") << "a missing element reads as empty";
  EXPECT_EQ(read.GetShortName(), "V");
  EXPECT_EQ(read.GetIconFileName(), "v.png");
}

// A missing file, a broken or empty file, or a wrong root element gives the null identity. A
// well-formed identity without an id is not null and has an empty id.
TEST_F(Identity, BrokenMissingOrForeignFilesGiveTheNullIdentity) {
  const struct {
    const char* name;
    const char* content;  // null: no identity file at all
    bool isNull;
    const char* id;
  } cases[] = {
      {"none", nullptr, true, AFilesystem::kNullId},
      {"broken", "<FilesystemIdentity><FilesystemId>x</Files", true, AFilesystem::kNullId},
      {"empty", "", true, AFilesystem::kNullId},
      {"other-root", "<Something><FilesystemId>x</FilesystemId></Something>", true, AFilesystem::kNullId},
      {"no-id", "<FilesystemIdentity><FilesystemName>N</FilesystemName></FilesystemIdentity>", false, ""},
  };
  // Each case gets its own folder, so a file from one case cannot leak into the next.
  for (const auto& c : cases) {
    const fs::path root = Temp() / c.name;
    fs::create_directories(root);
    if (c.content) WriteFile(root / "fsid.xml", c.content);
    const AFilesystem read = ReadFilesystemIdentity(root.string());
    EXPECT_EQ(read.IsNull(), c.isNull) << c.name;
    EXPECT_EQ(read.GetFilesystemId(), c.id) << c.name;
  }
}

// Equality looks only at the id: different names, roots and icons still compare equal. The
// ordering places the Factory id before the null id, and the null id before the User id.
TEST_F(Identity, TheNullIdentityIsTheDefaultAndComparesByIdAlone) {
  EXPECT_EQ(AFilesystem().GetFilesystemId(), "7f86706b-fb8e-4b47-aba0-7648193f22b7");
  EXPECT_TRUE(AFilesystem().IsNull());
  EXPECT_EQ(AFilesystem("x", "One", std::string()), AFilesystem("x", "Two", AMountPoint{"/a"}, "icon.png"));
  EXPECT_LT(AFilesystem(AFilesystem::kFactoryId, "", ""), AFilesystem());
  EXPECT_LT(AFilesystem(), AFilesystem(AFilesystem::kUserId, "", ""));
}

// The XML form of references inside documents.
class ReferenceXml : public StorageTest {
 protected:
  // Writes through WriteXml under a Layer parent and prints with TiXmlPrinter, whose default
  // indent is four spaces.
  static std::string Written(const AHardwareFile& file) {
    TiXmlElement parent("Layer");
    AHardwareFile::WriteXml(&parent, file);
    TiXmlPrinter printer;
    parent.Accept(&printer);
    return printer.Str();
  }

  // Parses the same text with both TinyXML and TinyXML-2 and requires ReadXml and ReadXml2 to
  // agree on path and pack name. It then returns the TinyXML result.
  static AHardwareFile ReadBack(const std::string& xml) {
    TiXmlDocument document;
    document.Parse(xml.c_str());
    AHardwareFile file;
    AHardwareFile::ReadXml(document.RootElement(), file);
    tinyxml2::XMLDocument document2;
    document2.Parse(xml.c_str());
    AHardwareFile file2;
    AHardwareFile::ReadXml2(document2.RootElement(), file2);
    EXPECT_EQ(file.GetPath(), file2.GetPath());
    EXPECT_EQ(file.GetFilesystem().GetFilesystemName(), file2.GetFilesystem().GetFilesystemName());
    return file;
  }
};

TEST_F(ReferenceXml, AReferenceIsTheIdentityAndThePathAsChildElements) {
  StartManager();
  const AFilesystem pack("id-1", "Stick", std::string());
  // The forward slash in the given path is written as a backslash.
  EXPECT_EQ(Written(AHardwareFile("samples/Kick.wav", pack)),
            "<Layer>\n    <Filesystem>\n        <FilesystemId>id-1</FilesystemId>\n"
            "        <FilesystemName>Stick</FilesystemName>\n    </Filesystem>\n"
            "    <FilePath>samples\\Kick.wav</FilePath>\n</Layer>\n");
}

// The pack is found by id, so the stored "Old name" gives way to the mounted name, and the path is
// normalised to backslashes.
TEST_F(ReferenceXml, AMountedPackIsFoundByItsIdWithItsMountedName) {
  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();
  const AHardwareFile read = ReadBack(
      "<Layer><Filesystem><FilesystemId>" + std::string(AFilesystem::kUserId) +
      "</FilesystemId><FilesystemName>Old name</FilesystemName></Filesystem><FilePath>samples/Kick.wav</FilePath></Layer>");
  EXPECT_EQ(read.GetFilesystem().GetFilesystemName(), "User");
  EXPECT_EQ(read.GetFilesystem().GetRoot(), DefaultUserRoot().string());
  EXPECT_EQ(read.GetPath(), "samples\\Kick.wav");
}

// For an id that is not mounted, the reference keeps the stored id and name. The missing-pack
// error therefore names both, and writing the reference again keeps the id.
TEST_F(ReferenceXml, AnAbsentPackKeepsItsIdentitySoSavingDoesNotRewriteIt) {
  StartManager();
  const std::string xml =
      "<Layer><Filesystem><FilesystemId>card-9</FilesystemId><FilesystemName>Card</FilesystemName></Filesystem>"
      "<FilePath>samples\\Kick.wav</FilePath></Layer>";
  const AHardwareFile read = ReadBack(xml);
  EXPECT_EQ(read.GetFilesystem().GetFilesystemId(), "card-9");
  EXPECT_FALSE(read.IsMounted());
  EXPECT_FALSE(read.Exists());
  try {
    read.GetFullPath();
    FAIL() << "an absent pack has no disk path";
  } catch (const AFileException& e) {
    EXPECT_NE(std::string(e.what()).find("Missing pack: Card (card-9)"), std::string::npos) << e.what();
  }
  EXPECT_NE(Written(read).find("<FilesystemId>card-9</FilesystemId>"), std::string::npos);
}

// A second thread mounts and unmounts the card without pause while this thread reads references to
// it. Every read must keep card-id, whether or not the card is mounted at that moment.
TEST_F(ReferenceXml, AReferenceReadWhileItsPackComesAndGoesKeepsItsIdentity) {
  const fs::path volume = Temp() / "media/CARD";
  MakePack(volume, "card-id", "Card");
  AHardwareFileManager& manager = StartManager();
  std::atomic<bool> done{false};
  std::thread mounter([&] {
    while (!done) {
      manager.MountVolume(volume.string(), AHardwareFileManager::Announce::No);
      manager.UnmountPrefix(volume.string());
    }
  });
  TiXmlDocument document;
  document.Parse(
      "<Layer><Filesystem><FilesystemId>card-id</FilesystemId><FilesystemName>Card</FilesystemName></Filesystem>"
      "<FilePath>samples\\Kick.wav</FilePath></Layer>");
  // Many reads make it likely that some land between an unmount and the next mount.
  constexpr int kReads = 100000;
  int rewritten = 0;
  for (int i = 0; i < kReads; ++i) {
    AHardwareFile file;
    AHardwareFile::ReadXml(document.RootElement(), file);
    rewritten += file.GetFilesystem().GetFilesystemId() == "card-id" ? 0 : 1;
  }
  done = true;
  mounter.join();
  EXPECT_EQ(rewritten, 0) << "a reference that turned into a Factory one would be saved that way";
}

// With the named pack absent, a Factory file at the same path, matched ignoring case, is used for
// reading only: the writable path throws, Delete refuses, and the Factory file remains.
TEST_F(ReferenceXml, AnAbsentPackReadsTheFactoryCopyWhenTheFactoryHasTheSameFile) {
  StartManager();
  WriteFile(FactoryRoot() / "samples/Kick.wav", "RIFF");
  const AHardwareFile present = ReadBack(
      "<Layer><Filesystem><FilesystemId>card-9</FilesystemId></Filesystem><FilePath>samples\\kick.WAV</FilePath></Layer>");
  EXPECT_TRUE(present.Exists());
  EXPECT_EQ(present.GetReadablePath(), (FactoryRoot() / "samples/Kick.wav").string());
  EXPECT_THROW(present.GetFullPath(), AFileException) << "never written to the Factory pack";
  EXPECT_FALSE(present.Delete());
  EXPECT_TRUE(fs::exists(FactoryRoot() / "samples/Kick.wav"));

  const AHardwareFile absent = ReadBack(
      "<Layer><Filesystem><FilesystemId>card-9</FilesystemId></Filesystem><FilePath>samples\\Snare.wav</FilePath></Layer>");
  EXPECT_FALSE(absent.Exists());
  // Without a matching Factory file there is no readable path either.
  EXPECT_THROW(absent.GetReadablePath(), AFileException);
}

// A missing Filesystem element and the null id both resolve to the Factory pack. An empty Layer
// gives an empty path.
TEST_F(ReferenceXml, NoIdentityOrTheNullIdentityMeansTheFactoryPack) {
  StartManager();
  for (const std::string& xml :
       {std::string("<Layer><FilePath>click.wav</FilePath></Layer>"),
        "<Layer><Filesystem><FilesystemId>" + std::string(AFilesystem::kNullId) +
            "</FilesystemId></Filesystem><FilePath>click.wav</FilePath></Layer>"}) {
    const AHardwareFile read = ReadBack(xml);
    EXPECT_EQ(read.GetFilesystem().GetFilesystemId(), AFilesystem::kFactoryId) << xml;
    EXPECT_EQ(read.GetPath(), "click.wav");
  }
  EXPECT_EQ(ReadBack("<Layer/>").GetPath(), "");
}
