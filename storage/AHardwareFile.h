// A file of the simulated device: a relative path on one pack (AFilesystem).
//
// Every song, pattern, kit, sample, preset and template is named this way; documents store
// the pack identity and the relative path ('\' between components), never a disk path. The
// reference resolves to a disk path through the mount table of AHardwareFileManager, so it is
// valid, invalid and valid again as its pack is mounted, removed and mounted again.
//
// Paths that come from documents are outside input: a path that is rooted, drive-qualified or
// has a ".." component is kept as it was read (so a re-saved document does not change), but
// every operation that needs the disk refuses it with AFileException "File error: Invalid
// path: ...", so nothing outside a pack's root is ever read, created or deleted.
//
// A plain value, copied everywhere; the name parts and the category are cached per object
// (the copy constructor starts with empty caches). Not safe to share one object between
// threads; copies may be used on any thread but the audio callback.
#pragma once

#include <ostream>
#include <string>

#include "storage/AFilesystem.h"

class TiXmlDocument;
class TiXmlElement;
namespace tinyxml2 {
class XMLElement;
}

class AHardwareFile {
 public:
  // An empty path on the null pack.
  AHardwareFile();
  AHardwareFile(std::string path, AFilesystem filesystem);
  // The pack is the mounted one with that FilesystemName, else the built-in Factory pack.
  AHardwareFile(std::string path, const std::string& filesystemName);
  AHardwareFile(const AHardwareFile& other);
  AHardwareFile& operator=(const AHardwareFile& other);
  // Lists move thousands of references while they sort and insert them.
  AHardwareFile(AHardwareFile&& other) noexcept = default;
  AHardwareFile& operator=(AHardwareFile&& other) noexcept = default;
  virtual ~AHardwareFile() = default;

  const std::string& GetPath() const { return path_; }
  const AFilesystem& GetFilesystem() const { return filesystem_; }

  // Path parts.
  std::string GetFileName() const;   // after the last '\', the whole path when there is none
  std::string GetDirectory() const;  // before the last '\', empty when there is none
  std::string GetTopFolder() const;  // first component of the directory
  std::string GetBaseName() const;   // the file name up to its last '.'
  std::string GetExtension() const;  // after the last '.' of the file name (see the .cpp)
  std::string GetEffectBus() const;  // "delay" for effects\delay\Echo.qdep, else empty

  // Path changes; each clears the caches. SetPath stores the path unchanged.
  void SetPath(const std::string& path);
  void AppendExtension(const std::string& extension);
  void SetExtension(const std::string& extension);

  // Categories: a group name taken from the file name ("EXPORT.Song1.wav") or its folder.
  std::string GetCategory() const;
  std::string GetDisplayName() const;
  bool HasCategory() const;
  // The reference this file would have in the new category; touches nothing on disk (a target
  // to check before anything is written).
  AHardwareFile WithCategory(const std::string& category) const;
  // Moves the file so that it has the new category; throws AFileException when the move fails.
  void SetCategory(const std::string& category);
  static const std::string& GetNoCategoryName();    // "<none>"
  static const std::string& GetUserCategoryName();  // "USER"

  // Disk.
  bool IsMounted() const;
  // False when the path would leave the pack's root (see above).
  bool IsPathValid() const;
  // The disk path on the file's own pack; creates the missing folders of the path first.
  // Throws "Missing pack: ..." when the pack is not mounted, "File error: Invalid path: ..."
  // for a path that is not valid.
  std::string GetFullPath() const;
  // The disk path to read the file from: GetFullPath when the pack is mounted; while it is
  // not, the same path on the Factory pack when the file exists there; else "Missing pack".
  std::string GetReadablePath() const;
  std::string GetFullDirectory() const;
  void EnsureParentFolders() const;
  // True when the file can be opened for reading (GetReadablePath). Never throws.
  bool Exists() const;
  // Throws AFileException "File error: missing filesystem" when Exists is false.
  void RequireExists() const;
  // Deletes the file on its own pack when it is there; false when nothing was deleted.
  bool Delete() const;
  // Copies the file onto the destination (replacing it, clearing its read-only attribute).
  // True on success and when the destination is this file.
  bool CopyTo(const AHardwareFile& destination) const;
  // Moves the file: the source is deleted only after a complete copy, then this reference
  // names the destination. A failed copy leaves source and reference as they were and
  // throws AFileException. When both already name one file on disk, nothing is copied or deleted.
  void MoveTo(const AHardwareFile& destination);
  // RequireExists, then loads the document from the readable path; false when it did not parse.
  bool LoadXmlDocument(TiXmlDocument& document) const;

  // XML: a "Filesystem" element (the pack identity) and a "FilePath" element (the path).
  static void WriteXml(TiXmlElement* parent, const AHardwareFile& file);
  // A reference to a pack that is not mounted keeps that pack's identity.
  static void ReadXml(const TiXmlElement* parent, AHardwareFile& file);
  static void ReadXml2(const tinyxml2::XMLElement* parent, AHardwareFile& file);

  // Equal when the packs' FilesystemIds are equal and the paths equal ignoring ASCII case.
  bool operator==(const AHardwareFile& other) const;
  bool operator!=(const AHardwareFile& other) const { return !(*this == other); }

  // An empty path on the null pack.
  static const AHardwareFile& Null();

 private:
  void ClearCaches();
  std::string DefaultCategory() const;
  std::string ComputeCategory() const;

  std::string path_;
  AFilesystem filesystem_;
  mutable std::string categoryCache_;
  mutable std::string fileNameCache_;
  mutable std::string directoryCache_;
  mutable std::string topFolderCache_;
};

// " AHardwareFile: " + path + " " + FilesystemName (console messages).
std::ostream& operator<<(std::ostream& out, const AHardwareFile& file);

// A file that names a sample (aif, aiff, wav, qdsd).
class ASampleFile : public AHardwareFile {
 public:
  ASampleFile() = default;
  explicit ASampleFile(const AHardwareFile& file) : AHardwareFile(file) {}

  static const std::string& GetExtensionList();  // "aif,aiff,wav,qdsd"
  bool IsSampleFile() const;
  // Clears the read-only attribute; throws AFileException "File error: Could not change
  // permissions" when that fails.
  void MakeWritable() const;
  // Whether the owner may write the file; throws AFileException when its status cannot be read.
  bool IsWritable() const;
};

// True when the lower-cased extension is not empty and occurs in "aif,aiff,wav,qdsd".
bool IsSampleFile(const AHardwareFile& file);

// Orders by display name ignoring ASCII case (the sample cache's order).
bool CompareByDisplayName(const AHardwareFile& a, const AHardwareFile& b);
