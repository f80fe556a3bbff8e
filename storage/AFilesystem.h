// The identity of a pack (a file system of the simulated device) and its identity file.
//
// A pack is a folder that holds an identity file ("fsid.xml" or the hidden ".fsid.xml") and
// the device's content folders. Documents store a pack's identity, never its place on disk,
// so a pack is found again wherever it is mounted. An AFilesystem is a plain value: the
// identity strings and, when it is mounted, the root folder on disk. Comparisons look at the
// FilesystemId alone. Safe to copy between threads; no locks.
#pragma once

#include <ostream>
#include <string>

class TiXmlElement;
namespace tinyxml2 {
class XMLElement;
}

// Where a pack is mounted: its root folder on disk, a normalised absolute path.
struct AMountPoint {
  std::string root;
};

class AFilesystem {
 public:
  // Identities that documents store.
  static constexpr const char* kFactoryId = "5371E862-6854-4DE4-8D52-CA5B288FAA91";
  static constexpr const char* kUserId = "e41c265f-4c7b-48dd-9c7a-4ee3f545403e";
  static constexpr const char* kNullId = "7f86706b-fb8e-4b47-aba0-7648193f22b7";

  // The null identity.
  AFilesystem();
  AFilesystem(std::string id, std::string name, std::string icon);
  AFilesystem(std::string id, std::string name, AMountPoint mountPoint, std::string icon);
  virtual ~AFilesystem() = default;
  AFilesystem(const AFilesystem&) = default;
  AFilesystem& operator=(const AFilesystem&) = default;
  AFilesystem(AFilesystem&&) noexcept = default;
  AFilesystem& operator=(AFilesystem&&) noexcept = default;

  const std::string& GetFilesystemId() const { return id_; }
  const std::string& GetFilesystemName() const { return name_; }
  const std::string& GetShortName() const { return shortName_; }
  // File name of the pack's icon image in its root folder; empty for the named built-in icon.
  const std::string& GetIconFileName() const { return icon_; }
  const AMountPoint& GetMountPoint() const { return mountPoint_; }
  const std::string& GetRoot() const { return mountPoint_.root; }
  bool IsNull() const { return id_ == kNullId; }

  void SetMountPoint(const AMountPoint& mountPoint) { mountPoint_ = mountPoint; }

  // Appends the identity elements "FilesystemId", "FilesystemName" and, when not empty,
  // "ShortName" and "Icon" to the element.
  void WriteXml(TiXmlElement* element) const;
  // Reads the four values from the element's children (missing ones, or a null element,
  // read as empty strings); the result has no mount point.
  void ReadXml(const TiXmlElement* element);
  void ReadXml(const tinyxml2::XMLElement* element);

  bool operator==(const AFilesystem& other) const { return id_ == other.id_; }
  bool operator!=(const AFilesystem& other) const { return id_ != other.id_; }
  bool operator<(const AFilesystem& other) const { return id_ < other.id_; }

  // The null identity, for comparisons and defaults.
  static const AFilesystem& Null();

 private:
  std::string id_;
  std::string name_;
  std::string shortName_;
  std::string icon_;
  AMountPoint mountPoint_;
};

// Writes the mount root.
std::ostream& operator<<(std::ostream& out, const AFilesystem& filesystem);

// Names of the identity file: the visible one is preferred, the hidden one is what we write.
inline constexpr const char* kIdentityFileName = "fsid.xml";
inline constexpr const char* kHiddenIdentityFileName = ".fsid.xml";

// The identity found in a folder, mounted at that folder; the null identity when the folder
// holds no readable identity file. A folder with only ".fsid.xml" gets a "fsid.xml" copy
// (failure to write it is tolerated: the hidden file is read then).
AFilesystem ReadFilesystemIdentity(const std::string& root);

// Writes ".fsid.xml" into the folder (replacing an earlier one); false when it failed.
bool WriteFilesystemIdentity(const AFilesystem& filesystem, const std::string& root);
