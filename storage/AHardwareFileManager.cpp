/*
 * Keeps the table of mounted packs (AFilesystem values found by FilesystemId), the settings XML
 * document and the background removal of stale save temporaries. The constructor mounts the
 * Factory pack and any packs found in or directly under the install directory. Later, volume
 * arrival and removal messages mount or unmount the packs found on a volume, and each change is
 * broadcast once mountLock_ is released. OpenSettingsDocument loads the settings under
 * settingsLock_, claims them through an instance lock file, mounts the user pack and removable
 * drives, and starts removal threads that the destructor stops and joins before it saves the
 * settings. Lookups turn disk paths into pack-relative AHardwareFile references; free functions
 * name well-known files, make unique names and walk folders without looping on links.
 */
#include "storage/AHardwareFileManager.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include "core/AFolders.h"
#include "core/ALog.h"
#include "core/AMessageId.h"
#include "core/AServiceHolder.h"
#include "core/ATamboroException.h"
#include "platform/FolderListing.h"
#include "platform/InstanceLock.h"
#include "platform/Volumes.h"
#include "storage/AFileList.h"
#include "storage/ATemplateFiles.h"
#include "storage/AXmlFileReader.h"
#include "storage/AtomicFile.h"
#include "storage/PathHelpers.h"
#include "storage/StorageMessages.h"
#include "storage/StorageXml.h"

namespace {

// The process-wide manager, read by Instance and replaced by SetInstance; constinit gives it
// constant initialization, so it can be read from any static initializer.
constinit AServiceHolder<AHardwareFileManager> g_fileManager;

// FactoryRootOf normalises the install directory followed by kFactorySubfolder, so the Factory
// pack lives in the "data" folder of the installation.
constexpr const char* kFactoryName = "Factory";
constexpr const char* kUserName = "User";
constexpr const char* kFactorySubfolder = "/data";
constexpr const char* kUserDataSubfolder = "/data";
constexpr const char* kSettingsFileName = "TamboroSettings.xml";
constexpr const char* kSettingsRoot = "SimTamboroSettings";
constexpr const char* kFirmwareStateElement = "AFirmware";
// Bounds FollowLinks: after 40 links it gives up and returns the path it was given, so a chain
// that loops cannot hang a save.
constexpr int kMaxLinkHops = 40;
// Beside the settings file, hidden; held by the instance that owns the settings.
constexpr const char* kSettingsLockFileName = ".TamboroSettings.xml.lock";
// Recorded as an initialization error when the instance lock is held by another process (see
// TakeInstanceLock).
constexpr const char* kAnotherInstanceText =
    "Another Tamboro Virtual is running: this one will not save its settings.";
constexpr const char* kBackupSuffix = ".bak";
constexpr int kFirstNumberedBackup = 2;
// MakeUniqueFile tries the plain name first, then appends 2, 3, and so on: "Beat_copy.qdpt",
// "Beat_copy2.qdpt", "Beat_copy3.qdpt".
constexpr int kFirstNumberedUniqueName = 2;

// The folders PrepareFilesystem makes in every pack, in this order.
constexpr const char* kPreparedFolders[] = {kDrumkitsFolder, kInstrumentsFolder, kTempFolder, kEffectsFolder,
                                            kPatternsFolder, kSongsFolder,       kSamplesFolder};

// IsContentFolderName compares exactly, so "Samples" is not a content folder name.
constexpr const char* kContentFolderNames[] = {"samples", "drumkits", "instruments", "patterns", "songs",
                                               "compEq",  "reverb",   "delay",       "freak"};

std::string FactoryRootOf(const std::string& installDirectory) {
  return NormalizeDiskPath(installDirectory + kFactorySubfolder);
}

// "\drumkits\" as a folder name.
std::string FolderName(const char* contentFolder) {
  // The folder constants carry separators; trimmed, they can be joined onto a pack root with
  // JoinPath or the path operator.
  std::string name = contentFolder;
  TrimPathSeparators(name);
  return name;
}

// The LCD's words about a settings file that could not be read: short, the file by its name.
std::string SettingsAlert(const std::string& path, const std::string& problem, const std::string& outcome) {
  // For "/x/TamboroSettings.xml", "is not a file" and "they will not be saved" the text is "The
  // settings file TamboroSettings.xml is not a file. The default settings are used; they will not
  // be saved."
  return "The settings file " + std::filesystem::path(path).filename().string() + " " + problem +
         ". The default settings are used; " + outcome + ".";
}

// symlink_status is used so that a dangling link also counts as a taken name, and the later rename
// never replaces it.
std::string FirstFreeBackupName(const std::string& file) {
  std::error_code ec;
  std::string candidate = file + kBackupSuffix;
  // Trace: with "s.xml.bak" present the loop tries "s.xml.bak2"; if that exists too, n becomes 3
  // and "s.xml.bak3" is returned.
  for (int n = kFirstNumberedBackup; std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)); ++n)
    candidate = file + kBackupSuffix + std::to_string(n);
  return candidate;
}

// The file a chain of symbolic links ends at (the path itself when it is no link). A link that
// goes round in circles is left as it is.
std::filesystem::path FollowLinks(const std::filesystem::path& path) {
  // Each hop resolves a relative link target against the folder of the link itself. When a link
  // cannot be read, the walk stops at the last readable link.
  std::filesystem::path current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, ec))) return current;
    const std::filesystem::path target = std::filesystem::read_symlink(current, ec);
    if (ec) return current;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return path;
}

// depth 0 lists only this folder, while a negative depth never reaches 0 and walks the whole tree.
// A subfolder is entered only when the visitor returns true for it, and prefix grows by "name\" on
// each level. visited holds canonical paths; a folder whose canonical path cannot be computed is
// still listed.
void VisitFolderEntriesOnce(const std::string& folder, int depth, const std::string& prefix,
                            const FolderEntryVisitor& visit, std::set<std::string>& visited) {
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(folder, ec);
  // A link back to a folder being listed would never end.
  if (!ec && !visited.insert(canonical.string()).second) return;
  for (const auto& entry : Platform::ListFolder(folder)) {
    const bool enter = visit(entry.name, prefix + entry.name, entry.isFolder);
    if (entry.isFolder && depth != 0 && enter)
      VisitFolderEntriesOnce(JoinPath(folder, entry.name), depth - 1, prefix + entry.name + "\\", visit,
                             visited);
  }
}

}  // namespace

// --- Life cycle -----------------------------------------------------------------------

AHardwareFileManager::AHardwareFileManager()
    : installDirectory_(NormalizeDiskPath(::GetInstallDirectory())), factoryRoot_(FactoryRootOf(installDirectory_)) {
  // The built-in table is filled from disk without holding mountLock_ and only moved in under it.
  // The volume listeners are registered after the table is in place.
  MountTable builtIn;
  MountBuiltInFilesystems(builtIn);
  {
    std::lock_guard lock(mountLock_);
    mountTable_ = std::move(builtIn);
  }
  ANotificationCenter::AddListener(kMessageVolumeArrived, this);
  ANotificationCenter::AddListener(kMessageVolumeRemoved, this);
}

AHardwareFileManager::~AHardwareFileManager() {
  // Setting the stop flag first makes running removal threads leave their loops, so the join that
  // follows returns quickly; those threads read this flag by reference and must end before the
  // object does.
  stopLeftoverRemoval_ = true;
  WaitForLeftoverRemoval();
  ANotificationCenter::RemoveListenerEverywhere(this);
  // Saves the settings when they are savable and owned, then releases the instance lock so another
  // instance may take the settings.
  CloseSettingsDocument();
  DeleteFileLists();
  std::lock_guard lock(mountLock_);
  mountTable_.clear();
}

AHardwareFileManager* AHardwareFileManager::Instance() { return g_fileManager.Get(); }

void AHardwareFileManager::SetInstance(std::unique_ptr<AHardwareFileManager> manager) {
  g_fileManager.Store(std::move(manager));
}

// --- Settings document ----------------------------------------------------------------

void AHardwareFileManager::OpenSettingsDocument(const std::string& dataFolder) {
  {
    std::lock_guard lock(settingsLock_);
    if (settingsOpen_) return;
    settingsOpen_ = true;
    LoadSettingsFile();
  }
  SetUserPathAtStartUp(dataFolder);
  ScanDrives();
  MountTable packs;
  CopyMountTable(packs);
  std::vector<std::string> roots;
  for (const AFilesystem& pack : packs) roots.push_back(pack.GetRoot());
  // Every mounted root is handed over, the user pack among them; StartLeftoverRemoval skips roots
  // it has already started on.
  StartLeftoverRemoval(roots);
}

// A data folder that PrepareFilesystem refuses (its identity file names another pack) is logged
// and recorded as an initialization error instead of stopping start-up.
void AHardwareFileManager::SetUserPathAtStartUp(const std::string& path) {
  try {
    SetUserPath(path);
    StartLeftoverRemoval({GetUserPath()});
  } catch (const AFileException& e) {
    ALog::Err(e.what());
    AddInitializationError("The data folder \"" + path +
                           "\" belongs to another pack and cannot be used. Choose another data folder.");
  }
}

// Runs with settingsLock_ held. It ends in one of four ways: the file parsed (the document is
// kept); no file (defaults, saved later); a path that is not a regular file (defaults, never
// saved); or a file that does not parse, which is renamed to a free backup name (defaults, saved)
// or, when the rename fails, left in place (defaults, never saved).
void AHardwareFileManager::LoadSettingsFile() {
  settingsPath_ = GetSettingsFilePath();
  settingsSavable_ = true;
  const std::filesystem::path folder = std::filesystem::path(settingsPath_).parent_path();
  // Taken before anything is read, so ownsSettings_ is known before any save can happen.
  TakeInstanceLock(folder);
  // Saves cut off by a crash or kill -9 leave their temporaries beside the settings for ever.
  RemoveStaleTemporaries(folder);
  settingsDocument_ = std::make_unique<TiXmlDocument>(settingsPath_.c_str());
  std::error_code ec;
  const auto status = std::filesystem::status(settingsPath_, ec);  // through a link
  const bool exists = std::filesystem::exists(status);
  if (exists && !std::filesystem::is_regular_file(status)) {
    // A folder or a FIFO there is no settings file: leave it alone and never write over it.
    settingsSavable_ = false;
    ALog::Err("The settings path " + settingsPath_ + " is not a file; it is left alone.");
    AddInitializationError("The settings file \"" + settingsPath_ +
                           "\" is not a file. The default settings are used and will not be saved.");
    settingsAlert_ = SettingsAlert(settingsPath_, "is not a file", "they will not be saved");
  } else if (exists && LoadXmlFile(*settingsDocument_, settingsPath_)) {
    return;
  } else if (exists) {
    // Never overwrite the user's settings with an empty document: keep the file aside.
    const std::string backup = FirstFreeBackupName(settingsPath_);
    std::filesystem::rename(settingsPath_, backup, ec);
    if (ec) {
      settingsSavable_ = false;
      ALog::Err("Cannot move the unreadable settings file " + settingsPath_ + " aside: " + ec.message());
      AddInitializationError("The settings file \"" + settingsPath_ +
                             "\" could not be read. The default settings are used and will not be saved.");
      settingsAlert_ =
          SettingsAlert(settingsPath_, "is damaged and cannot be read", "they will not be saved");
    } else {
      ALog::Err("The settings file " + settingsPath_ + " could not be read; kept as " + backup);
      AddInitializationError("The settings file could not be read and was kept as \"" + backup +
                             "\". The default settings are used.");
      settingsAlert_ =
          SettingsAlert(settingsPath_, "is damaged and cannot be read",
                        "the file was kept as " + std::filesystem::path(backup).filename().string());
    }
  }
  // Reached when there is no file, the path is not a file, or the file did not parse: a fresh
  // document whose only node is the empty root element.
  settingsDocument_ = std::make_unique<TiXmlDocument>(settingsPath_.c_str());
  settingsDocument_->InsertEndChild(TiXmlElement(kSettingsRoot));
}

// The folder is created first so that the lock file can be made on the first run; an error there
// is ignored here and shows up in the lock's state.
void AHardwareFileManager::TakeInstanceLock(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The lock object is kept in instanceLock_ so it stays held until CloseSettingsDocument.
  instanceLock_ = std::make_unique<Platform::InstanceLock>(folder / kSettingsLockFileName);
  switch (instanceLock_->GetState()) {
    case Platform::InstanceLock::State::Held:
      ownsSettings_ = true;
      break;
    case Platform::InstanceLock::State::HeldByAnother:
      // The last instance to quit would overwrite the settings of the other.
      ownsSettings_ = false;
      AddInitializationError(kAnotherInstanceText);
      break;
    case Platform::InstanceLock::State::Unavailable:
      // Nobody can hold it either (a read-only folder): nothing to protect.
      ownsSettings_ = true;
      ALog::Err(instanceLock_->GetError());
      break;
  }
}

void AHardwareFileManager::CloseSettingsDocument() {
  std::lock_guard lock(settingsLock_);
  if (settingsOpen_ && settingsDocument_) {
    if (settingsSavable_ && ownsSettings_ && !SaveSettingsDocument())
      ALog::Err("The settings could not be saved to " + settingsPath_);
    settingsDocument_.reset();
  }
  settingsOpen_ = false;
  // Released only once the last save is done: the next instance may own the settings now.
  instanceLock_.reset();
  // Reset to the default; the next OpenSettingsDocument sets it again from a new lock.
  ownsSettings_ = true;
}

// Returns false without writing when there is no document, when the path was not a file or could
// not be moved aside, or when another instance owns the settings.
bool AHardwareFileManager::SaveSettingsDocument() {
  std::lock_guard lock(settingsLock_);
  if (!settingsDocument_ || !settingsSavable_ || !ownsSettings_) return false;
  // A settings file that is a link to the user's own place stays a link: its target is saved.
  const std::filesystem::path target = FollowLinks(settingsPath_);
  std::error_code ec;
  // A missing parent folder is created here; when that fails, the error is ignored and the save
  // below reports the failure.
  std::filesystem::create_directories(target.parent_path(), ec);
  std::string error;
  if (!SaveXmlDocumentAtomically(*settingsDocument_, target, &error)) {
    ALog::Err(error);
    return false;
  }
  return true;
}

bool AHardwareFileManager::OwnsSettings() const {
  std::lock_guard lock(settingsLock_);
  return ownsSettings_;
}

// The access object is constructed from settingsLock_; its document pointer is null while no
// settings document is open.
AHardwareFileManager::SettingsDocumentAccess AHardwareFileManager::AccessSettingsDocument() {
  SettingsDocumentAccess access(settingsLock_);
  access.document_ = settingsDocument_.get();
  return access;
}

// Replaces the first root child that has the element's name, or appends one, then saves the whole
// document. TinyXML stores a copy, so the caller keeps its element. With no root element nothing
// is stored, but the document is still saved.
bool AHardwareFileManager::SaveSettingsElement(const TiXmlElement& element) {
  std::lock_guard lock(settingsLock_);
  if (!settingsDocument_) return false;
  if (TiXmlElement* root = settingsDocument_->RootElement()) {
    if (TiXmlElement* old = root->FirstChildElement(element.Value())) {
      root->ReplaceChild(old, element);
    } else {
      root->InsertEndChild(element);
    }
  }
  return SaveSettingsDocument();
}

// Returns a deep copy so that the caller can read it after settingsLock_ is released; null when
// the document or the element is missing.
std::unique_ptr<TiXmlElement> AHardwareFileManager::CopySettingsElement(const char* name) const {
  std::lock_guard lock(settingsLock_);
  const TiXmlElement* root = settingsDocument_ ? settingsDocument_->RootElement() : nullptr;
  const TiXmlElement* found = root != nullptr ? root->FirstChildElement(name) : nullptr;
  return found != nullptr ? std::make_unique<TiXmlElement>(*found) : nullptr;
}

bool AHardwareFileManager::SaveFirmwareState(const std::function<bool(TiXmlElement&)>& saveState) {
  OpenSettingsDocument();
  // Filled before the document is locked: the firmware reads its screens and the effects.
  TiXmlElement state(kFirmwareStateElement);
  // When the firmware produces no state, the stored element is left as it was and the document is
  // still saved.
  if (!saveState(state)) return SaveSettingsDocument();
  return SaveSettingsElement(state);
}

bool AHardwareFileManager::RestoreFirmwareState(const std::function<bool(const TiXmlElement&)>& restoreState) const {
  const std::unique_ptr<TiXmlElement> state = CopySettingsElement(kFirmwareStateElement);
  // False when no firmware state was ever saved, and also when restoreState rejects the state.
  return state != nullptr && restoreState(*state);
}

std::string AHardwareFileManager::GetSettingsAlert() const {
  std::lock_guard lock(settingsLock_);
  return settingsAlert_;
}

std::vector<std::string> AHardwareFileManager::GetInitializationErrors() const {
  std::lock_guard lock(settingsLock_);
  return initializationErrors_;
}

void AHardwareFileManager::AddInitializationError(const std::string& text) {
  std::lock_guard lock(settingsLock_);
  // Kept under settingsLock_ because start-up code adds errors while the UI may read them.
  initializationErrors_.push_back(text);
}

// --- Leftovers of saves ---------------------------------------------------------------

namespace {

// Every folder below the pack root that a save may write into: the root, the content folders
// and their subfolders (links below a content folder are not followed). Stops early when asked.
void RemoveLeftoversOfPack(const std::filesystem::path& root, const std::atomic<bool>& stop) {
  // The stop flag is checked before each content folder and before each entry, so a shutdown waits
  // for at most one RemoveStaleTemporaries call. An iterator error ends the walk of that content
  // folder only.
  RemoveStaleTemporaries(root);
  for (const char* folder : kPreparedFolders) {
    const std::filesystem::path top = root / FolderName(folder);
    std::error_code ec;
    if (stop || !std::filesystem::is_directory(top, ec)) continue;
    RemoveStaleTemporaries(top);
    for (std::filesystem::recursive_directory_iterator
             entry(top, std::filesystem::directory_options::skip_permission_denied, ec),
         end;
         !ec && entry != end; entry.increment(ec)) {
      if (stop) return;
      // The iterator does not descend into folder links (follow_directory_symlink is not set), and
      // the is_symlink test also skips such a link's own target.
      if (entry->is_directory(ec) && !entry->is_symlink(ec)) RemoveStaleTemporaries(entry->path());
    }
  }
}

}  // namespace

// Each root is cleaned at most once during the manager's life (leftoverRoots_), and empty roots
// are ignored. All new roots of one call share one new thread. No thread is started once stopping
// has begun.
void AHardwareFileManager::StartLeftoverRemoval(const std::vector<std::string>& roots) {
  std::lock_guard lock(leftoversLock_);
  std::vector<std::filesystem::path> fresh;
  for (const std::string& root : roots) {
    if (!root.empty() && leftoverRoots_.insert(root).second) fresh.emplace_back(root);
  }
  if (fresh.empty() || stopLeftoverRemoval_) return;
  // A folder scan may be slow (a large sample library, a slow stick): never on the caller's way.
  leftoverRemovals_.emplace_back([fresh = std::move(fresh), &stop = stopLeftoverRemoval_] {
    for (const auto& root : fresh) {
      if (!stop) RemoveLeftoversOfPack(root, stop);
    }
  });
}

// The threads are swapped out under the lock and joined outside it, so StartLeftoverRemoval is not
// blocked for the length of a folder scan.
void AHardwareFileManager::WaitForLeftoverRemoval() {
  std::vector<std::thread> running;
  {
    std::lock_guard lock(leftoversLock_);
    running.swap(leftoverRemovals_);
  }
  for (std::thread& removal : running) removal.join();
}

// --- Mount table ----------------------------------------------------------------------

void AHardwareFileManager::SetUserPath(const std::string& path) {
  // The user pack has a fixed identity (kUserId), so this find locates the mounted user pack
  // whatever its old root is. The old entry is removed under the lock. When the root changed, its
  // removal is announced before the new root is prepared. On success the new pack is inserted and
  // announced, so with the same root only one announcement is made.
  const std::string root = NormalizeDiskPath(path);
  const AFilesystem user = MakeUserFilesystem(root);
  std::vector<AFilesystem> previous;
  {
    std::lock_guard lock(mountLock_);
    userDataPath_ = root;
    if (const auto it = mountTable_.find(user); it != mountTable_.end()) {
      previous.push_back(*it);
      mountTable_.erase(it);
    }
  }
  // The file lists drop the files of the old root before the new root is announced.
  const bool moved = !previous.empty() && previous.front().GetRoot() != root;
  if (moved) AnnounceAll(previous);
  try {
    PrepareFilesystem(user, RootCreation::Create);
  } catch (const AFileException&) {
    if (!moved) AnnounceAll(previous);
    throw;
  }
  AnnounceAll(InsertPacks({user}));
}

std::string AHardwareFileManager::GetUserPath() const {
  std::lock_guard lock(mountLock_);
  return userDataPath_;
}

// A missing root throws MissingPack under MustExist, and is created under Create (a creation error
// is only logged). An identity file naming another pack throws MissingPack. Otherwise the content
// folders are made and the identity file is written again; a failed write is only logged.
void AHardwareFileManager::PrepareFilesystem(const AFilesystem& filesystem, RootCreation rootCreation) {
  const std::string& root = filesystem.GetRoot();
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) {
    if (rootCreation == RootCreation::MustExist)
      throw AFileException::MissingPack(filesystem.GetFilesystemName(), filesystem.GetFilesystemId());
    std::filesystem::create_directories(root, ec);
    if (ec) ALog::Err("Cannot create the pack folder " + root + ": " + ec.message());
  }
  const AFilesystem found = ReadFilesystemIdentity(root);
  if (!found.IsNull() && found.GetFilesystemId() != filesystem.GetFilesystemId())
    throw AFileException::MissingPack(filesystem.GetFilesystemName(), filesystem.GetFilesystemId());
  for (const char* folder : kPreparedFolders) EnsureFolderExists(JoinPath(root, FolderName(folder)));
  if (!WriteFilesystemIdentity(filesystem, root)) ALog::Err("Cannot write the identity file of the pack " + root);
}

// The candidates are the entries directly in the volume (depth 0) plus the volume itself, which
// comes last. Hidden names and regular files are skipped, and only folders with an identity become
// packs, each mounted at its own normalised path. Example: a stick holding "Kit1" with an identity
// file and "notes.txt" gives one pack, rooted at ".../Kit1".
std::vector<AFilesystem> AHardwareFileManager::CollectVolumePacks(const std::string& folder) const {
  std::vector<AFilesystem> packs;
  const std::string volume = NormalizeDiskPath(folder);
  if (volume.empty()) return packs;
  std::vector<std::string> names;
  ListFolderEntries(volume, names, 0, "");
  std::vector<std::string> candidates;
  for (const auto& name : names) candidates.push_back(JoinPath(volume, name));
  candidates.push_back(volume);
  for (const auto& candidate : candidates) {
    const std::string name = std::filesystem::path(candidate).filename().string();
    std::error_code ec;
    if (!name.empty() && name.front() == '.') continue;
    if (std::filesystem::is_regular_file(candidate, ec)) continue;
    AFilesystem pack = ReadFilesystemIdentity(candidate);
    if (pack.IsNull()) continue;
    pack.SetMountPoint(AMountPoint{NormalizeDiskPath(candidate)});
    packs.push_back(pack);
  }
  return packs;
}

// Only packs whose identity is not yet mounted are inserted, so the first pack mounted with an
// identity wins. The inserted ones are returned so that the caller can announce them after
// mountLock_ is released.
std::vector<AFilesystem> AHardwareFileManager::InsertPacks(const std::vector<AFilesystem>& packs) {
  std::vector<AFilesystem> inserted;
  std::lock_guard lock(mountLock_);
  for (const auto& pack : packs)
    if (mountTable_.insert(pack).second) inserted.push_back(pack);
  return inserted;
}

void AHardwareFileManager::AnnounceAll(const std::vector<AFilesystem>& packs) {
  // Every caller calls this without holding mountLock_.
  for (const auto& pack : packs) BroadcastFilesystemChange(pack);
}

void AHardwareFileManager::MountVolume(const std::string& folder, Announce announce) {
  const auto inserted = InsertPacks(CollectVolumePacks(folder));
  if (announce == Announce::Yes) AnnounceAll(inserted);
}

// Fills the given table without touching mountTable_ and without announcing; the constructor uses
// it before the table exists.
void AHardwareFileManager::MountVolume(const std::string& folder, MountTable& table) const {
  for (const auto& pack : CollectVolumePacks(folder)) table.insert(pack);
}

// Removes one pack per round, taken under the lock and broadcast outside it, until no mounted root
// lies within the prefix; the Factory pack is removed as well when its root is under it.
void AHardwareFileManager::UnmountPrefix(const std::string& path) {
  const std::string prefix = NormalizeDiskPath(path);
  if (prefix.empty()) return;
  for (;;) {
    AFilesystem removed;
    {
      std::lock_guard lock(mountLock_);
      const auto it = std::find_if(mountTable_.begin(), mountTable_.end(),
                                   [&](const AFilesystem& fs) { return IsDiskPathWithin(fs.GetRoot(), prefix); });
      if (it == mountTable_.end()) return;
      removed = *it;
      mountTable_.erase(it);
    }
    BroadcastFilesystemChange(removed);
  }
}

void AHardwareFileManager::ScanDrives() {
  for (const auto& root : Platform::RemovableVolumeRoots()) MountVolume(root.string(), Announce::Yes);
}

// The Factory pack plus any pack found in or directly under the install directory.
void AHardwareFileManager::MountBuiltInFilesystems(MountTable& table) const {
  table.insert(GetFactoryFilesystem());
  MountVolume(installDirectory_, table);
}

void AHardwareFileManager::CopyMountTable(MountTable& table) const {
  std::lock_guard lock(mountLock_);
  // Copying the table onto itself is skipped.
  if (&table != &mountTable_) table = mountTable_;
}

// The mounted packs minus the built-in ones, compared by identity. The built-in set is read from
// disk again on each call.
void AHardwareFileManager::GetSaveLocations(MountTable& table) const {
  MountTable builtIn;
  MountBuiltInFilesystems(builtIn);
  MountTable mounted;
  CopyMountTable(mounted);
  table.clear();
  for (const auto& pack : mounted)
    if (builtIn.count(pack) == 0) table.insert(pack);
}

// The payload of both messages is the folder path of the volume as text.
void AHardwareFileManager::HandleMessage(const ANotification& notification) {
  if (notification.messageId == kMessageVolumeArrived)
    MountVolume(notification.envelope.GetMessageAs<AStringMessage>().GetText(), Announce::Yes);
  else if (notification.messageId == kMessageVolumeRemoved)
    UnmountPrefix(notification.envelope.GetMessageAs<AStringMessage>().GetText());
}

// --- Lookups --------------------------------------------------------------------------

bool AHardwareFileManager::IsMounted(const AFilesystem& filesystem) const {
  std::lock_guard lock(mountLock_);
  return mountTable_.count(filesystem) != 0;
}

bool AHardwareFileManager::TryGetMountRoot(const AFilesystem& filesystem, std::string& root) const {
  std::lock_guard lock(mountLock_);
  const auto it = mountTable_.find(filesystem);
  if (it == mountTable_.end()) return false;
  root = it->GetRoot();
  return true;
}

std::string AHardwareFileManager::GetMountRoot(const AFilesystem& filesystem) const {
  std::string root;
  if (!TryGetMountRoot(filesystem, root))
    throw AFileException::MissingPack(filesystem.GetFilesystemName(), filesystem.GetFilesystemId());
  return root;
}

// An identity that is not mounted falls back to the Factory pack. The lookup only needs the id, so
// an AFilesystem with empty name and root serves as the key.
AFilesystem AHardwareFileManager::FindFilesystemById(const std::string& id) const {
  {
    std::lock_guard lock(mountLock_);
    const auto it = mountTable_.find(AFilesystem(id, std::string(), std::string()));
    if (it != mountTable_.end()) return *it;
  }
  return GetFactoryFilesystem();
}

// The first pack in table order with that name; Factory when none matches.
AFilesystem AHardwareFileManager::FindFilesystemByName(const std::string& name) const {
  {
    std::lock_guard lock(mountLock_);
    for (const auto& pack : mountTable_)
      if (pack.GetFilesystemName() == name) return pack;
  }
  return GetFactoryFilesystem();
}

// Needs an exact match of the normalised root; a folder inside a pack is not enough.
AFilesystem AHardwareFileManager::GetFilesystemAt(const std::string& path) const {
  const std::string root = NormalizeDiskPath(path);
  {
    std::lock_guard lock(mountLock_);
    for (const auto& pack : mountTable_)
      if (!root.empty() && pack.GetRoot() == root) return pack;
  }
  throw AFileException("There is no filesystem mounted at " + path + ".");
}

// The first pack in table order whose root is the path itself or lies below it; Null for an empty
// path.
AFilesystem AHardwareFileManager::FindFilesystemUnder(const std::string& path) const {
  const std::string prefix = NormalizeDiskPath(path);
  if (prefix.empty()) return AFilesystem::Null();
  std::lock_guard lock(mountLock_);
  for (const auto& pack : mountTable_)
    if (IsDiskPathWithin(pack.GetRoot(), prefix)) return pack;
  return AFilesystem::Null();
}

// Of all the packs whose root contains the path, the one with the longest root is chosen; the
// relative path is whatever follows that root's characters. A path in no pack gives Null.
AHardwareFile AHardwareFileManager::ResolvePath(const std::string& diskPath) const {
  const std::string path = NormalizeDiskPath(diskPath);
  if (path.empty()) return AHardwareFile::Null();
  const AFilesystem* best = nullptr;
  std::lock_guard lock(mountLock_);
  for (const auto& pack : mountTable_) {
    // Nested packs: the innermost root holds the file.
    if (IsDiskPathWithin(path, pack.GetRoot()) && (!best || pack.GetRoot().size() > best->GetRoot().size()))
      best = &pack;
  }
  if (!best) return AHardwareFile::Null();
  return AHardwareFile(path.substr(best->GetRoot().size()), *best);
}

// --- Well-known files -----------------------------------------------------------------

AFilesystem AHardwareFileManager::GetUserFilesystem() const {
  const std::string root = GetUserPath();
  // Before a user path is set, this names the default data folder without mounting it.
  return MakeUserFilesystem(root.empty() ? NormalizeDiskPath(GetDefaultUserDataPath()) : root);
}

AFilesystem AHardwareFileManager::GetFactoryFilesystem() const {
  return AFilesystem(AFilesystem::kFactoryId, kFactoryName, AMountPoint{factoryRoot_}, std::string());
}

ASampleFile AHardwareFileManager::GetClickSampleFile() const {
  // Files the Factory pack provides, used read-only; the temp files below live on the user pack,
  // where they are written.
  return ASampleFile(AHardwareFile("click.wav", GetFactoryFilesystem()));
}
ASampleFile AHardwareFileManager::GetBackupSampleFile() const {
  return ASampleFile(AHardwareFile("temp/backup.wav", GetUserFilesystem()));
}
ASampleFile AHardwareFileManager::GetEmptySampleFile() const {
  return ASampleFile(AHardwareFile("emptySample.wav", GetFactoryFilesystem()));
}
AHardwareFile AHardwareFileManager::GetDefaultSongFile() const {
  return AHardwareFile("DefaultSong.esong", GetFactoryFilesystem());
}
AHardwareFile AHardwareFileManager::GetNewSongFile() const {
  return ProvideTemplate(ATemplateKind::Song, AHardwareFile("songs/NewSong.qdsn", GetFactoryFilesystem()));
}
AHardwareFile AHardwareFileManager::GetNewKitFile() const {
  return ProvideTemplate(ATemplateKind::Kit, AHardwareFile("drumkits/NewKit.qddk", GetFactoryFilesystem()));
}
AHardwareFile AHardwareFileManager::GetNewInstrumentFile() const {
  return ProvideTemplate(ATemplateKind::Instrument,
                         AHardwareFile("instruments/NewInst.qddk", GetFactoryFilesystem()));
}
AHardwareFile AHardwareFileManager::GetNewPatternFile() const {
  return ProvideTemplate(ATemplateKind::Pattern,
                         AHardwareFile("patterns/NewPattern.qdpt", GetFactoryFilesystem()));
}
ASampleFile AHardwareFileManager::GetNewSampleFile() const {
  return ASampleFile(AHardwareFile("samples/NewSample.wav", GetFactoryFilesystem()));
}
ASampleFile AHardwareFileManager::GetTempRecordingFile() const {
  return ASampleFile(AHardwareFile("temp/TempRecordingFile.wav", GetUserFilesystem()));
}
ASampleFile AHardwareFileManager::GetUndoSampleFile() const {
  return ASampleFile(AHardwareFile("temp/undo.wav", GetUserFilesystem()));
}
ASampleFile AHardwareFileManager::GetExportFile(const std::string& name) const {
  // The base name keeps "EXPORT." in front of the given name; an existing file moves the candidate
  // on to the numbered names.
  return ASampleFile(MakeUniqueFile(AHardwareFile("samples/EXPORT." + name + ".wav", GetUserFilesystem()), ""));
}

// --- Free functions -------------------------------------------------------------------

std::string GetSettingsFilePath() { return GetSettingsFolder() + "/" + kSettingsFileName; }
std::string GetDefaultUserDataPath() { return GetProductDocumentsFolder() + kUserDataSubfolder; }
std::string GetCard1Path() { return GetProductDocumentsFolder() + "/card1"; }
std::string GetCard2Path() { return GetProductDocumentsFolder() + "/card2"; }
std::string GetUsbPath() { return "/usb"; }

AFilesystem GetFactoryFilesystem() {
  // With no manager yet (before SetInstance), the same Factory identity is built straight from the
  // install directory, so references made early compare equal to later ones.
  if (const AHardwareFileManager* manager = AHardwareFileManager::Instance()) return manager->GetFactoryFilesystem();
  return AFilesystem(AFilesystem::kFactoryId, kFactoryName,
                     AMountPoint{FactoryRootOf(NormalizeDiskPath(GetInstallDirectory()))}, std::string());
}

AFilesystem MakeUserFilesystem(const std::string& root) {
  return AFilesystem(AFilesystem::kUserId, kUserName, AMountPoint{root}, std::string());
}

AHardwareFile GetNewEffectPresetFile(const std::string& bus) {
  return ProvideTemplate(ATemplateKind::EffectPreset,
                         AHardwareFile(std::string(kEffectsFolder) + bus + "/NewEffectPreset.qdep",
                                       GetFactoryFilesystem()));
}

// A trailing suffix is stripped only when at most one character follows it: for "Beat_copy3" (size
// 10) with "_copy" (size 5), pos 4 > 10-5-2 = 3, so it is erased; for "Beat_copy12", pos 4 > 4
// fails. The signed arithmetic keeps short names from wrapping: for "_copy", 0 > -2 holds and the
// base becomes empty.
AHardwareFile MakeUniqueFile(const AHardwareFile& file, const std::string& suffix) {
  std::string base = file.GetBaseName();
  if (!suffix.empty()) {
    // "Beat_copy" and "Beat_copy3" become "Beat"; "Beat_copy12" stays whole.
    const auto pos = base.rfind(suffix);
    if (pos != std::string::npos &&
        static_cast<long>(pos) > static_cast<long>(base.size()) - static_cast<long>(suffix.size()) - 2)
      base.erase(pos);
  }
  std::string folder = file.GetDirectory();
  folder += '\\';
  std::string extension = ".";
  extension += file.GetExtension();
  AHardwareFile candidate(folder + base + suffix + extension, file.GetFilesystem());
  // Every probe goes through GetFullPath, so an unmounted pack or an invalid path throws here, and
  // the parent folders are created on disk.
  for (int n = kFirstNumberedUniqueName; !IsFileMissing(candidate); ++n)
    candidate = AHardwareFile(folder + base + suffix + std::to_string(n) + extension, file.GetFilesystem());
  return candidate;
}

bool IsFileMissing(const AHardwareFile& file) {
  std::error_code ec;
  // A dangling link counts as present, so the name it takes is never handed out.
  return !std::filesystem::exists(std::filesystem::symlink_status(file.GetFullPath(), ec));
}

bool IsContentFolderName(const std::string& name) {
  return std::any_of(std::begin(kContentFolderNames), std::end(kContentFolderNames),
                     [&](const char* folder) { return name == folder; });
}

void ListFolderEntries(const std::string& folder, std::vector<std::string>& names, int depth,
                       const std::string& prefix) {
  // The visitor returns true, so every folder is entered down to the given depth; each name
  // carries the accumulated "a\b\" prefix.
  VisitFolderEntries(folder, depth, prefix, [&](const std::string&, const std::string& prefixedName, bool) {
    names.push_back(prefixedName);
    return true;
  });
}

void AHardwareFileManager::ListPackFiles(std::vector<AHardwareFile>& files, const std::string& subfolder,
                                         const std::string& extensions) const {
  std::set<std::string> wanted;
  {
    std::string extension;
    // The trailing ';' flushes the last entry. Spaces and dots are dropped and letters
    // lower-cased, so ".WAV; aif" gives {"wav", "aif"}. An empty set accepts every file.
    for (const char c : extensions + ";") {
      if (c == ';' || c == ',') {
        if (!extension.empty()) wanted.insert(extension);
        extension.clear();
      } else if (c != ' ' && c != '.') {
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    }
  }
  MountTable table;
  // A copy is taken so that the disk walk runs without mountLock_ held.
  CopyMountTable(table);
  // Results use the pack path form: "/samples/drums" becomes "samples\drums", and a file "k\a.wav"
  // found there is listed as "samples\drums\k\a.wav".
  std::string relativeFolder = subfolder;
  while (!relativeFolder.empty() && (relativeFolder.front() == '/' || relativeFolder.front() == '\\'))
    relativeFolder.erase(0, 1);
  for (char& c : relativeFolder)
    if (c == '/') c = '\\';
  for (const AFilesystem& pack : table) {
    std::error_code ec;
    // A pack whose root cannot be resolved is skipped entirely.
    const auto packRoot = std::filesystem::canonical(pack.GetRoot(), ec);
    if (ec) continue;
    const std::string folder = JoinPath(pack.GetRoot(), subfolder);
    // Compares path components, not characters, so "/p/ab" is not taken as below "/p/a".
    const auto isAtOrBelow = [](const std::filesystem::path& inner, const std::filesystem::path& outer) {
      return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
    };
    // Inside the pack, and for a folder not a link back to a folder that encloses it.
    const auto mayTake = [&](const std::string& prefixedName, bool isFolder) {
      std::string relative = prefixedName;
      for (char& c : relative)
        if (c == '\\') c = '/';
      const std::filesystem::path entry = JoinPath(folder, relative);
      std::error_code entryError;
      const auto real = std::filesystem::canonical(entry, entryError);
      if (entryError || !isAtOrBelow(real, packRoot)) return false;
      if (!isFolder) return true;
      const auto parent = std::filesystem::canonical(entry.parent_path(), entryError);
      // A folder whose real path encloses its own parent is a link back up the tree; refusing it
      // keeps the walk finite.
      return !entryError && !isAtOrBelow(parent, real);
    };
    VisitFolderEntries(folder, -1, std::string(), [&](const std::string& name, const std::string& prefixedName,
                                                     bool isFolder) {
      // Only folders return true, so the walk descends into folders; files are collected and never
      // entered.
      if (name == "." || name == ".." || !mayTake(prefixedName, isFolder)) return false;
      if (isFolder) return true;
      const auto dot = name.rfind('.');
      // The extension is what follows the last dot; a name without one is taken only when no
      // extensions were asked for.
      std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
      for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (wanted.empty() || (!extension.empty() && wanted.count(extension) != 0)) {
        const std::string path = relativeFolder.empty() ? prefixedName : relativeFolder + "\\" + prefixedName;
        files.emplace_back(path, pack);
      }
      return false;
    });
  }
}

void VisitFolderEntries(const std::string& folder, int depth, const std::string& prefix,
                        const FolderEntryVisitor& visit) {
  // Each walk starts with an empty set, so separate walks never suppress each other's folders.
  std::set<std::string> visited;
  VisitFolderEntriesOnce(folder, depth, prefix, visit, visited);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // "a" and "b" give "a/b"; "a/" and "b" give "a/b" without doubling the separator.
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}
