// The file browser beside the LCD: several labelled root folders at once (for the current mode, the
// documents or samples folder of every mounted pack), listed on a background thread named
// "directory thread". Opened sub-folders stay open when their folder is re-read; a file that the
// storage reports as added or removed (2520) has its folder re-read; an entry dragged onto a pad or
// the LCD carries the tree's drag description; a double click on a file posts the firmware's
// file-chosen event 34.
//
// Design note
// - Threads: the listings run on the directory thread and tell their items through change
//   messages, which arrive on the GUI thread; the items rebuild their children there once a listing
//   has finished, so the GUI thread never waits for a listing. The directory thread runs only while
//   a folder is being read: it starts with a reading and ends after the last one. A 2520 arrives on the
//   thread that changed the file (mostly the firmware thread): HandleMessage only queues the path and wakes
//   the GUI thread, which finds the item and re-reads its listing (RefreshPath).
// - Packs: every root knows the root of the pack it shows. An entry whose real path lies outside
//   that pack (a link out of it, or a link that leads nowhere) is not listed, nor a folder link back
//   into a folder that encloses it (it would nest for ever). Links that stay inside the pack are
//   followed.
// - The hidden root item stands for no folder (an empty file) and has an empty listing of its own;
//   the labelled roots hang below it in the order added. A root made afresh lists every file of its
//   folder; its wildcard filters it from a second AddRoot with the same label on.
// - Roots are opened when added, so a mode's files show at once.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ANotificationCenter.h"
#include "panel/AFileTreeDragSource.h"

class APanelFirmware;
class AMultiRootFileTreeView;

// Lets through the entries of a listing that lie inside their pack, and, when given a wildcard,
// only the files that match it (folders all stay).
class APackEntryFilter : public juce::FileFilter {
 public:
  APackEntryFilter(const juce::File& packRoot, const juce::String& wildcard);
  bool isFileSuitable(const juce::File& file) const override;
  bool isDirectorySuitable(const juce::File& file) const override;

  // Whether the entry's real path lies inside the pack (false for a link that leads nowhere).
  static bool LiesInsidePack(const std::string& packRealRoot, const juce::File& entry);
  // Whether the folder is a link back to a folder that encloses it (or to itself).
  static bool LinksToEnclosingFolder(const juce::File& folder);

 private:
  std::string packRealRoot_;
  std::unique_ptr<juce::WildcardFileFilter> wildcard_;
};

// The tree's directory thread: it runs while folders are being read and ends when the last reading
// has finished (the framework's time-slice thread would otherwise look for work twice a second for
// as long as the tree exists). Begin and Finished are serialised by a lock of its own, so a reading
// that begins while the thread is ending starts it again.
class AListingThread : public juce::TimeSliceThread {
 public:
  static constexpr int kStopTimeoutMs = 5000;

  AListingThread() : juce::TimeSliceThread("directory thread") {}
  ~AListingThread() override { stopThread(kStopTimeoutMs); }

  // Hands the client to the thread, starting the thread when it does not run or is ending.
  void Begin(juce::TimeSliceClient* client);
  // On the thread, from the slice that ends a client's work: the thread ends after this slice when
  // no other client waits.
  void Finished();

 private:
  std::mutex lock_;
};

// The entries of one folder, listed on the tree's directory thread and published at once when the
// whole folder is read (sorted by name as people sort, hidden files left out). Plays the role of the
// framework's directory-contents list, which sorts its whole list again for every entry it adds and
// so takes minutes for a folder of 10,000 files. Change messages reach the GUI thread; the last one
// of a listing comes when it has finished.
class AFolderListing : public juce::ChangeBroadcaster, private juce::TimeSliceClient {
 public:
  AFolderListing(const juce::FileFilter* filter, AListingThread& thread);
  ~AFolderListing() override;

  // Lists the folder (folders and files) when it is another than before.
  void setDirectory(const juce::File& folder);
  const juce::File& getDirectory() const { return folder_; }
  // Reads the folder again; the entries stay as they were until the new reading is published.
  void refresh();
  bool isStillLoading() const { return loading_; }
  void setFileFilter(const juce::FileFilter* filter);
  const juce::FileFilter* getFilter() const;

  int getNumFiles() const;
  juce::File getFile(int index) const;
  bool getFileInfo(int index, juce::DirectoryContentsList::FileInfo& info) const;

 private:
  int useTimeSlice() override;

  AListingThread& thread_;
  juce::File folder_;
  mutable std::mutex mutex_;
  const juce::FileFilter* filter_;
  std::vector<juce::DirectoryContentsList::FileInfo> entries_;
  std::atomic<bool> loading_{false};
};

class AMultiRootFileTreeItem : public juce::TreeViewItem, private juce::ChangeListener {
 public:
  static constexpr int kItemHeight = 18;

  // An entry of a listing (parentListing, index) or, without one, a root (subListing given, not
  // owned) or the hidden root.
  AMultiRootFileTreeItem(AMultiRootFileTreeView& owner, AFolderListing* parentListing, int index, const juce::File& file,
                         AFolderListing* subListing,
                         const juce::String& displayName);
  ~AMultiRootFileTreeItem() override;

  bool mightContainSubItems() override { return isFolder_; }
  juce::String getUniqueName() const override { return file_.getFullPathName(); }
  void itemOpennessChanged(bool isNowOpen) override;
  int getItemHeight() const override { return kItemHeight; }
  void paintItem(juce::Graphics& g, int width, int height) override;
  void itemClicked(const juce::MouseEvent& e) override;
  void itemDoubleClicked(const juce::MouseEvent& e) override;
  juce::var getDragSourceDescription() override;

  const juce::File& GetFile() const { return file_; }
  bool IsFolder() const { return isFolder_; }
  const juce::String& GetDisplayName() const { return displayName_; }
  AFolderListing* GetSubListing() const { return subListing_; }
  // Re-reads this folder and every open folder below it that has a listing; the children follow
  // when the listings have finished.
  void Refresh();
  // The item for a path, depth first through the items that exist; null when none matches.
  AMultiRootFileTreeItem* FindItemFor(const juce::File& path);
  // Rebuilds the children from the listing when it has finished, keeping open folders open.
  void RebuildChildren();

 private:
  void changeListenerCallback(juce::ChangeBroadcaster* source) override;
  bool Matches(const juce::File& path) const;

  AMultiRootFileTreeView& owner_;
  juce::File file_;
  AFolderListing* parentListing_;
  AFolderListing* subListing_;
  std::unique_ptr<AFolderListing> ownedListing_;
  bool isFolder_;
  juce::Image icon_;
  juce::String sizeText_, dateText_;
  juce::String displayName_;
};

namespace MultiRootTreeDetail {
// Made before the view's bases so the display base can name the hidden root's empty listing.
struct ListingThread {
  ListingThread();
  AListingThread directoryThread;
  juce::DirectoryContentsList emptyListing;  // the display base's; never listed
  AFolderListing hiddenRootListing;           // the hidden root's, empty
};
}  // namespace MultiRootTreeDetail

class AMultiRootFileTreeView : private MultiRootTreeDetail::ListingThread,
                               public juce::TreeView,
                               public juce::DirectoryContentsDisplayComponent,
                               public AListener,
                               public AFileTreeDragSource,
                               private juce::AsyncUpdater {
 public:
  static constexpr juce::uint32 kBackground = 0xFF0E0F18;
  static constexpr juce::uint32 kText = 0xFFFFFFFF;
  static constexpr juce::uint32 kHighlight = 0xFF808080;
  static constexpr juce::uint32 kThumb = 0xFF969B9F;

  explicit AMultiRootFileTreeView(APanelFirmware& firmware);
  ~AMultiRootFileTreeView() override;

  // Adds a root, or re-points the root of that label (then filtered by the wildcard). packRoot is
  // the root of the pack the folder belongs to (the folder itself when empty).
  void AddRoot(const std::string& label, const juce::File& folder, const juce::String& wildcard,
               const juce::String& iconName, const juce::File& packRoot = juce::File());
  void ClearRoots();
  void SetDragDescription(const juce::String& description) { dragDescription_ = description; }
  const juce::String& GetDragDescription() const { return dragDescription_; }
  const juce::String& GetIconName() const { return iconName_; }

  // The file of the first selected item; a non-existent file when nothing is selected.
  juce::File GetSelectedFile() const;
  // AFileTreeDragSource: what the pads and the LCD take from a drop.
  bool GetSelectedFile(std::string& fullPath, bool& isDirectory) const override;

  // 2520 with an AStringMessage holding a full path; other ids are ignored.
  void HandleMessage(const ANotification& notification) override;
  // What a 2520 leads to, on the GUI thread.
  void RefreshPath(const juce::File& path);

  // The labels of the roots in the order shown, and each root's item.
  std::vector<std::string> GetRootLabels() const;
  AMultiRootFileTreeItem* GetRootItemFor(const std::string& label) const;
  AMultiRootFileTreeItem* GetHiddenRoot() const { return hiddenRoot_.get(); }
  AListingThread& GetDirectoryThread() { return directoryThread; }
  // True when no listing of the tree is loading.
  bool IsIdle() const;

  void PostFileChosen(const juce::File& file);
  // How many times items rebuilt their children from a finished listing (GUI thread).
  int GetRebuildCount() const { return rebuilds_; }
  void NoteRebuild() { ++rebuilds_; }

  // DirectoryContentsDisplayComponent (the look-and-feel's file rows are drawn for it).
  int getNumSelectedFiles() const override;
  juce::File getSelectedFile(int index) const override;
  void deselectAllFiles() override;
  void scrollToTop() override;
  void setSelectedFile(const juce::File& file) override;

 private:
  struct Root {
    // Every filter the root has had: listings of its open folders still point to older ones.
    std::vector<std::unique_ptr<APackEntryFilter>> filters;
    std::unique_ptr<AFolderListing> listing;
    juce::File packRoot;
    AMultiRootFileTreeItem* item = nullptr;
  };
  void handleAsyncUpdate() override;
  static bool AnyLoading(juce::TreeViewItem& item);

  APanelFirmware& firmware_;
  juce::LookAndFeel_V4 look_;
  std::unique_ptr<AMultiRootFileTreeItem> hiddenRoot_;
  std::map<std::string, Root> roots_;
  juce::String dragDescription_;
  juce::String iconName_;
  std::mutex pendingMutex_;
  std::vector<std::string> pendingPaths_;
  int rebuilds_ = 0;
};
