// The file manager's shared file lists, one per content kind, and the folder scan that fills them.
#include <string>
#include <utility>
#include <vector>

#include "core/ATamboroException.h"
#include "storage/AFileList.h"
#include "storage/AHardwareFileManager.h"
#include "storage/PathHelpers.h"

namespace {

// The extension strings are matched as substrings; the dot of the kit list's is part of it.
constexpr const char* kKitListExtensions = ".qddk";
constexpr const char* kPatternExtension = "qdpt";
constexpr const char* kSongExtension = "qdsn";
constexpr const char* kKitExtension = "qddk";
constexpr const char* kEffectPresetExtension = "qdep";
// Extensions that open the sample list; the first two never pass its extension test.
constexpr const char* kSampleListExtensions[] = {"qdsl", "qdsp", "qdsd", "wav", "aif", "aiff"};

constexpr const char* kDrumkitsFolderName = "drumkits";
constexpr const char* kInstrumentsFolderName = "instruments";

bool MatchesExtensions(const AHardwareFile& file, const std::string& extensions) {
  if (extensions.empty()) return true;
  const std::string extension = ToLowerAscii(file.GetExtension());
  return !extension.empty() && extensions.find(extension) != std::string::npos;
}

}  // namespace

AFileList& AHardwareFileManager::EnsureList(std::unique_ptr<AFileList>& list,
                                            std::vector<std::string> folders, const std::string& extensions,
                                            const std::vector<TemplateGetter>& hiddenTemplates) {
  AFileList* made = nullptr;
  {
    std::lock_guard lock(listsLock_);
    if (list) return *list;
    list = std::make_unique<AFileList>(std::move(folders), extensions);
    made = list.get();
  }
  // Outside the lists' lock: taking a template out announces it (2520), and a listener may ask for a
  // list in turn.
  for (const TemplateGetter& get : hiddenTemplates) {
    try {
      made->RemoveFile((this->*get)());
    } catch (const AFileException&) {
      // The Factory pack is not mounted: its templates are in no list to take them out of.
    }
  }
  return *made;
}

AFileList& AHardwareFileManager::EnsureKitList() {
  return EnsureList(kitList_, {kDrumkitsFolder, kInstrumentsFolder}, kKitListExtensions,
                    {&AHardwareFileManager::GetNewKitFile, &AHardwareFileManager::GetNewInstrumentFile});
}

AFileList& AHardwareFileManager::EnsurePatternList() {
  return EnsureList(patternList_, {kPatternsFolder}, kPatternExtension, {&AHardwareFileManager::GetNewPatternFile});
}

AFileList& AHardwareFileManager::EnsureSampleList() {
  return EnsureList(sampleList_, {kSamplesFolder}, ASampleFile::GetExtensionList(), {});
}

AFileList& AHardwareFileManager::EnsureSongList() {
  return EnsureList(songList_, {kSongsFolder}, kSongExtension, {&AHardwareFileManager::GetNewSongFile});
}

AFileList& AHardwareFileManager::EnsureEffectPresetList() {
  std::vector<std::string> folders;
  for (const char* bus : kEffectBusNames) folders.push_back(std::string(kEffectsFolder) + bus + "\\");
  return EnsureList(effectPresetList_, std::move(folders), kEffectPresetExtension, {});
}

void AHardwareFileManager::DeleteFileLists() {
  std::lock_guard lock(listsLock_);
  effectPresetList_.reset();
  songList_.reset();
  sampleList_.reset();
  patternList_.reset();
  kitList_.reset();
}

std::unique_ptr<AFileListView> AHardwareFileManager::GetPatternList() {
  return EnsurePatternList().CreateView();
}

std::unique_ptr<AFileListView> AHardwareFileManager::GetSampleList() {
  return EnsureSampleList().CreateView();
}

std::unique_ptr<AFileListView> AHardwareFileManager::GetSongList() { return EnsureSongList().CreateView(); }

std::unique_ptr<AFileListView> AHardwareFileManager::GetKitList() {
  auto view = EnsureKitList().CreateView();
  view->SetFolderFilter(kDrumkitsFolderName);
  return view;
}

std::unique_ptr<AFileListView> AHardwareFileManager::GetInstrumentList() {
  auto view = EnsureKitList().CreateView();
  view->SetFolderFilter(kInstrumentsFolderName);
  return view;
}

std::unique_ptr<AFileListView> AHardwareFileManager::GetKitAndInstrumentList() {
  return EnsureKitList().CreateView();
}

std::unique_ptr<AFileListView> AHardwareFileManager::GetEffectPresetList(const std::string& bus) {
  auto view = EnsureEffectPresetList().CreateView();
  view->SetFolderFilter(std::string(kEffectsFolder) + bus + "\\");
  return view;
}

std::unique_ptr<AFileListView> AHardwareFileManager::GetFileListFor(const AHardwareFile& file) {
  const std::string extension = ToLowerAscii(file.GetExtension());
  for (const char* sample : kSampleListExtensions)
    if (extension == sample) return GetSampleList();
  if (extension == kKitExtension) return GetKitAndInstrumentList();
  if (extension == kPatternExtension) return GetPatternList();
  if (extension == kSongExtension) return GetSongList();
  if (extension == kEffectPresetExtension) return GetEffectPresetList(file.GetEffectBus());
  return nullptr;
}

void AHardwareFileManager::ScanFolderIntoList(const AFilesystem& filesystem, AFileList& list,
                                              const std::string& folder,
                                              const std::string& extensions) const {
  std::string relativeFolder = folder;
  NormalizePath(relativeFolder);
  if (filesystem.GetRoot().empty() || !IsSafeRelativePath(relativeFolder)) return;
  // The content folder itself may differ in case (a pack written on another system); the names
  // below it are taken as the disk gives them.
  const std::string diskFolder = DiskPathBelow(filesystem.GetRoot(), relativeFolder, false);
  std::vector<AHardwareFile> files;
  VisitFolderEntries(diskFolder, -1, std::string(),
                     [&](const std::string& name, const std::string& prefixedName, bool isFolder) {
                       // A '\' inside a disk name would read as a separator, and a name such as
                       // "C:x.wav" as a drive: such an entry (and anything below it) cannot be
                       // named by a path of ours.
                       if (name.find('\\') != std::string::npos || !IsSafeRelativePath(name)) return false;
                       // Only the first character of the whole name counts: a hidden file in a
                       // subfolder is taken.
                       if (isFolder || prefixedName.front() == '.') return true;
                       AHardwareFile file(folder + prefixedName, filesystem);
                       if (MatchesExtensions(file, extensions)) files.push_back(std::move(file));
                       return true;
                     });
  list.InsertFiles(std::move(files));
}
