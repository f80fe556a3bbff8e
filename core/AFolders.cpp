// Install and documents folders and folder listings on top of the platform layer.
#include "core/AFolders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/Folders.h"

namespace {

constexpr const char* kProductSubfolder = "Morvane/Virtual Tamboro";
constexpr mode_t kNewFolderMode = 0777;  // narrowed by the user's umask

std::string WithoutTrailingSeparator(std::string path) {
  // The size check keeps a root "/" whole, and only one separator goes: "a//" becomes "a/".
  if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

}  // namespace

std::string GetInstallDirectory() { return WithoutTrailingSeparator(Platform::InstallDirectory().string()); }

std::string GetProductDocumentsFolder() {
  const std::filesystem::path documents = Platform::UserDocumentsDirectory();
  // Returning empty here avoids a relative "Morvane/Virtual Tamboro" path that would resolve
  // against the working folder.
  if (documents.empty()) return {};
  return (documents / kProductSubfolder).string();
}

std::string GetSettingsFolder() { return GetProductDocumentsFolder(); }

bool CreateFolder(const std::string& path) {
  // mkdir also fails when a parent is missing; the empty path is refused before any system call.
  return !path.empty() && ::mkdir(path.c_str(), kNewFolderMode) == 0;
}

ADirectory::ADirectory(const std::string& path) : fPath(path) {}

bool ADirectory::Exists() const {
  if (fPath.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(WithoutTrailingSeparator(fPath), ec);
}

const ADirectory::Entries& ADirectory::List() {
  // Cleared first so that a folder that cannot be opened leaves an empty list rather than the
  // previous listing.
  fEntries.clear();
  if (fPath.empty()) return fEntries;
  // closedir is the deleter, so the stream is closed on every return path.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(fPath.c_str()), &::closedir);
  if (!dir) return fEntries;
  while (const dirent* entry = ::readdir(dir.get())) fEntries.emplace_back(entry->d_name);
  return fEntries;
}

// Each Begin lists again, which invalidates earlier iterators; End does not list, so call Begin
// before End.
ADirectory::Entries::const_iterator ADirectory::Begin() {
  List();
  return fEntries.begin();
}

bool ADirectory::CreateSubdirectory(const std::string& name) const { return CreateFolder(fPath + name); }
