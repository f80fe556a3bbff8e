/*
 * Maps the read-only attribute onto the owner's write bit: stat reads it and std::filesystem adds
 * it.
 */
#include "platform/FileAttributes.h"

#include <sys/stat.h>

#include <cerrno>

namespace Platform {

bool IsOwnerWritable(const std::filesystem::path& file, int& errorNumber) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) {
    errorNumber = errno;
    return false;
  }
  errorNumber = 0;
  return (status.st_mode & S_IWUSR) != 0;
}

bool ClearReadOnly(const std::filesystem::path& file) {
  std::error_code ec;
  // perm_options::add only sets owner_write; the group and other bits stay as they were.
  std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
  return !ec;
}

}  // namespace Platform
