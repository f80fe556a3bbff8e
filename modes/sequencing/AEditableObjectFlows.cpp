/*
 * Gives the document flows their shared pieces: a check that a typed name or group can name a
 * file, the target file a name and group would save to, the alert text for a document that failed
 * to load, and a process-wide set of live controllers. The set is one function-local static behind
 * a mutex. Registering, unregistering and querying all lock the same mutex. A pointer only counts
 * as live between its register and unregister calls.
 */
#include "modes/sequencing/AEditableObjectFlows.h"

#include <mutex>
#include <set>

#include "storage/AHardwareFileManager.h"

namespace EditableObjectFlows {

bool IsAcceptableName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // The cast to unsigned char keeps bytes of 0x80 and above, such as UTF-8 letters, from turning
    // negative and failing the below-0x20 test.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || u < 0x20 || u == 0x7f) return false;
  }
  return true;
}

bool IsAcceptableGroup(const std::string& group) { return group.empty() || IsAcceptableName(group); }

AHardwareFile FormTargetFile(const AHardwareFile& current, const std::string& name, const std::string& group,
                             const AFilesystem& location) {
  const std::string folder = current.GetDirectory();
  // A file at the pack's root has no folder, so no leading separator is added. Example: folder
  // "songs", name "Beat", extension "xml" gives "songs\Beat.xml".
  std::string path = folder.empty() ? name : folder + "\\" + name;
  const std::string extension = current.GetExtension();
  if (!extension.empty()) path += "." + extension;
  return AHardwareFile(path, location).WithCategory(group);
}

bool IsOnDisk(const AHardwareFile& file) { return !IsFileMissing(file); }

std::string LoadFailureText(const std::string& kind, const AHardwareFile& file, const std::string& reason) {
  std::string what = reason;
  // The file is checked on disk here only when the reader gave no reason.
  if (what.empty())
    what =
        file.GetFileName() + (IsFileMissing(file) ? " cannot be found." : " is damaged and cannot be read.");
  return "The " + kind + " " + file.GetBaseName() + " could not be loaded.\n" + what;
}

namespace {

struct LiveControllers {
  std::mutex mutex;
  std::set<const void*> controllers;
};

LiveControllers& Live() {
  // A function-local static is built on first use, and C++11 makes that first construction
  // thread-safe.
  static LiveControllers live;
  return live;
}

}  // namespace

void RegisterLiveController(const void* controller) {
  LiveControllers& live = Live();
  const std::lock_guard<std::mutex> lock(live.mutex);
  live.controllers.insert(controller);
}

void UnregisterLiveController(const void* controller) {
  LiveControllers& live = Live();
  const std::lock_guard<std::mutex> lock(live.mutex);
  live.controllers.erase(controller);
}

bool IsLiveController(const void* controller) {
  LiveControllers& live = Live();
  const std::lock_guard<std::mutex> lock(live.mutex);
  return live.controllers.count(controller) != 0;
}

}  // namespace EditableObjectFlows
