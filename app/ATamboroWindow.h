// The program's one top-level window: the menu bar, the front panel as content, the command
// manager through which menus and key shortcuts reach the panel's commands, and the watcher of
// removable media.
//
// Design note
// - The content is set with SetContent. A content that is a juce::ApplicationCommandTarget has
//   its commands registered (with the application's, i.e. quit) and becomes the commands' first
//   target; the menus list a command item only when its command is registered, so without such a
//   content the command items are absent. The content's default keys work anywhere in the window;
//   its other keys reach it while it has the keyboard, which it gets back whenever a menu closes.
// - Until the front panel exists the content is an empty component of kContentWidth x
//   kContentHeight; the window is sized around its content and cannot be resized.
// - The close button asks the running application to quit (systemRequestedQuit), which hands the
//   request to the firmware: a mode may refuse and the window stays. QuitGoesAhead is called by
//   the application once the quit really happens; it tells the content (say, to stop its meters).
// - Drive changes come from the removable-media watcher, which the window owns and starts; it is
//   stopped with the window, before the firmware shuts the file manager down.
// - Everything runs on the GUI thread but the watcher's own thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "storage/AMountWatcher.h"

class ATamboroWindow : public juce::DocumentWindow, public juce::MenuBarModel {
 public:
  static constexpr int kContentWidth = 1012;
  static constexpr int kContentHeight = 750;
  static constexpr int kTitleBarHeight = 17;
  static constexpr const char* kTitle = "Tamboro Virtual";

  // The commands of the front panel that the menus list (their names and keys are the panel's).
  enum Command : juce::CommandID {
    kCommandNew = 0x2202,
    kCommandSave = 0x2203,
    kCommandFile = 0x2204,
    kCommandDelete = 0x2205,
    kCommandUndo = 0x2206,
    kCommandDuplicate = 0x2207,
    kCommandEditToggle = 0x2208,
    kCommandSong = 0x2209,
    kCommandPattern = 0x220A,
    kCommandKit = 0x220B,
    kCommandInstrument = 0x220C,
    kCommandSample = 0x220D,
    kCommandJamm = 0x220E,
    kCommandKitQuickEdit = 0x220F,
    kCommandPatternQuickCreate = 0x2210,
    kCommandSongQuickCreate = 0x2211,
    kCommandDelay = 0x2212,
    kCommandReverb = 0x2213,
    kCommandBang = 0x2214,
    kCommandFreak = 0x2215,
    kCommandPlay = 0x3000,
    kCommandRecord = 0x3001,
    kCommandStop = 0x3002,
    kCommandSeekToBeginning = 0x3003,
    kCommandSeekBackwards = 0x3004,
    kCommandNextBeat = 0x3005,
  };

  // The View menu's own item.
  static constexpr int kAboutItemId = 1;
  // Skin items are numbered from here, in the order of the skin list.
  static constexpr int kFirstSkinItemId = 2;

  // One skin of the "Flarn Mode" submenu: its name and the pack that holds it.
  struct Skin {
    std::string name;
    std::string pack;
  };

  // application: the target whose commands are registered beside the content's (the running
  // application, for quit); may be null.
  explicit ATamboroWindow(juce::ApplicationCommandTarget* application);
  ~ATamboroWindow() override;
  ATamboroWindow(const ATamboroWindow&) = delete;
  ATamboroWindow& operator=(const ATamboroWindow&) = delete;

  // Makes the component the content (owned; the window is sized around it) and registers its
  // commands when it is a command target. quitGoesAhead is called by QuitGoesAhead.
  void SetContent(std::unique_ptr<juce::Component> content, std::function<void()> quitGoesAhead = {});
  // The quit goes ahead (the firmware has ended): the content's hook runs, once.
  void QuitGoesAhead();

  // What the View menu needs of the front panel: the skin list, choosing a skin, and the About
  // box. Without them the "Flarn Mode" submenu is empty and the About item disabled.
  void SetSkinMenu(std::function<std::vector<Skin>()> listSkins,
                   std::function<void(const std::string& skin, const std::string& pack)> selectSkin);
  void SetAboutBox(std::function<void()> showAboutBox);

  juce::ApplicationCommandManager& GetCommandManager() { return commandManager_; }

  // juce::DocumentWindow
  void closeButtonPressed() override;
  void focusGained(FocusChangeType cause) override;

  // juce::MenuBarModel
  juce::StringArray getMenuBarNames() override;
  juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
  void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;
  // A menu closed: the content has the keyboard again.
  void menuBarActivated(bool isActive) override;

 private:
  void RegisterCommands();
  // The X focus to this window, the keyboard focus to the content.
  void TakeKeyboardBack();
  juce::PopupMenu MakeFlarnModeMenu();

  juce::ApplicationCommandTarget* application_;
  juce::ApplicationCommandManager commandManager_;
  std::map<int, std::pair<std::string, std::string>> skinItems_;  // item id -> (skin, pack)
  std::function<std::vector<Skin>()> listSkins_;
  std::function<void(const std::string&, const std::string&)> selectSkin_;
  std::function<void()> showAboutBox_;
  std::function<void()> quitGoesAhead_;
  AMountWatcher mountWatcher_;
};
