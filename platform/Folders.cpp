/*
 * Finds the install, home and documents folders from environment variables, the password database,
 * /proc and the desktop's user-dirs.dirs file. UserDocumentsDirectory builds on HomeDirectory and
 * the file-local parser of user-dirs.dirs. None of these functions creates a folder.
 */
#include "platform/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace Platform {
namespace {

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// One "XDG_DOCUMENTS_DIR=..." line of user-dirs.dirs: a quoted value where "$HOME" may
// stand at the start.
std::filesystem::path ReadXdgUserDir(const std::filesystem::path& home, const std::string& key) {
  std::string configHome = GetEnv("XDG_CONFIG_HOME");
  const std::filesystem::path config =
      configHome.empty() ? home / ".config" : std::filesystem::path(configHome);
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    // Leading blanks are skipped, and the key must be followed directly by '='. A longer key that
    // only starts with it, such as XDG_DOCUMENTS_DIRX, is passed over.
    if (start == std::string::npos || line.compare(start, key.size() + 1, key + "=") != 0) continue;
    std::string value = line.substr(start + key.size() + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    static const std::string kHome = "$HOME";
    // Example: "$HOME/Docs" leaves "/Docs", whose relative_path "Docs" is joined to home. Joining
    // "/Docs" itself would replace home.
    if (value.compare(0, kHome.size(), kHome) == 0)
      return home / std::filesystem::path(value.substr(kHome.size())).relative_path();
    // Any other relative value is skipped, and the search goes on to later lines.
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}

}  // namespace

std::filesystem::path HomeDirectory() {
  std::string home = GetEnv("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path InstallDirectory() {
  const std::string fromEnv = GetEnv("TAMBORO_INSTALL_DIR");
  if (!fromEnv.empty()) return fromEnv;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the /proc link cannot be read, the working folder is used instead. If that fails too, ec
  // is set and an empty path is returned.
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::filesystem::path UserDocumentsDirectory() {
  const auto home = HomeDirectory();
  const auto xdg = ReadXdgUserDir(home, "XDG_DOCUMENTS_DIR");
  std::error_code ec;
  // The XDG folder is used only if it exists now; otherwise home/Documents is returned even when
  // it is missing.
  if (!xdg.empty() && std::filesystem::is_directory(xdg, ec)) return xdg;
  return home / "Documents";
}

}  // namespace Platform
