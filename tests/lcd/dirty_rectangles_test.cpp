// What the LCD component relies on: no widget draws outside its bounds, and after a change a page
// draws again only inside the rectangles announced with 2202 (plus the band above the soft keys, which
// every paint draws), and what it draws there is what a fresh page in the same state shows.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lcd/AChoiceScreen.h"
#include "lcd/AConfirmationScreen.h"
#include "lcd/AImageRegistry.h"
#include "lcd/AProgressScreen.h"
#include "lcd/screens/AAuditionKitScreen.h"
#include "lcd/screens/AAuditionPatternScreen.h"
#include "lcd/screens/AAuditionSongScreen.h"
#include "lcd/screens/AAutochopDialog.h"
#include "lcd/screens/ACategorizedBrowseScreen.h"
#include "lcd/screens/ACategorizedSaveScreen.h"
#include "lcd/screens/AEditKitScreen.h"
#include "lcd/screens/AEditSongScreen.h"
#include "lcd/screens/AEffectPresetScreen.h"
#include "lcd/screens/AKeyspanKitScreen.h"
#include "lcd/screens/ASampleOperationDialogs.h"
#include "lcd/screens/ASampleScreens.h"
#include "lcd/widgets/AEditText.h"
#include "lcd/widgets/AIconAndText.h"
#include "lcd/widgets/AImageWidget.h"
#include "lcd/widgets/AScreenButton.h"
#include "lcd/widgets/AScreenFilesystem.h"
#include "lcd/widgets/AScreenGauge.h"
#include "lcd/widgets/AScreenNumericControl.h"
#include "lcd/widgets/AScreenText.h"
#include "tests/lcd/LcdTestFirmware.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

using LcdTest::kStrayColour;

// Rows 180 and 181 across the full width. Every paint draws this band, so each check below adds it
// to the areas where stray pixels may be overwritten.
constexpr ALcdRect kBand{0, 180, 500, 2};

// A page made of one widget of each kind, each opaque, as header fields and property rows are.
class ToolkitPage : public AScreen {
 public:
  // Only these five widgets are made opaque; the name entry, gauge and storage location keep their
  // default.
  ToolkitPage() {
    for (AScreenWidget* w : std::vector<AScreenWidget*>{&text, &lines, &number, &row, &image})
      w->SetOpaque(true);
    text.SetFontHeight(16);
    lines.SetFontHeight(14);
    edit.SetFontHeight(16);
    gauge.SetValue(0.3f);
    row.SetBounds({250, 40, 200, 20});
    row.SetText("Kicks");
    row.SetIconName("kicks");
    // Soft key 0 starts with a label and a value, so the soft-key changes in the first test
    // replace drawn content rather than draw onto an empty key.
    SetSoftKeyLabel("Tempo", 0);
    SetSoftKeyValueText("120", 0);
  }
  void Paint(ALcdCanvas& canvas) override {
    // BeginDraw reports whether the canvas was cleared. If it was, every widget is repainted in
    // full; otherwise each widget only draws, and Check requires those draws to stay inside the
    // announced rectangles. EndDraw closes the pass opened here.
    const bool cleared = BeginDraw(canvas);
    for (AScreenWidget* w :
         std::vector<AScreenWidget*>{&text, &lines, &edit, &gauge, &number, &row, &image, &storage})
      cleared ? w->Repaint(canvas) : w->Draw(canvas);
    EndDraw(canvas);
  }

  // The widgets are public so the changes built with On<ToolkitPage> can reach them directly.
  AScreenText text{{0, 0, 240, 29}, "Pattern 1", this};
  AScreenMultilineText lines{{0, 30, 240, 60}, "A message that is long enough to wrap over lines", this};
  AEditText edit{{0, 95, 240, 30}, "Kick", LcdJustify::kLeft, this, 24};
  AScreenGauge gauge{{0, 130, 240, 20}, true, this};
  AScreenNumericControl number{{250, 130, 60, 30}, 0, 10, 2.5f, false, this};
  AIconAndText row{{250, 40, 200, 20}, this};
  AImageWidget image{{330, 70, 40, 40}, "snares", this};
  AScreenFilesystem storage{{250, 0, 94, 29}, this};
};

// One change to test: the label goes into SCOPED_TRACE, and apply mutates a page that is already
// shown.
struct Change {
  const char* what;
  std::function<void(AScreen&)> apply;
};

// Turns a function on a concrete page type into one on AScreen with a static_cast. It must only be
// paired with a PageCase whose make builds a T; nothing checks this.
template <class T>
std::function<void(AScreen&)> On(std::function<void(T&)> f) {
  return [f](AScreen& s) { f(static_cast<T&>(s)); };
}

// make must return a new page on every call, because Check builds three separate pages for each
// change.
struct PageCase {
  const char* page;
  std::function<std::unique_ptr<AScreen>()> make;
  std::vector<Change> changes;
};

template <class T>
std::function<std::unique_ptr<AScreen>()> Make() {
  return [] { return std::make_unique<T>(); };
}

// The pages whose widgets reach over the band above the soft keys or into the keys' upper part: the
// band and a key drawn again go under them, never through them. (The system and volume pages are as
// well, but their tables draw the selected cell's crosshair on every paint; their own tests cover them.)
std::vector<PageCase> PagesOverTheSoftKeyRow() {
  // Every page in this list gets the same single change: relabelling soft key 1.
  const std::vector<Change> keyChanges = {
      {"a soft key relabelled", [](AScreen& s) { s.SetSoftKeyLabel("Keep", 1); }}};
  return {
      {"save", Make<ACategorizedSaveScreen>(), keyChanges},
      {"browse", Make<ACategorizedBrowseScreen>(), keyChanges},
      {"pattern audition", Make<AAuditionPatternScreen>(), keyChanges},
      {"song audition", Make<AAuditionSongScreen>(), keyChanges},
      {"song edit", Make<AEditSongScreen>(), keyChanges},
      {"kit audition", [] { return std::make_unique<AAuditionKitScreen>("KIT"); }, keyChanges},
      {"kit edit", Make<AEditKitScreen>(), keyChanges},
      {"kit keyspan", Make<AKeyspanKitScreen>(), keyChanges},
      {"effect preset audition", Make<AAuditionEffectPresetScreen>(), keyChanges},
      {"sample audition", Make<AAuditionSampleScreen>(), keyChanges},
      {"sample record", Make<ARecordSampleScreen>(), keyChanges},
      {"sample edit", Make<AEditSampleScreen>(), keyChanges},
      {"sample trim", Make<ATrimSampleScreen>(), keyChanges},
      {"amplify", Make<AAmplifyScreen>(), keyChanges},
      {"time stretch", Make<ATimeStretchScreen>(), keyChanges},
      {"pitch shift", Make<APitchShiftScreen>(), keyChanges},
      {"autochop", Make<AAutochopDialog>(), keyChanges},
  };
}

class DirtyRectangles : public LcdTest::CanvasTest {
 protected:
  // Paints the page, changes it and paints it again, twice: once over what was there (the result
  // must equal a fresh page that had the same change), once on a canvas refilled with a stray colour
  // (only the announced rectangles and the band may change).
  void Check(const PageCase& page, const Change& change) {
    // The trace labels every failure with the page and the change, because all cases run inside
    // one TEST_F loop.
    SCOPED_TRACE(std::string(page.page) + ": " + change.what);
    std::vector<ALcdRect> rects;
    ALcdCanvas over;
    // The pass without refill leaves its result in over for the comparison with a fresh page. The
    // refill pass leaves canvas for the stray check. rects is assigned in both passes, so the
    // refill pass's rectangles are the ones checked.
    for (bool refill : {false, true}) {
      ALcdCanvas& target = refill ? canvas : over;
      // A new firmware and a new page in each pass, so both passes start from the same state.
      LcdTest::TestFirmware firmware;
      std::unique_ptr<AScreen> shown = page.make();
      firmware.PushScreen(shown.get(), nullptr);
      target.FillAll(LcdColour::kBlack);
      firmware.Paint(target);
      // The stray fill comes after the first paint. Any stray pixel that the second paint leaves
      // alone shows that the pixel was not drawn again.
      if (refill) LcdTest::FillStray(target);
      // Discards what the push and the first paint announced, so the next Take holds only the
      // change's rectangles.
      dirty.Take();
      change.apply(*shown);
      rects = dirty.Take();
      firmware.Paint(target);
      // The screen is removed from the firmware before its unique_ptr goes out of scope at the end
      // of the iteration.
      firmware.RemoveScreen(shown.get());
    }
    // An empty list would make the stray check below require that nothing outside the band changes
    // at all, so a change with no announcement fails here first.
    EXPECT_FALSE(rects.empty()) << "the change was announced";
    std::vector<ALcdRect> allowed = rects;
    allowed.push_back(kBand);
    // Counts pixels outside every allowed rectangle that no longer hold the stray colour. Any such
    // pixel was drawn outside the announced areas.
    EXPECT_EQ(LcdTest::CountNotOutside(canvas, kStrayColour, allowed), 0)
        << "drawn outside the announced areas";

    // The fresh page gets the change before its first paint, so its full paint shows the target
    // state without any partial redraw.
    std::unique_ptr<AScreen> fresh = page.make();
    change.apply(*fresh);
    ALcdCanvas full;
    LcdTest::PaintScreen(*fresh, full);
    const int different = LcdTest::CountDifferentInside(over, full, {{0, 0, 500, 240}});
    EXPECT_EQ(different, 0) << "differs from a fresh page in the same state";
    // The images are named by the page alone, so a later failing change on the same page writes
    // over them.
    if (different != 0) {
      LcdTest::WritePng(full.GetImage(), LcdTest::OutputFolder() / (std::string(page.page) + ".fresh.png"));
      LcdTest::WritePng(over.GetImage(), LcdTest::OutputFolder() / (std::string(page.page) + ".partial.png"));
    }
  }

  // Members are built in declaration order. The JUCE initialiser comes first, so the image
  // registry is built after it and destroyed before it.
  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
  // Collects the rectangles announced with 2202. Take hands over what has been collected since the
  // previous Take.
  LcdTest::DirtyRects dirty;
};

}  // namespace

TEST_F(DirtyRectangles, ChangedPagesDrawOnlyWhereTheyAnnouncedIt) {
  const std::vector<PageCase> pages = {
      {"confirmation",
       [] {
         // The page starts with a message and labels, so the changes replace text that was already
         // drawn.
         auto s = std::make_unique<AConfirmationScreen>();
         s->SetMessage("Delete the kit?");
         s->SetAnswerLabels("No", "Yes");
         return s;
       },
       {{"message", On<AConfirmationScreen>([](auto& s) { s.SetMessage("Overwrite the pattern file?"); })},
        {"answer labels", On<AConfirmationScreen>([](auto& s) { s.SetAnswerLabels("Keep", "Overwrite"); })},
        {"a label on F1", [](AScreen& s) { s.SetSoftKeyLabel("Info", 0); }},
        {"a selected key", [](AScreen& s) { s.SelectField(3); }}}},
      {"choice",
       [] {
         auto s = std::make_unique<AChoiceScreen>();
         // The empty second label and the later list with empty first and last labels test labels
         // that appear and disappear.
         s->SetChoiceLabels({"Save", "", "Discard", "Cancel"});
         return s;
       },
       {{"message", On<AChoiceScreen>([](auto& s) { s.SetMessage("Save the song first?"); })},
        {"labels", On<AChoiceScreen>([](auto& s) {
           s.SetChoiceLabels({"", "Yes", "No", ""});
         })}}},
      {"wait",
       [] { return std::make_unique<AWaitScreen>(); },
       {{"set up", On<AWaitScreen>([](auto& s) { s.SetUp("Loading samples...", kEventCloseWaitScreen); })}}},
      {"progress",
       [] {
         auto s = std::make_unique<AProgressScreen>(kMessageKitLoadingProgress);
         s->SetTitle("Loading samples...");
         s->SetCancellable(true);
         return s;
       },
       {{"progress", On<AProgressScreen>([](auto& s) { s.SetProgress(0.6f); })},
        {"title", On<AProgressScreen>([](auto& s) { s.SetTitle("Time/pitch change"); })},
        {"cancel label", On<AProgressScreen>([](auto& s) { s.SetCancellable(false); })},
        {"a key's value", [](AScreen& s) { s.SetSoftKeyValueText("12", 0); }},
        {"a key's dial", [](AScreen& s) { s.SetSoftKeyFloatValue(0.7f, 1); }},
        {"a selected key", [](AScreen& s) { s.SelectField(2); }},
        {"a disabled selected key",
         [](AScreen& s) {
           // Key 2 is selected first and then disabled, so the change covers a key that is both
           // selected and disabled.
           s.SelectField(2);
           s.SetSoftKeyEnabled(false, 2);
         }},
        {"label-only keys", [](AScreen& s) { s.SetAllSoftKeysLabelOnly(true); }}}},
      {"toolkit page",
       [] { return std::make_unique<ToolkitPage>(); },
       {{"text", On<ToolkitPage>([](auto& p) { p.text.SetText("Pattern 22"); })},
        {"selected text", On<ToolkitPage>([](auto& p) { p.text.SetSelected(true); })},
        {"multi-line text", On<ToolkitPage>([](auto& p) { p.lines.SetText("Short"); })},
        {"name entry", On<ToolkitPage>([](auto& p) { p.edit.TypeCharacter('X'); })},
        {"selected name entry", On<ToolkitPage>([](auto& p) { p.edit.SetSelected(true); })},
        {"gauge", On<ToolkitPage>([](auto& p) { p.gauge.SetValue(0.8f); })},
        {"bipolar gauge", On<ToolkitPage>([](auto& p) { p.gauge.SetBipolar(true); })},
        {"number", On<ToolkitPage>([](auto& p) { p.number.SetValue(7.5f); })},
        {"icon row text", On<ToolkitPage>([](auto& p) { p.row.SetText("Snares and more"); })},
        {"icon row icon", On<ToolkitPage>([](auto& p) { p.row.SetIconName("hats"); })},
        {"image", On<ToolkitPage>([](auto& p) { p.image.SetImage("toms"); })},
        {"storage location", On<ToolkitPage>([](auto& p) {
           p.storage.SetFilesystem(AFilesystem(AFilesystem::kUserId, "User", ""));
         })},
        {"soft-key title", [](AScreen& s) { s.SetSoftKeyLabel("Swing", 0); }},
        {"soft-key dial", [](AScreen& s) { s.SetSoftKeyFloatValue(0.9f, 0); }},
        {"label-only key", [](AScreen& s) { s.SetSoftKeyLabelOnly(true, 1); }}}},
  };
  // Each change is checked against a newly made instance of its own page.
  for (const PageCase& page : pages)
    for (const Change& change : page.changes) Check(page, change);
}

TEST_F(DirtyRectangles, PagesOverTheSoftKeysStayOnTopWhenTheKeysAreDrawnAgain) {
  for (const PageCase& page : PagesOverTheSoftKeyRow())
    for (const Change& change : page.changes) Check(page, change);
}

// The LCD paints the top page after every event and beat: with nothing changed, nothing changes on it.
TEST_F(DirtyRectangles, PaintingAPageAgainUnchangedLeavesItAsItWas) {
  // Unlike Check, this test uses no firmware and does not refill the canvas: the same page is
  // painted twice.
  for (const PageCase& page : PagesOverTheSoftKeyRow()) {
    SCOPED_TRACE(page.page);
    std::unique_ptr<AScreen> shown = page.make();
    LcdTest::PaintScreen(*shown, canvas);
    // createCopy is needed because juce::Image copies share pixel data. A plain copy would follow
    // the second paint and always compare equal.
    const juce::Image first = canvas.GetImage().createCopy();
    LcdTest::PaintScreen(*shown, canvas);
    const int different = LcdTest::CountDifferentPixels(canvas.GetImage(), first);
    EXPECT_EQ(different, 0) << "pixels changed by a paint with nothing to draw";
    if (different != 0) {
      LcdTest::WritePng(first, LcdTest::OutputFolder() / (std::string(page.page) + ".first.png"));
      LcdTest::WritePng(canvas.GetImage(), LcdTest::OutputFolder() / (std::string(page.page) + ".again.png"));
    }
  }
}

TEST_F(DirtyRectangles, AFreshPageDrawsOnlyItsOwnRectangles) {
  // The dialogs that keep the page below: everything outside the frame and the soft keys stays.
  const std::vector<ALcdRect> question = {
      {0, 29, 500, 177}, {22, 182, 456, 58}, {0, 208, 22, 32}, {478, 208, 22, 32}, kBand};
  AConfirmationScreen confirmation;
  AChoiceScreen choice;
  AWaitScreen wait;
  for (AScreen* dialog : std::vector<AScreen*>{&confirmation, &choice, &wait}) {
    // The canvas is refilled for each dialog, so leftovers from the previous dialog cannot hide a
    // stray pixel.
    LcdTest::FillStray(canvas);
    LcdTest::PaintScreen(*dialog, canvas);
    EXPECT_EQ(LcdTest::CountNotOutside(canvas, kStrayColour, question), 0);
  }
  // The progress screen clears the LCD: black outside its title bar, body and soft-key row.
  AProgressScreen progress(kMessageKitLoadingProgress);
  LcdTest::FillStray(canvas);
  LcdTest::PaintScreen(progress, canvas);
  // Here the pixels outside must be black, not stray. With these rectangles, rows 0–28 and the
  // band rows 180–181 must end up black.
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, GetLcdPaletteColour(LcdColour::kBlack),
                                     {{0, 29, 500, 45}, {0, 74, 500, 106}, {0, 182, 500, 58}}),
            0);
}

TEST_F(DirtyRectangles, EveryWidgetStaysInsideItsBounds) {
  // The shared bounds run from x 150 to 269 and from y 80 to 119. Each widget below gets content
  // that does not fit in them.
  const ALcdRect r{150, 80, 120, 40};
  std::vector<std::pair<std::string, std::function<std::unique_ptr<AScreenWidget>()>>> widgets = {
      {"selected text with a thick border and a bevel",
       [&] {
         auto t = std::make_unique<AScreenText>(r, "A text far too long for its rectangle", nullptr);
         t->SetFontHeight(60);
         t->SetBorder(true, 3);
         t->SetBevel(true);
         t->SetSelected(true);
         return t;
       }},
      {"multi-line text",
       [&] {
         auto t = std::make_unique<AScreenMultilineText>(r, std::string(300, 'W'), nullptr);
         t->SetFontHeight(40);
         return t;
       }},
      {"name entry with its cursor past the end",
       [&] {
         auto t = std::make_unique<AEditText>(r, std::string(24, 'W'), LcdJustify::kRight, nullptr, 24);
         t->SetFontHeight(30);
         t->SetSelected(true);
         // Moving the cursor to the last character and then one step further right puts it past
         // the end of a full 24-character text.
         t->CursorToLast();
         t->CursorRight();
         return t;
       }},
      {"icon row",
       [&] {
         auto t = std::make_unique<AIconAndText>(r, nullptr);
         t->SetBounds(r);
         t->SetIndent(30);
         t->SetIconName("test");
         t->SetText(std::string(40, 'M'));
         return t;
       }},
      {"image larger than its widget",
       [&] {
         return std::make_unique<AImageWidget>(ALcdRect{150, 80, 20, 10}, "test", nullptr);
       }},
      {"button with value and dial",
       [&] {
         auto b = std::make_unique<AScreenButton>(r, "A long long title", nullptr);
         b->SetValue(123456789);
         b->SetDialValue(0.6f);
         b->SetSelected(true);
         return b;
       }},
      {"label-only button",
       [&] {
         auto b = std::make_unique<AScreenButton>(r, "Label", nullptr);
         b->SetLabelOnly(true);
         return b;
       }},
      {"gauge at 150 with a handle",
       [&] {
         auto g = std::make_unique<AScreenGauge>(r, true, nullptr);
         g->SetHandle(true);
         g->SetValue(150.0f);
         return g;
       }},
      {"vertical bipolar gauge with a handle",
       [&] {
         auto g = std::make_unique<AScreenGauge>(r, false, nullptr);
         g->SetOrientation(AScreenGauge::kVertical);
         g->SetHandle(true);
         g->SetBipolar(true);
         g->SetValue(0.1f);
         return g;
       }},
      {"numeric control",
       [&] {
         // The control is 10 pixels tall, but its font is 40 pixels high.
         auto n = std::make_unique<AScreenNumericControl>(ALcdRect{150, 80, 30, 10}, 0, 100000, 99999.5f,
                                                          false, nullptr);
         n->SetFontHeight(40);
         return n;
       }},
      {"storage location",
       [&] {
         auto f = std::make_unique<AScreenFilesystem>(ALcdRect{150, 80, 94, 29}, nullptr);
         f->SetFilesystem(AFilesystem("id", "A very long pack name indeed", ""));
         f->SetSelected(true);
         return f;
       }},
  };
  for (auto& [what, make] : widgets) {
    SCOPED_TRACE(what);
    std::unique_ptr<AScreenWidget> widget = make();
    LcdTest::FillStray(canvas);
    // A thick line width makes any border that is drawn centred on the edge spill outward. It is
    // reset to 1 after each widget, because the canvas is shared by all the widgets in the loop.
    canvas.SetLineThickness(3);
    LcdTest::DrawWidget(*widget, canvas);
    // No pixel outside the widget's own bounds may lose the stray colour.
    EXPECT_EQ(LcdTest::CountNotOutside(canvas, kStrayColour, {widget->GetBounds()}), 0);
    // Guards against passing by drawing nothing at all.
    EXPECT_GT(LcdTest::CountNot(canvas, kStrayColour), 0) << "it drew something";
    canvas.SetLineThickness(1);
  }
}
