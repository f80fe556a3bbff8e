// The panel's periphery under Xvfb: the file tree and its roots per mode and pack, the skins, the
// About box and the system settings window. Packs live in temporary folders; clicks and drags go
// through XTEST (this program holds the panel tests' resource lock).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <tinyxml.h>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "firmware/ASystemSettings.h"
#include "lcd/AScreen.h"
#include "lcd/widgets/AScreenNumericControl.h"
#include "panel/AAboutBox.h"
#include "panel/AMultiRootFileTree.h"
#include "documents/APadSampleChange.h"
#include "panel/ASimLCD.h"
#include "panel/ASystemSettingsWindow.h"
#include "panel/ATamboroBackground.h"
#include "storage/StorageFixture.h"
#include "tests/panel/PanelWindow.h"

namespace {

namespace fs = std::filesystem;
using namespace PanelTest;

// Makes any missing parent folders first, so a file deep inside a pack can be made in one call;
// the file holds the single character x, enough for it to exist and be listed by name.
void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// Writes a small picture in the format its extension names.
void WritePicture(const fs::path& file, juce::Colour colour) {
  // The parent folders are made before the stream is opened on the path.
  fs::create_directories(file.parent_path());
  // A 16 x 16 RGB picture, cleared and then filled with the one colour, so every pixel can be
  // checked against it.
  juce::Image image(juce::Image::RGB, 16, 16, true);
  image.clear(image.getBounds(), colour);
  const juce::File out(juce::String(file.string()));
  // A juce::FileOutputStream appends to a file that already exists, so the old file is deleted
  // first and the new picture replaces it rather than following it.
  out.deleteFile();
  juce::FileOutputStream stream(out);
  // The extension is compared in lower case, so RED.JPG gives ".jpg". Anything other than ".png"
  // is written as JPEG, including ".jpeg".
  const juce::String ext = out.getFileExtension().toLowerCase();
  if (ext == ".png") {
    juce::PNGImageFormat().writeImageToStream(image, stream);
  } else {
    juce::JPEGImageFormat().writeImageToStream(image, stream);
  }
}

// Returns the file names of the sub-items the item holds right now, in the tree's own order. The
// cast takes every sub-item to be an AMultiRootFileTreeItem.
std::vector<std::string> Names(AMultiRootFileTreeItem& item) {
  std::vector<std::string> names;
  for (int i = 0; i < item.getNumSubItems(); ++i)
    names.push_back(static_cast<AMultiRootFileTreeItem*>(item.getSubItem(i))->GetFile().getFileName().toStdString());
  return names;
}

// Returns the first sub-item whose file name matches exactly, or nullptr when none does.
AMultiRootFileTreeItem* Child(AMultiRootFileTreeItem& item, const std::string& name) {
  for (int i = 0; i < item.getNumSubItems(); ++i) {
    auto* child = static_cast<AMultiRootFileTreeItem*>(item.getSubItem(i));
    if (child->GetFile().getFileName().toStdString() == name) return child;
  }
  return nullptr;
}

// A null item counts as "not listing", so a PumpUntil on this keeps waiting while a root or child
// does not exist yet. The comparison is of whole vectors, so order and count must match as well as
// the names.
bool Lists(AMultiRootFileTreeItem* item, const std::vector<std::string>& names) {
  if (item == nullptr) return false;
  return Names(*item) == names;
}

// The panel in a window, on packs in temporary folders: Factory and two packs of the user's.
class PanelPeriphery : public StorageTesting::StorageTest {
 protected:
  // Factory is mounted at the storage fixture's factory root. Card and Usb are mounted in folders
  // of their own under the temporary folder. Only the two user packs get the content folders whose
  // roots the tree shows.
  PanelPeriphery() {
    factory_ = AFilesystem(AFilesystem::kFactoryId, "Factory", AMountPoint{FactoryRoot().string()}, {});
    card_ = AFilesystem("a-card", "Card", AMountPoint{(Temp() / "card").string()}, {});
    usb_ = AFilesystem("b-usb", "Usb", AMountPoint{(Temp() / "usb").string()}, {});
    // "effects/delay" also creates "effects", and gives each pack one bus folder to list.
    for (const AFilesystem& pack : {card_, usb_})
      for (const char* folder : {"drumkits", "instruments", "patterns", "songs", "samples", "effects/delay"})
        fs::create_directories(fs::path(pack.GetRoot()) / folder);
  }

  // The window is made on first use, so a test can prepare storage and settings first. A test that
  // needs firmware state before construction assigns panel_ itself instead.
  PanelWindow& Panel() {
    if (panel_ == nullptr) panel_ = std::make_unique<PanelWindow>();
    return *panel_;
  }
  // Made through Panel(), so this also creates the window if there is none yet.
  AMultiRootFileTreeView& Tree() { return *Panel().view->GetFileTree(); }
  // Waits up to 5 s for the tree to finish all listing. Tests end with it so no folder read is
  // still running when the window is destroyed.
  bool TreeIdle() {
    return PumpUntil([&] { return Tree().IsIdle(); }, 5000);
  }

  // Destroys the window first, then clears the settings singleton. The Skins and SettingsWindow
  // fixtures install their own settings, so each test starts with none.
  void TearDown() override {
    panel_.reset();
    ASystemSettings::SetInstance(nullptr);
  }

  AFilesystem factory_, card_, usb_;
  std::unique_ptr<PanelWindow> panel_;
};

// --- Root sets ----------------------------------------------------------------------------------

TEST_F(PanelPeriphery, RootSetsFollowTheModeTheEditScreenAndThePacks) {
  // One row per mode and edit state. It gives the expected root labels in order, the one mode icon
  // that should be visible, and the drag description the tree should carry.
  struct Case {
    int mode;
    bool editing;
    std::vector<std::string> labels;
    const char* icon;  // the visible mode icon, or null
    const char* drag;
  };
  // Within one kind the roots follow pack order (Card before Usb). Where a mode shows two kinds,
  // as pattern mode while editing, every Kits root comes before every Instruments root. Modes 11
  // and 13 list the same Effects labels but carry different drag descriptions (delay, freak).
  const Case cases[] = {
      {0, false, {"Card Songs", "Usb Songs"}, "browserIcon_song", "songs"},
      {0, true, {"Card Patterns", "Usb Patterns"}, "browserIcon_song", "patterns"},
      {1, false, {"Card Patterns", "Usb Patterns"}, "browserIcon_pattern", "patterns"},
      {1, true, {"Card Kits", "Usb Kits", "Card Instruments", "Usb Instruments"}, "browserIcon_pattern", "kits"},
      {3, false, {"Card Kits", "Usb Kits"}, "browserIcon_kit", "kits"},
      {3, true, {"Card Samples", "Usb Samples"}, "browserIcon_kit", "samples"},
      {4, false, {"Card Instruments", "Usb Instruments"}, "browserIcon_inst", "instruments"},
      {4, true, {"Card Samples", "Usb Samples"}, "browserIcon_inst", "samples"},
      {5, false, {"Card Samples", "Usb Samples"}, "browserIcon_sample", "samples"},
      {6, false, {}, nullptr, "samples"},
      {7, false, {}, nullptr, "samples"},
      {11, false, {"Card Effects", "Usb Effects"}, nullptr, "delay"},
      {13, false, {"Card Effects", "Usb Effects"}, nullptr, "freak"},
  };
  // A single window serves every case, so each row is reached from the one before it.
  PanelWindow& panel = Panel();
  // Pack-id order, whatever order the storage hands them in.
  panel.firmware.packs = {factory_, card_, usb_};
  // Mode and edit flag are set on the recorded firmware and then announced by broadcast, in that
  // order. The tree reads them when the change reaches it.
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.editing ? " editing" : ""));
    panel.firmware.mode = c.mode;
    panel.firmware.editing = c.editing;
    // As the view does after 2502 (the change message reaches the GUI thread).
    ANotificationCenter::Broadcast(kMessageModeChanged);
    // Polled because the broadcast's effect reaches the tree on the GUI thread only after events
    // are pumped.
    ASSERT_TRUE(PumpUntil([&] { return Tree().GetRootLabels() == c.labels; }));
    // At most the expected icon is visible; for a null icon all five must be hidden.
    for (const char* icon :
         {"browserIcon_song", "browserIcon_pattern", "browserIcon_kit", "browserIcon_inst", "browserIcon_sample"})
      EXPECT_EQ(FindChild(*panel.view, icon)->isVisible(), c.icon != nullptr && std::string(icon) == c.icon) << icon;
    // Modes with no roots have nothing to drag, so their drag description is not checked.
    if (!c.labels.empty()) {
      EXPECT_EQ(Tree().GetDragDescription().toStdString(), c.drag);
    }
  }
  // The bus's folder of each pack.
  EXPECT_EQ(Tree().GetRootItemFor("Card Effects")->GetFile().getFullPathName().toStdString(),
            (fs::path(card_.GetRoot()) / "effects/freak").string());

  // Jamm (2) and Volume (9) leave the roots and the icons as they were.
  panel.firmware.mode = 3;
  // Kit mode is set first to give modes 2 and 9 a known state that they must leave untouched.
  panel.view->RefreshFileTree();
  // RefreshFileTree is called directly here, without a broadcast. Both modes must still show the
  // kit roots and the kit icon.
  for (int mode : {2, 9}) {
    panel.firmware.mode = mode;
    panel.view->RefreshFileTree();
    EXPECT_EQ(Tree().GetRootLabels(), (std::vector<std::string>{"Card Kits", "Usb Kits"}));
    EXPECT_TRUE(FindChild(*panel.view, "browserIcon_kit")->isVisible());
  }

  // The factory content is never shown.
  panel.firmware.packs = {factory_};
  // Pattern mode with only the factory pack mounted gives an empty root list rather than "Factory
  // Patterns".
  panel.firmware.mode = 1;
  panel.view->RefreshFileTree();
  EXPECT_TRUE(Tree().GetRootLabels().empty());
  // Also confirms that an empty root set leaves no listing running.
  EXPECT_TRUE(TreeIdle());
}

// A first start: the start mode may be current before the panel listens for mode changes (the
// firmware thread enters it while the window is still being made), and no change follows.
TEST_F(PanelPeriphery, APanelMadeWhileTheStartModeIsCurrentShowsItsRootsAtOnce) {
  // The callback sets the firmware's packs and mode before the window exists. No mode-change
  // message follows, so the roots can come only from what the window reads while it starts.
  panel_ = std::make_unique<PanelWindow>([&](RecordingFirmware& firmware) {
    firmware.packs = {factory_, card_, usb_};
    firmware.mode = 1;
  });
  // A longer 10 s limit, since the roots appear during window start-up; the message says what a
  // time-out means.
  ASSERT_TRUE(PumpUntil(
      [&] {
        return Tree().GetRootLabels() == std::vector<std::string>{"Card Patterns", "Usb Patterns"};
      },
      10000))
      << "the file tree stays empty until a mode changes";
  // The start mode's icon shows too, not only its roots.
  EXPECT_TRUE(FindChild(*panel_->view, "browserIcon_pattern")->isVisible());
  EXPECT_TRUE(TreeIdle());
}

// Uses a real file manager and a mounted volume instead of the packs field, so mounts and unmounts
// arrive as they would from the storage layer.
TEST_F(PanelPeriphery, MountingAPackAddsItsRootsAndUnmountingItMidListingRemovesThem) {
  AHardwareFileManager& files = StartManager();
  PanelWindow& panel = Panel();
  panel.firmware.realStorage = true;
  panel.firmware.mode = 1;
  const fs::path volume = Temp() / "volume";
  MakePack(volume / "stick", "c-stick", "Stick");
  // 3000 pattern files make the Stick listing long enough that the unmount below can arrive while
  // it is still running.
  for (int i = 0; i < 3000; ++i) Touch(volume / "stick/patterns" / ("p" + std::to_string(i) + ".qdpt"));

  // Announce::Yes makes the mount broadcast, which is what adds the Stick roots to the tree.
  files.MountVolume(volume.string(), AHardwareFileManager::Announce::Yes);
  ASSERT_TRUE(PumpUntil([&] {
    const auto labels = Tree().GetRootLabels();
    return std::find(labels.begin(), labels.end(), "Stick Patterns") != labels.end();
  }));
  // Gone while its 3000 files may still be listing.
  files.UnmountPrefix(volume.string());
  // The root must go away even if its listing was cut short.
  ASSERT_TRUE(PumpUntil([&] {
    const auto labels = Tree().GetRootLabels();
    return std::find(labels.begin(), labels.end(), "Stick Patterns") == labels.end();
  }));
  // The abandoned listing must also finish, leaving the tree idle.
  EXPECT_TRUE(TreeIdle());
  // A folder that vanished lists nothing, without error.
  fs::remove_all(volume);
  panel.firmware.realStorage = false;
  // The folder was deleted just before, so the root points at nothing. The empty wildcard and the
  // missing pack root are what the tree gets in that case.
  Tree().AddRoot("Gone", juce::File(juce::String((volume / "stick/patterns").string())), "", "pattern mode");
  EXPECT_TRUE(TreeIdle());
  // The root exists but lists nothing, and nothing was thrown on the way.
  EXPECT_TRUE(Lists(Tree().GetRootItemFor("Gone"), {}));
}

// --- The tree itself ----------------------------------------------------------------------------

TEST_F(PanelPeriphery, RootsListTheirFoldersAndASecondAddWithTheSameLabelFilters) {
  const fs::path kits = fs::path(card_.GetRoot()) / "drumkits";
  Touch(kits / "a.qddk");
  Touch(kits / "b.txt");
  fs::create_directories(kits / "folder");
  Touch(fs::path(usb_.GetRoot()) / "songs/s.qdsn");
  AMultiRootFileTreeView& tree = Tree();
  tree.ClearRoots();
  // Each AddRoot gives a label, a folder, a wildcard, the icon name and the pack's root folder.
  tree.AddRoot("Card Kits", juce::File(juce::String(kits.string())), "*.qddk", "kit mode",
               juce::File(juce::String(card_.GetRoot())));
  tree.AddRoot("Usb Songs", juce::File(juce::String((fs::path(usb_.GetRoot()) / "songs").string())), "*.qdsn",
               "song mode", juce::File(juce::String(usb_.GetRoot())));
  EXPECT_EQ(tree.GetRootLabels(), (std::vector<std::string>{"Card Kits", "Usb Songs"}));
  // The first add lists every entry, b.txt included, even though the root's wildcard is *.qddk.
  ASSERT_TRUE(PumpUntil([&] { return Lists(tree.GetRootItemFor("Card Kits"), {"a.qddk", "b.txt", "folder"}); }));
  EXPECT_TRUE(PumpUntil([&] { return Lists(tree.GetRootItemFor("Usb Songs"), {"s.qdsn"}); }));
  // The icon name follows the root added last, here the song root.
  EXPECT_EQ(tree.GetIconName(), "song mode");

  AMultiRootFileTreeItem* root = tree.GetRootItemFor("Card Kits");
  // A second add under an existing label re-reads that root with its wildcard; b.txt drops out and
  // "folder" stays.
  tree.AddRoot("Card Kits", juce::File(juce::String(kits.string())), "*.qddk", "kit mode",
               juce::File(juce::String(card_.GetRoot())));
  // The same item object is kept, so pointers into the tree stay valid and no duplicate label
  // appears.
  EXPECT_EQ(tree.GetRootItemFor("Card Kits"), root);
  EXPECT_TRUE(PumpUntil([&] { return Lists(root, {"a.qddk", "folder"}); }));
  EXPECT_EQ(tree.GetRootLabels(), (std::vector<std::string>{"Card Kits", "Usb Songs"}));
}

TEST_F(PanelPeriphery, ARereadKeepsOpenFoldersOpenAndAClosedFolderRereadsItsParent) {
  const fs::path samples = fs::path(card_.GetRoot()) / "samples";
  Touch(samples / "Drums/kick.wav");
  fs::create_directories(samples / "Loops");
  AMultiRootFileTreeView& tree = Tree();
  tree.ClearRoots();
  tree.AddRoot("Card Samples", juce::File(juce::String(samples.string())), "", "sample mode",
               juce::File(juce::String(card_.GetRoot())));
  AMultiRootFileTreeItem* root = tree.GetRootItemFor("Card Samples");
  ASSERT_TRUE(PumpUntil([&] { return Lists(root, {"Drums", "Loops"}); }));
  // Opening a folder item starts its listing; kick.wav appears only after pumping.
  Child(*root, "Drums")->setOpen(true);
  ASSERT_TRUE(PumpUntil([&] { return Lists(Child(*root, "Drums"), {"kick.wav"}); }));

  // A file added inside Drums: its folder is re-read and stays open.
  Touch(samples / "Drums/snare.wav");
  // A path-changed message naming a file in an open folder re-reads that folder. The folder keeps
  // its open state across the re-read.
  ANotificationCenter::Broadcast(kMessagePathChanged, new AStringMessage((samples / "Drums/snare.wav").string()));
  ASSERT_TRUE(PumpUntil([&] { return Lists(Child(*root, "Drums"), {"kick.wav", "snare.wav"}); }));
  EXPECT_TRUE(Child(*root, "Drums")->isOpen());

  // Loops is closed: its parent's listing is re-read and shows the new folder beside it.
  fs::create_directories(samples / "New");
  // When the path names a closed folder, its parent is re-read instead. The new sibling "New"
  // appears, and Drums keeps its open state.
  ANotificationCenter::Broadcast(kMessagePathChanged, new AStringMessage((samples / "Loops").string()));
  ASSERT_TRUE(PumpUntil([&] { return Lists(root, {"Drums", "Loops", "New"}); }));
  EXPECT_TRUE(Child(*root, "Drums")->isOpen());
  EXPECT_FALSE(Child(*root, "Loops")->isOpen());

  // A path no item matches re-reads nothing; another message type is refused.
  ANotificationCenter::Broadcast(kMessagePathChanged, new AStringMessage("/elsewhere/x.wav"));
  // Handling the message directly with a float payload instead of a string payload throws
  // AImplementationException.
  EXPECT_THROW(tree.HandleMessage(ANotification{kMessagePathChanged, AEnvelope(new AFloatMessage(1.0f))}),
               AImplementationException);
  EXPECT_TRUE(TreeIdle());
}

TEST_F(PanelPeriphery, TheDirectoryThreadRunsOnlyWhileAFolderIsRead) {
  const fs::path samples = fs::path(card_.GetRoot()) / "samples";
  Touch(samples / "kick.wav");
  AMultiRootFileTreeView& tree = Tree();
  // True once the directory thread has stopped, within PumpUntil's default wait.
  const auto threadEnds = [&] {
    return PumpUntil([&] { return !tree.GetDirectoryThread().isThreadRunning(); });
  };
  tree.ClearRoots();
  tree.AddRoot("Card Samples", juce::File(juce::String(samples.string())), "", "sample mode",
               juce::File(juce::String(card_.GetRoot())));
  AMultiRootFileTreeItem* root = tree.GetRootItemFor("Card Samples");
  ASSERT_TRUE(PumpUntil([&] { return Lists(root, {"kick.wav"}); }));
  // After the first listing completes the thread stops, rather than waiting for more work.
  EXPECT_TRUE(threadEnds()) << "nothing left to read";
  // A reading after it ended starts it again, and it ends again.
  const std::pair<const char*, std::vector<std::string>> additions[] = {
      {"snare.wav", {"kick.wav", "snare.wav"}}, {"tom.wav", {"kick.wav", "snare.wav", "tom.wav"}}};
  // Each round adds one file, announces it, and waits for the listing and for the thread to stop.
  // That shows the thread starts again for each new read and stops after it.
  for (const auto& [name, listed] : additions) {
    Touch(samples / name);
    ANotificationCenter::Broadcast(kMessagePathChanged, new AStringMessage((samples / name).string()));
    ASSERT_TRUE(PumpUntil([&] { return Lists(root, listed); })) << name;
    EXPECT_TRUE(threadEnds()) << name;
  }
  EXPECT_TRUE(TreeIdle());
}

TEST_F(PanelPeriphery, LinksOutOfThePackAndLoopsAreNeitherListedNorFollowed) {
  const fs::path samples = fs::path(card_.GetRoot()) / "samples";
  const fs::path outside = Temp() / "outside";
  Touch(outside / "secret.wav");
  Touch(fs::path(card_.GetRoot()) / "songs/inside.qdsn");
  Touch(samples / "a.wav");
  // Four links are made. One is a folder link out of the pack and one a file link out of the pack.
  // One is a folder link back to samples itself, and one a folder link to the pack's own songs
  // folder.
  fs::create_directory_symlink(outside, samples / "out");
  fs::create_symlink(outside / "secret.wav", samples / "secret.wav");
  fs::create_directory_symlink(samples, samples / "loop");
  fs::create_directory_symlink(fs::path(card_.GetRoot()) / "songs", samples / "songs");
  AMultiRootFileTreeView& tree = Tree();
  tree.ClearRoots();
  tree.AddRoot("Card Samples", juce::File(juce::String(samples.string())), "", "sample mode",
               juce::File(juce::String(card_.GetRoot())));
  AMultiRootFileTreeItem* root = tree.GetRootItemFor("Card Samples");
  // Of the links, only "songs" is listed, since it stays inside the pack; a.wav is the one plain
  // file.
  ASSERT_TRUE(PumpUntil([&] { return Lists(root, {"a.wav", "songs"}); }));
  // A link that stays inside the pack is followed.
  Child(*root, "songs")->setOpen(true);
  EXPECT_TRUE(PumpUntil([&] { return Lists(Child(*root, "songs"), {"inside.qdsn"}); }));

  // The skin search likewise.
  const fs::path skins = fs::path(card_.GetRoot()) / "skins";
  WritePicture(skins / "mine.png", juce::Colours::red);
  WritePicture(outside / "theirs.png", juce::Colours::red);
  fs::create_directory_symlink(outside, skins / "out");
  fs::create_symlink(outside / "theirs.png", skins / "theirs.png");
  fs::create_directory_symlink(skins, skins / "loop");
  fs::create_directory_symlink(card_.GetRoot(), skins / "up");
  // The same checks for the pack-wide file search used for skins, this time through the hardware
  // file manager.
  AHardwareFileManager& files = StartManager();
  // The card is mounted once before MakePack writes its pack description and once after, both
  // times without a broadcast.
  files.MountVolume(card_.GetRoot(), AHardwareFileManager::Announce::No);
  MakePack(card_.GetRoot(), card_.GetFilesystemId(), "Card");
  files.MountVolume(card_.GetRoot(), AHardwareFileManager::Announce::No);
  std::vector<AHardwareFile> found;
  // Searches every mounted pack's /skins folder for the extensions png and jpg, separated by ";".
  files.ListPackFiles(found, "/skins", "png;jpg");
  std::vector<std::string> paths;
  for (const AHardwareFile& f : found) paths.push_back(f.GetFilesystem().GetFilesystemName() + ":" + f.GetPath());
  // Each hit is written as pack name, colon and path inside the pack with a backslash separator.
  // Only mine.png remains; out, theirs.png, loop and up are all dropped.
  EXPECT_EQ(paths, (std::vector<std::string>{"Card:skins\\mine.png"}));
  EXPECT_TRUE(TreeIdle());
}

TEST_F(PanelPeriphery, DoubleClicksPostFileChosenForFilesAndDragsReachThePadsAndTheLcd) {
  XInput input;
  ASSERT_TRUE(input.IsOpen());
  const fs::path samples = fs::path(card_.GetRoot()) / "samples";
  Touch(samples / "Folder/inner.wav");
  Touch(samples / "kick.wav");
  PanelWindow& panel = Panel();
  panel.firmware.packs = {factory_, card_};
  panel.firmware.mode = 5;
  panel.view->RefreshFileTree();
  AMultiRootFileTreeItem* root = Tree().GetRootItemFor("Card Samples");
  ASSERT_TRUE(PumpUntil([&] { return Lists(root, {"Folder", "kick.wav"}); }));
  // The pause and Take discard whatever the firmware was sent while the window and mode settled,
  // so the counts below start at zero.
  PumpFor(100);
  panel.firmware.Take();

  // A point 40 px right of the row's indented left edge, on its centre line. It is turned into
  // screen coordinates because XTEST clicks are global.
  const auto rowCentre = [&](AMultiRootFileTreeItem* item) {
    const juce::Rectangle<int> row = item->getItemPosition(true);
    return Tree().localPointToGlobal(juce::Point<int>(row.getX() + 40, row.getCentreY()));
  };
  // Two clicks in a row, then Sync flushes them to the X server before pumping starts.
  const auto doubleClick = [&](juce::Point<int> at) {
    input.Click(at);
    input.Click(at);
    input.Sync();
  };
  // A folder opens and posts nothing.
  doubleClick(rowCentre(Child(*root, "Folder")));
  ASSERT_TRUE(PumpUntil([&] { return Lists(Child(*root, "Folder"), {"inner.wav"}); }));
  // A wait after the folder opened, so a late message would still be counted in the zero check
  // below.
  PumpFor(200);
  EXPECT_EQ(panel.firmware.Count(), 0u);
  // A file posts 34 once, with the file of its pack.
  doubleClick(rowCentre(Child(*root, "kick.wav")));
  ASSERT_TRUE(PumpUntil([&] { return panel.firmware.Count() >= 1; }));
  // Waits 300 ms more after the first message, so a duplicate 34 would show up in the size check.
  PumpFor(300);
  const auto sent = panel.firmware.Take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, 34u);
  EXPECT_EQ(Tree().GetSelectedFile().getFileName(), "kick.wav");
  std::string path;
  bool isDirectory = true;
  // The overload with out parameters returns true for a selection and reports that it is not a
  // folder.
  ASSERT_TRUE(Tree().GetSelectedFile(path, isDirectory));
  EXPECT_FALSE(isDirectory);

  // Dragging kick.wav onto pad 7 broadcasts 1000 with the pad and the file.
  struct DropRecorder : AListener {
    // Listens only for pad-sample drops, and unregisters itself from everything on destruction,
    // before the test's locals go.
    DropRecorder() { ANotificationCenter::AddListener(kMessagePadSampleDropped, this); }
    ~DropRecorder() override { ANotificationCenter::RemoveListenerEverywhere(this); }
    void HandleMessage(const ANotification& n) override {
      // Records only the pad number from the APadSampleChange payload.
      pads.push_back(n.envelope.GetMessageAs<APadSampleChange>().pad);
    }
    std::vector<int> pads;
  } drops;
  // Presses, then moves in ten equal steps with a 30 ms pump after each, then releases. For
  // example, from (100, 200) to (300, 400), step 5 is at (200, 300).
  const auto drag = [&](juce::Point<int> from, juce::Point<int> to) {
    input.MoveTo(from);
    input.Button(true);
    for (int step = 1; step <= 10; ++step) {
      input.MoveTo(from + (to - from) * step / 10);
      input.Sync();
      PumpFor(30);
    }
    input.Button(false);
    input.Sync();
  };
  drag(rowCentre(Child(*root, "kick.wav")), panel.view->GetPad(7)->getScreenBounds().getCentre());
  ASSERT_TRUE(PumpUntil([&] { return !drops.pads.empty(); }));
  EXPECT_EQ(drops.pads, std::vector<int>{7});
  // 1000 becomes event 33 for the firmware.
  ASSERT_TRUE(PumpUntil([&] { return panel.firmware.Count() >= 1; }));
  // The broadcast drop is then forwarded to the firmware as event 33.
  EXPECT_EQ(panel.firmware.Take()[0].type, 33u);

  // Onto the LCD's field -3: the field is selected (85), then the file chosen (34).
  NumberPage page;
  // The numeric page gives the LCD a field at the drop point.
  panel.firmware.TestScreens().PushScreen(&page, nullptr);
  // The first drag's picture fades out before another drag can start.
  ASSERT_TRUE(PumpUntil([&] { return !panel.view->isDragAndDropActive(); }));
  drag(rowCentre(Child(*root, "kick.wav")), panel.view->GetLcd()->localPointToGlobal(juce::Point<int>(120, 110)));
  // On time-out, the message lists every event sent so far, each described in turn.
  ASSERT_TRUE(PumpUntil([&] { return panel.firmware.Count() >= 2; })) << [&] {
    std::string all;
    for (const Sent& s : panel.firmware.Peek()) all += s.Describe() + "; ";
    return all;
  }();
  const auto lcd = panel.firmware.Take();
  ASSERT_EQ(lcd.size(), 2u);
  // Field selection (85) comes first with the field's negative id, then the file chosen (34).
  EXPECT_EQ(lcd[0].type, 85u);
  EXPECT_EQ(lcd[0].param, -3);
  EXPECT_EQ(lcd[1].type, 34u);
  panel.firmware.TestScreens().RemoveScreen(&page);
}

// --- Skins ----------------------------------------------------------------------------------------

class Skins : public PanelPeriphery {
 protected:
  // Factory gets the real black skin. Card gets its own black.png, RED.JPG, c.jpeg, a text file
  // and a picture in a sub-folder, covering case, extension and depth.
  void SetUp() override {
    fs::create_directories(FactoryRoot() / "skins");
    fs::copy_file(fs::path(TAMBORO_DATA_DIR) / "skins/black.png", FactoryRoot() / "skins/black.png");
    const fs::path skins = fs::path(card_.GetRoot()) / "skins";
    WritePicture(skins / "black.png", juce::Colours::grey);
    WritePicture(skins / "RED.JPG", juce::Colours::red);
    WritePicture(skins / "c.jpeg", juce::Colours::cyan);
    Touch(skins / "notes.txt");
    WritePicture(skins / "sub/deep.png", juce::Colours::blue);
    MakePack(card_.GetRoot(), card_.GetFilesystemId(), "Card");
    // The pack description is written before Restart so the mount recognises the card as a pack.
    Restart();
  }
  // A new run of the program's storage and settings, on the same folders.
  void Restart() {
    // Settings are cleared before the manager starts, then rebuilt only after the settings
    // document is open and the card mounted. That way they read the saved file.
    ASystemSettings::SetInstance(nullptr);
    AHardwareFileManager& files = StartManager();
    files.OpenSettingsDocument();
    files.MountVolume(card_.GetRoot(), AHardwareFileManager::Announce::No);
    ASystemSettings::SetInstance(std::make_unique<ASystemSettings>());
  }
  static std::vector<std::string> SkinNames() {
    std::vector<std::string> names;
    // Each skin is given as "pack:name" in list order.
    for (auto s = GetSkinsBegin(); s != GetSkinsEnd(); ++s) names.push_back(s->PackName() + ":" + s->name);
    return names;
  }
  static std::pair<std::string, std::string> Stored() {
    std::pair<std::string, std::string> flarn;
    // The pair is the pack name and the skin name, as the settings hold them.
    ASystemSettings::Instance()->GetFlarnMode(flarn.first, flarn.second);
    return flarn;
  }
};

TEST_F(Skins, PicturesOfEveryPackInListingOrderAndNextSkinWrapsAndIsSaved) {
  ATamboroBackground::LoadSkinList();
  // Packs in id order (Factory's sorts first); every picture, by whole extension and any case, in
  // listing order, sub-folders included.
  EXPECT_EQ(SkinNames(), (std::vector<std::string>{"Factory:Black", "Card:Red", "Card:Black", "Card:C", "Card:Deep"}));
  ATamboroBackground background;
  // Selects by pack and name; the red picture's pixel must be almost full red.
  background.SetSkin("Card", "Red");
  EXPECT_GT(background.GetImage().getPixelAt(3, 3).getRed(), 250);
  background.SetSkin("Card", "Deep");
  // Deep is at position 4, the last, so NextSkin goes to 0, Factory's Black. Its picture is 1012
  // wide, and the settings are updated with no save called.
  background.NextSkin();  // wraps from the last
  EXPECT_EQ(background.GetCurrentPosition(), 0u);
  EXPECT_EQ(background.GetImage().getWidth(), 1012);
  EXPECT_EQ(Stored(), (std::pair<std::string, std::string>{"Factory", "Black"}));
  background.NextSkin();
  EXPECT_EQ(Stored(), (std::pair<std::string, std::string>{"Card", "Red"}));
  // Saved and read back by a fresh settings object, so the choice survives a restart.
  ASSERT_TRUE(ASystemSettings::Instance()->Save());
  Restart();
  EXPECT_EQ(Stored(), (std::pair<std::string, std::string>{"Card", "Red"}));

  // The right name on another pack, an empty 2505 and a 2505 of another message type change nothing.
  background.SetSkin("Factory", "Red");
  EXPECT_EQ(background.GetCurrentPosition(), 1u);
  // An empty pair and a message of the wrong type are both ignored, and the picture stays valid.
  // Card's C then moves to position 3.
  ANotificationCenter::Broadcast(kMessageFlarnModeChanged, new AFlarnModeMessage("", ""));
  EXPECT_EQ(background.GetCurrentPosition(), 1u);
  ANotificationCenter::Broadcast(kMessageFlarnModeChanged, new AStringMessage("Black"));
  EXPECT_EQ(background.GetCurrentPosition(), 1u);
  EXPECT_TRUE(background.GetImage().isValid());
  ANotificationCenter::Broadcast(kMessageFlarnModeChanged, new AFlarnModeMessage("Card", "C"));
  EXPECT_EQ(background.GetCurrentPosition(), 3u);
}

TEST_F(Skins, ThePanelShowsTheStoredSkinAndTheFlarnButtonCyclesIt) {
  ATamboroBackground::LoadSkinList();
  ASystemSettings::Instance()->SetFlarnMode("Factory", "Black");
  PanelWindow& panel = Panel();
  // The window starts on the skin the settings hold, without any message.
  EXPECT_EQ(panel.view->GetBackground()->GetCurrentPosition(), 0u);
  const juce::Image skin = juce::ImageCache::getFromFile(juce::File(juce::String(
      (FactoryRoot() / "skins/black.png").string())));
  const juce::Image shot = panel.Picture();
  WritePng(shot, "panel_black_skin");
  // Where no control covers the skin.
  for (const juce::Point<int> p : {juce::Point<int>(3, 3), juce::Point<int>(300, 720), juce::Point<int>(1008, 300),
                                   juce::Point<int>(150, 640)})
    EXPECT_EQ(shot.getPixelAt(p.x, p.y).getARGB(), skin.getPixelAt(p.x, p.y).getARGB()) << p.toString();

  XInput input;
  ASSERT_TRUE(input.IsOpen());
  juce::Component* flarn = nullptr;
  // The Flarn button is found by its light's name among the view's children.
  for (juce::Component* c : panel.view->getChildren())
    if (auto* light = dynamic_cast<ALightButton*>(c); light != nullptr && light->GetLedName() == "Flarn") flarn = c;
  ASSERT_NE(flarn, nullptr);
  // A real click moves to the next skin, from Factory Black (0) to Card Red (1), and stores it.
  input.Click(flarn->getScreenBounds().getCentre());
  ASSERT_TRUE(PumpUntil([&] { return panel.view->GetBackground()->GetCurrentPosition() == 1u; }));
  EXPECT_EQ(Stored(), (std::pair<std::string, std::string>{"Card", "Red"}));
  // Choosing a skin by name stores it right away.
  panel.view->SelectSkin("Card", "C");
  EXPECT_EQ(Stored(), (std::pair<std::string, std::string>{"Card", "C"}));
}

// --- About box ------------------------------------------------------------------------------------

TEST_F(PanelPeriphery, TheAboutBoxShowsTheTextsClosesOnAClickAndLeavesNothingBehind) {
  // Supplies the version, credits and link texts from the lambda. The credits keep their carriage
  // return as written.
  SetAboutTextSource([] { return AAboutTexts{"Version 9.9", "Made by us.\rThanks.", "https://x.invalid/"}; });
  PanelWindow& panel = Panel();
  // Ten requests must still leave a single About box among the view's children.
  for (int i = 0; i < 10; ++i) panel.view->ShowAboutBox();
  int boxes = 0;
  for (juce::Component* c : panel.view->getChildren()) boxes += c->getName() == "About Screen";
  EXPECT_EQ(boxes, 1);
  AAboutBox* box = panel.view->GetAboutBox();
  ASSERT_NE(box, nullptr);
  // The box is centred in the 1012 x 750 window with integer halves: 506 - 343 = 163 and 375 - 231
  // = 144.
  EXPECT_EQ(box->getBounds(), juce::Rectangle<int>(1012 / 2 - 687 / 2, 750 / 2 - 463 / 2, 687, 463));
  EXPECT_EQ(box->GetVersionLabel().getText(), "Version 9.9");
  EXPECT_EQ(box->GetCreditsEditor().getText(), "Made by us.\rThanks.");
  EXPECT_TRUE(box->GetCreditsEditor().isReadOnly());
  EXPECT_FALSE(box->GetCreditsEditor().isPopupMenuEnabled());
  EXPECT_EQ(box->GetLink().getURL().toString(false), "https://x.invalid/");
  EXPECT_EQ(box->GetLink().getBounds(), juce::Rectangle<int>(424, 408, 208, 20));
  EXPECT_EQ(box->GetVersionLabel().getBounds(), juce::Rectangle<int>(432, 128, 216, 16));
  EXPECT_EQ(box->GetCreditsEditor().getBounds(), juce::Rectangle<int>(432, 152, 208, 240));
  EXPECT_EQ(box->GetPicture().getWidth(), 687);
  EXPECT_NE(dynamic_cast<juce::LookAndFeel_V1*>(&box->getLookAndFeel()), nullptr);

  XInput input;
  ASSERT_TRUE(input.IsOpen());
  // A click anywhere inside the box, here at (100, 100), hides it and detaches it from the view.
  input.Click(box->localPointToGlobal(juce::Point<int>(100, 100)));
  ASSERT_TRUE(PumpUntil([&] { return !box->isShowing(); }));
  EXPECT_EQ(box->getParentComponent(), nullptr);
  // With the source reset to null, the texts fall back to defaults whose version starts with
  // "Version ".
  SetAboutTextSource(nullptr);
  EXPECT_EQ(GetAboutTexts().version.rfind("Version ", 0), 0u);
}

// --- System settings window -------------------------------------------------------------------------

class SettingsWindow : public PanelPeriphery {
 protected:
  // Starts the storage, opens the settings document and installs settings, so every control reads
  // and writes a real settings object.
  void SetUp() override {
    AHardwareFileManager& files = StartManager();
    files.OpenSettingsDocument();
    ASystemSettings::SetInstance(std::make_unique<ASystemSettings>());
  }
  static ASystemSettings& Settings() { return *ASystemSettings::Instance(); }
  // Two audio inputs and no audio outputs. The MIDI lists are read from midiPorts_ under the
  // mutex, because the test changes that list while the view may rebuild its lists. Inputs and
  // outputs share one lambda.
  ADeviceLists Lists() {
    ADeviceLists lists;
    lists.audioInputs = [] { return std::vector<std::string>{"default", "Card In"}; };
    lists.audioOutputs = [] { return std::vector<std::string>{}; };
    lists.midiInputs = [this] {
      const std::lock_guard<std::mutex> lock(mutex_);
      return midiPorts_;
    };
    lists.midiOutputs = lists.midiInputs;
    return lists;
  }
  // Null if the control is missing or is not of type T.
  template <class T>
  static T* Control(ASettingsViewBase& view, const char* name) {
    return dynamic_cast<T*>(view.FindControl(name));
  }
  // The settings file as saved, read into a fresh settings object.
  static std::unique_ptr<ASystemSettings> Saved() {
    // The settings object is made first. Then the hardware file manager singleton is replaced by a
    // fresh one that reopens the settings document, so Load reads what is on disk and not what is
    // in memory.
    auto saved = std::make_unique<ASystemSettings>();
    AHardwareFileManager::SetInstance(nullptr);
    AHardwareFileManager::SetInstance(std::make_unique<AHardwareFileManager>());
    AHardwareFileManager::Instance()->OpenSettingsDocument();
    saved->Load();
    return saved;
  }
  std::mutex mutex_;
  std::vector<std::string> midiPorts_{"Keys", "Pads"};
};

TEST_F(SettingsWindow, ControlsHaveTheirNamesBoundsAndItems) {
  ASystemSettingsView view(Lists());
  EXPECT_EQ(view.getName(), "System Settings View");
  EXPECT_EQ(view.getWidth(), 320);
  EXPECT_EQ(view.getHeight(), 520);
  // Names and bounds in the order the view holds its 28 controls.
  const std::pair<const char*, juce::Rectangle<int>> expected[] = {
      {"midi input device", {152, 108, 144, 16}},     {"midi output device", {152, 262, 144, 16}},
      {"input channel", {240, 238, 56, 16}},          {"input device label", {31, 108, 104, 16}},
      {"output device label", {31, 262, 112, 16}},    {"input channel label", {31, 238, 128, 16}},
      {"pitch bend label", {31, 307, 128, 16}},       {"audio input selector", {152, 20, 144, 16}},
      {"audio input label", {32, 20, 104, 16}},       {"audio output selector", {152, 44, 144, 16}},
      {"audio output label", {32, 44, 104, 16}},      {"buffer size selector", {152, 68, 144, 16}},
      {"buffer size label", {31, 68, 104, 16}},       {"pitch bend range slider", {240, 307, 64, 16}},
      {"pitch bend mode label", {31, 331, 128, 16}},  {"pitch bend mode selector", {240, 331, 56, 16}},
      {"Ppq Label", {31, 368, 150, 24}},              {"ppq selector", {240, 371, 56, 16}},
      {"user data path", {31, 403, 150, 24}},         {"beat indicator label", {31, 475, 153, 16}},
      {"beat indicator selector", {240, 475, 56, 16}}, {"root note", {240, 210, 56, 16}},
      {"root note label", {55, 210, 101, 16}},        {"transpose notes toggle", {29, 187, 150, 24}},
      {"muti-timbral", {29, 167, 150, 24}},           {"slave to midi clock toggle", {29, 147, 150, 24}},
      {"send midi clock toggle", {29, 128, 150, 24}}, {"Data Folder Chooser", {31, 427, 264, 20}},
  };
  ASSERT_EQ(view.GetControlCount(), 28);
  for (int i = 0; i < 28; ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(view.GetControl(i)->getName(), expected[i].first);
    EXPECT_EQ(view.GetControl(i)->getBounds(), expected[i].second);
  }
  auto* buffer = Control<juce::ComboBox>(view, "buffer size selector");
  // Item ids are buffer sizes, so setSelectedId(512) elsewhere selects by size; item 7 is 4096.
  EXPECT_EQ(buffer->getItemText(0), "3.63 ms");
  EXPECT_EQ(buffer->getItemId(7), 4096);
  EXPECT_EQ(buffer->getItemText(7), "464.4 ms");
  EXPECT_EQ(buffer->getSelectedId(), Settings().GetBufferSize());
  EXPECT_EQ(Control<juce::ComboBox>(view, "input channel")->getItemText(0), "Omni");
  // Omni first, then sixteen more entries.
  EXPECT_EQ(Control<juce::ComboBox>(view, "input channel")->getNumItems(), 17);
  EXPECT_EQ(Control<juce::ComboBox>(view, "ppq selector")->getText(), "96");
  auto* ports = Control<juce::ComboBox>(view, "midi input device");
  // The two ports, then "none" as the last item.
  EXPECT_EQ(ports->getNumItems(), 3);
  EXPECT_EQ(ports->getItemText(2), "none");
  auto* outputs = Control<juce::ComboBox>(view, "audio output selector");
  // With an empty output list the box has no items and shows its placeholder text.
  EXPECT_EQ(outputs->getNumItems(), 0);
  EXPECT_EQ(outputs->getTextWhenNoChoicesAvailable(), "(no choices)");
  EXPECT_EQ(Control<juce::ComboBox>(view, "audio input selector")->getText(), "default");

  // The plug-in variant is shorter and has 17 controls, an About button, and its chooser at a
  // different position.
  APlugInSystemSettingsView plugIn;
  EXPECT_EQ(plugIn.getHeight(), 440);
  EXPECT_EQ(plugIn.GetControlCount(), 17);
  EXPECT_EQ(Control<juce::TextButton>(plugIn, "about button")->getButtonText(), "About Tamboro");
  EXPECT_EQ(plugIn.FindControl("Data Folder Chooser")->getBounds(), juce::Rectangle<int>(32, 260, 264, 20));
}

TEST_F(SettingsWindow, APpqOutsideTheListLeavesTheFieldEmpty) {
  // Index 5 of the ppq list is 480.
  Settings().SetPpqIndex(5);  // 480
  {
    ASystemSettingsView view(Lists());
    EXPECT_EQ(Control<juce::ComboBox>(view, "ppq selector")->getText(), "480");
  }
  // 100 from a hand-edited file.
  TiXmlElement element(ASystemSettings::kElementName);
  // The settings are written to XML, the Ppq text edited to 100, and the XML read back, as a
  // hand-edited file would be.
  Settings().WriteXml(element);
  element.FirstChildElement("Ppq")->FirstChild()->SetValue("100");
  Settings().ReadXml(element);
  // The checks run only if 100 was accepted into the settings.
  if (Settings().GetPpq() == 100) {
    ASystemSettingsView view(Lists());
    auto* ppq = Control<juce::ComboBox>(view, "ppq selector");
    // An id of 0 means no item is selected, so the field shows empty.
    EXPECT_EQ(ppq->getSelectedId(), 0);
    // Choosing from the list still works afterwards and stores 480.
    ppq->setSelectedItemIndex(5, juce::sendNotificationSync);
    EXPECT_EQ(Settings().GetPpq(), 480);
  }
}

TEST_F(SettingsWindow, EveryControlWritesItsSettingAndClosingSavesIt) {
  auto* window = new ASystemSettingsWindow(false, Lists());
  auto& view = *dynamic_cast<ASystemSettingsView*>(window->getContentComponent());
  // Index 2 is "none", after the two ports.
  Control<juce::ComboBox>(view, "midi input device")->setSelectedItemIndex(2, juce::sendNotificationSync);
  Control<juce::ComboBox>(view, "input channel")->setSelectedItemIndex(3, juce::sendNotificationSync);
  Control<juce::ComboBox>(view, "buffer size selector")->setSelectedId(512, juce::sendNotificationSync);
  Control<juce::ComboBox>(view, "pitch bend mode selector")->setSelectedItemIndex(1, juce::sendNotificationSync);
  Control<juce::ComboBox>(view, "beat indicator selector")->setSelectedItemIndex(1, juce::sendNotificationSync);
  Control<juce::Slider>(view, "pitch bend range slider")->setValue(5, juce::sendNotificationSync);
  Control<juce::ToggleButton>(view, "muti-timbral")->setToggleState(true, juce::sendNotificationSync);
  Control<juce::ToggleButton>(view, "send midi clock toggle")->setToggleState(true, juce::sendNotificationSync);
  Control<juce::ToggleButton>(view, "slave to midi clock toggle")->setToggleState(true, juce::sendNotificationSync);
  // Each control writes to the settings at once, before any save.
  EXPECT_EQ(Settings().GetMidiInputDevice(), "none");
  // Closing the window saves the file that Saved() reads back below.
  window->closeButtonPressed();
  const auto saved = Saved();
  EXPECT_EQ(saved->GetMidiInputDevice(), "none");
  EXPECT_EQ(saved->GetMidiInputChannel(), 3);
  EXPECT_EQ(saved->GetBufferSize(), 512);
  EXPECT_EQ(saved->GetPitchBendMode(), 1);
  EXPECT_EQ(saved->GetBeatIndicator(), 1);
  EXPECT_EQ(saved->GetPitchBendRange(), 5);
  EXPECT_EQ(saved->GetMultiTimbral(), 1);
  EXPECT_TRUE(saved->GetMidiClockOut());
  EXPECT_EQ(saved->GetSlaveToMidiClock(), 1);
}

TEST_F(SettingsWindow, TheRootNoteFollowsTheTransposeToggleAndTypedValues) {
  ASystemSettingsView view(Lists());
  auto* root = Control<juce::ComboBox>(view, "root note");
  auto* label = Control<juce::Label>(view, "root note label");
  auto* transpose = Control<juce::ToggleButton>(view, "transpose notes toggle");
  // The root note starts at 0 with the box and its label disabled; ticking transpose enables both.
  EXPECT_EQ(root->getText(), "0");
  EXPECT_FALSE(root->isEnabled());
  EXPECT_FALSE(label->isEnabled());
  transpose->setToggleState(true, juce::sendNotificationSync);
  EXPECT_TRUE(root->isEnabled());
  EXPECT_TRUE(label->isEnabled());
  // "61" is stored as 61, "200" as 72, and text that is not a number as 0.
  const std::pair<const char*, int> typed[] = {{"61", 61}, {"200", 72}, {"x", 0}};
  for (const auto& [text, stored] : typed) {
    root->setText(text, juce::sendNotificationSync);
    EXPECT_EQ(Settings().GetMidiRootNote(), stored) << text;
  }
  // Root note 0 switches transposing off; the toggle stays ticked.
  EXPECT_EQ(Settings().GetMidiInputShouldTransposeFlag(), 0);
  EXPECT_TRUE(transpose->getToggleState());
}

TEST_F(SettingsWindow, AMidiSetupChangeFromAnotherThreadRebuildsThePortListsAndTwoWindowsEachSave) {
  Settings().SetMidiInputDevice("Pads");
  // Two windows, both open on the same settings.
  auto* first = new ASystemSettingsWindow(false, Lists());
  auto* second = new ASystemSettingsWindow(false, Lists());
  auto& view = *dynamic_cast<ASystemSettingsView*>(first->getContentComponent());
  auto* ports = Control<juce::ComboBox>(view, "midi input device");
  EXPECT_EQ(ports->getText(), "Pads");
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The new port list is set under the lock that the list lambdas take.
    midiPorts_ = {"New", "Pads"};
  }
  // The broadcast comes from a thread other than the GUI thread. The lists are rebuilt only once
  // events are pumped, hence the PumpUntil.
  std::thread watcher([] { ANotificationCenter::Broadcast(kMessageMidiDevicesChanged); });
  watcher.join();
  ASSERT_TRUE(PumpUntil([&] { return ports->getItemText(0) == "New"; }));
  EXPECT_EQ(ports->getNumItems(), 3);
  EXPECT_EQ(ports->getItemText(2), "none");
  // The rebuilt list keeps the selection by name: Pads is still chosen though its index moved.
  EXPECT_EQ(ports->getText(), "Pads");
  EXPECT_EQ(Control<juce::ComboBox>(view, "midi output device")->getItemText(0), "New");

  const auto settingsFile = fs::path(GetSettingsFilePath());
  // The first window's close writes the settings file.
  first->closeButtonPressed();
  ASSERT_TRUE(fs::exists(settingsFile));
  // The file is removed, so what Saved() reads next can only come from the second window's close.
  fs::remove(settingsFile);
  Settings().SetBeatIndicator(0);
  second->closeButtonPressed();
  // The second window saves the current settings, including the beat indicator set after the first
  // window closed.
  EXPECT_EQ(Saved()->GetBeatIndicator(), 0);
}

}  // namespace
