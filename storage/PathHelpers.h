// Path rules of the storage: relative paths inside packs (with '\' between components, the
// form documents store) and the disk paths they become.
//
// A relative path names a file below a pack's root. Paths read from documents, settings or
// messages are outside input: IsSafeRelativePath refuses those that could reach outside the
// root, and DiskPathBelow is the only way a relative path becomes a disk path. Every
// function here is a pure function or touches only the named folders; safe from any thread.
#pragma once

#include <string>

// Normalises a relative path in place: '\' between components, no doubled separator, no
// leading or trailing separator; the empty path stays empty.
void NormalizePath(std::string& path);

// Removes one leading and one trailing '\' (each when present), in place.
void TrimPathSeparators(std::string& path);

// TrimPathSeparators, then cuts the path at its first '\', in place.
void GetFirstPathComponent(std::string& path);

// Creates that one folder of the disk when it does not exist; failures are not reported.
void EnsureFolderExists(const std::string& folder);

// True when the relative path may be resolved below a pack root: not rooted ('\' or '/' first),
// no ".." component, no drive-qualified component ("C:..."), no NUL.
bool IsSafeRelativePath(const std::string& path);

// A disk path in its normal form: absolute, without ".", ".." or doubled and trailing '/'.
// The empty path stays empty.
std::string NormalizeDiskPath(const std::string& path);

// True when the disk path is the folder itself or lies below it, comparing whole components
// byte-wise (so "/a/bc" is not below "/a/b"). Both must be normalised disk paths.
bool IsDiskPathWithin(const std::string& path, const std::string& folder);

// The disk path of a relative path below a root: each component that does not exist with
// its exact name takes the name of an existing entry that equals it ignoring ASCII case
// (the first in name order). With createFolders, the missing folders of the path (not the
// last component) are created. The caller has checked IsSafeRelativePath.
std::string DiskPathBelow(const std::string& root, const std::string& relativePath, bool createFolders);

// ASCII case helpers (plain bytes; other bytes are kept).
std::string ToUpperAscii(std::string text);
std::string ToLowerAscii(std::string text);
bool EqualsIgnoringCase(const std::string& a, const std::string& b);
// Three-way comparison ignoring ASCII case: negative, 0 or positive.
int CompareIgnoringCase(const std::string& a, const std::string& b);
