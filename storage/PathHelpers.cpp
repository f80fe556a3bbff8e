/*
 * Handles relative pack paths, which are stored with '\', and the disk paths they become, which
 * use '/'. SplitComponents accepts both separators, so IsSafeRelativePath and DiskPathBelow see
 * the same components. DiskPathBelow repairs case mismatches through Platform::ListFolder and
 * EqualsIgnoringCase, which rests on CompareIgnoringCase's ASCII folding. The disk calls pass an
 * error_code, so a failing disk never throws from here.
 */
#include "storage/PathHelpers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/FolderListing.h"

namespace {

constexpr char kSeparator = '\\';
constexpr char kDiskSeparator = '/';

void ReplaceAllChars(std::string& s, char from, char to) { std::replace(s.begin(), s.end(), from, to); }

void RemoveOneLeading(std::string& s, char c) {
  if (!s.empty() && s.front() == c) s.erase(0, 1);
}

void RemoveOneTrailing(std::string& s, char c) {
  if (!s.empty() && s.back() == c) s.pop_back();
}

// Empty components from doubled, leading or trailing separators are dropped: "\a/\b\" gives
// {"a","b"}, and "" gives no component.
std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == kSeparator || c == kDiskSeparator) {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// Only the first two bytes are checked: "C:" and "c:x" count, while "1:" and ":" do not.
bool IsDriveQualified(const std::string& component) {
  return component.size() >= 2 && std::isalpha(static_cast<unsigned char>(component[0])) && component[1] == ':';
}

// Only 'A'..'Z' and 'a'..'z' change, and bytes above 127 pass through, independent of the locale
// that std::tolower would use.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// The work is done in '/' form so that mixed separators collapse together: "\a//b\" becomes
// "/a//b/", then "a//b", then "a/b", then "a\b".
void NormalizePath(std::string& path) {
  ReplaceAllChars(path, kSeparator, kDiskSeparator);
  RemoveOneLeading(path, kDiskSeparator);
  RemoveOneTrailing(path, kDiskSeparator);
  // Each pass removes one byte of the first "//", so a run of n slashes takes n-1 passes.
  for (auto pos = path.find("//"); pos != std::string::npos; pos = path.find("//")) path.erase(pos, 1);
  ReplaceAllChars(path, kDiskSeparator, kSeparator);
  // These catch a separator left over from a doubled one at either end: "//a" is "/a" after the
  // first strip, which becomes "\a" and then "a".
  RemoveOneLeading(path, kSeparator);
  RemoveOneTrailing(path, kSeparator);
}

void TrimPathSeparators(std::string& path) {
  RemoveOneLeading(path, kSeparator);
  RemoveOneTrailing(path, kSeparator);
}

void GetFirstPathComponent(std::string& path) {
  TrimPathSeparators(path);
  const auto pos = path.find(kSeparator);
  if (pos != std::string::npos) path.erase(pos);
}

// create_directory makes only the last level, so a missing parent makes this fail silently.
void EnsureFolderExists(const std::string& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directory(folder, ec);
}

bool IsSafeRelativePath(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  // Only the first byte needs this check, because SplitComponents drops the empty leading
  // component that would otherwise show the root.
  if (!path.empty() && (path.front() == kSeparator || path.front() == kDiskSeparator)) return false;
  for (const auto& component : SplitComponents(path))
    if (component == ".." || IsDriveQualified(component)) return false;
  return true;
}

std::string NormalizeDiskPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  // When absolute() failed, p is the path as given and may stay relative. lexically_normal keeps a
  // trailing '/' ("/a/b/"), which the next loop strips except from the root "/".
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == kDiskSeparator) s.pop_back();
  return s;
}

bool IsDiskPathWithin(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  // Folder "/a/b": "/a/bc" fails on 'c', while "/a/b/c" passes on '/'. The folder.back() test
  // covers the root "/".
  return path.size() == folder.size() || folder.back() == kDiskSeparator || path[folder.size()] == kDiskSeparator;
}

// Example: root "/r", path "Kits\snare.wav", disk "/r/kits/Snare.wav". "Kits" is not found, so the
// listing yields "kits", and then "Snare.wav" is found the same way.
std::string DiskPathBelow(const std::string& root, const std::string& relativePath, bool createFolders) {
  const auto components = SplitComponents(relativePath);
  std::filesystem::path current = root;
  bool parentExists = true;
  for (std::size_t i = 0; i < components.size(); ++i) {
    std::string name = components[i];
    std::error_code ec;
    // symlink_status makes a dangling link count as existing, so its name is kept.
    if (parentExists && !std::filesystem::exists(std::filesystem::symlink_status(current / name, ec))) {
      for (const auto& entry : Platform::ListFolder(current)) {
        if (EqualsIgnoringCase(entry.name, name)) {
          name = entry.name;
          break;
        }
      }
    }
    current /= name;
    const bool isLast = i + 1 == components.size();
    if (!isLast && parentExists && !std::filesystem::exists(current, ec)) {
      if (createFolders)
        std::filesystem::create_directory(current, ec);
      // Once a folder is missing and was not created, the later components are neither listed nor
      // created and keep their given names.
      parentExists = !ec && createFolders;
    }
  }
  return current.string();
}

std::string ToUpperAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), UpperAscii);
  return text;
}

std::string ToLowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), LowerAscii);
  return text;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) { return CompareIgnoringCase(a, b) == 0; }

// Folded bytes compare as unsigned, so bytes above 127 sort after ASCII. On an equal prefix the
// shorter string sorts first: "Ab" against "abc" gives -1.
int CompareIgnoringCase(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}
