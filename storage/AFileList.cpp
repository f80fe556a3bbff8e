/*
 * Keeps a sorted index of the files found under the listed folders of every mounted pack, and
 * gives views that reorder it by their active filters, mark one group of entries and move a cursor
 * through it. AFileList turns each file into an Item with lower-cased keys and inserts it into a
 * set ordered by root, folder, category and name. Each added or removed position is pushed into
 * every registered view, which merges or drops its own entries and shifts its cursor and group
 * bounds to match. One recursive mutex owned by the list guards the set and all view state, so
 * view methods can call list methods and each other on one thread. Path-change broadcasts go out
 * after the lock is released.
 */
#include "storage/AFileList.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <utility>

#include "core/AMessageId.h"
#include "core/ATamboroException.h"
#include "storage/AHardwareFileManager.h"
#include "storage/PathHelpers.h"
#include "storage/StorageMessages.h"

namespace {

// A folder filter whose first component is exactly this lower-case name filters by the whole
// folder path instead of by the top folder.
constexpr const char* kEffectsTopFolder = "effects";

// Maps any int to -1, 0 or 1, e.g. Sign(-7) is -1, so comparisons can be chained and tested
// against zero.
int Sign(int value) { return (value > 0) - (value < 0); }

int CompareKeys(const std::string& a, const std::string& b) { return Sign(a.compare(b)); }

// The mount root a file sorts by (lower-cased): where its pack is mounted now, else the root it carries.
std::shared_ptr<const std::string> RootKeyOf(const AHardwareFile& file) {
  std::string root = file.GetFilesystem().GetRoot();
  if (const AHardwareFileManager* manager = AHardwareFileManager::Instance())
    manager->TryGetMountRoot(file.GetFilesystem(), root);
  // Held by shared pointer so that neighbouring items can share one key and comparisons can test
  // pointer equality before the text.
  return std::make_shared<const std::string>(ToLowerAscii(root));
}

int CompareRoots(const AFileList::Item& a, const AFileList::Item& b) {
  // Equal pointers mean one shared key, so the string compare is skipped; distinct pointers with
  // equal text still give 0 through CompareKeys.
  return a.rootKey == b.rootKey ? 0 : CompareKeys(*a.rootKey, *b.rootKey);
}

int CompareDirectories(const AFileList::Item& a, const AFileList::Item& b) {
  return a.directoryKey == b.directoryKey ? 0 : CompareKeys(*a.directoryKey, *b.directoryKey);
}

int CompareTopFolders(const AFileList::Item& a, const AFileList::Item& b) {
  // Both items lie under the same top folder when they share one directory key; otherwise only the
  // text before the first backslash counts, so "drumkits\rock" and "drumkits\jazz" compare equal.
  return a.directoryKey == b.directoryKey ? 0 : Sign(a.TopFolderKey().compare(b.TopFolderKey()));
}

// Makes the items of a batch of files, sharing the pack and the root and folder keys between
// neighbours (a scan gives the files of one folder one after the other).
class ItemMaker {
 public:
  AFileList::Item Make(const AHardwareFile& file) {
    // A new pack copy and root key are made only when the pack differs from the previous file's,
    // so every file of one pack in a batch shares them.
    if (!pack_ || *pack_ != file.GetFilesystem()) {
      pack_ = std::make_shared<const AFilesystem>(file.GetFilesystem());
      rootKey_ = RootKeyOf(file);
    }
    std::string directory = ToLowerAscii(file.GetDirectory());
    // Reused while consecutive files lie in the same folder, which lets CompareDirectories return
    // on pointer equality.
    if (!directoryKey_ || *directoryKey_ != directory)
      directoryKey_ = std::make_shared<const std::string>(std::move(directory));
    std::string category = file.GetCategory();
    std::string categoryKey = ToLowerAscii(category);
    return AFileList::Item{pack_,
                           file.GetPath(),
                           std::move(category),
                           rootKey_,
                           directoryKey_,
                           std::move(categoryKey),
                           ToLowerAscii(file.GetFileName())};
  }

 private:
  std::shared_ptr<const AFilesystem> pack_;
  std::shared_ptr<const std::string> rootKey_;
  std::shared_ptr<const std::string> directoryKey_;
};

// The disk path announced for a file. Unlike AHardwareFile::GetFullPath it creates no folder:
// the file may just have been deleted.
std::string AnnouncedPath(const AHardwareFile& file) {
  const AHardwareFileManager* manager = AHardwareFileManager::Instance();
  const AFilesystem& pack = file.GetFilesystem();
  // Without a manager the pack's mount root cannot be found, so the path cannot be built.
  if (!manager) throw AFileException::MissingPack(pack.GetFilesystemName(), pack.GetFilesystemId());
  const std::string root = manager->GetMountRoot(pack);
  if (!file.IsPathValid()) throw AFileException("Invalid path: " + file.GetPath());
  return DiskPathBelow(root, file.GetPath(), false);
}

}  // namespace

// --- AFileList ------------------------------------------------------------------------

AHardwareFile AFileList::Item::File() const {
  // Rebuilt from the stored pack and path, so the file carries the path as it was scanned, not the
  // lower-cased keys.
  AHardwareFile file(std::string(), *pack);
  file.SetPath(path);
  return file;
}

std::string_view AFileList::Item::TopFolderKey() const {
  const std::string_view directory = *directoryKey;
  // With no backslash find gives npos and the whole directory is returned. The view points into
  // the shared key string, so it lives only as long as the item.
  return directory.substr(0, directory.find('\\'));
}

bool AFileList::Item::Names(const AHardwareFile& file) const {
  // Same pack and a case-insensitive path match; used by the linear searches in RemoveFile and
  // SelectFile.
  return *pack == file.GetFilesystem() && EqualsIgnoringCase(path, file.GetPath());
}

// All four keys are lower-cased, so two files whose paths differ only in case are equivalent and
// only the first one inserted is kept.
bool AFileList::FileLess::operator()(const Item& a, const Item& b) const {
  if (const int c = CompareRoots(a, b)) return c < 0;
  if (const int c = CompareDirectories(a, b)) return c < 0;
  if (const int c = a.categoryKey.compare(b.categoryKey)) return c < 0;
  return a.nameKey < b.nameKey;
}

// Since the root key sorts first, all items of one root form one run, and these two overloads let
// equal_range find it from the key string alone.
bool AFileList::FileLess::operator()(const Item& a, std::string_view rootKey) const {
  return *a.rootKey < rootKey;
}

bool AFileList::FileLess::operator()(std::string_view rootKey, const Item& b) const {
  return rootKey < *b.rootKey;
}

AFileList::AFileList(const std::string& folder, std::string extensions)
    : AFileList(std::vector<std::string>{folder}, std::move(extensions)) {}

AFileList::AFileList(std::vector<std::string> folders, std::string extensions)
    : folders_(std::move(folders)), extensions_(std::move(extensions)) {
  // Fills the list from every pack mounted now, so the object is usable as soon as it is
  // constructed.
  ScanAll();
}

AFileList::~AFileList() {
  // Waits for a rescan under way on the media watcher's thread.
  ANotificationCenter::RemoveListenerEverywhere(this);
  std::lock_guard lock(lock_);
  // A view deleted after its list then has nothing to unregister from.
  for (AFileListView* view : views_) view->list_ = nullptr;
}

void AFileList::ScanAll() {
  // Listening first: a pack mounted while the table below is scanned is rescanned, not missed.
  ANotificationCenter::AddListener(kMessageFilesystemChanged, this);
  const AHardwareFileManager* manager = AHardwareFileManager::Instance();
  if (!manager) return;
  AHardwareFileManager::MountTable packs;
  // The loop runs over a copy of the table, so the manager's own table is not iterated while packs
  // are being scanned.
  manager->CopyMountTable(packs);
  for (const auto& pack : packs) RescanFilesystem(pack);
}

void AFileList::HandleMessage(const ANotification& notification) {
  if (notification.messageId != kMessageFilesystemChanged) return;
  // Only the pack named in the message is rescanned; other packs' items stay as they are.
  RescanFilesystem(TryGetFilesystemMessage(notification.envelope).GetFilesystem());
}

void AFileList::RescanFilesystem(const AFilesystem& pack) {
  const AHardwareFileManager* manager = AHardwareFileManager::Instance();
  if (!manager) return;
  std::string root;
  // A pack that is no longer mounted has its items dropped instead of being read.
  if (!manager->TryGetMountRoot(pack, root)) {
    RemoveFilesystemFiles(pack);
    return;
  }
  // The scan uses the pack the manager has mounted under that id, not the instance carried by the
  // message.
  AFilesystem mounted = manager->FindFilesystemById(pack.GetFilesystemId());
  // The disk is read without the lock, so that views stay usable while a large pack is scanned.
  for (const auto& folder : folders_) manager->ScanFolderIntoList(mounted, *this, folder, extensions_);
}

// Caller must hold lock_. Returns the positions actually added, in set order; an item equivalent
// to one already listed, or to an earlier one in the batch, is dropped.
std::vector<AFileList::Position> AFileList::InsertItemsLocked(std::vector<Item> items) {
  // In set order each item goes right after the one before, unless a file already listed lies
  // between: the hint makes a scan of a new pack cost no tree search per file.
  std::vector<Item*> order;
  order.reserve(items.size());
  for (auto& item : items) order.push_back(&item);
  // Pointers are sorted so the Items themselves are moved only once, into the set.
  std::stable_sort(order.begin(), order.end(),
                   [](const Item* a, const Item* b) { return FileLess()(*a, *b); });
  std::vector<Position> added;
  added.reserve(items.size());
  auto hint = files_.end();
  for (Item* item : order) {
    const std::size_t before = files_.size();
    const auto position = files_.insert(hint, std::move(*item));
    // The next item in set order belongs just before the element that follows this one, so that
    // element is the hint.
    hint = std::next(position);
    // For an equivalent item the set returns the existing element and its size stays the same, so
    // no position is reported.
    if (files_.size() != before) added.push_back(position);
  }
  if (!added.empty())
    for (AFileListView* view : views_) view->InsertEntries(added);
  return added;
}

// Views drop the entries first: RemoveEntries dereferences each position, which is no longer
// possible once it is erased.
void AFileList::RemovePositionsLocked(const std::vector<Position>& positions) {
  if (positions.empty()) return;
  for (AFileListView* view : views_) view->RemoveEntries(positions);
  for (const Position position : positions) files_.erase(position);
}

void AFileList::InsertFile(const AHardwareFile& file, Broadcast broadcast) {
  // Worked out first: a file that cannot be announced (its pack is gone) is not taken in.
  const std::string announced = broadcast == Broadcast::Yes ? AnnouncedPath(file) : std::string();
  // A fresh maker shares no keys with listed items, so comparisons against them go through the
  // text.
  Item item = ItemMaker().Make(file);
  bool inserted = false;
  {
    std::lock_guard lock(lock_);
    std::vector<Item> items;
    items.push_back(std::move(item));
    // False when an equivalent file is already listed; then no broadcast is sent.
    inserted = !InsertItemsLocked(std::move(items)).empty();
  }
  if (inserted && broadcast == Broadcast::Yes) BroadcastFileChanged(announced);
}

void AFileList::InsertFiles(std::vector<AHardwareFile> files) {
  if (files.empty()) return;
  ItemMaker maker;
  std::vector<Item> items;
  items.reserve(files.size());
  // Items are built before the lock is taken, and one maker shares keys across the whole batch.
  for (const auto& file : files) items.push_back(maker.Make(file));

  std::lock_guard lock(lock_);
  // The pack may have left while its folders were read; its removal has then run already, and
  // the files must not come back.
  const AHardwareFileManager* manager = AHardwareFileManager::Instance();
  // With no manager the mount check below cannot run, so the whole batch is discarded.
  if (!manager) return;
  std::string checkedId;
  bool checkedMounted = false;
  std::erase_if(items, [&](const Item& item) {
    const AFilesystem& itemPack = *item.pack;
    // The mount check runs again only when the pack id changes. Because checkedId starts empty,
    // the first item is always checked.
    if (itemPack.GetFilesystemId() != checkedId || checkedId.empty()) {
      std::string mountedRoot;
      checkedId = itemPack.GetFilesystemId();
      checkedMounted =
          manager->TryGetMountRoot(itemPack, mountedRoot) && ToLowerAscii(mountedRoot) == *item.rootKey;
    }
    return !checkedMounted;
  });
  // No broadcast is sent for scanned files.
  InsertItemsLocked(std::move(items));
}

void AFileList::RemoveFile(const AHardwareFile& file) {
  // If the file is not listed, it is announced as it was passed in.
  AHardwareFile announced = file;
  {
    std::lock_guard lock(lock_);
    const auto it =
        std::find_if(files_.begin(), files_.end(), [&](const Item& item) { return item.Names(file); });
    if (it != files_.end()) {
      announced = it->File();  // the name as it is on disk
      RemovePositionsLocked({it});
    }
  }
  // The broadcast goes out whether or not anything was removed. It runs after the lock is
  // released, and AnnouncedPath may throw after the item is already gone.
  BroadcastFileChanged(AnnouncedPath(announced));
}

void AFileList::RemoveFilesystemFiles(const AFilesystem& pack) {
  std::lock_guard lock(lock_);
  // Finds by the lower-cased root the pack carries, using the heterogeneous FileLess overloads.
  const auto [first, last] = files_.equal_range(std::string_view(ToLowerAscii(pack.GetRoot())));
  std::vector<Position> positions;
  for (auto it = first; it != last; ++it) positions.push_back(it);
  RemovePositionsLocked(positions);
  // Copied: switching a filter off does not change the views' registrations, but stay safe.
  const std::vector<AFileListView*> views = views_;
  // Views filtered to the removed pack have the pack filter switched off. SetFilesystemFilter
  // takes the recursive lock again on this thread.
  for (AFileListView* view : views)
    if ((view->filterFlags_ & AFileListView::kPackFilter) && view->filesystemFilter_ == pack)
      view->SetFilesystemFilter(AFilesystem::Null());
}

std::unique_ptr<AFileListView> AFileList::CreateView() {
  std::lock_guard lock(lock_);
  // The caller owns the view. It is registered here so that later inserts and removals reach it,
  // and its destructor unregisters it.
  std::unique_ptr<AFileListView> view(new AFileListView(this));
  views_.push_back(view.get());
  return view;
}

void AFileList::RemoveView(AFileListView* view) {
  std::lock_guard lock(lock_);
  std::erase(views_, view);
}

std::size_t AFileList::GetSize() const {
  std::lock_guard lock(lock_);
  return files_.size();
}

void BroadcastFileChanged(const std::string& fullPath) {
  ANotificationCenter::Broadcast(kMessagePathChanged, new AStringMessage(fullPath));
}

// --- AFileListView --------------------------------------------------------------------

AFileListView::AFileListView(AFileList* list) : list_(list) {
  // Entries start in set order. Reset then clears every filter and sorts them into view order.
  CollectEntries();
  Reset();
}

AFileListView::~AFileListView() {
  // list_ is null when the list was destroyed first.
  if (list_) list_->RemoveView(this);
}

// All view state is guarded by the list's mutex, which requires list_ to be set. Being recursive,
// it lets a locked method call other locked methods.
std::unique_lock<std::recursive_mutex> AFileListView::Lock() const {
  return std::unique_lock<std::recursive_mutex>(list_->lock_);
}

// Caller must hold the lock. Every incremental change is discarded and one position is taken per
// listed file.
void AFileListView::CollectEntries() {
  entries_.clear();
  entries_.reserve(list_->files_.size());
  for (auto it = list_->files_.begin(); it != list_->files_.end(); ++it) entries_.push_back(it);
}

// Active filters' keys come first, in the fixed order folder, pack, category, then the inactive
// ones in the same order, then the name. With pack and category on, for example, the order is
// pack, category, folder, name.
void AFileListView::BuildSortOrder() {
  static constexpr int kFilterOrder[] = {kFolderFilter, kPackFilter, kCategoryFilter};
  keyOrder_.clear();
  for (const int key : kFilterOrder)
    if (filterFlags_ & key) keyOrder_.push_back(key);
  for (const int key : kFilterOrder)
    if (!(filterFlags_ & key)) keyOrder_.push_back(key);
  keyOrder_.push_back(kNameKey);
}

void AFileListView::Sort() {
  // Stable, so entries that tie on every key keep their earlier relative order.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [this](Position a, Position b) { return Less(a, b, Mode::Full); });
}

// In group mode only the keys of the active filters count; the category counts not at all while
// the filter is the "any category" value. The whole-view order always compares every key, so
// that the entries stay sorted whatever category the filter holds.
//
// A group must be one run of the whole-view order. So folders compare by top folder wherever a
// group key follows the folder key (the pack filter too, or kits in subfolders of drumkits would
// split the run of one pack), and whole folders compare their top folder first.
int AFileListView::Compare(const Item& a, const Item& b, Mode mode) const {
  const bool group = mode == Mode::Group;
  // Both filters on puts the folder key right before the pack key, which is one of the cases the
  // comment above describes.
  const bool packAfterFolder = (filterFlags_ & kPackFilter) && (filterFlags_ & kFolderFilter);
  for (const int key : keyOrder_) {
    int c = 0;
    switch (key) {
      case kPackKey:
        // Full mode always orders by root; group mode does so only while the pack filter is on.
        if (!group || (filterFlags_ & kPackFilter)) c = CompareRoots(a, b);
        break;
      case kFolderKey:
        if (group && !(filterFlags_ & kFolderFilter)) break;
        if (effectsFolder_) {
          c = CompareDirectories(a, b);
        } else {
          c = CompareTopFolders(a, b);
          // Whole folders break top-folder ties only in full mode and only when neither the
          // category filter nor the pack-and-folder pair is on. With no filters, "drumkits\jazz"
          // sorts before "drumkits\rock"; with the category filter on, the two tie here and later
          // keys decide.
          if (c == 0 && !group && !(filterFlags_ & kCategoryFilter) && !packAfterFolder)
            c = CompareDirectories(a, b);
        }
        break;
      case kCategoryKey:
        if (!group || ((filterFlags_ & kCategoryFilter) && categoryFilter_ != kAnyCategory))
          c = CompareKeys(a.categoryKey, b.categoryKey);
        break;
      case kNameKey:
        // The name never counts in group mode, so one run can hold many files.
        if (!group) c = CompareKeys(a.nameKey, b.nameKey);
        break;
      default:
        break;
    }
    if (c != 0) return c;
  }
  return 0;
}

bool AFileListView::Less(Position a, Position b, Mode mode) const { return Compare(*a, *b, mode) < 0; }

bool AFileListView::FolderMatches(const Item& item) const {
  // folderFilterKey_ holds the whole lower-cased path in the effects form and only the first
  // component otherwise, matching the two tests here.
  return effectsFolder_ ? *item.directoryKey == folderFilterKey_ : item.TopFolderKey() == folderFilterKey_;
}

bool AFileListView::RunMatches(const Item& item) const {
  // The pack is tested by filesystem equality rather than by root key.
  if ((filterFlags_ & kPackFilter) && *item.pack != filesystemFilter_) return false;
  if ((filterFlags_ & kFolderFilter) && !FolderMatches(item)) return false;
  if ((filterFlags_ & kCategoryFilter) && categoryFilter_ != kAnyCategory &&
      item.categoryKey != categoryFilterKey_)
    return false;
  return true;
}

// Precondition first < entries_.size(). The binary search depends on entries sorted in full order,
// so that everything group-equal to the head follows it contiguously. Returns one past the head's
// run.
std::size_t AFileListView::RunEnd(std::size_t first) const {
  const Item& head = *entries_[first];
  const auto end =
      std::partition_point(entries_.begin() + static_cast<std::ptrdiff_t>(first) + 1, entries_.end(),
                           [&](Position p) { return Compare(head, *p, Mode::Group) == 0; });
  return static_cast<std::size_t>(end - entries_.begin());
}

// The group becomes the first run whose values pass the filters. With no filters every entry is
// group-equal, so the single run [0, n) is chosen. If no run matches, the group is empty at n.
void AFileListView::RecomputeGroup() {
  const std::size_t n = entries_.size();
  for (std::size_t first = 0; first < n;) {
    const std::size_t end = RunEnd(first);
    if (RunMatches(*entries_[first])) {
      groupStart_ = first;
      groupEnd_ = end;
      return;
    }
    first = end;
  }
  groupStart_ = groupEnd_ = n;
}

// Moves the pack and category filter values to those of the entry, so the group becomes the
// entry's run. The folder filter is never changed: an entry outside it is refused. Returns true
// even when nothing changed, and then leaves the group as it is.
bool AFileListView::SelectEntry(std::size_t index) {
  if (index >= entries_.size()) return false;
  const Item& item = *entries_[index];
  if ((filterFlags_ & kFolderFilter) && !FolderMatches(item)) return false;
  bool changed = false;
  if ((filterFlags_ & kPackFilter) && filesystemFilter_ != *item.pack) {
    filesystemFilter_ = *item.pack;
    changed = true;
  }
  // The "any category" value is replaced too, narrowing the view to the entry's own category.
  if ((filterFlags_ & kCategoryFilter) &&
      (categoryFilter_ == kAnyCategory || categoryFilterKey_ != item.categoryKey)) {
    categoryFilter_ = item.category;
    categoryFilterKey_ = item.categoryKey;
    changed = true;
  }
  if (changed) {
    // The values now name the entry's own run, the only run that has them: found around the
    // entry instead of walking every run from the start.
    if (RunMatches(item))
      SetGroupToRunOf(index);
    else
      RecomputeGroup();
  }
  return true;
}

void AFileListView::SetGroupToRunOf(std::size_t index) {
  const Item& item = *entries_[index];
  // Binary search over the entries before index for the first one that is not group-less than the
  // item, i.e. the start of its run.
  const auto first =
      std::partition_point(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(index),
                           [&](Position p) { return Compare(*p, item, Mode::Group) < 0; });
  groupStart_ = static_cast<std::size_t>(first - entries_.begin());
  groupEnd_ = RunEnd(groupStart_);
}

bool AFileListView::SelectPosition(Position position) {
  // Linear search. On failure the cursor goes to the group start and false is returned.
  const auto it = std::find(entries_.begin(), entries_.end(), position);
  const auto index = static_cast<std::size_t>(it - entries_.begin());
  if (it == entries_.end() || !SelectEntry(index)) {
    cursor_ = groupStart_;
    return false;
  }
  cursor_ = index;
  return true;
}

void AFileListView::Reset() {
  const auto lock = Lock();
  filterFlags_ = 0;
  filesystemFilter_ = AFilesystem::Null();
  folderFilter_.clear();
  folderFilterKey_.clear();
  effectsFolder_ = false;
  categoryFilter_.clear();
  categoryFilterKey_.clear();
  // With no filters the group is the whole view, so the cursor lands on entry 0, or on n when the
  // view is empty.
  BuildSortOrder();
  Sort();
  RecomputeGroup();
  cursor_ = groupStart_;
}

void AFileListView::Refresh() {
  const auto lock = Lock();
  // Keeps the filters and rebuilds the entries from the list's current set.
  CollectEntries();
  Sort();
  RecomputeGroup();
  cursor_ = groupStart_;
}

void AFileListView::SetFilesystemFilter(const AFilesystem& pack) {
  const auto lock = Lock();
  // A null pack switches the filter off. Only turning the filter on or off changes the sort order;
  // a new value just regroups.
  const bool switched = SwitchFilter(kPackFilter, !pack.IsNull());
  filesystemFilter_ = pack;
  ApplyFilters(switched);
}

bool AFileListView::SwitchFilter(int flag, bool on) {
  // True when the flag's state actually changes.
  const bool switched = on != ((filterFlags_ & flag) != 0);
  filterFlags_ = on ? (filterFlags_ | flag) : (filterFlags_ & ~flag);
  return switched;
}

void AFileListView::ApplyFilters(bool resort) {
  if (resort) {
    BuildSortOrder();
    Sort();
  }
  RecomputeGroup();
  // Every filter change puts the cursor at the start of the new group.
  cursor_ = groupStart_;
}

void AFileListView::SetFolderFilter(const std::string& folder) {
  const auto lock = Lock();
  std::string path = folder;
  TrimPathSeparators(path);
  std::string first = path;
  GetFirstPathComponent(first);
  // Only the exact lower-case spelling selects the effects form. "drumkits\rock" filters by
  // "drumkits", but "effects\reverb" keeps the whole path. An empty folder turns the filter off.
  const bool effects = first == kEffectsTopFolder;
  const std::string filter = effects ? path : first;
  // The effects form compares whole folders, which changes the order too.
  const bool resort = SwitchFilter(kFolderFilter, !filter.empty()) || effects != effectsFolder_;
  folderFilter_ = filter;
  folderFilterKey_ = ToLowerAscii(filter);
  effectsFolder_ = effects;
  ApplyFilters(resort);
}

void AFileListView::SetCategoryFilter(const std::string& category) {
  const auto lock = Lock();
  SetCategoryFilterLocked(category);
}

void AFileListView::SetCategoryFilterLocked(const std::string& category) {
  // A cursor at the group end names no file, so nothing is remembered.
  const bool hasCurrent = cursor_ < entries_.size() && cursor_ != groupEnd_;
  const Position current = hasCurrent ? entries_[cursor_] : Position();
  const bool switched = SwitchFilter(kCategoryFilter, !category.empty());
  categoryFilter_ = category;
  categoryFilterKey_ = ToLowerAscii(category);
  ApplyFilters(switched);
  // Reselecting goes through SelectEntry, which replaces the "any" value with the remembered
  // file's category. The view therefore ends on that file's own run.
  if (category == kAnyCategory && hasCurrent) SelectPosition(current);
}

AFilesystem AFileListView::GetFilesystemFilter() const {
  const auto lock = Lock();
  return filesystemFilter_;
}

std::string AFileListView::GetFolderFilter() const {
  const auto lock = Lock();
  return folderFilter_;
}

std::string AFileListView::GetCategoryFilter() const {
  const auto lock = Lock();
  return categoryFilter_;
}

int AFileListView::GetFilterFlags() const {
  const auto lock = Lock();
  return filterFlags_;
}

AHardwareFile AFileListView::GetCurrentFile() const {
  const auto lock = Lock();
  // A cursor at the group end, including any empty group, gives the null file.
  if (cursor_ == groupEnd_ || cursor_ >= entries_.size()) return AHardwareFile::Null();
  return entries_[cursor_]->File();
}

std::string AFileListView::GetCurrentCategory() const {
  const auto lock = Lock();
  // Only a cursor past the last entry falls back; a cursor at the group end still reports the
  // category of the entry it rests on.
  if (cursor_ >= entries_.size()) return AHardwareFile::GetNoCategoryName();
  return entries_[cursor_]->category;
}

int AFileListView::GetCount(Range range) const {
  const auto lock = Lock();
  return static_cast<int>(range == Range::Group ? groupEnd_ - groupStart_ : entries_.size());
}

int AFileListView::GetIndex() const {
  const auto lock = Lock();
  // Relative to the group start; it can fall outside [0, count) when the cursor stands outside the
  // group.
  return static_cast<int>(cursor_) - static_cast<int>(groupStart_);
}

void AFileListView::MoveToFirst(Range range) {
  const auto lock = Lock();
  cursor_ = range == Range::Group ? groupStart_ : 0;
}

bool AFileListView::SetIndex(int n) {
  const auto lock = Lock();
  // An index outside the group resets the cursor to the group start and returns false.
  if (n >= 0 && groupStart_ + static_cast<std::size_t>(n) < groupEnd_) {
    cursor_ = groupStart_ + static_cast<std::size_t>(n);
    return true;
  }
  cursor_ = groupStart_;
  return false;
}

bool AFileListView::Next(Range range, int n) { return Step(range, n, +1); }

bool AFileListView::Previous(Range range, int n) { return Step(range, n, -1); }

// Moves |n| entries, with the direction set by the caller and wrapping within the range. Example:
// group size 5, cursor at offset 3, Next(Group, 4) gives target 7, which wraps to offset 2 and
// returns false. Stepping the whole view also selects the new entry, which may change the pack and
// category filters.
bool AFileListView::Step(Range range, int n, int direction) {
  const auto lock = Lock();
  const bool group = range == Range::Group;
  const auto start = static_cast<long long>(group ? groupStart_ : 0);
  const auto end = static_cast<long long>(group ? groupEnd_ : entries_.size());
  // An empty range leaves the cursor untouched.
  if (start >= end) return false;
  const long long size = end - start;
  const auto cursor = static_cast<long long>(cursor_);
  const bool inside = cursor >= start && cursor < end;
  const long long steps = std::llabs(static_cast<long long>(n));
  // A cursor outside the range counts as standing just before it (forward) or just after it.
  long long target = inside ? cursor - start : (direction > 0 ? -1 : size);
  // With zero steps, a cursor outside the range goes to the range's first entry.
  if (!inside && steps == 0) target = 0;
  target += direction * steps;
  const bool wrapped = target < 0 || target >= size;
  // C++ % keeps the sign, so -2 % 5 is -2; adding size and taking % again gives 3.
  target = ((target % size) + size) % size;
  cursor_ = static_cast<std::size_t>(start + target);
  if (!group) SelectEntry(cursor_);
  return !wrapped;
}

bool AFileListView::SelectFile(const AHardwareFile& file) {
  const auto lock = Lock();
  // Case-insensitive linear search over the whole view, not just the group.
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](Position p) { return p->Names(file); });
  if (it == entries_.end()) {
    cursor_ = groupStart_;
    return false;
  }
  return SelectPosition(*it);
}

void AFileListView::AddFile(const AHardwareFile& file) {
  // Computed before anything changes, so a throw leaves list and view untouched.
  const std::string announced = AnnouncedPath(file);
  AFileList::Item item = ItemMaker().Make(file);
  bool inserted = false;
  {
    const auto lock = Lock();
    std::vector<AFileList::Item> items;
    items.push_back(std::move(item));
    // The list pushes the new position into every view, this one included, so SelectFile below
    // finds it. A duplicate still selects the listed file.
    inserted = !list_->InsertItemsLocked(std::move(items)).empty();
    SelectFile(file);
  }
  if (inserted) BroadcastFileChanged(announced);
}

void AFileListView::RemoveFile(const AHardwareFile& file) { list_->RemoveFile(file); }

void AFileListView::RemoveCurrentFile() {
  // With no file at the cursor there is nothing to remove (the null file has no pack to announce).
  const AHardwareFile current = GetCurrentFile();
  if (current != AHardwareFile::Null()) list_->RemoveFile(current);
}

std::vector<AHardwareFile> AFileListView::GetFiles(int start, int count) const {
  const auto lock = Lock();
  std::vector<AHardwareFile> files;
  // Indices cover the whole view, not the group. The end is clamped, so with 10 entries, start 8
  // and count 5 give two files.
  if (start < 0 || count <= 0 || static_cast<std::size_t>(start) >= entries_.size()) return files;
  const std::size_t end =
      std::min(entries_.size(), static_cast<std::size_t>(start) + static_cast<std::size_t>(count));
  files.reserve(end - static_cast<std::size_t>(start));
  for (std::size_t i = static_cast<std::size_t>(start); i < end; ++i) files.push_back(entries_[i]->File());
  return files;
}

int AFileListView::GetGroupCount() {
  const auto lock = Lock();
  // Without a category filter the group is counted as one.
  if (!(filterFlags_ & kCategoryFilter)) return 1;
  SaveState();
  // With "any" category the group spans every category that passes the pack and folder values.
  // Each SelectEntry at the current group end then narrows the group to the next category's run,
  // and those runs are counted.
  UseAnyCategory();
  RecomputeGroup();
  const std::size_t rangeEnd = groupEnd_;
  int count = 0;
  if (groupStart_ < rangeEnd) {
    SelectEntry(groupStart_);
    count = 1;
    while (groupEnd_ < rangeEnd) {
      const std::size_t previousEnd = groupEnd_;
      SelectEntry(groupEnd_);
      // Stops if a selection makes no progress, such as an entry SelectEntry refuses.
      if (groupEnd_ <= previousEnd) break;
      ++count;
    }
  }
  RestoreState();
  return count;
}

void AFileListView::UseAnyCategory() {
  // Flags are left alone, so no resort happens; only grouping treats the value as matching every
  // category.
  static const std::string any = kAnyCategory;
  categoryFilter_ = any;
  categoryFilterKey_ = any;
}

bool AFileListView::NextGroup(int n) { return StepGroup(+1, n); }

bool AFileListView::PreviousGroup(int n) { return StepGroup(-1, n); }

bool AFileListView::StepGroup(int direction, int n) {
  const auto lock = Lock();
  const std::size_t startBefore = groupStart_;
  const std::size_t endBefore = groupEnd_;
  // Turning the category filter on here is kept; it happens before the state is saved, so
  // restoring does not undo it.
  if (!(filterFlags_ & kCategoryFilter)) SetCategoryFilterLocked(kAnyCategory);
  SaveState();
  UseAnyCategory();
  RecomputeGroup();
  const std::size_t rangeStart = groupStart_;
  const std::size_t rangeEnd = groupEnd_;
  if (rangeStart == rangeEnd) {
    RestoreState();
    return false;
  }
  // A cursor outside the whole range starts from its first run.
  if (cursor_ < rangeStart || cursor_ >= rangeEnd) cursor_ = rangeStart;
  SelectEntry(cursor_);
  for (int i = std::abs(n); i > 0; --i) {
    if (direction > 0)
      SelectEntry(groupEnd_ == rangeEnd ? rangeStart : groupEnd_);
    else
      SelectEntry(groupStart_ == rangeStart ? rangeEnd - 1 : groupStart_ - 1);
  }
  // The category filter is left at the new run's value; the saved state is only restored on an
  // empty range.
  cursor_ = groupStart_;
  // False when the group ends where it began, e.g. for n = 0 or when there is only one run.
  return groupStart_ != startBefore || groupEnd_ != endBefore;
}

std::unique_ptr<AFileListView> AFileListView::Clone() const {
  const auto lock = Lock();
  std::unique_ptr<AFileListView> view = list_->CreateView();
  // Filters are replayed in the order folder, pack, category, then the same position is selected.
  // CreateView relocks the recursive mutex on this thread.
  if (filterFlags_ & kFolderFilter) view->SetFolderFilter(folderFilter_);
  if (filterFlags_ & kPackFilter) view->SetFilesystemFilter(filesystemFilter_);
  if (filterFlags_ & kCategoryFilter) view->SetCategoryFilter(categoryFilter_);
  if (cursor_ < entries_.size() && cursor_ != groupEnd_) view->SelectPosition(entries_[cursor_]);
  return view;
}

void AFileListView::SaveState() {
  const auto lock = Lock();
  // There is one slot, so a second save overwrites the first. The lower-cased filter keys are not
  // saved; RestoreState rebuilds them.
  saved_ = State{cursor_,       groupStart_,       groupEnd_,       filterFlags_,
                 folderFilter_, filesystemFilter_, categoryFilter_, effectsFolder_};
}

void AFileListView::RestoreState() {
  const auto lock = Lock();
  const bool resort = saved_.filterFlags != filterFlags_ || saved_.effectsFolder != effectsFolder_;
  filterFlags_ = saved_.filterFlags;
  folderFilter_ = saved_.folderFilter;
  folderFilterKey_ = ToLowerAscii(folderFilter_);
  filesystemFilter_ = saved_.filesystemFilter;
  categoryFilter_ = saved_.categoryFilter;
  categoryFilterKey_ = ToLowerAscii(categoryFilter_);
  effectsFolder_ = saved_.effectsFolder;
  if (resort) {
    BuildSortOrder();
    Sort();
  }
  // Files may have come and gone since the state was saved.
  const std::size_t n = entries_.size();
  // Indices are clamped to the current size. A saved group [4,9) with six entries left becomes
  // [4,6), and the indices may now name different files.
  groupEnd_ = std::min(saved_.groupEnd, n);
  groupStart_ = std::min(saved_.groupStart, groupEnd_);
  cursor_ = std::min(saved_.cursor, n);
}

// Caller holds the lock; positions are newly added members of the list's set.
void AFileListView::InsertEntries(std::vector<Position> positions) {
  const auto less = [this](Position a, Position b) { return Less(a, b, Mode::Full); };
  std::stable_sort(positions.begin(), positions.end(), less);
  // Where each new entry goes among the old ones: after the entries equal to it. Both are sorted,
  // so one walk finds every place.
  std::vector<std::size_t> points;
  points.reserve(positions.size());
  std::size_t old = 0;
  for (const Position p : positions) {
    while (old < entries_.size() && !less(p, entries_[old])) ++old;
    points.push_back(old);
  }
  const auto countAtOrBefore = [&](std::size_t index) {
    // New entries placed at or before the cursor's index shift it, so the cursor keeps its file.
    return static_cast<std::size_t>(std::upper_bound(points.begin(), points.end(), index) - points.begin());
  };
  const auto countBefore = [&](std::size_t index) {
    // Bounds shift only for entries placed strictly before them. An entry placed exactly on a
    // bound may or may not belong to the group, which is why that case is recomputed below.
    return static_cast<std::size_t>(std::lower_bound(points.begin(), points.end(), index) - points.begin());
  };
  const bool wasEmpty = groupStart_ == groupEnd_;
  const bool boundHit = std::binary_search(points.begin(), points.end(), groupStart_) ||
                        std::binary_search(points.begin(), points.end(), groupEnd_);

  std::vector<Position> merged;
  merged.reserve(entries_.size() + positions.size());
  std::merge(entries_.begin(), entries_.end(), positions.begin(), positions.end(), std::back_inserter(merged),
             less);
  entries_ = std::move(merged);
  cursor_ += countAtOrBefore(cursor_);
  groupStart_ += countBefore(groupStart_);
  groupEnd_ += countBefore(groupEnd_);
  // An empty group may now have files that match it.
  if (boundHit || wasEmpty) RecomputeGroup();
  // A non-empty group keeps its cursor on the same file; only a group that was empty sends the
  // cursor to the new start.
  if (wasEmpty) cursor_ = groupStart_;
}

void AFileListView::RemoveEntries(const std::vector<Position>& positions) {
  // The items' addresses identify the positions; sorted for a binary search.
  std::vector<const Item*> removed;
  removed.reserve(positions.size());
  for (const Position p : positions) removed.push_back(&*p);
  // std::less<> gives a total order on pointers, which the binary search needs.
  std::sort(removed.begin(), removed.end(), std::less<>());
  std::size_t beforeCursor = 0, beforeStart = 0, beforeEnd = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (std::binary_search(removed.begin(), removed.end(), &*entries_[i], std::less<>())) {
      // Each bound drops by the number of removed entries before it. With cursor 3 and entries 1
      // and 3 removed, the cursor becomes 2, which is the old entry 4: the next file moves under
      // the cursor.
      beforeCursor += i < cursor_;
      beforeStart += i < groupStart_;
      beforeEnd += i < groupEnd_;
    } else {
      entries_[kept++] = entries_[i];
    }
  }
  entries_.resize(kept);
  cursor_ -= beforeCursor;
  groupStart_ -= beforeStart;
  groupEnd_ -= beforeEnd;
  // A cursor pushed onto the end of a non-empty group steps back to its last entry, so a current
  // file remains.
  if (cursor_ == groupEnd_ && groupEnd_ > groupStart_) cursor_ = groupEnd_ - 1;
  cursor_ = std::min(cursor_, entries_.size());
}
