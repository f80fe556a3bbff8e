// The entries of a folder, in a fixed order: the stand-in for the Windows folder enumeration.
//
// Windows lists NTFS folders in name order, and callers rely on a stable order ("the first
// pack mounted wins"); Linux file systems give no order, so the listing is sorted by name
// (byte-wise). "." and ".." are not listed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Platform {

struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a folder, or a link to one
};

// The folder's entries sorted by name; empty when the folder cannot be listed.
std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder);

}  // namespace Platform
