#include "app/ATamboroWindow.h"

#include <initializer_list>

#include "firmware/ASystemSettings.h"

namespace {

enum MenuIndex { kFileMenu, kEditMenu, kTransportMenu, kModeMenu, kViewMenu };

// Until the front panel comes, the window holds a black area of the panel's size.
std::unique_ptr<juce::Component> MakeEmptyContent() {
  auto content = std::make_unique<juce::Component>();
  content->setSize(ATamboroWindow::kContentWidth, ATamboroWindow::kContentHeight);
  return content;
}

}  // namespace

ATamboroWindow::ATamboroWindow(juce::ApplicationCommandTarget* application)
    : juce::DocumentWindow(kTitle, juce::Colours::black, juce::DocumentWindow::allButtons, true),
      application_(application) {
  addKeyListener(commandManager_.getKeyMappings());
  setResizable(false, false);
  // The bars first: the window is then sized around the content.
  setMenuBar(this);
  setTitleBarHeight(kTitleBarHeight);
  SetContent(MakeEmptyContent());
}

ATamboroWindow::~ATamboroWindow() {
  removeKeyListener(commandManager_.getKeyMappings());
  commandManager_.setFirstCommandTarget(nullptr);
  clearContentComponent();
  setMenuBar(nullptr);
  // The media watcher, a member, stops and joins its thread after this.
}

void ATamboroWindow::SetContent(std::unique_ptr<juce::Component> content,
                                std::function<void()> quitGoesAhead) {
  commandManager_.setFirstCommandTarget(nullptr);
  setContentOwned(content.release(), true);
  quitGoesAhead_ = std::move(quitGoesAhead);
  RegisterCommands();
}

void ATamboroWindow::RegisterCommands() {
  commandManager_.clearCommands();
  if (application_ != nullptr) commandManager_.registerAllCommandsForTarget(application_);
  if (auto* target = dynamic_cast<juce::ApplicationCommandTarget*>(getContentComponent())) {
    commandManager_.registerAllCommandsForTarget(target);
    // The content answers its commands whichever component has the focus; it passes on what is not its own.
    commandManager_.setFirstCommandTarget(target);
  }
  // Menus built from here on show the commands; a bar already open asks again.
  menuItemsChanged();
}

void ATamboroWindow::QuitGoesAhead() {
  auto hook = std::move(quitGoesAhead_);
  quitGoesAhead_ = nullptr;
  if (hook) hook();
}

void ATamboroWindow::SetSkinMenu(std::function<std::vector<Skin>()> listSkins,
                                 std::function<void(const std::string&, const std::string&)> selectSkin) {
  listSkins_ = std::move(listSkins);
  selectSkin_ = std::move(selectSkin);
  menuItemsChanged();
}

void ATamboroWindow::SetAboutBox(std::function<void()> showAboutBox) {
  showAboutBox_ = std::move(showAboutBox);
  menuItemsChanged();
}

void ATamboroWindow::closeButtonPressed() {
  // A request, not a quit: the firmware may ask about unsaved work first.
  if (auto* application = juce::JUCEApplicationBase::getInstance()) application->systemRequestedQuit();
}

void ATamboroWindow::focusGained(FocusChangeType) {
  if (auto* content = getContentComponent()) content->grabKeyboardFocus();
}

void ATamboroWindow::menuBarActivated(bool isActive) {
  if (isActive) return;
  // A click on a menu's popup takes the X focus, and when the popup goes the focus falls to the
  // desktop: without a window manager nobody gives it back. The commands' keys, which the window
  // hears itself, would still work, but not the panel's own (Tab, the pads, typing on a name page).
  // Taken back once the popup has gone.
  juce::MessageManager::callAsync([window = juce::Component::SafePointer<ATamboroWindow>(this)] {
    if (window != nullptr) window->TakeKeyboardBack();
  });
}

void ATamboroWindow::TakeKeyboardBack() {
  if (!isShowing()) return;
  if (juce::ComponentPeer* peer = getPeer()) peer->grabFocus();
  if (auto* content = getContentComponent()) content->grabKeyboardFocus();
}

juce::StringArray ATamboroWindow::getMenuBarNames() { return {"File", "Edit", "Transport", "Mode", "View"}; }

juce::PopupMenu ATamboroWindow::getMenuForIndex(int topLevelMenuIndex, const juce::String&) {
  constexpr juce::CommandID kSeparator = 0;
  constexpr juce::CommandID kQuit = juce::StandardApplicationCommandIDs::quit;
  // A command that nobody registered adds nothing; a separator adds nothing after nothing or another one.
  const auto commandMenu = [this](std::initializer_list<juce::CommandID> items) {
    juce::PopupMenu menu;
    for (juce::CommandID id : items) {
      if (id == kSeparator)
        menu.addSeparator();
      else
        menu.addCommandItem(&commandManager_, id);
    }
    return menu;
  };
  switch (topLevelMenuIndex) {
    case kFileMenu:
      return commandMenu({kCommandNew, kCommandSave, kCommandFile, kSeparator, kCommandDelete, kSeparator,
                          kCommandDuplicate, kSeparator, kQuit});
    case kEditMenu:
      return commandMenu({kCommandUndo});
    case kTransportMenu:
      return commandMenu({kCommandPlay, kCommandStop, kCommandRecord, kSeparator, kCommandNextBeat,
                          kCommandSeekBackwards, kCommandSeekToBeginning});
    case kModeMenu: {
      juce::PopupMenu menu =
          commandMenu({kCommandEditToggle, kSeparator, kCommandSong, kCommandPattern, kCommandKit,
                       kCommandInstrument, kCommandSample, kSeparator, kCommandJamm, kCommandKitQuickEdit,
                       kCommandPatternQuickCreate, kCommandSongQuickCreate, kSeparator});
      menu.addSubMenu("FX Mode", commandMenu({kCommandDelay, kCommandReverb, kCommandBang, kCommandFreak}));
      return menu;
    }
    case kViewMenu: {
      juce::PopupMenu menu;
      menu.addSubMenu("Flarn Mode", MakeFlarnModeMenu());
      menu.addSeparator();
      menu.addItem(kAboutItemId, juce::String("About ") + kTitle, showAboutBox_ != nullptr);
      return menu;
    }
    default:
      return {};
  }
}

juce::PopupMenu ATamboroWindow::MakeFlarnModeMenu() {
  std::string currentPack, currentSkin;
  if (const ASystemSettings* settings = ASystemSettings::Instance())
    settings->GetFlarnMode(currentPack, currentSkin);
  skinItems_.clear();
  std::map<std::string, juce::PopupMenu> packs;  // ordered by plain character comparison
  int id = kFirstSkinItemId;
  for (const Skin& skin : listSkins_ ? listSkins_() : std::vector<Skin>()) {
    const bool current = skin.pack == currentPack && skin.name == currentSkin;
    packs[skin.pack].addItem(id, skin.name, true, current);
    skinItems_[id] = {skin.name, skin.pack};
    ++id;
  }
  juce::PopupMenu flarn;
  for (const auto& [pack, menu] : packs) {
    if (menu.getNumItems() > 0) flarn.addSubMenu(pack, menu);
  }
  return flarn;
}

void ATamboroWindow::menuItemSelected(int menuItemID, int topLevelMenuIndex) {
  // The other menus hold commands only, which the command manager has sent to their owner.
  if (topLevelMenuIndex != kViewMenu) return;
  if (menuItemID == kAboutItemId) {
    if (showAboutBox_) showAboutBox_();
    return;
  }
  const auto found = skinItems_.find(menuItemID);
  if (found != skinItems_.end() && selectSkin_) selectSkin_(found->second.first, found->second.second);
}
