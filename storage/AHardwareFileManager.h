// The storage service of the simulated device: the table of mounted packs, lookups by pack
// identity, name or folder, the device's well-known files and folders, and the settings
// document of the program.
//
// Life cycle: the firmware creates one manager at start-up and hands it to SetInstance, calls
// OpenSettingsDocument (which mounts the User pack and the packs of removable volumes), later
// SetUserPath with the configured data folder, and at shut-down CloseSettingsDocument and
// deletes it. The constructor mounts the Factory pack and the packs of the install folder.
//
// Threads: the GUI thread, the firmware thread and the media watcher all use it. The mount
// table and the settings document are each guarded by a lock; lookups return copies, and
// mounts and unmounts are announced (2520 with the pack root, 2523 with the pack) after the
// table's lock is released, on the thread that caused them.
//
// File lists: one shared AFileList per content kind, made on first request and kept until the
// manager goes; each request hands out a new view that the caller owns and deletes before the
// manager is deleted.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ANotificationCenter.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"

class AFileList;
class AFileListView;
class TiXmlDocument;
class TiXmlElement;
namespace Platform {
class InstanceLock;
}

// Where things live (disk paths).
std::string GetSettingsFilePath();
std::string GetDefaultUserDataPath();  // product documents folder + "/data"
std::string GetCard1Path();            // never mounted; names a save location
std::string GetCard2Path();
std::string GetUsbPath();

class AHardwareFileManager : public AListener {
 public:
  using MountTable = std::set<AFilesystem>;

  enum class Announce { No, Yes };
  enum class RootCreation { MustExist, Create };

  // Mounts the built-in packs (not announced) and listens to 2521 and 2522.
  AHardwareFileManager();
  ~AHardwareFileManager() override;
  AHardwareFileManager(const AHardwareFileManager&) = delete;
  AHardwareFileManager& operator=(const AHardwareFileManager&) = delete;

  // The manager the firmware keeps; null before start-up and after shut-down.
  static AHardwareFileManager* Instance();
  // Keeps the manager (deleting the one kept before); null deletes it.
  static void SetInstance(std::unique_ptr<AHardwareFileManager> manager);

  // --- Settings document -------------------------------------------------------------
  // The first call loads the settings file (a file that does not parse is renamed aside with
  // ".bak" and reported through GetInitializationErrors), mounts the User pack at the data
  // folder and scans the removable volumes. Later calls do nothing.
  void OpenSettingsDocument(const std::string& dataFolder = GetDefaultUserDataPath());
  // Saves the open document (creating its folder) and closes it.
  void CloseSettingsDocument();
  // Waits until the removal of what saves cut off by a crash or kill -9 left in the packs
  // (hidden temporaries of processes that no longer run) has gone through every folder a save
  // writes into. OpenSettingsDocument starts it for every pack mounted then, and mounting the
  // User pack at start-up for that pack, each in the background; deleting the manager stops it.
  void WaitForLeftoverRemoval();
  // Saves the open document atomically; false when it is closed, when this instance does not
  // own the settings (see OwnsSettings) or the save failed. The settings file and everything
  // kept in it (the firmware's state) are written through here only.
  bool SaveSettingsDocument();
  // False while another instance of the program owns the settings folder: the first instance
  // to open it holds a lock beside the settings until it closes them (or its process ends,
  // however it ends); a later one runs, reports it once among the initialization errors, and
  // never writes the settings. True before the document is opened.
  bool OwnsSettings() const;

  // The open settings document, held under the settings lock for the object's lifetime;
  // Document() is null while the document is closed.
  class SettingsDocumentAccess {
   public:
    TiXmlDocument* Document() const { return document_; }

   private:
    friend class AHardwareFileManager;
    explicit SettingsDocumentAccess(std::recursive_mutex& mutex) : lock_(mutex) {}
    std::unique_lock<std::recursive_mutex> lock_;
    TiXmlDocument* document_ = nullptr;
  };
  SettingsDocumentAccess AccessSettingsDocument();
  // Puts the element into the open settings document in place of the root's first child element
  // of the same name (appended when there is none; nothing without a root), then saves the
  // file. False when the file was not saved.
  bool SaveSettingsElement(const TiXmlElement& element);
  // A copy of the root's first child element with that name; null without one.
  std::unique_ptr<TiXmlElement> CopySettingsElement(const char* name) const;

  // The firmware's state, the element "AFirmware" of the settings document. Saving opens the
  // document when it is not open, lets saveState fill a new element (outside the document's
  // lock) and stores it, when saveState answers true, in place of the first one; false when the
  // file was not saved.
  bool SaveFirmwareState(const std::function<bool(TiXmlElement&)>& saveState);
  // Hands a copy of the first "AFirmware" element to restoreState (outside the document's
  // lock); false when there is none or restoreState answered false: the firmware then starts
  // from its defaults.
  bool RestoreFirmwareState(const std::function<bool(const TiXmlElement&)>& restoreState) const;

  // Texts for the user about problems found while starting (a settings file kept aside,
  // a data folder that could not be mounted); the firmware shows them.
  std::vector<std::string> GetInitializationErrors() const;
  // The alert the LCD shows at start about a settings file that could not be read (naming it and
  // where it was kept); empty when it was read or there was none.
  std::string GetSettingsAlert() const;

  // --- Mount table ---------------------------------------------------------------------
  // Mounts the User pack at a new root (creating it with its content folders and identity).
  // Throws "Missing pack: User (...)" when the folder holds another pack; the User pack is
  // then not mounted.
  void SetUserPath(const std::string& path);
  // SetUserPath during start-up: a folder that holds another pack becomes a start-up error.
  void SetUserPathAtStartUp(const std::string& path);
  std::string GetUserPath() const;
  // Makes a folder a usable pack: root (see RootCreation), its identity, content folders,
  // identity file.
  void PrepareFilesystem(const AFilesystem& filesystem, RootCreation rootCreation);
  // Mounts the packs of a folder: each immediate subfolder that is a pack, then the folder
  // itself. A pack whose FilesystemId is mounted already is ignored (the first mounted wins).
  void MountVolume(const std::string& folder, Announce announce);
  // The same into a caller's table.
  void MountVolume(const std::string& folder, MountTable& table) const;
  // Unmounts every pack whose root lies at or below the path (whole components).
  void UnmountPrefix(const std::string& path);
  // Mounts the packs of every removable volume mounted now.
  void ScanDrives();
  // Puts the Factory pack and the packs of the install folder into a table.
  void MountBuiltInFilesystems(MountTable& table) const;
  void CopyMountTable(MountTable& table) const;
  // The mounted packs that are not built in (User and removable volumes).
  void GetSaveLocations(MountTable& table) const;
  // Appends, for every mounted pack in table order, the files below its subfolder (any depth) whose
  // extension is one of the list ("png;jpg": whole extensions, any case; an empty list takes every
  // file), as files of that pack. Entries whose real path lies outside the pack are left out and
  // never entered; a link back to a folder being listed is not followed.
  void ListPackFiles(std::vector<AHardwareFile>& files, const std::string& subfolder,
                     const std::string& extensions) const;

  // 2521 (a volume arrived: MountVolume of its root) and 2522 (a volume left: UnmountPrefix).
  // Throws AImplementationException when the envelope holds no AStringMessage.
  void HandleMessage(const ANotification& notification) override;

  // --- Lookups -------------------------------------------------------------------------
  bool IsMounted(const AFilesystem& filesystem) const;
  // Throws "Missing pack: ..." when the pack is not mounted.
  std::string GetMountRoot(const AFilesystem& filesystem) const;
  // The same without throwing: false when the pack is not mounted.
  bool TryGetMountRoot(const AFilesystem& filesystem, std::string& root) const;
  // The mounted pack with that id (or name, case-sensitive), else the Factory pack.
  AFilesystem FindFilesystemById(const std::string& id) const;
  AFilesystem FindFilesystemByName(const std::string& name) const;
  // The mounted pack whose root is the path; throws AFileException otherwise.
  AFilesystem GetFilesystemAt(const std::string& path) const;
  // A mounted pack whose root lies at or below the path; the null pack when none.
  AFilesystem FindFilesystemUnder(const std::string& path) const;
  // The reference for a disk path: the innermost mounted pack that holds it and the rest of
  // the path; the null reference when no pack holds it.
  AHardwareFile ResolvePath(const std::string& diskPath) const;

  // --- Well-known files and packs ------------------------------------------------------
  AFilesystem GetUserFilesystem() const;
  AFilesystem GetFactoryFilesystem() const;
  const std::string& GetInstallDirectory() const { return installDirectory_; }
  ASampleFile GetClickSampleFile() const;
  ASampleFile GetBackupSampleFile() const;
  ASampleFile GetEmptySampleFile() const;
  AHardwareFile GetDefaultSongFile() const;
  // The templates of "New" (see ATemplateFiles.h): written when missing, then returned; an
  // unmounted Factory pack throws "Missing pack".
  AHardwareFile GetNewSongFile() const;
  AHardwareFile GetNewKitFile() const;
  AHardwareFile GetNewInstrumentFile() const;
  AHardwareFile GetNewPatternFile() const;
  ASampleFile GetNewSampleFile() const;
  ASampleFile GetTempRecordingFile() const;
  ASampleFile GetUndoSampleFile() const;
  // "samples\EXPORT.<name>.wav" on the User pack, made unique.
  ASampleFile GetExportFile(const std::string& name) const;

  // --- File lists ------------------------------------------------------------------------
  // A new view over the shared list of the kind; the caller owns it. The song, pattern and kit
  // lists never hold the templates: a new list asks for them and takes them out (2520 each).
  std::unique_ptr<AFileListView> GetPatternList();
  std::unique_ptr<AFileListView> GetSampleList();
  std::unique_ptr<AFileListView> GetSongList();
  std::unique_ptr<AFileListView> GetKitList();         // filtered to "drumkits"
  std::unique_ptr<AFileListView> GetInstrumentList();  // filtered to "instruments"
  std::unique_ptr<AFileListView> GetKitAndInstrumentList();
  // Filtered to the folder "\effects\<bus>\".
  std::unique_ptr<AFileListView> GetEffectPresetList(const std::string& bus);
  // The view for the file's kind, by its extension; null for an extension no list holds.
  std::unique_ptr<AFileListView> GetFileListFor(const AHardwareFile& file);
  // The shared list of kits and instruments.
  AFileList& EnsureKitList();
  // Adds the pack's files below the folder ("\patterns\") whose extension occurs in the
  // extension string to the list, without announcing them. Hidden entries (a name below the folder
  // that starts with '.'), folders, and names that hold '\' (a path could not name them) are left out.
  void ScanFolderIntoList(const AFilesystem& filesystem, AFileList& list, const std::string& folder,
                          const std::string& extensions) const;

 private:
  std::vector<AFilesystem> CollectVolumePacks(const std::string& folder) const;
  std::vector<AFilesystem> InsertPacks(const std::vector<AFilesystem>& packs);
  void LoadSettingsFile();
  void TakeInstanceLock(const std::filesystem::path& folder);
  static void AnnounceAll(const std::vector<AFilesystem>& packs);
  void AddInitializationError(const std::string& text);
  // Removes save leftovers below each pack root not done before, in a thread of its own.
  void StartLeftoverRemoval(const std::vector<std::string>& roots);

  const std::string installDirectory_;
  const std::string factoryRoot_;

  mutable std::mutex mountLock_;
  MountTable mountTable_;
  std::string userDataPath_;

  mutable std::recursive_mutex settingsLock_;
  std::unique_ptr<TiXmlDocument> settingsDocument_;
  std::string settingsPath_;
  bool settingsOpen_ = false;
  // False when a broken settings file could not be moved aside, or the settings path is no
  // file: it must not be overwritten.
  bool settingsSavable_ = true;
  std::unique_ptr<Platform::InstanceLock> instanceLock_;
  bool ownsSettings_ = true;
  std::vector<std::string> initializationErrors_;
  std::string settingsAlert_;

  // The getter of a template that a new list leaves out (writing it first when it is missing).
  using TemplateGetter = AHardwareFile (AHardwareFileManager::*)() const;
  // Makes the list on the first request, scanned, without the templates of the kind.
  AFileList& EnsureList(std::unique_ptr<AFileList>& list, std::vector<std::string> folders,
                        const std::string& extensions, const std::vector<TemplateGetter>& hiddenTemplates);
  AFileList& EnsurePatternList();
  AFileList& EnsureSampleList();
  AFileList& EnsureSongList();
  AFileList& EnsureEffectPresetList();
  void DeleteFileLists();

  std::mutex listsLock_;
  std::unique_ptr<AFileList> kitList_;
  std::unique_ptr<AFileList> patternList_;
  std::unique_ptr<AFileList> sampleList_;
  std::unique_ptr<AFileList> songList_;
  std::unique_ptr<AFileList> effectPresetList_;

  std::mutex leftoversLock_;
  std::set<std::string> leftoverRoots_;  // the pack roots whose leftovers were looked for
  std::vector<std::thread> leftoverRemovals_;
  std::atomic<bool> stopLeftoverRemoval_{false};
};

// Content folders of every pack.
inline constexpr const char* kDrumkitsFolder = "\\drumkits\\";
inline constexpr const char* kInstrumentsFolder = "\\instruments\\";
inline constexpr const char* kEffectsFolder = "\\effects\\";
inline constexpr const char* kPatternsFolder = "\\patterns\\";
inline constexpr const char* kSongsFolder = "\\songs\\";
inline constexpr const char* kSamplesFolder = "\\samples\\";
inline constexpr const char* kTempFolder = "\\temp\\";
// The effect buses, each a folder below "effects".
inline constexpr const char* kEffectBusNames[] = {"compEq", "freak", "reverb", "delay"};

// The built-in packs as values (the Factory root: install folder + "/data").
AFilesystem GetFactoryFilesystem();
AFilesystem MakeUserFilesystem(const std::string& root);

// "effects\<bus>\NewEffectPreset.qdep" on the Factory pack, written when missing.
AHardwareFile GetNewEffectPresetFile(const std::string& bus);

// A free name next to the file: base + suffix + "." + extension, then base + suffix + 2, 3...
// A base that ends in the suffix and at most one more character loses that ending first.
AHardwareFile MakeUniqueFile(const AHardwareFile& file, const std::string& suffix);

// True when nothing exists at the file's full path (throws "Missing pack" when unmounted).
bool IsFileMissing(const AHardwareFile& file);

// "samples", "drumkits", "instruments", "patterns", "songs", "compEq", "reverb", "delay", "freak".
bool IsContentFolderName(const std::string& name);

// Appends the names of the folder's entries, in name order, each as prefix + name; recurses
// into subfolders depth levels deep (-1: unlimited, 0: this folder only) with prefix + name + "\".
void ListFolderEntries(const std::string& folder, std::vector<std::string>& names, int depth,
                       const std::string& prefix);
// The same walk, entry by entry: visit gets the entry's own name, prefix + name and whether it
// is a folder, and returns whether to go into that folder (depth permitting).
using FolderEntryVisitor =
    std::function<bool(const std::string& name, const std::string& prefixedName, bool isFolder)>;
void VisitFolderEntries(const std::string& folder, int depth, const std::string& prefix,
                        const FolderEntryVisitor& visit);
// A disk path below a folder.
std::string JoinPath(const std::string& folder, const std::string& name);
