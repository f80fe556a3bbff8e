// The file tree beside the LCD: roots per pack, listings on the directory thread, 2520 re-reads,
// drags onto the pads and the LCD, double clicks as event 34.
#include "panel/AMultiRootFileTree.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "core/AFirmwareEvent.h"
#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "lcd/AImageRegistry.h"
#include "panel/APanelFirmware.h"
#include "storage/StorageMessages.h"

namespace {

// canonical resolves every link and fails for a path that leads nowhere. The empty result then
// counts as outside every pack in IsAtOrBelow.
std::string RealPath(const juce::File& file) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(file.getFullPathName().toStdString(), ec);
  return ec ? std::string() : real.string();
}

// Whether inner is outer or lies below it (whole path components).
bool IsAtOrBelow(const std::string& inner, const std::string& outer) {
  if (inner.empty() || outer.empty()) return false;
  if (inner == outer) return true;
  // The trailing separator makes the comparison whole-component: outer "/packs/A" becomes
  // "/packs/A/", so "/packs/AB/x" is rejected while "/packs/A/x" passes.
  const std::string prefix = outer.back() == '/' ? outer : outer + "/";
  return inner.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// --- APackEntryFilter ---------------------------------------------------------------------------

APackEntryFilter::APackEntryFilter(const juce::File& packRoot, const juce::String& wildcard)
    : juce::FileFilter({}), packRealRoot_(RealPath(packRoot)) {
  // The wildcard decides which files pass. Folders are matched by "*", and isFileSuitable is the
  // only part of it used here.
  if (wildcard.isNotEmpty()) wildcard_ = std::make_unique<juce::WildcardFileFilter>(wildcard, "*", juce::String());
}

bool APackEntryFilter::LiesInsidePack(const std::string& packRealRoot, const juce::File& entry) {
  return IsAtOrBelow(RealPath(entry), packRealRoot);
}

bool APackEntryFilter::LinksToEnclosingFolder(const juce::File& folder) {
  std::error_code ec;
  // Only a link can loop, so ordinary folders pass at once.
  if (!std::filesystem::is_symlink(folder.getFullPathName().toStdString(), ec)) return false;
  const std::string target = RealPath(folder);
  const std::string parent = RealPath(folder.getParentDirectory());
  // A link at /p/a/b/loop that points to /p/a has parent /p/a/b, which lies below its target, so
  // it would nest /p/a inside itself for ever. A link to its own parent folder gives equal paths
  // and is rejected the same way.
  return IsAtOrBelow(parent, target);
}

bool APackEntryFilter::isFileSuitable(const juce::File& file) const {
  if (!LiesInsidePack(packRealRoot_, file)) return false;
  return wildcard_ == nullptr || wildcard_->isFileSuitable(file);
}

bool APackEntryFilter::isDirectorySuitable(const juce::File& file) const {
  return LiesInsidePack(packRealRoot_, file) && !LinksToEnclosingFolder(file);
}

// --- AListingThread ------------------------------------------------------------------------------

void AListingThread::Begin(juce::TimeSliceClient* client) {
  // Holding the same lock as Finished means its count check and exit signal cannot interleave with
  // a client being added. A Begin after the signal sees threadShouldExit and restarts the thread.
  const std::lock_guard<std::mutex> lock(lock_);
  addTimeSliceClient(client);
  // A running thread that has not been told to exit picks the new client up in its own loop.
  if (isThreadRunning() && !threadShouldExit()) return;
  // Ending (its last reading has finished): it ends without waiting for anything, then starts again.
  stopThread(kStopTimeoutMs);
  startThread();
}

void AListingThread::Finished() {
  const std::lock_guard<std::mutex> lock(lock_);
  // The finishing client is still counted: it leaves the thread after its slice.
  if (getNumClients() <= 1) signalThreadShouldExit();
}

// --- AFolderListing ------------------------------------------------------------------------------

AFolderListing::AFolderListing(const juce::FileFilter* filter, AListingThread& thread)
    : thread_(thread), filter_(filter) {}

AFolderListing::~AFolderListing() {
  // Waits for a reading under way.
  thread_.removeTimeSliceClient(this);
}

void AFolderListing::setDirectory(const juce::File& folder) {
  // The same folder is not re-read; callers that need a new reading use refresh.
  if (folder == folder_) return;
  // Removing the client first (waiting for a slice under way) keeps a reading of the old folder
  // from publishing over the new one. The entries are cleared under the lock, so the tree never
  // lists the old folder's files under the new path.
  thread_.removeTimeSliceClient(this);
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    folder_ = folder;
    entries_.clear();
  }
  refresh();
}

void AFolderListing::refresh() {
  thread_.removeTimeSliceClient(this);
  // Set before Begin: set after it, a fast reading could clear the flag first and leave the
  // listing marked as loading for ever.
  loading_ = true;
  thread_.Begin(this);
}

void AFolderListing::setFileFilter(const juce::FileFilter* filter) {
  const std::lock_guard<std::mutex> lock(mutex_);
  filter_ = filter;
}

const juce::FileFilter* AFolderListing::getFilter() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return filter_;
}

int AFolderListing::getNumFiles() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(entries_.size());
}

juce::File AFolderListing::getFile(int index) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= static_cast<int>(entries_.size())) return {};
  return folder_.getChildFile(entries_[static_cast<std::size_t>(index)].filename);
}

bool AFolderListing::getFileInfo(int index, juce::DirectoryContentsList::FileInfo& info) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= static_cast<int>(entries_.size())) return false;
  info = entries_[static_cast<std::size_t>(index)];
  return true;
}

int AFolderListing::useTimeSlice() {
  // Folder and filter are copied under the lock so the directory walk runs without it. The GUI
  // thread's getters never wait for a reading.
  juce::File folder;
  const juce::FileFilter* filter = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    folder = folder_;
    filter = filter_;
  }
  std::vector<juce::DirectoryContentsList::FileInfo> found;
  // A folder that vanished lists nothing.
  if (folder.isDirectory()) {
    for (const juce::DirectoryEntry& entry :
         juce::RangedDirectoryIterator(folder, false, "*",
                                       juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles)) {
      const juce::File file = entry.getFile();
      const bool isFolder = entry.isDirectory();
      // With no filter every entry is listed. Listings opened below the hidden root get a null
      // filter.
      if (filter != nullptr && !(isFolder ? filter->isDirectorySuitable(file) : filter->isFileSuitable(file)))
        continue;
      juce::DirectoryContentsList::FileInfo info;
      info.filename = file.getFileName();
      info.fileSize = entry.getFileSize();
      info.modificationTime = entry.getModificationTime();
      info.creationTime = entry.getCreationTime();
      info.isDirectory = isFolder;
      info.isReadOnly = entry.isReadOnly();
      found.push_back(std::move(info));
    }
    // Sorted once after the walk, with natural order, so "take2" comes before "take10".
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return a.filename.compareNatural(b.filename) < 0;
    });
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The new entries replace the old ones in one step. Until then the previous reading stays
    // visible.
    entries_ = std::move(found);
  }
  // Cleared before the change message, so the item's callback sees a finished listing and
  // RebuildChildren does not return early.
  loading_ = false;
  sendChangeMessage();
  // Called while this client is still registered, because returning −1 is what makes the thread
  // drop it. Finished counts it and ends the thread when it is the only one.
  thread_.Finished();
  return -1;  // done: off the thread until the next refresh
}

// --- AMultiRootFileTreeItem -----------------------------------------------------------------------

AMultiRootFileTreeItem::AMultiRootFileTreeItem(AMultiRootFileTreeView& owner,
                                               AFolderListing* parentListing, int index, const juce::File& file,
                                               AFolderListing* subListing,
                                               const juce::String& displayName)
    : owner_(owner),
      file_(file),
      parentListing_(parentListing),
      subListing_(subListing),
      isFolder_(parentListing == nullptr),
      displayName_(displayName) {
  // Entry items take their details from the parent's published entry at that index. If the index
  // is no longer valid, they ask the disk whether the path is a folder. Items without a parent
  // listing are roots and count as folders.
  if (parentListing_ != nullptr) {
    juce::DirectoryContentsList::FileInfo info;
    if (parentListing_->getFileInfo(index, info)) {
      isFolder_ = info.isDirectory;
      if (!isFolder_) sizeText_ = juce::File::descriptionOfSizeInBytes(info.fileSize);
      // Day, abbreviated month, two-digit year, then hours and minutes. Files also get a size
      // text, folders only the date.
      dateText_ = info.modificationTime.formatted("%d %b '%y %H:%M");
    } else {
      isFolder_ = file_.isDirectory();
    }
  }
  // Only roots and the hidden root are handed a listing. Entry items make their own when first
  // opened.
  if (subListing_ != nullptr) subListing_->addChangeListener(this);
}

AMultiRootFileTreeItem::~AMultiRootFileTreeItem() {
  if (subListing_ != nullptr) subListing_->removeChangeListener(this);
  // Children first: they may listen to listings this item owns.
  clearSubItems();
  // Reset only after the children are gone, as the comment above requires.
  ownedListing_.reset();
}

void AMultiRootFileTreeItem::itemOpennessChanged(bool isNowOpen) {
  if (!isNowOpen) return;
  // Checked against the disk again on each opening, since the entry may have changed since its
  // listing was read.
  isFolder_ = parentListing_ == nullptr || file_.isDirectory();
  if (!isFolder_) return;
  if (subListing_ == nullptr) {
    // The same filter as the folder it came from: it knows the pack (and the wildcard).
    ownedListing_ = std::make_unique<AFolderListing>(parentListing_ != nullptr ? parentListing_->getFilter() : nullptr,
                                                     owner_.GetDirectoryThread());
    subListing_ = ownedListing_.get();
    subListing_->addChangeListener(this);
    // Starts the reading. The RebuildChildren below then returns early because the listing is
    // loading, and the children arrive through changeListenerCallback.
    subListing_->setDirectory(file_);
  }
  RebuildChildren();
}

void AMultiRootFileTreeItem::changeListenerCallback(juce::ChangeBroadcaster*) {
  // A listing changes many times while it loads; its last change comes when it has finished.
  if (!isOpen()) return;
  RebuildChildren();
}

void AMultiRootFileTreeItem::RebuildChildren() {
  // The hidden root's children are the labelled roots, never a listing's.
  if (file_ == juce::File()) return;
  if (subListing_ == nullptr || !isFolder_ || !isOpen() || subListing_->isStillLoading()) return;
  // Open folders are remembered by full path because every child item is deleted and made again.
  // Reopening a new item gives it a fresh listing and reading through itemOpennessChanged.
  std::set<juce::String> openFolders;
  for (int i = 0; i < getNumSubItems(); ++i) {
    auto* child = dynamic_cast<AMultiRootFileTreeItem*>(getSubItem(i));
    if (child != nullptr && child->IsFolder() && child->isOpen()) openFolders.insert(child->GetFile().getFullPathName());
  }
  clearSubItems();
  const int count = subListing_->getNumFiles();
  for (int i = 0; i < count; ++i) {
    const juce::File file = subListing_->getFile(i);
    // The index ties the new item to its entry in this same listing, from which it reads its size,
    // date and kind.
    auto* item = new AMultiRootFileTreeItem(owner_, subListing_, i, file, nullptr, {});
    addSubItem(item);
    if (openFolders.count(file.getFullPathName()) != 0) item->setOpen(true);
  }
  owner_.NoteRebuild();
}

void AMultiRootFileTreeItem::Refresh() {
  // Closed folders and files stop here. The recursion re-reads only the open folders that exist
  // below.
  if (subListing_ == nullptr || !isFolder_ || !isOpen()) return;
  subListing_->refresh();
  for (int i = 0; i < getNumSubItems(); ++i)
    if (auto* child = dynamic_cast<AMultiRootFileTreeItem*>(getSubItem(i))) child->Refresh();
}

bool AMultiRootFileTreeItem::Matches(const juce::File& path) const {
  // The hidden root never matches, so a search from it only ever returns a real item.
  if (file_ == juce::File()) return false;
  const bool pathIsFolder = path.isDirectory();
  // A folder item matches its own path or any path directly inside it. A file item matches itself
  // or, when the path is a folder, its own folder. As FindItemFor tests an item before its
  // children, a change to /p/a/x.wav finds the item of /p/a. A removed folder no longer reads as a
  // directory and is then matched like a file.
  if (isFolder_) return (pathIsFolder && file_ == path) || file_ == path.getParentDirectory();
  return (pathIsFolder && file_.getParentDirectory() == path) || file_ == path;
}

AMultiRootFileTreeItem* AMultiRootFileTreeItem::FindItemFor(const juce::File& path) {
  if (Matches(path)) return this;
  for (int i = 0; i < getNumSubItems(); ++i)
    if (auto* child = dynamic_cast<AMultiRootFileTreeItem*>(getSubItem(i)))
      if (AMultiRootFileTreeItem* found = child->FindItemFor(path)) return found;
  return nullptr;
}

void AMultiRootFileTreeItem::paintItem(juce::Graphics& g, int width, int height) {
  // File icons are loaded on first paint and tried again on every paint while none is found.
  // Without a registry no icon is drawn.
  if (!isFolder_ && file_ != juce::File() && !icon_.isValid()) {
    if (const AImageRegistry* registry = AImageRegistry::Instance())
      icon_ = registry->GetImage(owner_.GetIconName().toStdString());
  }
  juce::LookAndFeel& look = owner_.getLookAndFeel();
  look.setColour(juce::DirectoryContentsDisplayComponent::textColourId,
                 juce::Colour(AMultiRootFileTreeView::kText));
  look.setColour(juce::DirectoryContentsDisplayComponent::highlightColourId,
                 juce::Colour(AMultiRootFileTreeView::kHighlight));
  const juce::String name = displayName_.isNotEmpty() ? displayName_ : file_.getFileName();
  // The view is passed as the DirectoryContentsDisplayComponent that the look-and-feel's file row
  // expects, which is why the view derives from that class.
  look.drawFileBrowserRow(g, width, height, file_, name, icon_.isValid() ? &icon_ : nullptr, sizeText_, dateText_,
                          isFolder_, isSelected(), getIndexInParent(), owner_);
}

void AMultiRootFileTreeItem::itemClicked(const juce::MouseEvent&) { setSelected(true, true); }

void AMultiRootFileTreeItem::itemDoubleClicked(const juce::MouseEvent& e) {
  juce::TreeViewItem::itemDoubleClicked(e);
  // The base handles the double click first. Only files post the file-chosen event.
  if (!isFolder_) owner_.PostFileChosen(file_);
}

juce::var AMultiRootFileTreeItem::getDragSourceDescription() { return owner_.GetDragDescription(); }

// --- AMultiRootFileTreeView -------------------------------------------------------------------------

MultiRootTreeDetail::ListingThread::ListingThread()
    : emptyListing(nullptr, directoryThread),
      hiddenRootListing(nullptr, directoryThread) {}

AMultiRootFileTreeView::AMultiRootFileTreeView(APanelFirmware& firmware)
    : juce::TreeView("file tree"), juce::DirectoryContentsDisplayComponent(emptyListing), firmware_(firmware) {
  setLookAndFeel(&look_);
  look_.setColour(juce::ScrollBar::thumbColourId, juce::Colour(kThumb));
  getViewport()->setScrollBarThickness(static_cast<int>(look_.getDefaultScrollbarWidth() * 0.75));
  setColour(juce::TreeView::backgroundColourId, juce::Colour(kBackground));
  // With no parent listing the hidden root counts as a folder, and hiddenRootListing is never
  // given a folder, so it stays empty.
  hiddenRoot_ = std::make_unique<AMultiRootFileTreeItem>(*this, nullptr, 0, juce::File(), &hiddenRootListing,
                                                          juce::String());
  setRootItem(hiddenRoot_.get());
  setRootItemVisible(false);
  // Opening it runs itemOpennessChanged, whose RebuildChildren returns at once for the empty file,
  // leaving its children to AddRoot.
  hiddenRoot_->setOpen(true);
  ANotificationCenter::AddListener(kMessagePathChanged, this);
}

AMultiRootFileTreeView::~AMultiRootFileTreeView() {
  // Order matters. No new 2520s arrive and no queued update runs on a half-destroyed tree. The
  // items go, unhooking from their listings, before roots_ destroys the listings. The thread stops
  // only after its clients have removed themselves. The look-and-feel is detached before look_ is
  // destroyed.
  ANotificationCenter::RemoveListenerEverywhere(this);
  cancelPendingUpdate();
  setRootItem(nullptr);
  hiddenRoot_.reset();
  roots_.clear();
  directoryThread.stopThread(AListingThread::kStopTimeoutMs);
  setLookAndFeel(nullptr);
}

void AMultiRootFileTreeView::AddRoot(const std::string& label, const juce::File& folder, const juce::String& wildcard,
                                     const juce::String& iconName, const juce::File& packRoot) {
  // Without a pack root the folder itself is the bound: entries leading out of it are not listed.
  const juce::File pack = packRoot == juce::File() ? folder : packRoot;
  auto found = roots_.find(label);
  if (found != roots_.end()) {
    Root& root = found->second;
    // A new filter for every call; the old one is kept, not freed.
    auto filter = std::make_unique<APackEntryFilter>(pack, wildcard);
    root.listing->setFileFilter(filter.get());
    root.filters.push_back(std::move(filter));
    root.packRoot = pack;
    // Re-read with the new filter even when the folder stays.
    if (root.listing->getDirectory() == folder)
      root.listing->refresh();
    else
      root.listing->setDirectory(folder);
  } else {
    Root root;
    // Only the pack's bounds, not the wildcard: a root made afresh lists every file.
    root.filters.push_back(std::make_unique<APackEntryFilter>(pack, juce::String()));
    root.listing = std::make_unique<AFolderListing>(root.filters.back().get(), directoryThread);
    root.packRoot = pack;
    root.listing->setDirectory(folder);
    auto item = std::make_unique<AMultiRootFileTreeItem>(*this, nullptr, 0, folder, root.listing.get(),
                                                         juce::String(label));
    root.item = item.get();
    // The tree takes ownership of the item; root.item only points to it.
    hiddenRoot_->addSubItem(item.release());
    // Opening runs itemOpennessChanged, which waits for the listing to finish before the children
    // are built.
    root.item->setOpen(true);
    roots_.emplace(label, std::move(root));
  }
  // One icon name serves every root; the last AddRoot sets it.
  iconName_ = iconName;
}

void AMultiRootFileTreeView::ClearRoots() {
  // The items listen to the listings: they go first.
  hiddenRoot_->clearSubItems();
  roots_.clear();
}

std::vector<std::string> AMultiRootFileTreeView::GetRootLabels() const {
  std::vector<std::string> labels;
  // Read from the tree rather than roots_, whose map order is alphabetical, so the labels come in
  // the order added.
  for (int i = 0; i < hiddenRoot_->getNumSubItems(); ++i)
    if (auto* item = dynamic_cast<AMultiRootFileTreeItem*>(hiddenRoot_->getSubItem(i)))
      labels.push_back(item->GetDisplayName().toStdString());
  return labels;
}

AMultiRootFileTreeItem* AMultiRootFileTreeView::GetRootItemFor(const std::string& label) const {
  const auto found = roots_.find(label);
  return found != roots_.end() ? found->second.item : nullptr;
}

bool AMultiRootFileTreeView::AnyLoading(juce::TreeViewItem& item) {
  // Searches closed items too, since their children and listings can still be loading.
  if (auto* tree = dynamic_cast<AMultiRootFileTreeItem*>(&item))
    if (tree->GetSubListing() != nullptr && tree->GetSubListing()->isStillLoading()) return true;
  for (int i = 0; i < item.getNumSubItems(); ++i)
    if (AnyLoading(*item.getSubItem(i))) return true;
  return false;
}

bool AMultiRootFileTreeView::IsIdle() const { return !AnyLoading(*hiddenRoot_); }

juce::File AMultiRootFileTreeView::GetSelectedFile() const {
  if (getNumSelectedItems() > 0)
    if (auto* item = dynamic_cast<AMultiRootFileTreeItem*>(getSelectedItem(0))) return item->GetFile();
  return juce::File();
}

bool AMultiRootFileTreeView::GetSelectedFile(std::string& fullPath, bool& isDirectory) const {
  if (getNumSelectedItems() == 0) return false;
  auto* item = dynamic_cast<AMultiRootFileTreeItem*>(getSelectedItem(0));
  if (item == nullptr || item->GetFile() == juce::File()) return false;
  fullPath = item->GetFile().getFullPathName().toStdString();
  isDirectory = item->IsFolder();
  return true;
}

void AMultiRootFileTreeView::PostFileChosen(const juce::File& file) {
  // A file outside every pack resolves to the empty reference and is posted all the same.
  auto* message = new AFileMessage(firmware_.ResolvePath(file.getFullPathName().toStdString()));
  firmware_.PostEvent(AFirmwareEvent{kEventFileChosen, 0, AFirmwareEvent::MessageParam(message)});
}

void AMultiRootFileTreeView::HandleMessage(const ANotification& notification) {
  if (notification.messageId != kMessagePathChanged) return;
  // HandleMessage can run on any thread, so the path only goes into the queue under its lock.
  const std::string& path = notification.envelope.GetMessageAs<AStringMessage>().GetText();
  {
    const std::lock_guard<std::mutex> lock(pendingMutex_);
    pendingPaths_.push_back(path);
  }
  // Several notifications before the GUI thread runs give a single handleAsyncUpdate, which is why
  // paths are queued rather than kept one at a time.
  triggerAsyncUpdate();
}

void AMultiRootFileTreeView::handleAsyncUpdate() {
  std::vector<std::string> paths;
  {
    const std::lock_guard<std::mutex> lock(pendingMutex_);
    // The swap empties the queue under the lock, and the refreshes run without it, so new paths
    // can be queued meanwhile.
    paths.swap(pendingPaths_);
  }
  for (const std::string& path : paths) RefreshPath(juce::File(juce::String(path)));
}

void AMultiRootFileTreeView::RefreshPath(const juce::File& path) {
  // No match: the hidden root, which has no folder to re-read.
  if (AMultiRootFileTreeItem* item = hiddenRoot_->FindItemFor(path)) item->Refresh();
}

int AMultiRootFileTreeView::getNumSelectedFiles() const { return getNumSelectedItems(); }

juce::File AMultiRootFileTreeView::getSelectedFile(int index) const {
  if (auto* item = dynamic_cast<AMultiRootFileTreeItem*>(getSelectedItem(index))) return item->GetFile();
  return juce::File();
}

void AMultiRootFileTreeView::deselectAllFiles() { clearSelectedItems(); }

void AMultiRootFileTreeView::scrollToTop() { getViewport()->getVerticalScrollBar().setCurrentRangeStart(0); }

void AMultiRootFileTreeView::setSelectedFile(const juce::File& file) {
  // FindItemFor can return a folder containing the file, so only an exact match is selected.
  if (AMultiRootFileTreeItem* item = hiddenRoot_->FindItemFor(file))
    if (item->GetFile() == file) item->setSelected(true, true);
}
