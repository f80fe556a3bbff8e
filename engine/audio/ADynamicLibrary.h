// A shared library loaded while the program runs, and the look-up of its exported functions.
//
// Design note. The LADSPA host loads every plug-in through one of these by its full path;
// a binding that prefixes the install folder names only its file ("/libfoo.so") and is
// loaded from that folder on the first look-up. Loading happens on the first GetSymbol, a
// failed load is tried again on the next one, and a loaded library is never unloaded (its
// functions may still be referenced). Only paths that name their folder are loaded: the
// system's library search is never consulted, and a prefixed binding whose install folder
// is unknown loads nothing. Look-ups take a lock, so they belong on set-up paths, never on
// the audio thread; callers keep the addresses they need.
#pragma once

#include <mutex>
#include <string>

class ADynamicLibrary {
 public:
  enum class Location {
    AsGiven,          // the file name is the library's full path
    InInstallFolder,  // the file name ("/libfoo.so") lies in the install folder
  };

  explicit ADynamicLibrary(std::string fileName, Location location = Location::AsGiven);
  ADynamicLibrary(const ADynamicLibrary&) = delete;
  ADynamicLibrary& operator=(const ADynamicLibrary&) = delete;
  // Leaves the library loaded.
  ~ADynamicLibrary() = default;

  // The address of the exported name, loading the library first when needed; null when
  // the library cannot be loaded or does not export the name.
  void* GetSymbol(const char* name);

  // As GetSymbol, but a missing library or name raises ASymbolNotFoundException naming it.
  void* GetRequiredSymbol(const char* name);

  // The path the library is (or will be) loaded from.
  std::string GetFileName() const;
  bool IsLoaded() const;

 private:
  bool LoadLocked();

  mutable std::mutex fMutex;
  bool fPrefixWithInstallFolder;
  std::string fFileName;
  void* fModule = nullptr;
};

// The file-name ending of loadable libraries on this platform.
const char* GetSharedLibrarySuffix();
