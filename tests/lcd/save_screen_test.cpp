// The save page over real packs in temporary folders: layout, the storage locations on the soft keys and
// their paging, what the caller hears, typing on the computer keyboard, the group wheel over a listing,
// packs arriving from another thread, and who owns the page.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/AKeyCodes.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "lcd/ALcdLock.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "storage/AHardwareFileManager.h"
#include "storage/StorageFixture.h"
#include "support/TestSupport.h"
#include "tests/lcd/LcdTestFirmware.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

namespace fs = std::filesystem;
using LcdTest::Event;
using LcdTest::Key;
using LcdTest::Wheel;
using LcdTest::WheelStep;
using LcdTest::WithPayload;
using LcdTest::TestFirmware;

// Holds what the save callback last reported; calls counts the callbacks so a test can check that
// a page answered exactly once, or not at all.
struct SaveAnswer {
  int calls = 0;
  std::string name;
  std::string group;
  AFilesystem location;
  void* target = nullptr;
  // Matches the callback handed to ShowSaveScreen: the last argument is the SaveAnswer given as
  // user data and cast back here. Each call overwrites every field, so only the latest answer is
  // kept, while calls keeps adding up.
  static void Record(const std::string& name, const std::string& group, const AFilesystem& location, void* target,
                     void* self) {
    auto* answer = static_cast<SaveAnswer*>(self);
    ++answer->calls;
    answer->name = name;
    answer->group = group;
    answer->location = location;
    answer->target = target;
  }
};

class SaveScreenTest : public StorageTesting::StorageTest {
 protected:
  // The file manager runs before any page is built, so every page sees Factory and whatever a test
  // mounts afterwards.
  SaveScreenTest() { StartManager(); }
  // Runs before the storage base class tears down. First it keeps a picture of the canvas for a
  // failed test, then delivers queued events so pending messages land on live pages, then empties
  // the stack: modal dialogs are abandoned, other screens popped, until no owner is left.
  ~SaveScreenTest() override {
    if (HasFailure()) LcdTest::KeepCanvasAsPng(canvas);
    firmware.DispatchQueued();
    // Whatever a test left on the stack goes before the storage does.
    while (AFirmwareEventHandler* owner = firmware.GetTopOwner()) {
      if (auto* dialog = dynamic_cast<AModalDialog*>(owner)) {
        dialog->Abandon();
      } else {
        firmware.PopScreen();
      }
    }
  }

  AHardwareFileManager& Files() { return *AHardwareFileManager::Instance(); }
  // Mounts Temp()/user as the User location. Tests that skip this have no User pack, so none of
  // the location keys show a location.
  void MountUser() { Files().SetUserPath((Temp() / "user").string()); }
  // Packs in a volume folder, mounted with their announcements.
  void MountVolumePacks(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& packs) {
    // Each pair is an id and a name, and the name is also the pack's folder. With Announce::No
    // nothing is broadcast, so the tests using this build their page after the mount.
    for (const auto& [id, name] : packs) MakePack(Temp() / folder / name, id, name);
    Files().MountVolume((Temp() / folder).string(), AHardwareFileManager::Announce::No);
  }
  std::vector<std::string> Labels(AScreen& screen) {
    // The lock is held while reading, because in the threaded test the firmware thread can rewrite
    // the labels at the same time. The four keys are read left to right, and key 3 is always
    // Cancel here.
    const ALcdLock lock;
    return {screen.GetSoftKeyLabel(0), screen.GetSoftKeyLabel(1), screen.GetSoftKeyLabel(2),
            screen.GetSoftKeyLabel(3)};
  }
  std::vector<bool> Enabled(AScreen& screen) {
    // Only the three location keys are read; the fourth is Cancel.
    return {screen.GetSoftKey(0)->IsEnabled(), screen.GetSoftKey(1)->IsEnabled(), screen.GetSoftKey(2)->IsEnabled()};
  }
  // A page made by ShowSaveScreen, on top of the stack.
  ACategorizedSaveScreen& ShowNew(const AHardwareFile& file = AHardwareFile()) {
    // A null page makes ShowSaveScreen build its own page. this comes back as the answer's target
    // and &answer as the self of Record. EXPECT rather than ASSERT is used so that the helper can
    // still return a reference.
    EXPECT_TRUE(ShowSaveScreen(nullptr, file, &SaveAnswer::Record, this, &answer, "Save the kit as"));
    auto* screen = dynamic_cast<ACategorizedSaveScreen*>(firmware.GetTopScreen());
    EXPECT_NE(screen, nullptr);
    return *screen;
  }
  // Relative paths here use '/', while AHardwareFile paths in the tests use '\\'.
  void WriteUserFile(const std::string& relative) {
    TestSupport::WriteFile(Temp() / "user" / relative, "RIFF");
  }

  // Members are built in this order and destroyed in reverse after the destructor body, so the
  // firmware and canvas outlive the stack cleanup.
  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
  TestFirmware firmware;
  ALcdCanvas canvas;
  SaveAnswer answer;
};

TEST_F(SaveScreenTest, LaysOutPromptNameGroupAndIconUnderAFileHeader) {
  MountUser();
  ACategorizedSaveScreen& screen = ShowNew();
  EXPECT_EQ(screen.GetHeader().GetTitleText(), " FILE");
  EXPECT_EQ(screen.GetHeader().GetModeIcon().GetImageName(), "SampleMode");
  EXPECT_EQ(screen.GetPrompt().GetText(), "Save the kit as");
  // The rows stack without gaps: prompt 29+30 = 59, name 59+68 = 127, group label 127+30 = 157,
  // group box 157 to 206.
  EXPECT_EQ(screen.GetPrompt().GetBounds(), (ALcdRect{0, 29, 500, 30}));
  EXPECT_EQ(screen.GetNameField().GetBounds(), (ALcdRect{0, 59, 500, 68}));
  // The two fields carry the ids -1 and -2.
  EXPECT_EQ(screen.GetNameField().GetId(), -1);
  EXPECT_EQ(screen.GetNameField().GetMaxLength(), 24);
  EXPECT_EQ(screen.GetGroupLabel().GetText(), "Group");
  EXPECT_EQ(screen.GetGroupLabel().GetBounds(), (ALcdRect{0, 127, 500, 30}));
  EXPECT_EQ(screen.GetGroupBox().GetBounds(), (ALcdRect{0, 157, 500, 49}));
  EXPECT_EQ(screen.GetCategoryIcon().GetBounds(), (ALcdRect{2, 159, 30, 45}));
  // The group field starts at x 32, right where the icon ends (2 + 30).
  EXPECT_EQ(screen.GetGroupField().GetBounds(), (ALcdRect{32, 161, 470, 41}));
  EXPECT_EQ(screen.GetGroupField().GetId(), -2);
  // The selection colour equals the fill colour, so selecting the group field does not change how
  // it looks.
  EXPECT_EQ(screen.GetGroupField().GetSelectionColour(), screen.GetGroupField().GetFillColour());
  // The name is being edited; nothing else is selected.
  EXPECT_TRUE(screen.GetNameField().IsSelected());
  EXPECT_EQ(screen.GetEditedField(), &screen.GetNameField());
  EXPECT_FALSE(screen.GetGroupBox().IsSelected());
  EXPECT_FALSE(screen.GetGroupField().IsSelected());
  for (unsigned key = 0; key < 4; ++key) EXPECT_FALSE(screen.GetSoftKey(key)->IsSelected()) << key;

  // The canvas is prefilled with the stray colour. A count of 500 x 240 = 120000 drawn pixels
  // means that the page covers the whole LCD.
  LcdTest::FillStray(canvas);
  firmware.Paint(canvas);
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240) << "every pixel of the page is drawn";
  // Sample points, each checked against one palette index: 7 for the labels, 9 for the fields.
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 498, 40, 7)) << "prompt";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 490, 110, 9)) << "name field";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 490, 140, 7)) << "group label";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 490, 190, 9)) << "group field";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 10, 170, 9)) << "category icon without an image";
}

TEST_F(SaveScreenTest, RepaintsOnlyWhatChangedAndMatchesItsReference) {
  MountUser();
  WriteUserFile("samples/KICKS.Boom.wav");
  // The file name gives the group and the name: KICKS and Boom.
  ACategorizedSaveScreen& screen = ShowNew(AHardwareFile("samples\\KICKS.Boom.wav", Files().GetUserFilesystem()));
  firmware.Paint(canvas);
  LcdTest::ExpectMatchesReference(canvas, "save_screen");

  // Typing changes the name field alone.
  LcdTest::DirtyRects dirty;
  firmware.Dispatch(Key('k'));
  const std::vector<ALcdRect> rects = dirty.Take();
  ASSERT_FALSE(rects.empty());
  ALcdCanvas full;
  // A second paint onto a stray canvas redraws only the dirty areas, so anything outside them must
  // stay stray. A full paint after InvalidateTree then gives the reference to compare against.
  LcdTest::FillStray(canvas);
  firmware.Paint(canvas);
  screen.InvalidateTree();
  firmware.Paint(full);
  std::vector<ALcdRect> allowed = rects;
  allowed.push_back({0, 180, 500, 2});  // the band above the soft keys, drawn on every paint
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, LcdTest::kStrayColour, allowed), 0) << "drawn outside the dirty areas";
  EXPECT_EQ(LcdTest::CountDifferentInside(canvas, full, rects), 0) << "a partial paint differs from a full one";
}

// What the group row shows: rows of the field where its own colour is missing altogether (something
// drawn right through it), and the letters' pixels down to their foot.
struct GroupRowProbe {
  // These are rows in which not one pixel has the field's fill colour.
  std::vector<int> rowsDrawnThrough;
  int letterPixels = 0;
  // Stays -1 when no letter pixel is found. Since y only grows, it ends up as the last row holding
  // a letter pixel.
  int lowestLetterRow = -1;

  static GroupRowProbe Of(ALcdCanvas& canvas, const AEditText& field) {
    const juce::Rectangle<int> row =
        LcdTest::ToJuce(field.GetBounds()).getIntersection(canvas.GetImage().getBounds());
    const juce::Colour fill = GetLcdPaletteColour(field.GetFillColour());
    const juce::Colour letter = GetLcdPaletteColour(field.GetTextColour());
    GroupRowProbe probe;
    for (int y = row.getY(); y < row.getBottom(); ++y) {
      bool fillSeen = false;
      for (int x = row.getX(); x < row.getRight(); ++x) {
        const juce::Colour c = LcdTest::Pixel(canvas, x, y);
        fillSeen = fillSeen || c == fill;
        if (c == letter) {
          ++probe.letterPixels;
          probe.lowestLetterRow = y;
        }
      }
      if (!fillSeen) probe.rowsDrawnThrough.push_back(y);
    }
    return probe;
  }
};

// The LCD paints the page again whenever anything happened (a key, a beat), and then only what changed:
// the band above the soft keys, which every paint draws, and the soft keys redrawn under the group row
// must not show through it.
TEST_F(SaveScreenTest, TheGroupRowStaysWholeOverTheBandAndTheSoftKeysWhenPaintedAgain) {
  MountUser();
  WriteUserFile("patterns/Analog-Beat_copy.qdpt");
  WriteUserFile("drumkits/Analog-Kit_copy.qddk");
  // Returns a step that dispatches the events in order. The events are captured by value, so the
  // step outlives the list it was built from.
  const auto keys = [this](std::vector<AFirmwareEvent> events) {
    return [this, events] {
      for (const AFirmwareEvent& event : events) firmware.Dispatch(event);
    };
  };
  // A pattern lands in the USER group and a drum kit in DRUMKITS.
  for (const auto& [path, group] : std::vector<std::pair<std::string, std::string>>{
           {"patterns\\Analog-Beat_copy.qdpt", "USER"}, {"drumkits\\Analog-Kit_copy.qddk", "DRUMKITS"}}) {
    SCOPED_TRACE(group);
    ACategorizedSaveScreen& screen = ShowNew(AHardwareFile(path, Files().GetUserFilesystem()));
    ASSERT_EQ(screen.GetGroupField().GetText(), group);
    // The tree is invalidated first, so this first paint is a full one.
    screen.InvalidateTree();
    firmware.Paint(canvas);
    const GroupRowProbe first = GroupRowProbe::Of(canvas, screen.GetGroupField());
    ASSERT_TRUE(first.rowsDrawnThrough.empty());
    // The letters reach below the band, down to where the soft keys begin: their foot is what a key
    // drawn over the row takes away.
    ASSERT_GE(first.lowestLetterRow, GetLcdSize().height - AScreen::kSoftKeyRowHeight);
    // Each round gets its own folder and its own pack id, so the second round does not meet the
    // first round's card.
    const fs::path card = Temp() / ("card-" + group);
    struct Step {
      const char* what;
      std::function<void()> act;
    };
    // The steps depend on one another and run in order: the second Tab ends on the User key, and
    // the card can only be taken out after it went in.
    const std::vector<Step> steps = {
        {"painted again with nothing changed", [] {}},
        {"a letter typed into the name", keys({Key('x')})},
        // The soft keys alone are drawn again: the group box has not changed.
        {"a card inserted, its pack on a key",
         [&] {
           MakePack(card / "Card", "c-" + group, "Card");
           // Announce::Yes broadcasts the mount, and DispatchQueued delivers it on this thread, so
           // the labels are already updated when they are read.
           Files().MountVolume(card.string(), AHardwareFileManager::Announce::Yes);
           firmware.DispatchQueued();
           const std::vector<std::string> labels = Labels(screen);
           EXPECT_NE(std::find(labels.begin(), labels.end(), "Card"), labels.end()) << "a key names the card";
         }},
        {"Tab to the group and on to the User key", keys({Key(AKeyCode::kTab), Key(AKeyCode::kTab)})},
        {"the card taken out again",
         [&] {
           Files().UnmountPrefix(card.string());
           firmware.DispatchQueued();
         }},
    };
    // Each step paints onto the canvas that still holds the previous frame, so only what the step
    // changed is redrawn. A fresh full paint is then compared with it.
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.act();
      firmware.Paint(canvas);
      const GroupRowProbe shown = GroupRowProbe::Of(canvas, screen.GetGroupField());
      ALcdCanvas full;
      screen.InvalidateTree();
      firmware.Paint(full);
      const GroupRowProbe fresh = GroupRowProbe::Of(full, screen.GetGroupField());
      EXPECT_EQ(shown.rowsDrawnThrough, std::vector<int>()) << "a line drawn through the group row";
      EXPECT_EQ(shown.lowestLetterRow, fresh.lowestLetterRow) << "the foot of the letters";
      EXPECT_EQ(shown.letterPixels, fresh.letterPixels);
      EXPECT_EQ(LcdTest::CountDifferentInside(canvas, full, {screen.GetGroupBox().GetBounds()}), 0)
          << "the group box differs from a full paint";
    }
    if (HasFailure()) return;  // the canvas of the failing file stays for the picture
    // Audition cancels the page, so the next round's ShowNew starts on an empty stack.
    firmware.Dispatch(Event(kEventAudition));
  }
}

// Keys 0 to 2 show locations, three at a time, and key 3 is Cancel. With User and four packs there
// are five locations: the first page shows User, P1 and P2, the second P3, P4 and one empty key.
// Right from the last page wraps to the first; Left on the first page does nothing.
TEST_F(SaveScreenTest, LocationsFillTheKeysAndPageByThree) {
  struct Case {
    int volumePacks;
    bool user;
    std::vector<std::string> firstPage;
    std::vector<bool> firstEnabled;
  };
  const std::vector<Case> cases = {
      {0, false, {"", "", "", "Cancel"}, {false, false, false}},
      {0, true, {"User", "", "", "Cancel"}, {true, false, false}},
      {2, true, {"User", "P1", "P2", "Cancel"}, {true, true, true}},
      {4, true, {"User", "P1", "P2", "Cancel"}, {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.volumePacks) + (c.user ? " packs and User" : " packs"));
    // Unmounts whatever an earlier case left under Temp(), so the cases do not leak packs into one
    // another. Each case mounts its own volume folder.
    Files().UnmountPrefix(Temp().string());
    if (c.user) MountUser();
    std::vector<std::pair<std::string, std::string>> packs;
    for (int i = 1; i <= c.volumePacks; ++i) packs.push_back({"p" + std::to_string(i), "P" + std::to_string(i)});
    MountVolumePacks("volume" + std::to_string(c.volumePacks), packs);

    // The page is built here and never shown; its location keys are driven straight through
    // HandleLocationKey.
    ACategorizedSaveScreen screen;
    EXPECT_EQ(Labels(screen), c.firstPage);
    EXPECT_EQ(Enabled(screen), c.firstEnabled);
    screen.HandleLocationKey(Event(kEventSoftKey, AScreen::kLeftArrowId));  // on the first page: nothing
    EXPECT_EQ(Labels(screen), c.firstPage);
    if (c.volumePacks == 4) {
      screen.HandleLocationKey(Event(kEventSoftKey, AScreen::kRightArrowId));
      EXPECT_EQ(Labels(screen), (std::vector<std::string>{"P3", "P4", "", "Cancel"}));
      EXPECT_EQ(Enabled(screen), (std::vector<bool>{true, true, false}));
      screen.HandleLocationKey(Event(kEventSoftKey, AScreen::kRightArrowId));  // back to the first page
      EXPECT_EQ(Labels(screen), c.firstPage);
      screen.HandleLocationKey(Event(kEventSoftKey, AScreen::kRightArrowId));
      screen.HandleLocationKey(Event(kEventSoftKey, AScreen::kLeftArrowId));
      EXPECT_EQ(Labels(screen), c.firstPage);
    }
    if (c.volumePacks == 2) {
      screen.HandleLocationKey(Event(kEventSoftKey, AScreen::kRightArrowId));  // all fit: stays
      EXPECT_EQ(Labels(screen), c.firstPage);
    }
  }
}

// With only User mounted, key 1 has no location. Pressing it raises an alert, gives no answer and
// chooses nothing, and OK on key 3 brings the page back.
TEST_F(SaveScreenTest, AKeyWithoutALocationSaysSoAndKeepsThePage) {
  MountUser();
  ACategorizedSaveScreen& screen = ShowNew();
  firmware.Dispatch(Event(kEventSoftKey, 1));
  auto* alert = dynamic_cast<AConfirmationScreen*>(firmware.GetTopScreen());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->GetMessage(), "There is no storage at that location.");
  EXPECT_EQ(alert->GetYesLabel(), "OK");
  EXPECT_EQ(answer.calls, 0);
  EXPECT_EQ(screen.GetChosenIndex(), ASaveLocationMixin::kNoLocation);
  firmware.Dispatch(Event(kEventSoftKey, 3));  // OK
  EXPECT_EQ(firmware.GetTopScreen(), &screen);
}

TEST_F(SaveScreenTest, TheCallerHearsNameGroupAndTheChosenLocationOrNoneOnCancel) {
  MountUser();
  MountVolumePacks("volume", {{"p1", "P1"}, {"p2", "P2"}});
  WriteUserFile("samples/KICKS.Boom.wav");
  const AHardwareFile file("samples\\KICKS.Boom.wav", Files().GetUserFilesystem());
  struct Case {
    AFirmwareEvent event;
    std::string location;  // the pack's name; empty for the null pack
  };
  // Keys 0 to 2 pick a location. Cancel on key 3 and Audition both answer with the null pack.
  const std::vector<Case> cases = {
      {Event(kEventSoftKey, 0), "User"}, {Event(kEventSoftKey, 1), "P1"}, {Event(kEventSoftKey, 2), "P2"},
      {Event(kEventSoftKey, 3), ""},     {Event(kEventAudition), ""},
  };
  for (const Case& c : cases) {
    // Empty locations are traced by the event's type number, so the two cancels can be told apart.
    SCOPED_TRACE(c.location.empty() ? "cancel " + std::to_string(c.event.type) : c.location);
    answer = SaveAnswer();
    ACategorizedSaveScreen& screen = ShowNew(file);
    EXPECT_EQ(screen.GetNameField().GetText(), "Boom");
    // A blank stepped onto the end of "Boom" is not part of the name.
    firmware.Dispatch(Key(AKeyCode::kEnd));
    firmware.Dispatch(Key(AKeyCode::kRight));
    firmware.Dispatch(WheelStep(1.0f));
    firmware.Dispatch(WheelStep(-1.0f));
    // One event ends the page: a single answer arrives and the stack is empty afterwards.
    firmware.Dispatch(c.event);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.name, "Boom");
    EXPECT_EQ(answer.group, "KICKS");
    EXPECT_EQ(answer.target, this);
    if (c.location.empty())
      EXPECT_TRUE(answer.location.IsNull());
    else
      EXPECT_EQ(answer.location.GetFilesystemName(), c.location);
    EXPECT_EQ(firmware.GetTopScreen(), nullptr) << "the page has gone";
  }
}

TEST_F(SaveScreenTest, SetFileShowsTheCategoryAndItsIcon) {
  MountUser();
  WriteUserFile("samples/KICKS.Boom.wav");
  WriteUserFile("samples/Plain.wav");
  struct Case {
    AHardwareFile file;
    std::string group;
    std::string icon;
  };
  // A file without a group prefix falls into USER. The Factory copy of Plain.wav shows no icon.
  const std::vector<Case> cases = {
      {AHardwareFile("samples\\KICKS.Boom.wav", Files().GetUserFilesystem()), "KICKS", "kicks"},
      {AHardwareFile("samples\\Plain.wav", Files().GetUserFilesystem()), "USER", "user"},
      {AHardwareFile("samples\\Plain.wav", Files().GetFactoryFilesystem()), "USER", ""},  // "<none>"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.GetPath());
    ACategorizedSaveScreen screen;
    screen.SetFile(c.file);
    EXPECT_EQ(screen.GetGroupField().GetText(), c.group);
    if (c.icon.empty())
      EXPECT_EQ(screen.GetCategoryIcon().GetImageSize().width, 0) << "no icon";
    else
      EXPECT_EQ(screen.GetCategoryIcon().GetImageName(), c.icon);
    ASSERT_NE(screen.GetFileListView(), nullptr);
  }
  // No list holds the kind: nothing changes.
  ACategorizedSaveScreen screen;
  // No list handles .txt files: the page gets no list view and the name stays empty.
  screen.SetFile(AHardwareFile("notes.txt", Files().GetUserFilesystem()));
  EXPECT_EQ(screen.GetFileListView(), nullptr);
  EXPECT_EQ(screen.GetNameField().GetText(), "");
}

TEST_F(SaveScreenTest, ComputerKeysEditTheName) {
  struct Case {
    std::vector<AFirmwareEvent> keys;
    std::string name;
    int cursor;
  };
  const std::uint32_t shift = AFirmwareEventFlags::kShift;
  // Every case starts from "abcd" with the cursor on 0. Typing inserts at the cursor and moves it
  // on by one; Insert doubles the character under the cursor; Delete removes it; Backspace removes
  // the one before.
  const std::vector<Case> cases = {
      {{Key(AKeyCode::kRight)}, "abcd", 1},
      {{Key(AKeyCode::kEnd)}, "abcd", 4},
      {{Key(AKeyCode::kEnd), Key('z')}, "abcdz", 5},  // End then typing appends
      {{Key(AKeyCode::kEnd), Key(AKeyCode::kBackspace)}, "abc", 3},
      // A space typed on the keyboard becomes "-": the name's character set has no typed space.
      {{Key(AKeyCode::kEnd), Key(' ')}, "abcd-", 5},
      {{Key(AKeyCode::kEnd), Key(AKeyCode::kHome)}, "abcd", 0},
      {{Key(AKeyCode::kLeft)}, "abcd", 0},  // no wrap
      {{Key(AKeyCode::kDelete)}, "bcd", 0},
      {{Key(AKeyCode::kInsert)}, "aabcd", 0},
      {{Key(AKeyCode::kBackspace)}, "abcd", 0},  // nothing before the first character
      {{Key(AKeyCode::kRight), Key(AKeyCode::kBackspace)}, "bcd", 0},
      {{Key(AKeyCode::kRight), Key(AKeyCode::kBackspaceCharacter)}, "bcd", 0},
      {{Key('x')}, "xabcd", 1},
      {{Key('a', shift)}, "Aabcd", 1},
      {{Key(AKeyCode::kEnd), Key(AKeyCode::kRight), Key('Z')}, "abcdZ", 5},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    ACategorizedSaveScreen& screen = ShowNew();
    screen.GetNameField().SetText("abcd");
    for (const AFirmwareEvent& key : cases[i].keys) firmware.Dispatch(key);
    EXPECT_EQ(screen.GetNameField().GetText(), cases[i].name);
    EXPECT_EQ(screen.GetNameField().GetCursor(), cases[i].cursor);
    // Audition closes the page, so each case shows a fresh one. No User pack is mounted here.
    firmware.Dispatch(Event(kEventAudition));
  }
}

TEST_F(SaveScreenTest, TabMovesThroughTheFieldsAndArrowsTurnTheWheel) {
  MountUser();
  ACategorizedSaveScreen& screen = ShowNew();
  // Tab moves from the name to the group box and then to the soft keys. Shift+Tab goes back and
  // stops on the first field.
  firmware.Dispatch(Key(AKeyCode::kTab, AFirmwareEventFlags::kShift));  // the first field: stays
  EXPECT_TRUE(screen.GetNameField().IsSelected());
  firmware.Dispatch(Key(AKeyCode::kTab));
  EXPECT_TRUE(screen.GetGroupBox().IsSelected());
  EXPECT_TRUE(screen.GetGroupField().IsSelected());
  EXPECT_FALSE(screen.GetNameField().IsSelected());
  EXPECT_EQ(screen.GetEditedField(), &screen.GetGroupField());
  firmware.Dispatch(Key(AKeyCode::kTab));
  EXPECT_TRUE(screen.GetSoftKey(0)->IsSelected());
  EXPECT_FALSE(screen.GetGroupBox().IsSelected());
  EXPECT_EQ(screen.GetEditedField(), nullptr);
  firmware.Dispatch(Key(AKeyCode::kTab));  // F2 and F3 show no location: skipped
  EXPECT_TRUE(screen.GetSoftKey(3)->IsSelected());
  firmware.Dispatch(Key(AKeyCode::kTab, AFirmwareEventFlags::kShift));
  EXPECT_TRUE(screen.GetSoftKey(0)->IsSelected());

  // The arrow keys do not act directly: each one posts a data-wheel step, Up +1 and Down -1, which
  // runs only once it is dispatched.
  firmware.ClearPosted();
  firmware.Dispatch(Key(AKeyCode::kUp));
  firmware.Dispatch(Key(AKeyCode::kDown));
  const std::vector<AFirmwareEvent> posted = firmware.Posted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].type, kEventDataWheelStep);
  EXPECT_EQ(posted[0].Payload<DataInfo>()->delta, 1.0f);
  EXPECT_EQ(posted[1].Payload<DataInfo>()->delta, -1.0f);

  // Cursor position 0.5 of six fields: three steps on from F1.
  firmware.DispatchQueued();
  firmware.Dispatch(Key(AKeyCode::kTab, AFirmwareEventFlags::kShift));
  firmware.Dispatch(Key(AKeyCode::kTab, AFirmwareEventFlags::kShift));
  // A cursor position of 0.0 brings back the first field, the name.
  firmware.Dispatch(WithPayload(kEventCursorPosition, AFirmwareEvent::NewPlainPayload(0.0f)));
  EXPECT_TRUE(screen.GetNameField().IsSelected());
}

TEST_F(SaveScreenTest, WithASoftKeyCurrentTheEditingStepsDoNothingAndTheDataButtonPressesIt) {
  // No location is mounted, so the Tab after the group box skips F1 to F3 and lands on F4.
  ACategorizedSaveScreen& screen = ShowNew();
  screen.GetNameField().SetText("Loop");
  firmware.Dispatch(Key(AKeyCode::kTab));
  firmware.Dispatch(Key(AKeyCode::kTab));  // no location: F1 to F3 are skipped, F4 is current
  ASSERT_TRUE(screen.GetSoftKey(3)->IsSelected());
  ASSERT_EQ(screen.GetEditedField(), nullptr);
  firmware.Dispatch(Event(kEventCursorStep, 1));
  firmware.Dispatch(Event(kEventCursorStep, -1));
  firmware.Dispatch(WheelStep(1.0f));
  firmware.Dispatch(WheelStep(-0.5f));
  firmware.Dispatch(Key('q'));
  EXPECT_EQ(screen.GetNameField().GetText(), "Loop");
  EXPECT_EQ(answer.calls, 0);
  firmware.Dispatch(Event(kEventDataButton));  // F4: cancel
  EXPECT_EQ(answer.calls, 1);
  EXPECT_TRUE(answer.location.IsNull());
}

TEST_F(SaveScreenTest, WheelStepsGoByTheSignOfTheStep) {
  ACategorizedSaveScreen& screen = ShowNew();
  screen.GetNameField().SetText("b");
  // With the cursor on the first character, any positive step moves it one place on (b becomes B),
  // and any negative step moves it back.
  firmware.Dispatch(WheelStep(0.5f));
  EXPECT_EQ(screen.GetNameField().GetText(), "B");
  firmware.Dispatch(WheelStep(-0.5f));
  EXPECT_EQ(screen.GetNameField().GetText(), "b");
  firmware.Dispatch(Wheel(2.0f));  // the wheel on the name field steps too
  EXPECT_EQ(screen.GetNameField().GetText(), "B");
  firmware.Dispatch(Event(kEventCursorStep, 1));  // the cursor one past the end
  firmware.Dispatch(Event(kEventDuplicate));      // 54 inserts an "a"
  EXPECT_EQ(screen.GetNameField().GetText(), "Ba");
  firmware.Dispatch(Event(kEventDelete));
  EXPECT_EQ(screen.GetNameField().GetText(), "B");
}

TEST_F(SaveScreenTest, TheWheelOnTheGroupStepsThroughTheListingsCategories) {
  MountUser();
  for (const char* name : {"samples/HATS.Tick.wav", "samples/KICKS.Boom.wav", "samples/SNARES.Crack.wav"})
    WriteUserFile(name);
  ACategorizedSaveScreen& screen =
      ShowNew(AHardwareFile("samples\\KICKS.Boom.wav", Files().GetUserFilesystem()));
  // One Tab makes the group current, and the wheel then walks through the categories found in the
  // listing.
  firmware.Dispatch(Key(AKeyCode::kTab));
  ASSERT_TRUE(screen.GetGroupBox().IsSelected());
  std::vector<std::string> seen = {screen.GetGroupField().GetText()};
  for (int i = 0; i < 3; ++i) {
    firmware.Dispatch(Wheel(1.0f));
    seen.push_back(screen.GetGroupField().GetText());
  }
  EXPECT_EQ(seen.front(), "KICKS");
  // With three groups, three steps forward wrap round to the start, and one step back lands on the
  // third one seen.
  EXPECT_EQ(seen.back(), "KICKS") << "three groups: round once";
  EXPECT_NE(seen[1], "KICKS");
  EXPECT_NE(seen[2], "KICKS");
  EXPECT_NE(seen[1], seen[2]);
  firmware.Dispatch(Wheel(-1.0f));
  EXPECT_EQ(screen.GetGroupField().GetText(), seen[2]);
  EXPECT_EQ(screen.GetCategoryIcon().GetImageName(), "kicks") << "the icon stays the file's";
  // Key 0 saves to User with the group the wheel left showing.
  firmware.Dispatch(Event(kEventSoftKey, 0));
  EXPECT_EQ(answer.group, seen[2]);
}

TEST_F(SaveScreenTest, APackMountedFromAnotherThreadReachesTheKeysOnTheFirmwareThread) {
  MountUser();
  ACategorizedSaveScreen& screen = ShowNew();
  // Key 0 holds User, so the first volume pack shows up on key 1.
  ASSERT_EQ(Labels(screen)[1], "");
  // The firmware runs on its own thread from here on. The mount and unmount happen on other
  // threads, and the labels are polled under the LCD lock until the broadcast reaches the page.
  firmware.StartThread();
  MakePack(Temp() / "stick" / "Card", "q1", "Card");
  std::thread watcher([&] { Files().MountVolume((Temp() / "stick").string(), AHardwareFileManager::Announce::Yes); });
  watcher.join();
  EXPECT_TRUE(TestSupport::WaitFor([&] { return Labels(screen)[1] == "Card"; }));
  EXPECT_TRUE(screen.GetSoftKey(1)->IsEnabled());
  std::thread leaver([&] { Files().UnmountPrefix((Temp() / "stick").string()); });
  leaver.join();
  EXPECT_TRUE(TestSupport::WaitFor([&] { return Labels(screen)[1].empty(); }));
  firmware.StopThread();
}

TEST_F(SaveScreenTest, AMountMessageWithoutAPackThrowsOnTheBroadcastingThread) {
  ACategorizedSaveScreen screen;
  ANotification notification;
  notification.messageId = kMessageFilesystemChanged;
  // A filesystem-changed notification without a pack throws from HandleMessage, on the thread that
  // called it.
  EXPECT_THROW(screen.HandleMessage(notification), AImplementationException);
}

TEST_F(SaveScreenTest, ACallersPageStaysTheCallersAndCanBeShownAgain) {
  MountUser();
  // The caller owns this page. ShowSaveScreen shows it, and after the answer it leaves the stack
  // but survives, so the second round shows it again. Its target is null.
  ACategorizedSaveScreen screen;
  for (int round = 0; round < 2; ++round) {
    answer = SaveAnswer();
    ASSERT_TRUE(ShowSaveScreen(&screen, AHardwareFile(), &SaveAnswer::Record, nullptr, &answer, "Name"));
    EXPECT_EQ(firmware.GetTopScreen(), &screen);
    firmware.Dispatch(Event(kEventSoftKey, 0));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.location.GetFilesystemName(), "User");
    EXPECT_EQ(firmware.GetTopScreen(), nullptr);
  }
}

TEST_F(SaveScreenTest, LocationLabelsNameTheCardAndUsbRoots) {
  MountUser();
  MakePack(GetCard1Path(), "c1", "First");
  MakePack(GetCard2Path(), "c2", "Second");
  // Both card roots are mounted without announcement. Their packs are labelled SD1 and SD2 by
  // root, not by pack name, while a pack on any other volume keeps its own name.
  Files().MountVolume(GetCard1Path(), AHardwareFileManager::Announce::No);
  Files().MountVolume(GetCard2Path(), AHardwareFileManager::Announce::No);
  MountVolumePacks("volume", {{"p1", "Other"}});
  EXPECT_EQ(ASaveLocationMixin::GetLocationLabel(Files().GetUserFilesystem()), "User");
  EXPECT_EQ(ASaveLocationMixin::GetLocationLabel(Files().FindFilesystemById("c1")), "SD1");
  EXPECT_EQ(ASaveLocationMixin::GetLocationLabel(Files().FindFilesystemById("c2")), "SD2");
  EXPECT_EQ(ASaveLocationMixin::GetLocationLabel(Files().FindFilesystemById("p1")), "Other");
}

}  // namespace
