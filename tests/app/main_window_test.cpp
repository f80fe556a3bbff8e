// The application object and its main window in-process: start-up, the menus with a stand-in
// front panel, the quit handshake through the close button, and a firmware that cannot start.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "core/ATamboroException.h"
#include "app/ASimTamboroApp.h"
#include "firmware/ASystemSettings.h"
#include "firmware/FirmwareTestDoubles.h"
#include "storage/AHardwareFileManager.h"
#include "support/TestSupport.h"

namespace {

using AppTesting::PumpUntil;

// True once JUCE's message manager has been sent its stop message, that is, once the quit has
// actually gone ahead; the tests pump messages until this holds or check that it still does not.
bool QuitWasAsked() { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }

// A stand-in front panel: the menus' commands with names and keys of its own, and a log of what it
// was asked to do.
class StandInPanel : public juce::Component, public juce::ApplicationCommandTarget {
 public:
  // One panel command: its id, the name the menus show and the default key the window's key
  // mappings learn for it.
  struct Command {
    juce::CommandID id;
    const char* name;
    juce::KeyPress key;
  };
  // Built once on the first call. The order here is not the menus' order, which the expectations
  // below fix; CommandEntry and getCommandInfo look commands up here by id.
  static const std::vector<Command>& Commands() {
    using K = juce::KeyPress;
    static const std::vector<Command> commands = {
        {0x2202, "New", K('n', juce::ModifierKeys::commandModifier, 0)},
        {0x2203, "Save", K('s', juce::ModifierKeys::commandModifier, 0)},
        {0x2204, "File", K('f', juce::ModifierKeys::commandModifier, 0)},
        {0x2205, "Delete", K(K::deleteKey)},
        {0x2206, "Undo", K('z', juce::ModifierKeys::commandModifier, 0)},
        {0x2207, "Duplicate", K('d', juce::ModifierKeys::commandModifier, 0)},
        {0x2208, "Edit", K('e', juce::ModifierKeys::commandModifier, 0)},
        {0x2209, "Song", K(K::F1Key)},
        {0x220A, "Pattern", K(K::F2Key)},
        {0x220B, "Kit", K(K::F3Key)},
        {0x220C, "Instrument", K(K::F4Key)},
        {0x220D, "Sample", K(K::F5Key)},
        {0x220E, "Jamm", K(K::F6Key)},
        {0x220F, "Kit Quick Edit", K(K::F3Key, juce::ModifierKeys::shiftModifier, 0)},
        {0x2210, "Pattern Quick Create", K(K::F2Key, juce::ModifierKeys::shiftModifier, 0)},
        {0x2211, "Song Quick Create", K(K::F1Key, juce::ModifierKeys::shiftModifier, 0)},
        {0x2212, "Delay", K(K::F7Key)},
        {0x2213, "Reverb", K(K::F8Key)},
        {0x2214, "Bang", K(K::F9Key)},
        {0x2215, "Freak", K(K::F10Key)},
        {0x3000, "Play", K(K::spaceKey)},
        {0x3001, "Record", K('r', juce::ModifierKeys::commandModifier, 0)},
        {0x3002, "Stop", K(K::escapeKey)},
        {0x3003, "Seek to beginning", K(K::homeKey)},
        {0x3004, "Seek backwards", K(K::leftKey)},
        {0x3005, "Next beat", K(K::rightKey)},
    };
    return commands;
  }

  StandInPanel() { setSize(ATamboroWindow::kContentWidth, ATamboroWindow::kContentHeight); }

  // No further target: a command id this panel does not list has nowhere to go.
  juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
  void getAllCommands(juce::Array<juce::CommandID>& ids) override {
    for (const Command& c : Commands()) ids.add(c.id);
  }
  // Linear search by id: the name serves as both short name and description, the category is
  // "Panel", and the key becomes the default keypress, which the menus print next to the name and
  // which key presses anywhere in the window map back to this id.
  void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override {
    for (const Command& c : Commands()) {
      if (c.id == id) {
        info.setInfo(c.name, c.name, "Panel", 0);
        info.addDefaultKeypress(c.key.getKeyCode(), c.key.getModifiers());
      }
    }
  }
  // Logs every command and reports it handled; tests clear the log first, so "exactly one id"
  // proves one invocation per choice.
  bool perform(const InvocationInfo& info) override {
    invoked.push_back(info.commandID);
    return true;
  }

  std::vector<juce::CommandID> invoked;
};

// The application object as the program makes it, with a count of quit requests instead of the
// firmware's handshake.
class RecordingApp : public ASimTamboroApp {
 public:
  // Only counts the request, so a menu's Quit or the close button leaves the window and firmware
  // untouched and the test can read the count.
  void systemRequestedQuit() override { ++quitRequests; }
  int quitRequests = 0;
};

// One entry of a menu as the bar shows it: "---" for a separator, "> name" for a submenu.
struct Entry {
  // Command 0 and an empty key are what separators, submenus and items without a command manager
  // compare as.
  Entry(std::string t, juce::CommandID c = 0, std::string k = {})
      : text(std::move(t)), command(c), key(std::move(k)) {}
  std::string text;
  juce::CommandID command;
  std::string key;
  bool operator==(const Entry& other) const {
    return text == other.text && command == other.command && key == other.key;
  }
};

// Prints the id in hex so a failure shows it as in Commands(), then switches back to decimal for
// the rest of the message.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << "{" << e.text << ", 0x" << std::hex << e.command << std::dec << ", " << e.key << "}";
}

// Flattens one menu level: the iterator does not descend, so a submenu appears only as its ">
// name" entry and its items are read through SubMenu.
std::vector<Entry> Entries(const juce::PopupMenu& menu) {
  std::vector<Entry> entries;
  for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
    const juce::PopupMenu::Item& item = it.getItem();
    if (item.isSeparator) {
      entries.push_back({"---"});
    } else if (item.subMenu != nullptr) {
      entries.push_back({"> " + item.text.toStdString()});
    } else {
      // The key as the menu shows it next to the name.
      juce::StringArray keys;
      // An item without a command manager, such as the About item, keeps command 0 and no key even
      // though it has its own item id.
      if (item.commandManager != nullptr) {
        for (const juce::KeyPress& key :
             item.commandManager->getKeyMappings()->getKeyPressesAssignedToCommand(item.itemID))
          keys.add(key.getTextDescriptionWithIcons());
      }
      // Several keys for one command are joined as "key1, key2".
      entries.push_back({item.text.toStdString(), item.commandManager != nullptr ? item.itemID : 0,
                         keys.joinIntoString(", ").toStdString()});
    }
  }
  return entries;
}

// The first top-level item with that text; null if there is none or if that item has no submenu.
const juce::PopupMenu* SubMenu(const juce::PopupMenu& menu, const juce::String& name) {
  for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
    if (it.getItem().text == name) return it.getItem().subMenu.get();
  }
  return nullptr;
}

// The expected entry for a panel command; an unknown id gives "?", which matches no menu item, so
// the comparison fails visibly.
Entry CommandEntry(juce::CommandID id) {
  for (const StandInPanel::Command& c : StandInPanel::Commands()) {
    if (c.id == id) return {c.name, id, c.key.getTextDescriptionWithIcons().toStdString()};
  }
  return {"?"};
}

const Entry kSeparator{"---"};

// HOME and the install folder of the test's own, and the GUI thread. The application works on the
// process's firmware object (AFirmware::Instance), which may outlive the fixture's.
class MainWindow : public FirmwareTesting::FirmwareTest {
 protected:
  // The process-wide firmware object, not one owned by this fixture.
  static AFirmware& Firmware() { return AFirmware::Instance(); }
  // copy_file throws if the destination already exists or the source is missing, which ends the
  // fixture before any test runs.
  MainWindow() {
    // With its click the engine starts without an error alert. An alert would be the top screen,
    // and a quit waits until the last dialog has been answered.
    std::filesystem::copy_file(std::filesystem::path(TAMBORO_DATA_DIR) / "click.wav",
                               temp_ / "install/data/click.wav");
  }
  // Shuts down an application the test left alive, for example after a failed ASSERT.
  ~MainWindow() override {
    if (app != nullptr) app->shutdown();
  }
  // Declared before app, so it is destroyed after it and JUCE stays initialised while the
  // application object goes away.
  juce::ScopedJuceInitialiser_GUI gui;
  std::unique_ptr<ASimTamboroApp> app;
};

TEST_F(MainWindow, TheProgramStartsWithItsWindowAndMenusAndQuitsThroughTheFirmware) {
  app = std::make_unique<ASimTamboroApp>();
  EXPECT_EQ(app->getApplicationName(), "Tamboro Virtual");
  EXPECT_EQ(app->getApplicationVersion(), "2.2.6b2");
  EXPECT_TRUE(app->moreThanOneInstanceAllowed());
  // An empty command line.
  app->initialise({});
  ASSERT_TRUE(Firmware().IsInitialised());
  ATamboroWindow* window = app->GetMainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->getName(), "Tamboro Virtual");
  EXPECT_EQ(window->getPosition(), juce::Point<int>(0, 0));
  EXPECT_FALSE(window->isResizable());
  EXPECT_EQ(window->getTitleBarHeight(), ATamboroWindow::kTitleBarHeight);
  ASSERT_NE(window->getContentComponent(), nullptr);
  EXPECT_EQ(window->getContentComponent()->getWidth(), 1012);
  EXPECT_EQ(window->getContentComponent()->getHeight(), 750);
  // The frame is JUCE's: one pixel of border, the title bar and the menu bar around the content.
  EXPECT_EQ(window->getWidth(), 1012 + 2);
  // Height: content 750, two border pixels, the title bar and whatever height the menu bar has.
  EXPECT_EQ(window->getHeight(),
            750 + 2 + ATamboroWindow::kTitleBarHeight + window->getMenuBarComponent()->getHeight());
  ASSERT_NE(window->getMenuBarComponent(), nullptr);
  EXPECT_EQ(window->getMenuBarNames(), juce::StringArray({"File", "Edit", "Transport", "Mode", "View"}));
  // No version host in a fresh settings file: no check at all.
  EXPECT_EQ(app->GetVersionCheck(), nullptr);
  AppTesting::WriteScreenshot(*window, "MainWindow");

  // With no mode refusing to close, the firmware handshake lets the quit go ahead, which the stop
  // message then shows.
  app->systemRequestedQuit();
  ASSERT_TRUE(PumpUntil(QuitWasAsked));
  // Shutdown removes the window and clears the firmware and both singletons checked below.
  app->shutdown();
  EXPECT_EQ(app->GetMainWindow(), nullptr);
  EXPECT_FALSE(Firmware().IsInitialised());
  EXPECT_EQ(ASystemSettings::Instance(), nullptr);
  EXPECT_EQ(AHardwareFileManager::Instance(), nullptr);
  app.reset();
  // The settings file that shutdown wrote must hold the SystemSettings element.
  TiXmlDocument settings;
  ASSERT_TRUE(settings.LoadFile(GetSettingsFilePath().c_str()));
  EXPECT_NE(settings.RootElement()->FirstChildElement("SystemSettings"), nullptr);
}

// The window alone, without application start-up or firmware. Settings exist before the window is
// made and are removed only after it is destroyed, so the window never outlives them.
class Menus : public ::testing::Test {
 protected:
  Menus() {
    ASystemSettings::SetInstance(std::make_unique<ASystemSettings>());
    window = std::make_unique<ATamboroWindow>(&application);
    auto content = std::make_unique<StandInPanel>();
    panel = content.get();
    // The window takes ownership of the panel; panel is a borrowed pointer, and the hook only
    // counts how often the quit goes ahead.
    window->SetContent(std::move(content), [this] { ++quitHooks; });
  }
  ~Menus() override {
    window.reset();
    ASystemSettings::SetInstance(nullptr);
  }

  juce::ScopedJuceInitialiser_GUI gui;
  // Declared before window, so it outlives the window that holds its address.
  RecordingApp application;
  std::unique_ptr<ATamboroWindow> window;
  StandInPanel* panel = nullptr;
  int quitHooks = 0;
};

TEST_F(Menus, EachMenuListsThePanelsCommandsInOrderWithTheirNamesAndKeys) {
  auto c = CommandEntry;
  const juce::ApplicationCommandInfo* quitInfo =
      window->GetCommandManager().getCommandForID(juce::StandardApplicationCommandIDs::quit);
  ASSERT_NE(quitInfo, nullptr);
  // Built from what the command manager has registered for quit, so the name and key are the
  // window's own rather than fixed here.
  const Entry quit{quitInfo->shortName.toStdString(), juce::StandardApplicationCommandIDs::quit,
                   quitInfo->defaultKeypresses[0].getTextDescriptionWithIcons().toStdString()};
  const std::map<int, std::vector<Entry>> expected = {
      {0, {c(0x2202), c(0x2203), c(0x2204), kSeparator, c(0x2205), kSeparator, c(0x2207), kSeparator, quit}},
      {1, {c(0x2206)}},
      {2, {c(0x3000), c(0x3002), c(0x3001), kSeparator, c(0x3005), c(0x3004), c(0x3003)}},
      {3,
       {c(0x2208),
        kSeparator,
        c(0x2209),
        c(0x220A),
        c(0x220B),
        c(0x220C),
        c(0x220D),
        kSeparator,
        c(0x220E),
        c(0x220F),
        c(0x2210),
        c(0x2211),
        kSeparator,
        {"> FX Mode"}}},
      {4, {{"> Flarn Mode"}, kSeparator, {"About Tamboro Virtual", 0, ""}}},
  };
  // An empty menu name: the entries here depend on the index alone.
  for (const auto& [index, entries] : expected)
    EXPECT_EQ(Entries(window->getMenuForIndex(index, {})), entries) << "menu " << index;
  const juce::PopupMenu mode = window->getMenuForIndex(3, "Mode");
  EXPECT_EQ(Entries(*SubMenu(mode, "FX Mode")),
            (std::vector<Entry>{c(0x2212), c(0x2213), c(0x2214), c(0x2215)}));
  // Index 5 lies past the five menus of the bar and yields an empty menu.
  EXPECT_TRUE(Entries(window->getMenuForIndex(5, {})).empty());
}

TEST_F(Menus, ChoosingAnItemInvokesExactlyThatCommandAndQuitAsksTheApplication) {
  for (int index = 0; index < 4; ++index) {
    const juce::PopupMenu menu = window->getMenuForIndex(index, {});
    // The true flag makes the walk descend into submenus, so the FX Mode items are chosen too.
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();) {
      const juce::PopupMenu::Item& item = it.getItem();
      if (item.commandManager == nullptr) continue;
      panel->invoked.clear();
      const int quitsBefore = application.quitRequests;
      // What the menu bar does with a chosen command item.
      juce::ApplicationCommandTarget::InvocationInfo info(item.itemID);
      info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromMenu;
      // Invoked synchronously (false), the way the menu bar invokes a chosen command item.
      ASSERT_TRUE(item.commandManager->invoke(info, false)) << item.text;
      // Also passed through menuItemSelected, as the bar does; the one-id check below shows that
      // this does not invoke the command a second time.
      window->menuItemSelected(item.itemID, index);
      // Quit goes to the application, never to the panel.
      if (item.itemID == juce::StandardApplicationCommandIDs::quit) {
        EXPECT_TRUE(panel->invoked.empty());
        EXPECT_EQ(application.quitRequests, quitsBefore + 1);
      } else {
        EXPECT_EQ(panel->invoked, std::vector<juce::CommandID>{item.itemID}) << item.text;
        EXPECT_EQ(application.quitRequests, quitsBefore) << item.text;
      }
    }
  }
  // The close button asks the same way; the window stays until the quit goes ahead.
  window->closeButtonPressed();
  // One request from File's Quit in the loop above and one from the close button.
  EXPECT_EQ(application.quitRequests, 2);
  EXPECT_EQ(quitHooks, 0);
  // Called twice but the hook runs once: only the first time it goes ahead counts.
  window->QuitGoesAhead();
  window->QuitGoesAhead();
  EXPECT_EQ(quitHooks, 1);
}

TEST_F(Menus, APanelsDefaultKeyWorksAnywhereInTheWindow) {
  juce::Component inner;
  inner.setBounds(10, 10, 50, 50);
  inner.setWantsKeyboardFocus(true);
  panel->addAndMakeVisible(inner);
  window->setVisible(true);
  inner.grabKeyboardFocus();
  ASSERT_TRUE(PumpUntil([&] { return inner.hasKeyboardFocus(false); }));
  // The key travels up from the inner component to the window, whose key mappings know it.
  EXPECT_TRUE(window->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::F2Key)));
  // The command may run after a message, so messages are pumped until the panel logs it.
  ASSERT_TRUE(PumpUntil([&] { return !panel->invoked.empty(); }));
  EXPECT_EQ(panel->invoked, std::vector<juce::CommandID>{0x220A});
}

TEST_F(Menus, WithoutAPanelTheCommandItemsAreAbsent) {
  window->SetContent(nullptr);
  // A fresh window with no panel ever set still has content of the full width.
  window = std::make_unique<ATamboroWindow>(&application);
  EXPECT_EQ(window->getContentComponent()->getWidth(), 1012);
  // Only the application's quit remains in File.
  EXPECT_EQ(Entries(window->getMenuForIndex(0, {})).size(), 1u);  // the application's quit
  for (int index : {1, 2}) EXPECT_TRUE(Entries(window->getMenuForIndex(index, {})).empty()) << index;
  EXPECT_EQ(Entries(window->getMenuForIndex(3, {})), std::vector<Entry>{Entry("> FX Mode")});
  const juce::PopupMenu view = window->getMenuForIndex(4, {});
  // Without SetSkinMenu the Flarn Mode submenu exists but is empty.
  EXPECT_EQ(SubMenu(view, "Flarn Mode")->getNumItems(), 0);
  for (juce::PopupMenu::MenuItemIterator it(view); it.next();) {
    if (it.getItem().itemID == ATamboroWindow::kAboutItemId) {
      EXPECT_FALSE(it.getItem().isEnabled);
    }
  }
  // With no About box set the item is disabled, and choosing it anyway must not fail.
  window->menuItemSelected(ATamboroWindow::kAboutItemId, 4);  // nothing to show: nothing happens
}

TEST_F(Menus, TheFlarnModeSubmenuListsPacksInOrderAndTicksTheCurrentSkin) {
  ASystemSettings::Instance()->SetFlarnMode("Factory", "Silver");
  std::vector<std::pair<std::string, std::string>> selected;
  int aboutBoxes = 0;
  window->SetSkinMenu(
      [] {
        return std::vector<ATamboroWindow::Skin>{{"Neon", "User"},
                                                 {"Black", "Factory"},
                                                 {"Silver", "Factory"},
                                                 {"Silver", "User"},
                                                 {"Gold", "Alpha"}};
      },
      [&](const std::string& skin, const std::string& pack) { selected.emplace_back(skin, pack); });
  window->SetAboutBox([&] { ++aboutBoxes; });

  const juce::PopupMenu view = window->getMenuForIndex(4, {});
  const juce::PopupMenu* flarn = SubMenu(view, "Flarn Mode");
  ASSERT_NE(flarn, nullptr);
  // The packs come out in alphabetical order (Alpha, Factory, User), not in the order the list
  // gives them.
  EXPECT_EQ(Entries(*flarn), (std::vector<Entry>{{"> Alpha"}, {"> Factory"}, {"> User"}}));
  // Ids in list order from 2; only the current pack's current skin is ticked.
  std::map<std::string, std::vector<std::tuple<std::string, int, bool>>> items;
  for (const char* pack : {"Alpha", "Factory", "User"}) {
    for (juce::PopupMenu::MenuItemIterator it(*SubMenu(*flarn, pack)); it.next();)
      items[pack].emplace_back(it.getItem().text.toStdString(), it.getItem().itemID, it.getItem().isTicked);
  }
  using Item = std::tuple<std::string, int, bool>;
  EXPECT_EQ(items["Alpha"], (std::vector<Item>{{"Gold", 6, false}}));
  EXPECT_EQ(items["Factory"], (std::vector<Item>{{"Black", 3, false}, {"Silver", 4, true}}));
  // Ids count from 2 in list order: Neon 2, Black 3, Silver/Factory 4, Silver/User 5, Gold 6. Only
  // id 4 is ticked, as the setting is Factory/Silver; id 5 is the same skin name in another pack.
  EXPECT_EQ(items["User"], (std::vector<Item>{{"Neon", 2, false}, {"Silver", 5, false}}));

  window->menuItemSelected(5, 4);
  window->menuItemSelected(99, 4);  // not a skin
  // Skin ids only count when they come from the View menu (index 4), so id 5 from index 3 selects
  // nothing.
  window->menuItemSelected(5, 3);   // another menu's id
  // Of the three selections above, only the first picks a skin.
  EXPECT_EQ(selected, (std::vector<std::pair<std::string, std::string>>{{"Silver", "User"}}));
  window->menuItemSelected(ATamboroWindow::kAboutItemId, 4);
  EXPECT_EQ(aboutBoxes, 1);
  std::string pack, skin;
  ASystemSettings::Instance()->GetFlarnMode(pack, skin);
  EXPECT_EQ(pack + "/" + skin, "Factory/Silver");  // the About box changes no setting
}

// The quit handshake through the real application object and firmware.
class QuitHandshake : public MainWindow {
 protected:
  // The Pattern mode is made to refuse closing, so a quit must wait at its prompt.
  QuitHandshake() : factories(world, {kModePattern}) {
    factories.Options(kModePattern).refusesToClose = true;
  }
  // The application is shut down and destroyed before the world's leftover controllers are
  // deleted; the base destructor then finds app null.
  ~QuitHandshake() override {
    if (app != nullptr) app->shutdown();
    app.reset();
    FirmwareTesting::DeleteLeftControllers(world);
  }

  FirmwareTesting::World world;
  FirmwareTesting::ScopedFactories factories;
};

TEST_F(QuitHandshake, AModeThatRefusesKeepsTheWindowUntilItLeaves) {
  app = std::make_unique<ASimTamboroApp>();
  app->initialise({});
  ATamboroWindow* window = app->GetMainWindow();
  ASSERT_NE(window, nullptr);
  int quitHooks = 0;
  window->SetContent(std::make_unique<StandInPanel>(), [&] { ++quitHooks; });
  // The start mode (Pattern) opens by itself.
  ASSERT_TRUE(PumpUntil([&] { return world.Logged("activate Pattern"); }));

  // closeButtonPressed reaches the application through JUCE's current instance, which must be this
  // one.
  ASSERT_EQ(juce::JUCEApplicationBase::getInstance(), app.get());
  window->closeButtonPressed();
  ASSERT_TRUE(PumpUntil([&] { return world.Logged("prompt Pattern"); }))
      << ::testing::PrintToString(world.GetLog());
  // Gives a quit that should not happen 300 ms to happen before asserting that it did not.
  AppTesting::PumpFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(QuitWasAsked());
  EXPECT_EQ(quitHooks, 0);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(Firmware().IsInitialised());
  EXPECT_TRUE(Firmware().IsFirmwareThreadRunning());
  EXPECT_TRUE(Firmware().IsShutdownPending());

  Firmware().PostEvent(AFirmwareEvent{kEventNew});  // the user answers "save": the mode leaves
  ASSERT_TRUE(PumpUntil(QuitWasAsked));
  // The hook runs once, when the mode has left and the quit goes ahead.
  EXPECT_EQ(quitHooks, 1);
  app->shutdown();
  app.reset();
  TiXmlDocument settings;
  ASSERT_TRUE(settings.LoadFile(GetSettingsFilePath().c_str()));
  // Shutdown also saved the firmware's own state next to the settings.
  const TiXmlElement* state = settings.RootElement()->FirstChildElement("AFirmware");
  ASSERT_NE(state, nullptr);
  EXPECT_NE(settings.RootElement()->FirstChildElement("SystemSettings"), nullptr);
}

// The application object whose firmware cannot start (its engine fails).
class BrokenEngineApp : public ASimTamboroApp {
 protected:
  // Connects as usual, then replaces the engine getter with one that always throws, so firmware
  // start-up fails.
  void ConnectFirmware(AFirmware& firmware) override {
    ASimTamboroApp::ConnectFirmware(firmware);
    firmware.Links().getEngine = [] { throw AEngineException(); };
  }
};

TEST_F(MainWindow, AFirmwareThatCannotStartIsShownAndTheProgramEndsWithCodeOne) {
  app = std::make_unique<BrokenEngineApp>();
  app->initialise({});
  EXPECT_FALSE(Firmware().IsInitialised());
  EXPECT_EQ(app->GetMainWindow(), nullptr);
  // The code 1 is set when start-up fails, before any quit.
  EXPECT_EQ(app->getApplicationReturnValue(), 1);
  const std::string reason = Firmware().GetStartUpFailure();
  EXPECT_FALSE(reason.empty());

  auto* alert = AppTesting::FindTopLevel<juce::AlertWindow>();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->getName(), ASimTamboroApp::kStartUpFailureTitle);
  EXPECT_EQ(alert->getDescription(), ASimTamboroApp::DescribeStartUpFailure(reason));
  // The description starts with the fixed sentence followed by the firmware's reason text.
  EXPECT_TRUE(
      alert->getDescription().startsWith("The firmware could not be started: " + juce::String(reason)));
  AppTesting::WriteScreenshot(*alert, "StartUpFailure");
  EXPECT_FALSE(QuitWasAsked());
  // Only the alert's Quit button asks for the quit; the return value stays 1 through shutdown.
  alert->triggerButtonClick("Quit");
  ASSERT_TRUE(PumpUntil(QuitWasAsked));
  app->shutdown();
  EXPECT_EQ(app->getApplicationReturnValue(), 1);
}

}  // namespace
