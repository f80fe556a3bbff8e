// Run-time loading of shared libraries through dlopen/dlsym.
#include "engine/audio/ADynamicLibrary.h"

#include <dlfcn.h>

#include "core/AFolders.h"
#include "core/ATamboroException.h"

namespace {
constexpr const char* kSharedLibrarySuffix = ".so";
}  // namespace

ADynamicLibrary::ADynamicLibrary(std::string fileName, Location location)
    : fPrefixWithInstallFolder(location == Location::InInstallFolder), fFileName(std::move(fileName)) {}

bool ADynamicLibrary::LoadLocked() {
  if (fModule) return true;
  if (fPrefixWithInstallFolder) {
    const std::string installFolder = GetInstallDirectory();
    // An unknown install folder would turn "/libfoo.so" into a file of the root folder.
    if (installFolder.empty()) return false;
    // Prefixed once: a later attempt loads the same, already prefixed, path.
    fPrefixWithInstallFolder = false;
    fFileName = installFolder + fFileName;
  }
  // A name without a folder would make the loader search the system's library folders.
  if (fFileName.find('/') == std::string::npos) return false;
  fModule = ::dlopen(fFileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  return fModule != nullptr;
}

void* ADynamicLibrary::GetSymbol(const char* name) {
  std::lock_guard<std::mutex> lock(fMutex);
  if (!name || !LoadLocked()) return nullptr;
  return ::dlsym(fModule, name);
}

void* ADynamicLibrary::GetRequiredSymbol(const char* name) {
  void* address = GetSymbol(name);
  if (!address) throw ASymbolNotFoundException(name ? name : "");
  return address;
}

std::string ADynamicLibrary::GetFileName() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fFileName;
}

bool ADynamicLibrary::IsLoaded() const {
  std::lock_guard<std::mutex> lock(fMutex);
  return fModule != nullptr;
}

const char* GetSharedLibrarySuffix() { return kSharedLibrarySuffix; }
