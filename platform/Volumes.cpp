/*
 * Finds the removable volumes by reading the kernel's mount table and keeping the mount points
 * that lie strictly below the user's media folders. RemovableVolumeRoots opens
 * /proc/self/mountinfo and builds the folders from UserName through RemovableMediaFolders. It then
 * hands both to the parsers. ParseRemovableVolumes takes each line's mount id and fifth field,
 * decodes that field's octal escapes, normalises it and collects the matches in a map keyed by
 * path, which sorts them and drops repeats. The parsers take any stream, so a table can also come
 * from a string.
 */
#include "platform/Volumes.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace Platform {
namespace {

// After the mount id (field 0), the loop in ParseRemovableVolumes reads fields 1 to 3 and stops
// with this one in `field`.
constexpr int kMountPointField = 4;  // zero-based field index of the mount point in a mountinfo line

// mountinfo escapes blanks, tabs, new lines and backslashes in paths as a backslash and
// three octal digits.
std::string DecodeMountPath(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Four characters are needed from i on, hence i + 3 < size; a backslash without three octal
    // digits after it is copied unchanged.
    const bool octal = field[i] == '\\' && i + 3 < field.size() &&
                       std::all_of(field.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                   field.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                                   [](char c) { return c >= '0' && c <= '7'; });
    if (octal) {
      // For example, "a\040b" gives 040 in base 8, which is 32, a blank; i then skips the three
      // digits.
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// True when the path lies strictly below the folder, comparing whole components (a trailing
// separator of either does not count).
bool IsStrictlyBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path relative = path.lexically_relative(folder);
  // Equal paths give ".", paths outside the folder start with "..", and paths that cannot be
  // related give an empty path; all three are rejected.
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

std::string UserName() {
  // When USER is unset or empty, the password database entry of the real user id is used; when
  // neither is available, the result is empty.
  if (const char* user = std::getenv("USER"); user && *user) return user;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
  return {};
}

std::vector<std::filesystem::path> RemovableMediaFolders(const std::string& user) {
  // Without this guard "/media" / "" would be "/media/", and every mount below /media would count.
  if (user.empty()) return {};
  return {std::filesystem::path("/media") / user, std::filesystem::path("/run/media") / user};
}

std::vector<RemovableVolume> ParseRemovableVolumes(std::istream& mountinfo,
                                                   const std::vector<std::filesystem::path>& folders) {
  std::map<std::filesystem::path, long> volumes;
  std::string line;
  while (std::getline(mountinfo, line)) {
    std::istringstream fields(line);
    std::string field;
    long mountId = 0;
    // A line that does not start with a number is skipped.
    if (!(fields >> mountId)) continue;
    for (int i = 1; i <= kMountPointField && fields >> field; ++i) {
    }
    // A line with fewer than five fields leaves the stream failed and is skipped.
    if (!fields) continue;
    // Normalising drops "." and doubled separators, so equal places compare and key alike.
    const std::filesystem::path mountPoint = std::filesystem::path(DecodeMountPath(field)).lexically_normal();
    if (std::any_of(folders.begin(), folders.end(),
                    [&](const std::filesystem::path& f) { return IsStrictlyBelow(mountPoint, f); }))
      volumes[mountPoint] = mountId;
  }
  std::vector<RemovableVolume> result;
  result.reserve(volumes.size());
  // The map iterates in path order, which gives the sorted, repeat-free result.
  for (const auto& [root, id] : volumes) result.push_back({root, id});
  return result;
}

std::vector<std::filesystem::path> ParseRemovableVolumeRoots(std::istream& mountinfo,
                                                             const std::vector<std::filesystem::path>& folders) {
  std::vector<std::filesystem::path> roots;
  for (const auto& volume : ParseRemovableVolumes(mountinfo, folders)) roots.push_back(volume.root);
  return roots;
}

std::vector<std::filesystem::path> RemovableVolumeRoots() {
  std::ifstream in("/proc/self/mountinfo");
  // An unreadable table looks the same as a table with no removable volumes.
  if (!in) return {};
  return ParseRemovableVolumeRoots(in, RemovableMediaFolders(UserName()));
}

}  // namespace Platform
