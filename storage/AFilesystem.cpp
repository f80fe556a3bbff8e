/*
 * Reads and writes a pack's identity as XML and finds the identity file in a pack's root folder.
 * The XML readers fill the four identity strings through one template shared by both XML
 * libraries, and always drop the mount point. ReadFilesystemIdentity prefers the visible identity
 * file, loads it, and only then attaches the folder as the mount point. WriteFilesystemIdentity
 * always writes under the hidden name; a later read makes the visible copy.
 */
#include "storage/AFilesystem.h"

#include <tinyxml.h>
#include <tinyxml2.h>

#include <filesystem>
#include <system_error>

#include "storage/AXmlFileReader.h"
#include "storage/AtomicFile.h"
#include "storage/StorageXml.h"

namespace {

constexpr const char* kIdentityRoot = "FilesystemIdentity";
constexpr const char* kIdElement = "FilesystemId";
constexpr const char* kNameElement = "FilesystemName";
constexpr const char* kShortNameElement = "ShortName";
constexpr const char* kIconElement = "Icon";

// Each missing child, or a null element, reads as the empty default.
template <typename Element>
void ReadIdentity(const Element* element, std::string& id, std::string& name, std::string& shortName,
                  std::string& icon) {
  id = ReadXmlText(element, kIdElement, "");
  name = ReadXmlText(element, kNameElement, "");
  shortName = ReadXmlText(element, kShortNameElement, "");
  icon = ReadXmlText(element, kIconElement, "");
}

}  // namespace

// Only the id is set: IsNull is true, the other strings are empty and there is no mount point.
AFilesystem::AFilesystem() : id_(kNullId) {}

AFilesystem::AFilesystem(std::string id, std::string name, std::string icon)
    : id_(std::move(id)), name_(std::move(name)), icon_(std::move(icon)) {}

AFilesystem::AFilesystem(std::string id, std::string name, AMountPoint mountPoint, std::string icon)
    : id_(std::move(id)), name_(std::move(name)), icon_(std::move(icon)), mountPoint_(std::move(mountPoint)) {}

const AFilesystem& AFilesystem::Null() {
  // Built once, on the first call; the language makes that first initialisation thread-safe.
  static const AFilesystem null;
  return null;
}

void AFilesystem::WriteXml(TiXmlElement* element) const {
  WriteXmlText(element, kIdElement, id_);
  WriteXmlText(element, kNameElement, name_);
  // Empty optional values are left out, and a reader gets "" for them either way.
  if (!shortName_.empty()) WriteXmlText(element, kShortNameElement, shortName_);
  if (!icon_.empty()) WriteXmlText(element, kIconElement, icon_);
}

void AFilesystem::ReadXml(const TiXmlElement* element) {
  ReadIdentity(element, id_, name_, shortName_, icon_);
  // An identity read from a document is not tied to a place on disk; without this reset, the mount
  // point of an earlier value would survive.
  mountPoint_ = AMountPoint{};
}

void AFilesystem::ReadXml(const tinyxml2::XMLElement* element) {
  ReadIdentity(element, id_, name_, shortName_, icon_);
  mountPoint_ = AMountPoint{};
}

std::ostream& operator<<(std::ostream& out, const AFilesystem& filesystem) { return out << filesystem.GetRoot(); }

AFilesystem ReadFilesystemIdentity(const std::string& root) {
  const std::filesystem::path folder(root);
  const auto visible = folder / kIdentityFileName;
  const auto hidden = folder / kHiddenIdentityFileName;
  std::error_code ec;
  std::filesystem::path chosen = visible;
  // The copy is tried only when the visible file is missing and the hidden one exists. When both
  // are missing, the visible path stays chosen, the load fails and the null identity results.
  if (!std::filesystem::exists(visible, ec) && std::filesystem::exists(hidden, ec)) {
    // Packs written by the device carry only the hidden file; the visible copy is what the
    // computer's file browser shows. A read-only volume keeps only the hidden one.
    if (!CopyFileAtomically(hidden, visible)) chosen = hidden;
  }
  AFilesystem result;
  TiXmlDocument document;
  // A missing file, unreadable XML or a missing root element leaves the result as the null
  // identity, which is still given the folder as its mount point below.
  if (LoadXmlFile(document, chosen)) {
    if (const TiXmlElement* identity = document.FirstChildElement(kIdentityRoot)) result.ReadXml(identity);
  }
  // This must come after ReadXml, because ReadXml clears the mount point.
  result.SetMountPoint(AMountPoint{root});
  return result;
}

bool WriteFilesystemIdentity(const AFilesystem& filesystem, const std::string& root) {
  TiXmlDocument document;
  TiXmlElement identity(kIdentityRoot);
  filesystem.WriteXml(&identity);
  document.InsertEndChild(identity);
  return SaveXmlDocumentAtomically(document, std::filesystem::path(root) / kHiddenIdentityFileName);
}
