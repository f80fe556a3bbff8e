// Removable volumes on Linux: the stand-in for the Windows drive letters that hold mounted media.
//
// A removable volume is a mount point below /media/$USER or /run/media/$USER (where the
// desktop's automounter puts memory cards and USB sticks), found in /proc/self/mountinfo.
// Fixed system disks are never listed. Safe from any thread; every call reads the table anew.
#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace Platform {

// The login name of the user: $USER when set and not empty, else the password database's entry.
std::string UserName();

// The folders below which the automounter mounts the user's removable media.
std::vector<std::filesystem::path> RemovableMediaFolders(const std::string& user);

// A removable volume as the mount table shows it: its mount point and the kernel's id of the mount
// (a medium mounted again at the same place gets a new id).
struct RemovableVolume {
  std::filesystem::path root;
  long mountId = 0;

  bool operator==(const RemovableVolume&) const = default;
};

// The mount points of a mountinfo table (the format of /proc/self/mountinfo) that lie strictly
// below one of the folders, sorted by path and without repeats; where one place is mounted over
// another, the later line (the mount on top) gives the id.
std::vector<RemovableVolume> ParseRemovableVolumes(std::istream& mountinfo,
                                                   const std::vector<std::filesystem::path>& folders);
// The same, mount points only.
std::vector<std::filesystem::path> ParseRemovableVolumeRoots(std::istream& mountinfo,
                                                             const std::vector<std::filesystem::path>& folders);

// The mount points of the removable volumes mounted now; empty when the table cannot be read.
std::vector<std::filesystem::path> RemovableVolumeRoots();

}  // namespace Platform
