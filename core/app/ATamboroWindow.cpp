#include "core/app/ATamboroWindow.h"

#include "core/firmware/ASystemSettings.h"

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

juce::StringArray ATamboroWindow::getMenuBarNames() { return {"File", "Edit", "Transport", "Mode", "View"}; }

juce::PopupMenu ATamboroWindow::getMenuForIndex(int topLevelMenuIndex, const juce::String&) {
  juce::PopupMenu menu;
  juce::ApplicationCommandManager* commands = &commandManager_;
  // A command that nobody registered adds nothing; a separator adds nothing after nothing or another one.
  switch (topLevelMenuIndex) {
    case kFileMenu:
      menu.addCommandItem(commands, kCommandNew);
      menu.addCommandItem(commands, kCommandSave);
      menu.addCommandItem(commands, kCommandFile);
      menu.addSeparator();
      menu.addCommandItem(commands, kCommandDelete);
      menu.addSeparator();
      menu.addCommandItem(commands, kCommandDuplicate);
      menu.addSeparator();
      menu.addCommandItem(commands, juce::StandardApplicationCommandIDs::quit);
      break;
    case kEditMenu:
      menu.addCommandItem(commands, kCommandUndo);
      break;
    case kTransportMenu:
      menu.addCommandItem(commands, kCommandPlay);
      menu.addCommandItem(commands, kCommandStop);
      menu.addCommandItem(commands, kCommandRecord);
      menu.addSeparator();
      menu.addCommandItem(commands, kCommandNextBeat);
      menu.addCommandItem(commands, kCommandSeekBackwards);
      menu.addCommandItem(commands, kCommandSeekToBeginning);
      break;
    case kModeMenu: {
      menu.addCommandItem(commands, kCommandEditToggle);
      menu.addSeparator();
      for (juce::CommandID id :
           {kCommandSong, kCommandPattern, kCommandKit, kCommandInstrument, kCommandSample})
        menu.addCommandItem(commands, id);
      menu.addSeparator();
      for (juce::CommandID id :
           {kCommandJamm, kCommandKitQuickEdit, kCommandPatternQuickCreate, kCommandSongQuickCreate})
        menu.addCommandItem(commands, id);
      menu.addSeparator();
      juce::PopupMenu effects;
      for (juce::CommandID id : {kCommandDelay, kCommandReverb, kCommandBang, kCommandFreak})
        effects.addCommandItem(commands, id);
      menu.addSubMenu("FX Mode", effects);
      break;
    }
    case kViewMenu:
      menu.addSubMenu("Flarn Mode", MakeFlarnModeMenu());
      menu.addSeparator();
      menu.addItem(kAboutItemId, juce::String("About ") + kTitle, showAboutBox_ != nullptr);
      break;
    default:
      break;
  }
  return menu;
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
