// Facts about reading XML files: the parsers only ever see our zero-padded copy of a regular
// file, give the same documents as the libraries' own loaders, and every reader of the storage
// goes through it (a malformed file, a FIFO or a folder at a document's path).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

#include "core/ATamboroException.h"
#include "storage/AXmlFileReader.h"
#include "storage/StorageXml.h"
#include "tests/storage/StorageFixture.h"

using StorageTesting::StorageTest;
using TestSupport::ReadFile;
using TestSupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// Ten bytes that end in the lead byte of a four-byte UTF-8 sequence: TinyXML 2.6.2 steps four
// bytes from there, past a buffer that holds only the data and its terminator.
const std::string kTruncatedUtf8("<?xml><\xb3>\xf1", 10);

// A buffer whose last byte is the last byte before an inaccessible page: a parser that reads
// one byte past it faults at once, whether or not its code is instrumented.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(const std::string& bytes) {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t pages = (bytes.size() + page_ - 1) / page_ + 1;
    size_ = pages * page_;
    void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(memory, MAP_FAILED);
    base_ = static_cast<char*>(memory);
    EXPECT_EQ(::mprotect(base_ + size_ - page_, page_, PROT_NONE), 0);
    data_ = base_ + size_ - page_ - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  ~GuardedBuffer() { ::munmap(base_, size_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  const char* data() const { return data_; }

 private:
  std::size_t page_ = 0;
  std::size_t size_ = 0;
  char* base_ = nullptr;
  char* data_ = nullptr;
};

// Runs a read that must not block; a reader that blocks on the FIFO is released by opening
// its other end, so that the test fails instead of hanging.
template <typename Read>
void ExpectReturnsPromptly(const fs::path& fifo, Read read) {
  auto result = std::async(std::launch::async, read);
  if (result.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    ADD_FAILURE() << "the read blocked on " << fifo;
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  result.get();
}

}  // namespace

TEST(XmlFileReader, TinyXmlStaysInsideThePaddedText) {
  TestSupport::TempDir temp;
  WriteFile(temp / "bad.xml", kTruncatedUtf8);
  std::string text;
  ASSERT_EQ(ReadXmlFileBytes(temp / "bad.xml", text), XmlFileStatus::Read);
  ASSERT_EQ(text.size(), kTruncatedUtf8.size() + kXmlFilePadding);
  EXPECT_EQ(text.substr(0, kTruncatedUtf8.size()), kTruncatedUtf8);
  EXPECT_EQ(text.find_first_not_of('\0', kTruncatedUtf8.size()), std::string::npos);

  const GuardedBuffer padded(text);
  TiXmlDocument document;
  document.Parse(padded.data());
  EXPECT_TRUE(document.Error());
}

// What the padding is for: with the data and one terminator alone (TinyXML's own loader), the
// parser reads past the end. Kept so that the padding's reason stays visible in the suite.
TEST(XmlFileReaderDeathTest, TinyXmlReadsPastADataAndTerminatorBuffer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        const GuardedBuffer bare(kTruncatedUtf8 + '\0');
        TiXmlDocument document;
        document.Parse(bare.data());
      },
      "");
}

TEST(XmlFileReader, GivesTheDocumentsTheLibrariesOwnLoadersGive) {
  TestSupport::TempDir temp;
  const std::string cases[] = {
      "<a>x</a>",
      "<?xml version=\"1.0\" ?>\r\n<Root>\r\n  <Text>one\r\ntwo\rthree</Text>\r\n</Root>\r\n",
      "\xef\xbb\xbf<Root attr=\"1\"><Child/></Root>",
      std::string("<a>before</a>\0<b>after</b>", 26),
      "<a><b></a>",
      "",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    WriteFile(temp / "doc.xml", bytes);
    TiXmlDocument ours;
    TiXmlDocument theirs;
    EXPECT_EQ(LoadXmlFile(ours, temp / "doc.xml"), theirs.LoadFile((temp / "doc.xml").c_str()));
    EXPECT_EQ(ours.ErrorId(), theirs.ErrorId());
    EXPECT_EQ(PrintXmlDocument(ours), PrintXmlDocument(theirs));

    tinyxml2::XMLDocument ours2;
    tinyxml2::XMLDocument theirs2;
    EXPECT_EQ(LoadXmlFile(ours2, temp / "doc.xml"), theirs2.LoadFile((temp / "doc.xml").c_str()));
    tinyxml2::XMLPrinter printed;
    tinyxml2::XMLPrinter printed2;
    ours2.Print(&printed);
    theirs2.Print(&printed2);
    EXPECT_STREQ(printed.CStr(), printed2.CStr());
  }
}

TEST(XmlFileReader, ReadsOnlyRegularFilesOfAReasonableSize) {
  TestSupport::TempDir temp;
  WriteFile(temp / "real.xml", "<a/>");
  fs::create_directories(temp / "folder.xml");
  ASSERT_EQ(::mkfifo((temp / "fifo.xml").c_str(), 0600), 0);
  fs::create_symlink(temp / "real.xml", temp / "link.xml");
  {
    // Sparse: the size alone refuses it.
    const int fd = ::open((temp / "huge.xml").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxXmlFileBytes + 1)), 0);
    ::close(fd);
  }

  struct Case {
    const char* name;
    XmlFileStatus status;
    tinyxml2::XMLError tinyxml2Result;
    const char* description;
  };
  const Case cases[] = {
      {"real.xml", XmlFileStatus::Read, tinyxml2::XML_SUCCESS, "was read"},
      {"link.xml", XmlFileStatus::Read, tinyxml2::XML_SUCCESS, "was read"},
      {"missing.xml", XmlFileStatus::Missing, tinyxml2::XML_ERROR_FILE_NOT_FOUND, "does not exist"},
      {"folder.xml", XmlFileStatus::NotAFile, tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED, "is not a file"},
      {"fifo.xml", XmlFileStatus::NotAFile, tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED, "is not a file"},
      {"huge.xml", XmlFileStatus::TooLarge, tinyxml2::XML_ERROR_FILE_READ_ERROR, "is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = temp / c.name;
    ExpectReturnsPromptly(file, [&] {
      std::string text;
      EXPECT_EQ(ReadXmlFileBytes(file, text), c.status);
      EXPECT_EQ(text.empty(), c.status != XmlFileStatus::Read);
      TiXmlDocument document;
      EXPECT_EQ(LoadXmlFile(document, file), c.status == XmlFileStatus::Read);
      if (c.status != XmlFileStatus::Read) {
        EXPECT_EQ(document.ErrorId(), TiXmlBase::TIXML_ERROR_OPENING_FILE);
      }
      tinyxml2::XMLDocument document2;
      EXPECT_EQ(LoadXmlFile(document2, file), c.tinyxml2Result);
      EXPECT_EQ(DescribeXmlFileStatus(c.status, file), "\"" + file.string() + "\" " + c.description);
    });
  }
}

class XmlReaders : public StorageTest {};

// Each reader of the storage meets the malformed bytes, a FIFO and a folder where its file
// should be: it reports an unreadable file, never blocks, and never reads outside the text.
TEST_F(XmlReaders, EveryStorageReaderGoesThroughTheZeroPaddedReader) {
  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();
  const AFilesystem user = manager.GetUserFilesystem();
  const fs::path songs = DefaultUserRoot() / "songs";
  WriteFile(songs / "Bad.qdsn", kTruncatedUtf8);
  ASSERT_EQ(::mkfifo((songs / "Fifo.qdsn").c_str(), 0600), 0);
  TiXmlDocument document;
  EXPECT_FALSE(AHardwareFile("songs\\Bad.qdsn", user).LoadXmlDocument(document));
  // A FIFO is no file: the reference does not exist.
  ExpectReturnsPromptly(songs / "Fifo.qdsn", [&] {
    const AHardwareFile fifo("songs\\Fifo.qdsn", user);
    EXPECT_FALSE(fifo.Exists());
    EXPECT_THROW(fifo.LoadXmlDocument(document), AFileException);
  });

  // Pack identities: the visible file, or the hidden one when only that exists.
  for (const char* identity : {kIdentityFileName, kHiddenIdentityFileName}) {
    SCOPED_TRACE(identity);
    const fs::path pack = Temp() / "volume" / identity;
    WriteFile(pack / identity, kTruncatedUtf8);
    EXPECT_TRUE(ReadFilesystemIdentity(pack.string()).IsNull());
    const fs::path fifoPack = Temp() / "fifo-volume" / identity;
    fs::create_directories(fifoPack);
    ASSERT_EQ(::mkfifo((fifoPack / identity).c_str(), 0600), 0);
    ExpectReturnsPromptly(fifoPack / identity,
                          [&] { EXPECT_TRUE(ReadFilesystemIdentity(fifoPack.string()).IsNull()); });
  }
}

TEST_F(XmlReaders, AMalformedSettingsFileIsKeptAsideLikeAnyBrokenOne) {
  const fs::path settings = ProductDocuments() / "TamboroSettings.xml";
  WriteFile(settings, kTruncatedUtf8);
  AHardwareFileManager& manager = StartManager();
  manager.OpenSettingsDocument();
  EXPECT_EQ(ReadFile(settings.string() + ".bak"), kTruncatedUtf8);
  EXPECT_EQ(manager.GetInitializationErrors().size(), 1u);
}
