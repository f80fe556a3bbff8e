// The factory pack's templates, written through the file manager's own requests.
#include "factory/FactoryTemplates.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "documents/ADocumentTemplates.h"
#include "storage/AHardwareFileManager.h"

namespace FactoryTemplates {

namespace {

// TAMBORO_INSTALL_DIR for the life of the object, put back afterwards.
class InstallFolderOverride {
 public:
  // Records whether the variable was set and its old text before overwriting it, so the destructor
  // can undo the change exactly.
  explicit InstallFolderOverride(const std::filesystem::path& folder) {
    if (const char* old = std::getenv(kVariable)) previous_ = old;
    hadPrevious_ = std::getenv(kVariable) != nullptr;
    // The final 1 tells setenv to replace any value already present.
    setenv(kVariable, folder.c_str(), 1);
  }
  // Puts back the old value, or removes the variable if it had none before.
  ~InstallFolderOverride() {
    if (hadPrevious_)
      setenv(kVariable, previous_.c_str(), 1);
    else
      unsetenv(kVariable);
  }
  // Copies are forbidden so that only one object restores the variable.
  InstallFolderOverride(const InstallFolderOverride&) = delete;
  InstallFolderOverride& operator=(const InstallFolderOverride&) = delete;

 private:
  static constexpr const char* kVariable = "TAMBORO_INSTALL_DIR";
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace

// For /build/pack/data the install folder becomes /build/pack, and the overridden variable points
// the new file manager there while the templates are written.
bool WriteTemplates(const std::filesystem::path& data) {
  if (data.filename() != "data") {
    std::fprintf(stderr, "The factory pack's folder must be named data: %s\n", data.c_str());
    return false;
  }
  std::error_code ec;
  const std::filesystem::path install = std::filesystem::absolute(data, ec).parent_path();
  const InstallFolderOverride override(install);
  // A fresh manager is created after the override is in place and cleared again before returning.
  AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
  InstallDocumentTemplates();
  bool ok = true;
  try {
    const AHardwareFileManager& manager = *AHardwareFileManager::Instance();
    std::vector<std::function<AHardwareFile()>> requests = {
        [&] { return manager.GetNewSongFile(); }, [&] { return manager.GetNewKitFile(); },
        [&] { return manager.GetNewInstrumentFile(); }, [&] { return manager.GetNewPatternFile(); }};
    for (const char* bus : kEffectBusNames) requests.emplace_back([bus] { return GetNewEffectPresetFile(bus); });
    // Each request is called twice: first to learn the path and delete any file already there,
    // then again to have the manager write it anew.
    for (const auto& request : requests) {
      // A template of an earlier build goes first: the one shipped is always the writers' own.
      std::error_code removed;
      std::filesystem::remove(request().GetFullPath(), removed);
      const AHardwareFile file = request();
      // A template counts only if its file exists after the second call; every missing one is
      // reported before the function returns false.
      if (file.Exists()) continue;
      std::fprintf(stderr, "Cannot write the template %s\n", file.GetPath().c_str());
      ok = false;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Cannot write the templates: %s\n", e.what());
    ok = false;
  }
  // Runs after the loop or the catch, so the writer and the manager are cleared whether or not a
  // request threw.
  SetTemplateWriter(nullptr);
  AHardwareFileManager::SetInstance(nullptr);
  return ok;
}

}  // namespace FactoryTemplates
