#include "storage/AXmlFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kReadChunkBytes = 1 << 16;

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads to the end of the file, never more than the limit (the file may grow while it is read).
XmlFileStatus ReadAll(int fd, std::string& text) {
  std::size_t used = 0;
  for (;;) {
    if (text.size() < used + kReadChunkBytes) text.resize(used + kReadChunkBytes);
    const ssize_t n = ::read(fd, text.data() + used, kReadChunkBytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return XmlFileStatus::Unreadable;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
    if (used > kMaxXmlFileBytes) return XmlFileStatus::TooLarge;
  }
  text.resize(used);
  return XmlFileStatus::Read;
}

// TiXmlDocument::LoadFile turns "\r\n" and a lone "\r" into "\n" and ends the text at the first
// zero byte; the parse must see the same text.
void NormalizeLineEnds(std::string& text) {
  std::size_t out = 0;
  for (std::size_t in = 0; in < text.size() && text[in] != '\0'; ++in) {
    if (text[in] == '\r') {
      text[out++] = '\n';
      if (in + 1 < text.size() && text[in + 1] == '\n') ++in;
    } else {
      text[out++] = text[in];
    }
  }
  text.resize(out);
}

}  // namespace

XmlFileStatus ReadXmlFileBytes(const std::filesystem::path& file, std::string& text) {
  text.clear();
  // Non-blocking, so that opening a FIFO returns at once; fstat then refuses it.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0)
    return errno == ENOENT || errno == ENOTDIR ? XmlFileStatus::Missing : XmlFileStatus::Unreadable;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return XmlFileStatus::Unreadable;
  if (!S_ISREG(info.st_mode)) return XmlFileStatus::NotAFile;
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxXmlFileBytes) return XmlFileStatus::TooLarge;
  const XmlFileStatus status = ReadAll(fd.get(), text);
  if (status != XmlFileStatus::Read) {
    text.clear();
    return status;
  }
  text.append(kXmlFilePadding, '\0');
  return XmlFileStatus::Read;
}

bool LoadXmlFile(TiXmlDocument& document, const std::filesystem::path& file) {
  document.Clear();
  document.SetValue(file.string());
  std::string text;
  if (ReadXmlFileBytes(file, text) != XmlFileStatus::Read) {
    document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
    return false;
  }
  NormalizeLineEnds(text);
  text.append(kXmlFilePadding, '\0');
  document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  return !document.Error();
}

tinyxml2::XMLError LoadXmlFile(tinyxml2::XMLDocument& document, const std::filesystem::path& file) {
  document.Clear();
  std::string text;
  switch (ReadXmlFileBytes(file, text)) {
    case XmlFileStatus::Read:
      break;
    case XmlFileStatus::Missing:
      return tinyxml2::XML_ERROR_FILE_NOT_FOUND;
    case XmlFileStatus::NotAFile:
    case XmlFileStatus::Unreadable:
      return tinyxml2::XML_ERROR_FILE_COULD_NOT_BE_OPENED;
    case XmlFileStatus::TooLarge:
      return tinyxml2::XML_ERROR_FILE_READ_ERROR;
  }
  // The zero bytes go with the text: tinyxml2 parses its own copy of what it is given.
  return document.Parse(text.data(), text.size());
}

std::string DescribeXmlFileStatus(XmlFileStatus status, const std::filesystem::path& file) {
  // Appended, not "\"" + ...: GCC 12 warns wrongly (-Wrestrict) about that in Release builds.
  std::string path;
  path += '"';
  path += file.string();
  path += '"';
  switch (status) {
    case XmlFileStatus::Read:
      return path + " was read";
    case XmlFileStatus::Missing:
      return path + " does not exist";
    case XmlFileStatus::NotAFile:
      return path + " is not a file";
    case XmlFileStatus::Unreadable:
      return path + " cannot be read";
    case XmlFileStatus::TooLarge:
      return path + " is too large";
  }
  return path + " cannot be read";
}
