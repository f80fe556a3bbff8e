// Where the program is installed, where the user's files live, and a folder with its listing.
//
// Linux stand-ins: the install folder comes from the platform layer ($TAMBORO_INSTALL_DIR or
// the executable's folder) instead of the configuration store, and the documents folder is the
// desktop's documents folder. Safe from any thread; nothing here creates folders unasked.
#pragma once

#include <string>
#include <vector>

// The install folder without a trailing separator; empty when it cannot be told.
std::string GetInstallDirectory();

// The user's documents folder followed by "/Morvane/Virtual Tamboro"; empty when the
// documents folder cannot be told. Not created here.
std::string GetProductDocumentsFolder();

// The folder of the settings file: the product documents folder.
std::string GetSettingsFolder();

// Creates one folder (not its parents). False on failure, also when it exists already.
bool CreateFolder(const std::string& path);

// A folder of the file system and the names found by its last listing.
class ADirectory {
 public:
  using Entries = std::vector<std::string>;

  explicit ADirectory(const std::string& path);

  const std::string& GetPath() const { return fPath; }

  // False for the empty path; a path given with one trailing separator is the same folder.
  bool Exists() const;

  // Every name the file system lists for the folder, "." and ".." included, in the order
  // the file system returns them. A missing folder gives an empty list.
  const Entries& List();

  Entries::const_iterator Begin();
  Entries::const_iterator End() const { return fEntries.end(); }

  // Creates path + name; the caller supplies any separator.
  bool CreateSubdirectory(const std::string& name) const;

 private:
  std::string fPath;
  Entries fEntries;
};
