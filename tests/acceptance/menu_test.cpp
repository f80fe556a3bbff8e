// The window's menus as a user uses them: a command chosen in a menu, then the panel's own keys. A
// click on a menu's popup takes the keyboard; once the popup has gone, Tab and the other keys that
// are no window command reach the panel again, on a display without a window manager too (nobody
// there hands the keyboard back). Each kind of document is saved through File > Save, its name page
// answered with Tab, Tab, Return as the README says.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "tests/acceptance/AcceptanceSupport.h"
#include "tests/acceptance/KeepSteps.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Acceptance::kScreenTimeout;
using Acceptance::kStartTimeout;
using Acceptance::ProgramRun;
using Acceptance::ProgramWindow;

constexpr auto kMenuClickHeld = 300ms;

// A popup of the menu bar is open: a top-level window beside the program's.
bool MenuOpen(ProgramWindow& window) { return !window.OtherWindows().empty(); }

void OpenTheFirstMenu(ProgramWindow& window) {
  window.Click(window.FirstMenu());
  ASSERT_TRUE(Acceptance::WaitUntil([&] { return MenuOpen(window); }, kScreenTimeout)) << "no menu opened";
}

void WaitForTheMenuToClose(ProgramWindow& window) {
  ASSERT_TRUE(Acceptance::WaitUntil([&] { return !MenuOpen(window); }, kScreenTimeout))
      << "the menu stays open";
}

// Opens the first menu (File) and goes on with the keys the popups take: Right the next menu (or, on
// an item with a submenu, the submenu), Up and Down the items, Return chooses.
void ThroughTheMenus(ProgramWindow& window, std::initializer_list<const char*> keys) {
  ASSERT_NO_FATAL_FAILURE(OpenTheFirstMenu(window));
  for (const char* key : keys) Acceptance::Key(window, key);
  WaitForTheMenuToClose(window);
}

// File > Save, the File menu's second item, clicked. The menus keep JUCE's own look: the item rows,
// all of one height, lie inside the popup's border.
void SaveThroughTheFileMenu(ProgramWindow& window) {
  ASSERT_NO_FATAL_FAILURE(OpenTheFirstMenu(window));
  const std::vector<juce::Rectangle<int>> popups = window.OtherWindowBounds();
  ASSERT_EQ(popups.size(), 1u);
  juce::LookAndFeel_V4 look;
  int width = 0, height = 0;
  look.getIdealPopupMenuItemSize("Save", false, -1, width, height);
  const juce::Rectangle<int> popup = popups.front();
  constexpr int kSaveRow = 1;
  // The finger stays on the button a moment: a menu takes no click in its first quarter of a second.
  window.Press(
      {popup.getCentreX(), popup.getY() + look.getPopupMenuBorderSize() + height * kSaveRow + height / 2});
  std::this_thread::sleep_for(kMenuClickHeld);
  window.Release();
  WaitForTheMenuToClose(window);
}

// The LCD shows a page that stands still, with no message over it.
bool WaitForStillLcd(ProgramWindow& window) {
  juce::Image last;
  return Acceptance::WaitUntil(
      [&] {
        const juce::Image now = Acceptance::CaptureLcd(window);
        const bool still = last.isValid() && Acceptance::IsDrawn(now) &&
                           !KeepSteps::ShowsQuestionFrame(now) &&
                           Acceptance::MatchingShare(now, last, 0) == 1.0;
        last = now;
        return still;
      },
      kScreenTimeout);
}

std::size_t FileCount(const fs::path& folder) {
  std::error_code error;
  std::size_t count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
    if (entry.is_regular_file()) ++count;
  return count;
}

// A kind of document and how the user comes to it from the one before (the program starts in Pattern
// mode on the factory pattern; each document shown first is a factory one, which is saved as a copy).
struct NamePage {
  const char* kind;
  void (*open)(ProgramWindow& window);
  const char* folder;  // where its copy goes on the User pack
};

class Menus : public Acceptance::ProgramTest {};

TEST_F(Menus, ANamePageReachedThroughTheMenusTakesTabTabReturnForEveryKindOfDocument) {
  const NamePage pages[] = {
      {"pattern", nullptr, "patterns"},
      {"song", [](ProgramWindow& w) { Acceptance::Key(w, "1", "Control_L"); }, "songs"},
      {"kit", [](ProgramWindow& w) { Acceptance::Key(w, "3", "Control_L"); }, "drumkits"},
      // Mode > FX Mode > Delay: the bus's page over Kit mode.
      {"effect preset",
       [](ProgramWindow& w) {
         ThroughTheMenus(w, {"Right", "Right", "Right", "Up", "Right", "Return"});
       },
       "effects/delay"},
  };
  ProgramRun::ChooseFakeDriver(home, heard);
  ProgramRun run(display.Name(), home, "menus");
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window; the program said:\n" << run.Output();
  ProgramWindow& window = run.Window();
  for (const NamePage& page : pages) {
    SCOPED_TRACE(page.kind);
    if (page.open != nullptr) {
      ASSERT_NO_FATAL_FAILURE(page.open(window));
    }
    ASSERT_TRUE(WaitForStillLcd(window)) << "the LCD does not settle";
    const fs::path folder = KeepSteps::UserPack(home) / page.folder;
    const std::size_t filesBefore = FileCount(folder);
    const juce::Image before = Acceptance::CaptureLcd(window);
    ASSERT_NO_FATAL_FAILURE(SaveThroughTheFileMenu(window));
    const bool namePage = Acceptance::WaitUntil(
        [&] { return Acceptance::MatchingShare(Acceptance::CaptureLcd(window), before, 8) < 0.98; },
        kScreenTimeout);
    if (!namePage) run.WritePicture(std::string(page.kind) + "-no-name-page");
    ASSERT_TRUE(namePage) << "File > Save showed no name page";
    // From the name: the group, then the first location, the User pack.
    Acceptance::Key(window, "Tab");
    Acceptance::Key(window, "Tab");
    Acceptance::Key(window, "Return");
    const bool saved = Acceptance::WaitUntil([&] { return FileCount(folder) > filesBefore; }, kScreenTimeout);
    if (!saved) run.WritePicture(std::string(page.kind) + "-not-saved");
    ASSERT_TRUE(saved) << "no new file in " << folder;
    ASSERT_TRUE(KeepSteps::WaitForTheSaveMessageToPass(window));
  }
  KeepSteps::QuitThroughTheCloseButton(run, home, KeepSteps::Answer::kNoQuestion);
}

}  // namespace
