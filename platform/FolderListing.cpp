/*
 * Lists one folder without throwing, then sorts the entries by name so the order does not depend
 * on the file system.
 */
#include "platform/FolderListing.h"

#include <algorithm>
#include <system_error>

namespace Platform {

std::vector<FolderEntry> ListFolder(const std::filesystem::path& folder) {
  std::vector<FolderEntry> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return entries;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // An error while advancing ends the listing with the entries read so far.
    if (ec) break;
    std::error_code typeEc;
    // A type that cannot be read leaves isFolder false instead of dropping the entry.
    entries.push_back({it->path().filename().string(), it->is_directory(typeEc)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace Platform
