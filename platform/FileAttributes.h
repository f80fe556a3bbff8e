// Windows' read-only file attribute on Linux: the owner's write permission of a file.
#pragma once

#include <filesystem>

namespace Platform {

// Whether the owner may write the file. False with errorNumber set (an errno value) when
// the file's status cannot be read; errorNumber is 0 otherwise.
bool IsOwnerWritable(const std::filesystem::path& file, int& errorNumber);

// Gives the owner write permission (clears the read-only attribute); false when the
// status cannot be read or changed.
bool ClearReadOnly(const std::filesystem::path& file);

}  // namespace Platform
