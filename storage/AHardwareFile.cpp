/*
 * A file reference: a path relative to a pack, with '\' separators, together with the pack's
 * identity. It adds path parts, categories, disk operations and XML persistence. The constructors
 * normalise the path. File name, directory, top folder and category are filled lazily into cache
 * strings, and every path setter clears them. Disk paths come from the file manager's mount table:
 * GetFullPath needs the file manager, while GetReadablePath may read the Factory pack's copy
 * instead. A category comes from the top folder, from a "CATEGORY.name.ext" prefix or from the
 * last folder; changing it moves the file by copying it and then deleting the original.
 */
#include "storage/AHardwareFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tinyxml.h>
#include <tinyxml2.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "core/AFolders.h"
#include "core/ALog.h"
#include "core/ATamboroException.h"
#include "platform/FileAttributes.h"
#include "storage/AtomicFile.h"
#include "storage/AHardwareFileManager.h"
#include "storage/AXmlFileReader.h"
#include "storage/PathHelpers.h"
#include "storage/StorageXml.h"

namespace {

constexpr char kSeparator = '\\';
// A file name with at least two dots ("BASS.fat.wav") carries its category before the first dot.
constexpr int kMinDotsForNameCategory = 2;
constexpr const char* kFilesystemElement = "Filesystem";
constexpr const char* kFilePathElement = "FilePath";
constexpr const char* kErrorCategory = "error";

// True when a regular file (or a link to one) at the disk path opens for reading.
bool CanOpenForReading(const std::string& diskPath) {
  // Non-blocking: opening a FIFO for reading would wait for a writer.
  const int fd = ::open(diskPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat status {};
  // A directory can also be opened read-only, so the S_ISREG test is what turns folders and
  // devices away.
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  return regular;
}

// Takes a copy so that the constructors can normalise inside the member initialiser list.
std::string NormalizedCopy(std::string path) {
  NormalizePath(path);
  return path;
}

AFileException InvalidPath(const std::string& path) { return AFileException("Invalid path: " + path); }

template <typename Element>
void ReadReference(const Element* parent, AHardwareFile& file) {
  AFilesystem stored;
  stored.ReadXml(parent ? parent->FirstChildElement(kFilesystemElement) : nullptr);
  std::string path = ReadXmlText(parent, kFilePathElement, "");

  const AHardwareFileManager* manager = AHardwareFileManager::Instance();
  const bool namesNoPack = stored.GetFilesystemId().empty() || stored.IsNull();
  AFilesystem filesystem = stored;  // a pack that is absent now keeps its identity, so saving keeps it too
  if (manager) {
    // One lookup: a pack removed between two lookups would turn the reference into a Factory one.
    AFilesystem found = manager->FindFilesystemById(stored.GetFilesystemId());
    // The ids match, so the mounted value is adopted along with its mount point. When no pack is
    // named, the manager's lookup result is used; otherwise the stored identity stays as it was.
    if (found == stored || namesNoPack) filesystem = std::move(found);
  } else if (namesNoPack) {
    filesystem = GetFactoryFilesystem();
  }

  // A path that could leave the pack's root is kept as read; every disk operation refuses it.
  if (IsSafeRelativePath(path)) NormalizePath(path);
  // The file is built with an empty path and then given SetPath, because SetPath does not
  // normalise: an unsafe path stays exactly as it was read.
  AHardwareFile result(std::string(), filesystem);
  result.SetPath(path);
  file = result;
}

}  // namespace

// --- Construction ---------------------------------------------------------------------

AHardwareFile::AHardwareFile() = default;

AHardwareFile::AHardwareFile(std::string path, AFilesystem filesystem)
    : path_(NormalizedCopy(std::move(path))), filesystem_(std::move(filesystem)) {}

AHardwareFile::AHardwareFile(std::string path, const std::string& filesystemName)
    : path_(NormalizedCopy(std::move(path))) {
  const AHardwareFileManager* manager = AHardwareFileManager::Instance();
  // Without a manager the reference goes to the Factory pack, whatever the name.
  filesystem_ = manager ? manager->FindFilesystemByName(filesystemName) : GetFactoryFilesystem();
}

// Copies only the path and the pack, so the caches start empty and refill on demand; assignment
// below copies the caches as well.
AHardwareFile::AHardwareFile(const AHardwareFile& other) : path_(other.path_), filesystem_(other.filesystem_) {}

AHardwareFile& AHardwareFile::operator=(const AHardwareFile& other) {
  if (this == &other) return *this;
  path_ = other.path_;
  filesystem_ = other.filesystem_;
  categoryCache_ = other.categoryCache_;
  fileNameCache_ = other.fileNameCache_;
  directoryCache_ = other.directoryCache_;
  topFolderCache_ = other.topFolderCache_;
  return *this;
}

const AHardwareFile& AHardwareFile::Null() {
  static const AHardwareFile null;
  return null;
}

// An empty cache means "not computed", so a value that computes to empty (the directory of
// "a.qddk") is computed again on every call.
void AHardwareFile::ClearCaches() {
  categoryCache_.clear();
  fileNameCache_.clear();
  directoryCache_.clear();
  topFolderCache_.clear();
}

// --- Path parts -----------------------------------------------------------------------

std::string AHardwareFile::GetFileName() const {
  if (fileNameCache_.empty()) {
    // "patterns\rock\a.qddk" gives "a.qddk"; a path with no separator gives the whole path.
    const auto pos = path_.rfind(kSeparator);
    fileNameCache_ = pos == std::string::npos ? path_ : path_.substr(pos + 1);
  }
  return fileNameCache_;
}

std::string AHardwareFile::GetDirectory() const {
  if (directoryCache_.empty()) {
    const auto pos = path_.rfind(kSeparator);
    if (pos != std::string::npos) directoryCache_ = path_.substr(0, pos);
  }
  return directoryCache_;
}

std::string AHardwareFile::GetTopFolder() const {
  if (topFolderCache_.empty()) {
    topFolderCache_ = GetDirectory();
    GetFirstPathComponent(topFolderCache_);
  }
  return topFolderCache_;
}

std::string AHardwareFile::GetBaseName() const {
  const std::string name = GetFileName();
  // The last dot is used: "BASS.fat.wav" gives the base name "BASS.fat".
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string AHardwareFile::GetExtension() const {
  const std::string name = GetFileName();
  const auto dot = name.rfind('.');
  // ".hidden" and "name." have no extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

std::string AHardwareFile::GetEffectBus() const {
  // The test is case-sensitive. "effects\delay\x" gives "delay"; "effects\x" has no second
  // separator and gives "".
  static const std::string kEffects = "effects\\";
  if (path_.compare(0, kEffects.size(), kEffects) != 0) return {};
  const auto second = path_.find(kSeparator, kEffects.size());
  if (second == std::string::npos) return {};
  return path_.substr(kEffects.size(), second - kEffects.size());
}

void AHardwareFile::SetPath(const std::string& path) {
  // Unlike the constructors, the path is stored without normalising it.
  path_ = path;
  ClearCaches();
}

void AHardwareFile::AppendExtension(const std::string& extension) {
  // The extension is appended even when there is one already: "a.wav" plus "wav" becomes
  // "a.wav.wav".
  path_ += "." + extension;
  ClearCaches();
}

void AHardwareFile::SetExtension(const std::string& extension) {
  const std::string directory = GetDirectory();
  const std::string base = GetBaseName();
  // Replaces the last extension: "dir\a.b" with "wav" becomes "dir\a.wav".
  path_ = (directory.empty() ? std::string() : directory + kSeparator) + base + "." + extension;
  ClearCaches();
}

// --- Categories -----------------------------------------------------------------------

const std::string& AHardwareFile::GetNoCategoryName() {
  static const std::string name = "<none>";
  return name;
}

const std::string& AHardwareFile::GetUserCategoryName() {
  static const std::string name = "USER";
  return name;
}

// Packs inside the install folder are built-in content, which has no category of its own.
std::string AHardwareFile::DefaultCategory() const {
  const AHardwareFileManager* manager = AHardwareFileManager::Instance();
  std::string root = filesystem_.GetRoot();
  // When the pack is mounted, the mount table's root replaces the root held in the identity.
  if (manager) manager->TryGetMountRoot(filesystem_, root);
  const std::string installFolder = manager ? manager->GetInstallDirectory() : ::GetInstallDirectory();
  return IsDiskPathWithin(NormalizeDiskPath(root), NormalizeDiskPath(installFolder)) ? GetNoCategoryName()
                                                                                      : GetUserCategoryName();
}

std::string AHardwareFile::ComputeCategory() const {
  // The rules are tried in order. "samples\BASS.fat.wav" has two dots and gives "BASS".
  // "patterns\rock\a.qddk" gives "ROCK" from its last folder. "patterns\a.qddk" ends in a content
  // folder and gets the default category.
  const std::string top = GetTopFolder();
  if (top == "drumkits") return "DRUMKITS";
  if (top == "instruments") return "INSTRUMENTS";
  const std::string name = GetFileName();
  // The lower-case "error" is cached like any other category.
  if (name.empty()) return kErrorCategory;
  if (std::count(name.begin(), name.end(), '.') >= kMinDotsForNameCategory)
    return ToUpperAscii(name.substr(0, name.find('.')));
  std::string directory = GetDirectory();
  TrimPathSeparators(directory);
  const auto pos = directory.rfind(kSeparator);
  const std::string last = pos == std::string::npos ? directory : directory.substr(pos + 1);
  if (IsContentFolderName(last)) return DefaultCategory();
  return ToUpperAscii(last);
}

std::string AHardwareFile::GetCategory() const {
  if (categoryCache_.empty()) categoryCache_ = ComputeCategory();
  return categoryCache_;
}

std::string AHardwareFile::GetDisplayName() const {
  const std::string base = GetBaseName();
  const auto dot = base.rfind('.');
  // The prefix is stripped only when it equals the category: base name "BASS.fat" gives "fat".
  if (dot != std::string::npos && ToUpperAscii(base.substr(0, dot)) == GetCategory()) return base.substr(dot + 1);
  return base;
}

bool AHardwareFile::HasCategory() const {
  // The dots are counted over the whole path, folders included.
  return std::count(path_.begin(), path_.end(), '.') >= kMinDotsForNameCategory || !GetCategory().empty();
}

AHardwareFile AHardwareFile::WithCategory(const std::string& category) const {
  std::string wanted = EqualsIgnoringCase(category, GetNoCategoryName()) ? std::string() : category;
  std::string current = GetCategory();
  if (EqualsIgnoringCase(current, GetNoCategoryName())) current.clear();
  if (EqualsIgnoringCase(current, wanted)) return *this;

  const std::string displayName = GetDisplayName();
  const std::string extension = GetExtension();
  const std::string directory = GetDirectory();
  const auto lastSeparator = directory.rfind(kSeparator);
  std::string newDirectory = directory;
  // The last folder is replaced by the category: "samples\bass\x.wav" to "LEAD" gives
  // "samples\LEAD\x.wav". A directory without a separator gets the category as a subfolder. With
  // no category wanted, only the name prefix is dropped.
  if (!wanted.empty())
    newDirectory = lastSeparator != std::string::npos ? directory.substr(0, lastSeparator + 1) + wanted
                                                      : directory + kSeparator + wanted;
  std::string newPath = newDirectory + kSeparator + displayName;
  if (!extension.empty()) newPath += "." + extension;
  return AHardwareFile(newPath, filesystem_);
}

void AHardwareFile::SetCategory(const std::string& category) {
  const AHardwareFile target = WithCategory(category);
  // Equality ignores case, so a change of case alone moves nothing.
  if (target == *this) return;
  MoveTo(target);
}

// --- Disk -----------------------------------------------------------------------------

bool AHardwareFile::IsMounted() const {
  const AHardwareFileManager* manager = AHardwareFileManager::Instance();
  return manager && manager->IsMounted(filesystem_);
}

bool AHardwareFile::IsPathValid() const { return IsSafeRelativePath(path_); }

std::string AHardwareFile::GetFullPath() const {
  const AHardwareFileManager* manager = AHardwareFileManager::Instance();
  // The mount root is looked up before the path is checked, so a missing pack is reported before a
  // bad path.
  if (!manager) throw AFileException::MissingPack(filesystem_.GetFilesystemName(), filesystem_.GetFilesystemId());
  const std::string root = manager->GetMountRoot(filesystem_);
  if (!IsPathValid()) throw InvalidPath(path_);
  return DiskPathBelow(root, path_, true);
}

std::string AHardwareFile::GetReadablePath() const {
  if (!IsPathValid()) throw InvalidPath(path_);
  const AHardwareFileManager* manager = AHardwareFileManager::Instance();
  std::string factoryRoot;
  if (manager && !manager->IsMounted(filesystem_) && !path_.empty() &&
      manager->TryGetMountRoot(manager->GetFactoryFilesystem(), factoryRoot)) {
    // The pack is absent: the same file on the Factory pack stands in, for reading only.
    const std::string candidate = DiskPathBelow(factoryRoot, path_, false);
    if (CanOpenForReading(candidate)) return candidate;
  }
  return GetFullPath();
}

std::string AHardwareFile::GetFullDirectory() const {
  const std::string full = GetFullPath();
  // Disk paths use '/', not the reference's '\'.
  const auto pos = full.rfind('/');
  return pos == std::string::npos ? full : full.substr(0, pos);
}

void AHardwareFile::EnsureParentFolders() const { GetFullPath(); }

bool AHardwareFile::Exists() const {
  if (path_.empty()) return false;
  try {
    return CanOpenForReading(GetReadablePath());
  } catch (const AFileException&) {
    return false;
  }
}

void AHardwareFile::RequireExists() const {
  if (Exists()) return;
  ALog::Out(" AHardwareFile: " + path_ + " " + filesystem_.GetFilesystemName() + " Is Missing");
  throw AFileException("missing filesystem");
}

bool AHardwareFile::Delete() const {
  const AHardwareFileManager* manager = AHardwareFileManager::Instance();
  std::string root;
  if (path_.empty() || !IsPathValid() || !manager || !manager->TryGetMountRoot(filesystem_, root)) return false;
  const std::string full = DiskPathBelow(root, path_, false);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(full, ec)) return false;
  const bool removed = std::filesystem::remove(full, ec);
  if (ec) ALog::Err("Cannot delete " + full + ": " + ec.message());
  return removed;
}

bool AHardwareFile::CopyTo(const AHardwareFile& destination) const {
  // Equal references (pack id, path ignoring case) count as done without touching the disk.
  if (destination == *this) return true;
  const std::string source = GetReadablePath();
  const std::string target = destination.GetFullPath();
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) Platform::ClearReadOnly(target);
  std::string error;
  if (!CopyFileAtomically(source, target, &error)) {
    ALog::Err("Cannot copy " + source + " to " + target + ": " + error);
    return false;
  }
  // The copy is made writable whatever the source's permissions were.
  Platform::ClearReadOnly(target);
  return true;
}

void AHardwareFile::MoveTo(const AHardwareFile& destination) {
  if (destination == *this) return;
  if (Exists()) {
    // References that differ as text can still name one file ("." components, linked
    // folders, a pack inside another): the file is there already, and deleting the
    // "source" would delete it.
    std::error_code ec;
    // An error comparing the two (for example a missing target) yields false, and the copy goes
    // ahead.
    if (std::filesystem::equivalent(GetReadablePath(), destination.GetFullPath(), ec)) {
      *this = destination;
      return;
    }
    if (!CopyTo(destination))
      throw AFileException("Could not move " + path_ + " to " + destination.GetPath());
    // The old reference is kept so that Delete acts on it after this object switches; a failed
    // delete is ignored, and the file is left in both places.
    const AHardwareFile source = *this;
    *this = destination;
    source.Delete();
    return;
  }
  *this = destination;
}

bool AHardwareFile::LoadXmlDocument(TiXmlDocument& document) const {
  RequireExists();
  return LoadXmlFile(document, GetReadablePath());
}

// --- XML ------------------------------------------------------------------------------

void AHardwareFile::WriteXml(TiXmlElement* parent, const AHardwareFile& file) {
  // The identity is written without the mount point, so a document names the pack and never its
  // place on disk.
  TiXmlElement filesystem(kFilesystemElement);
  file.GetFilesystem().WriteXml(&filesystem);
  parent->InsertEndChild(filesystem);
  WriteXmlText(parent, kFilePathElement, file.GetPath());
}

void AHardwareFile::ReadXml(const TiXmlElement* parent, AHardwareFile& file) { ReadReference(parent, file); }

void AHardwareFile::ReadXml2(const tinyxml2::XMLElement* parent, AHardwareFile& file) {
  ReadReference(parent, file);
}

bool AHardwareFile::operator==(const AHardwareFile& other) const {
  return filesystem_ == other.filesystem_ && EqualsIgnoringCase(path_, other.path_);
}

std::ostream& operator<<(std::ostream& out, const AHardwareFile& file) {
  return out << " AHardwareFile: " << file.GetPath() << " " << file.GetFilesystem().GetFilesystemName();
}

// --- Samples --------------------------------------------------------------------------

const std::string& ASampleFile::GetExtensionList() {
  // Extensions are matched as substrings of this list after lower-casing: "WAV" becomes "wav" and
  // is found.
  static const std::string list = "aif,aiff,wav,qdsd";
  return list;
}

bool ASampleFile::IsSampleFile() const { return ::IsSampleFile(*this); }

void ASampleFile::MakeWritable() const {
  if (!Platform::ClearReadOnly(GetFullPath())) throw AFileException("Could not change permissions");
}

bool ASampleFile::IsWritable() const {
  int errorNumber = 0;
  const bool writable = Platform::IsOwnerWritable(GetFullPath(), errorNumber);
  // A failed stat is logged and thrown rather than returned as false.
  if (errorNumber != 0) {
    std::ostringstream message;
    message << "stat failed, errno: " << errorNumber << " sample  file: " << *this << "\n";
    ALog::Out(message.str());
    throw AFileException(message.str());
  }
  return writable;
}

bool IsSampleFile(const AHardwareFile& file) {
  const std::string extension = ToLowerAscii(file.GetExtension());
  return !extension.empty() && ASampleFile::GetExtensionList().find(extension) != std::string::npos;
}

bool CompareByDisplayName(const AHardwareFile& a, const AHardwareFile& b) {
  // A strict ordering by display name, ignoring case, for use in sorting.
  return CompareIgnoringCase(a.GetDisplayName(), b.GetDisplayName()) < 0;
}
