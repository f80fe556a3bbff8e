// The files of one content kind (patterns, songs, samples, kits and instruments, effect
// presets) on every mounted pack, and the cursors that screens step through them with.
//
// Design note
// - AFileList is one shared, sorted, always current set: it scans its content folders on every
//   mounted pack when it is made, rescans a pack when it is mounted or removed (message 2523),
//   and takes files in and out as the program saves and deletes them. The file manager keeps
//   one list per kind (AHardwareFileManager::GetPatternList and its neighbours).
// - AFileListView is one caller's filtered, grouped cursor over a list: positions in the list's
//   set in the view's own order, no file copied. Views are made by AFileList::CreateView, owned
//   by the caller, and must be deleted before their list.
// - Threads: the list's recursive lock guards the set, the views and every view's state; every
//   list and view operation takes it. Mounts arrive on the thread that mounted (the media
//   watcher or the GUI thread), views are stepped on the firmware and GUI threads. 2520 (a path
//   changed) is broadcast after the lock is released, since its listeners may take the LCD and
//   screen-stack locks. The mount table's lock is taken under the list's lock, never the other
//   way round.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/ANotificationCenter.h"
#include "storage/AFilesystem.h"
#include "storage/AHardwareFile.h"

class AFileListView;

class AFileList : public AListener {
 public:
  // One file of the list with its sort keys, worked out once when the file is taken in, so that
  // sorting never asks the mount table. The keys are lower-cased (comparisons ignore ASCII case).
  // The pack and the root and folder keys are shared by the files of one scan: a list of tens of
  // thousands of files stays small, and equal roots and folders compare by address.
  struct Item {
    std::shared_ptr<const AFilesystem> pack;
    std::string path;                                 // normalised, as the scan found it
    std::string category;                             // as the file reports it
    std::shared_ptr<const std::string> rootKey;       // the pack's mount root
    std::shared_ptr<const std::string> directoryKey;  // the file's folder below the root
    std::string categoryKey;
    std::string nameKey;

    AHardwareFile File() const;
    // The first component of the folder.
    std::string_view TopFolderKey() const;
    // The same file as the reference: same pack, path equal ignoring case.
    bool Names(const AHardwareFile& file) const;
  };

  // Orders by mount root, directory, category and file name, each ignoring case; a file equal to
  // another in all four is the same entry.
  struct FileLess {
    using is_transparent = void;
    bool operator()(const Item& a, const Item& b) const;
    // Finds the run of one pack's files (by its root key).
    bool operator()(const Item& a, std::string_view rootKey) const;
    bool operator()(std::string_view rootKey, const Item& b) const;
  };

  using FileSet = std::set<Item, FileLess>;
  using Position = FileSet::const_iterator;

  // Content folders are relative to a pack root with a leading and a trailing '\' ("\patterns\");
  // the extension string is matched as a substring (".qddk" or "aif,aiff,wav,qdsd"). Scans every
  // mounted pack before returning.
  AFileList(const std::string& folder, std::string extensions);
  AFileList(std::vector<std::string> folders, std::string extensions);
  ~AFileList() override;
  AFileList(const AFileList&) = delete;
  AFileList& operator=(const AFileList&) = delete;

  const std::vector<std::string>& GetFolders() const { return folders_; }
  const std::string& GetExtensions() const { return extensions_; }

  // Listens to 2523, then rescans every pack of the mount table.
  void ScanAll();
  // 2523: rescans the pack named by the message. Throws AImplementationException for another payload.
  void HandleMessage(const ANotification& notification) override;
  // A pack that is mounted is scanned (its files added); one that is not loses its files.
  void RescanFilesystem(const AFilesystem& pack);

  enum class Broadcast { No, Yes };
  // Takes a file in; a file already present changes nothing and sends nothing. With Broadcast::Yes
  // a new file is announced (2520 with its full path); a file that cannot be announced throws
  // "Missing pack" (its pack is not mounted) or "Invalid path" and is not taken in.
  void InsertFile(const AHardwareFile& file, Broadcast broadcast);
  // Takes the files of one scan in, without announcing them.
  void InsertFiles(std::vector<AHardwareFile> files);
  // Takes the file out of the list and every view; announces its full path whether or not it was
  // there (throws "Missing pack" when its pack is not mounted).
  void RemoveFile(const AHardwareFile& file);
  // Takes every file of the pack out (found by its mount root) and switches the pack filter off in
  // the views filtered to it. Sends nothing.
  void RemoveFilesystemFiles(const AFilesystem& pack);

  std::unique_ptr<AFileListView> CreateView();
  void RemoveView(AFileListView* view);

  std::size_t GetSize() const;

 private:
  friend class AFileListView;

  // Inserts the items that are new and tells the views; the positions of the new ones.
  std::vector<Position> InsertItemsLocked(std::vector<Item> items);
  void RemovePositionsLocked(const std::vector<Position>& positions);

  std::vector<std::string> folders_;
  std::string extensions_;
  std::vector<AFileListView*> views_;
  FileSet files_;
  mutable std::recursive_mutex lock_;
};

// Announces that a path changed on disk (2520 with the path).
void BroadcastFileChanged(const std::string& fullPath);

// A caller's filtered and grouped cursor over a list. Groups are runs of files equal in the keys
// of the active filters (pack, folder, category); the current group is the first run that matches
// the filter values, the whole view when no filter is on.
class AFileListView {
 public:
  enum FilterFlag : int { kPackFilter = 1, kFolderFilter = 2, kCategoryFilter = 4 };
  enum SortKey : int { kPackKey = 1, kFolderKey = 2, kCategoryKey = 4, kNameKey = 8 };
  enum class Range { WholeView, Group };

  // The category filter value that groups by category without choosing one.
  static constexpr const char* kAnyCategory = " ";

  ~AFileListView();
  AFileListView(const AFileListView&) = delete;
  AFileListView& operator=(const AFileListView&) = delete;

  // All filters off, sorted, cursor on the first entry.
  void Reset();
  // Collects the list's files anew (after files were added or removed outside the view).
  void Refresh();

  void SetFilesystemFilter(const AFilesystem& pack);  // the null pack switches the filter off
  // A content folder ("drumkits", "\patterns\") or one effect bus folder ("\effects\delay\").
  void SetFolderFilter(const std::string& folder);
  // A category, "" for off, or kAnyCategory to group by category keeping the cursor's file.
  void SetCategoryFilter(const std::string& category);
  AFilesystem GetFilesystemFilter() const;
  std::string GetFolderFilter() const;
  std::string GetCategoryFilter() const;
  int GetFilterFlags() const;

  // The file at the cursor; the null file when the cursor is at the group's end.
  AHardwareFile GetCurrentFile() const;
  // The category of the file at the cursor; "<none>" at the end of the view.
  std::string GetCurrentCategory() const;
  int GetCount(Range range) const;
  // The cursor's index from the group's start.
  int GetIndex() const;
  void MoveToFirst(Range range);
  // The n-th entry of the group; past the group the cursor goes to its start and the result is false.
  bool SetIndex(int n);
  // Move |n| entries within the range, wrapping; false when the range is empty or the cursor
  // wrapped. Stepping the whole view selects the file reached (the filters follow it).
  bool Next(Range range, int n);
  bool Previous(Range range, int n);
  // Makes the file the view's selection: the pack and category filters take its values.
  bool SelectFile(const AHardwareFile& file);

  // Takes the file into the list (announced, see AFileList::InsertFile) and selects it.
  void AddFile(const AHardwareFile& file);
  void RemoveFile(const AHardwareFile& file);
  // Removes the file at the cursor; nothing when there is none.
  void RemoveCurrentFile();

  // Copies of up to count files of the whole view from index start.
  std::vector<AHardwareFile> GetFiles(int start, int count) const;

  // The number of categories among the files that pass the pack and folder filters; 1 when the
  // category filter is off.
  int GetGroupCount();
  // Step to the next or previous category (the sign of n is not used); true when the group changed.
  bool NextGroup(int n);
  bool PreviousGroup(int n);

  // A new view on the same list with the same filters and the cursor on the same file.
  std::unique_ptr<AFileListView> Clone() const;

  void SaveState();
  void RestoreState();

 private:
  friend class AFileList;
  using Position = AFileList::Position;
  using Item = AFileList::Item;
  enum class Mode { Full, Group };

  explicit AFileListView(AFileList* list);

  std::unique_lock<std::recursive_mutex> Lock() const;
  void CollectEntries();
  void BuildSortOrder();
  void Sort();
  int Compare(const Item& a, const Item& b, Mode mode) const;
  bool Less(Position a, Position b, Mode mode) const;
  bool FolderMatches(const Item& item) const;
  bool RunMatches(const Item& item) const;
  void RecomputeGroup();
  void SetGroupToRunOf(std::size_t index);
  std::size_t RunEnd(std::size_t first) const;
  bool SelectEntry(std::size_t index);
  bool SelectPosition(Position position);
  // Sets or clears a filter bit; true when it changed.
  bool SwitchFilter(int flag, bool on);
  // After a filter changed: the order (when the keys changed), the group, the cursor at its start.
  void ApplyFilters(bool resort);
  void SetCategoryFilterLocked(const std::string& category);
  // The category filter value that groups by category without choosing one, set without sorting.
  void UseAnyCategory();
  bool StepGroup(int direction, int n);
  bool Step(Range range, int n, int direction);
  // Called by the list with its lock held.
  void InsertEntries(std::vector<Position> positions);
  void RemoveEntries(const std::vector<Position>& positions);

  struct State {
    std::size_t cursor = 0;
    std::size_t groupStart = 0;
    std::size_t groupEnd = 0;
    int filterFlags = 0;
    std::string folderFilter;
    AFilesystem filesystemFilter;
    std::string categoryFilter;
    bool effectsFolder = false;
  };

  int filterFlags_ = 0;
  std::vector<int> keyOrder_;
  std::string folderFilter_;
  std::string folderFilterKey_;
  AFilesystem filesystemFilter_;
  std::string categoryFilter_;
  std::string categoryFilterKey_;
  bool effectsFolder_ = false;
  AFileList* list_;
  std::vector<Position> entries_;
  std::size_t cursor_ = 0;
  std::size_t groupStart_ = 0;
  std::size_t groupEnd_ = 0;
  State saved_;
};
