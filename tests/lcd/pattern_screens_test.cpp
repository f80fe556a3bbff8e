// Pattern mode's audition and edit pages: their layout and first texts, what they draw (fills, bevels,
// the bar-and-beat row's edges, the counter boxes over the soft keys), the setters, the field ids and
// taps, and the selection between fields and soft keys.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <vector>

#include "lcd/AImageRegistry.h"
#include "lcd/screens/AAuditionPatternScreen.h"
#include "lcd/screens/AEditPatternScreen.h"
#include "lcd/widgets/ALcdTouch.h"
#include "storage/AFilesystem.h"
#include "tests/lcd/LcdTestFirmware.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

// One row of a layout table: a label for the failure trace, the widget, its expected bounds and
// its expected text.
struct Expected {
  const char* what;
  const AScreenWidget* widget;
  ALcdRect bounds;
  std::string text;  // "-" for widgets without text
};

// The check compares bounds on every row, but compares text only when the row's text is not "-". A
// row that names a text must hold an AScreenText, or the cast fails the row.
void ExpectLayout(const std::vector<Expected>& table) {
  for (const Expected& e : table) {
    SCOPED_TRACE(e.what);
    EXPECT_EQ(e.widget->GetBounds(), e.bounds);
    if (e.text != "-") {
      const auto* text = dynamic_cast<const AScreenText*>(e.widget);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->GetText(), e.text);
    }
  }
}

// Each text drawn alone on a stray canvas stays inside its rectangle and shows something there.
void ExpectTextsDrawnInside(ALcdCanvas& canvas, const AWidgetList& widgets) {
  for (AScreenWidget* widget : widgets) {
    auto* text = dynamic_cast<AScreenText*>(widget);
    // Widgets that are not texts, and texts that are empty, are skipped. So the empty "kind text"
    // rows never reach this check.
    if (text == nullptr || text->GetText().empty()) continue;
    SCOPED_TRACE(text->GetText());
    // The stray fill marks every pixel that is not drawn. CountNotOutside then counts changed
    // pixels outside the text's bounds, and that count must be zero.
    LcdTest::FillStray(canvas);
    {
      // The lock is scoped to the Repaint alone and is released before any pixel is read.
      const ALcdLock lock;
      text->Repaint(canvas);
    }
    const ALcdRect& b = text->GetBounds();
    EXPECT_EQ(LcdTest::CountNotOutside(canvas, LcdTest::kStrayColour, {b}), 0);
    // Pixels of the text's own colour inside (the fill, when opaque, is another colour).
    int inText = 0;
    // GetTextColour gives a palette index, which GetLcdPaletteColour turns into a colour. More
    // than 10 pixels of that colour means glyphs were drawn, not just a fill.
    const juce::Colour colour = GetLcdPaletteColour(text->GetTextColour());
    for (int y = b.y; y < b.y + b.height; ++y)
      for (int x = b.x; x < b.x + b.width; ++x)
        if (LcdTest::Pixel(canvas, x, y) == colour) ++inText;
    EXPECT_GT(inText, 10);
  }
}

// The fixture paints a whole screen onto the canvas it gets from CanvasTest. At reads back the
// palette index of one pixel.
class PatternScreensTest : public LcdTest::CanvasTest {
 protected:
  void Paint(AScreen& screen) { LcdTest::PaintScreen(screen, canvas); }
  int At(int x, int y) { return LcdTest::PaletteIndexAt(canvas, x, y); }

  // Both members are built with the fixture. So they exist before each test builds its pages and
  // until after those pages are destroyed.
  juce::ScopedJuceInitialiser_GUI juce_;
  AImageRegistry registry_;
};

TEST_F(PatternScreensTest, AFreshAuditionPageHasTheLayoutAndTextsOfItsTable) {
  AAuditionPatternScreen page;
  ExpectLayout({
      {"name banner", &page.GetNameBanner(), {0, 29, 500, 45}, "no name"},
      {"kit icon", &page.GetRows().kitIcon, {0, 74, 25, 24}, "-"},
      {"kit box", &page.GetRows().kitBox, {26, 74, 409, 24}, "-"},
      {"kind text", &page.GetRows().kindText, {27, 75, 23, 22}, ""},
      {"kit name", &page.GetRows().kitName, {52, 75, 383, 22}, "no name"},
      {"bank box", &page.GetRows().bankBox, {436, 74, 64, 24}, "-"},
      {"bank label", &page.GetRows().bankLabel, {437, 75, 37, 22}, "Bank"},
      {"bank number", &page.GetRows().bankNumber, {474, 75, 24, 22}, "16"},
      {"bar label", &page.GetRows().barLabel, {0, 98, 250, 24}, " Bar"},
      {"beat label", &page.GetRows().beatLabel, {250, 98, 250, 24}, "Beat "},
      {"bar box", &page.GetRows().barBox, {0, 122, 249, 84}, "-"},
      {"total bars", &page.GetRows().totalBars, {2, 126, 32, 18}, "000"},
      {"bar counter", &page.GetRows().barCounter, {128, 122, 110, 84}, "000"},
      {"beat box", &page.GetRows().beatBox, {251, 122, 249, 84}, "-"},
      {"beat counter", &page.GetRows().beatCounter, {262, 122, 110, 84}, "00"},
      {"beats per bar", &page.GetRows().beatsPerBar, {464, 124, 32, 18}, "00"},
  });
  // The title starts with a space, just as the table's " Bar" and "Beat " labels are padded with a
  // space.
  EXPECT_EQ(page.GetHeader().GetTitleText(), " AUDITION PATTERN");
  EXPECT_EQ(page.GetHeader().GetModeIcon().GetImageName(), "PatternMode");
  // The draw list has 17 entries with the header first. The table has 16 rows, two of which are
  // nested inside boxes, as the parent checks below show.
  EXPECT_EQ(page.GetDrawList().size(), 17u);
  EXPECT_EQ(page.GetDrawList().front(), &page.GetHeader());
  EXPECT_EQ(page.GetRows().kindText.GetParent(), &page.GetRows().kitBox);
  EXPECT_EQ(page.GetRows().beatsPerBar.GetParent(), &page.GetRows().beatBox);
  // On the audition page every soft key is label-only. The edit page checks the opposite: none of
  // its keys is label-only.
  for (unsigned key = 0; key < 4; ++key) EXPECT_TRUE(page.GetSoftKey(key)->IsLabelOnly()) << key;
  EXPECT_EQ(page.GetRows().barCounter.GetFontHeight(), 60);
  EXPECT_EQ(page.GetNameBanner().GetJustification(), LcdJustify::kHorizontallyCentred);
  ExpectTextsDrawnInside(canvas, page.GetDrawList());
}

// Compared with the audition page, the edit page puts its name field in the header row and adds a
// track and tempo row. Its kit and bar rows sit lower, and its bar and beat boxes are 59 pixels
// tall instead of 84.
TEST_F(PatternScreensTest, AFreshEditPageHasTheLayoutAndTextsOfItsTable) {
  AEditPatternScreen page;
  ExpectLayout({
      {"name field", &page.GetNameField(), {80, 0, 376, 29}, "no name"},
      {"track label", &page.GetTrackLabel(), {0, 29, 250, 30}, " Track"},
      {"track number", &page.GetTrackNumber(), {64, 30, 37, 28}, "16"},
      {"tempo label", &page.GetTempoLabel(), {251, 29, 50, 30}, " BPM"},
      {"tempo", &page.GetTempo(), {301, 29, 199, 30}, "120.00"},
      {"kit icon", &page.GetRows().kitIcon, {0, 59, 25, 36}, "-"},
      {"kit box", &page.GetRows().kitBox, {26, 59, 409, 36}, "-"},
      {"kind text", &page.GetRows().kindText, {27, 60, 28, 34}, ""},
      {"kit name", &page.GetRows().kitName, {57, 60, 378, 34}, "no name"},
      {"bank box", &page.GetRows().bankBox, {436, 59, 64, 36}, "-"},
      {"bank label", &page.GetRows().bankLabel, {437, 60, 37, 34}, "Bank"},
      {"bank number", &page.GetRows().bankNumber, {474, 60, 24, 34}, "16"},
      {"bar label", &page.GetRows().barLabel, {0, 95, 250, 26}, " Bar"},
      {"beat label", &page.GetRows().beatLabel, {250, 95, 250, 26}, "Beat "},
      {"bar box", &page.GetRows().barBox, {0, 121, 249, 59}, "-"},
      {"total bars", &page.GetRows().totalBars, {2, 125, 32, 18}, "000"},
      {"bar counter", &page.GetRows().barCounter, {124, 121, 110, 59}, "000"},
      {"beat box", &page.GetRows().beatBox, {251, 121, 249, 59}, "-"},
      {"beat counter", &page.GetRows().beatCounter, {266, 121, 110, 59}, "00"},
      {"beats per bar", &page.GetRows().beatsPerBar, {464, 125, 32, 18}, "00"},
  });
  EXPECT_EQ(page.GetHeader().GetTitleText(), " EDIT");
  EXPECT_EQ(page.GetHeader().GetModeIcon().GetImageName(), "PatternMode");
  EXPECT_FALSE(page.GetHeader().GetStorageLocationField().IsNameShown());
  // The selection list holds exactly these five fields, in this order: name, track, tempo, kind,
  // kit. SelectField and the Select*Field calls work across this list.
  EXPECT_EQ(page.GetSelectionList(), (AWidgetList{const_cast<AScreenText*>(&page.GetNameField()),
                                                  const_cast<AScreenText*>(&page.GetTrackNumber()),
                                                  const_cast<AScreenText*>(&page.GetTempo()),
                                                  const_cast<AScreenText*>(&page.GetRows().kindText),
                                                  const_cast<AScreenText*>(&page.GetRows().kitName)}));
  EXPECT_EQ(page.GetDrawList().size(), 21u);
  EXPECT_EQ(page.GetTrackNumber().GetParent(), &page.GetTrackLabel());
  for (unsigned key = 0; key < 4; ++key) EXPECT_FALSE(page.GetSoftKey(key)->IsLabelOnly()) << key;
  // The name field takes the header's fill, which is why it is drawn on the header's black in the
  // pixel test below.
  EXPECT_EQ(page.GetNameField().GetFillColour(), page.GetHeader().GetFillColour());
  EXPECT_EQ(page.GetTempo().GetFontHeight(), 32);
  EXPECT_EQ(page.GetRows().barCounter.GetFontHeight(), 58);
  ExpectTextsDrawnInside(canvas, page.GetDrawList());
}

TEST_F(PatternScreensTest, TheAuditionPageDrawsItsFillsBevelsRowEdgesAndBoxesOverTheKeys) {
  AAuditionPatternScreen page;
  page.SetSoftKeyLabel("Play", 0);
  LcdTest::FillStray(canvas);
  Paint(page);
  // The canvas was filled with the stray colour first. So 500 x 240 changed pixels means no pixel
  // of the screen was left undrawn.
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240) << "every pixel drawn";
  // Each row gives x, y, the expected palette index and a label. In the label row, index 2 marks
  // the grey top border and the border between the labels. Index 1 covers the other edges, but the
  // top-right corner stays 2.
  LcdTest::ExpectPixels(canvas, {
                                    {5, 50, 7, "name banner fill"},
                                    {5, 29, 5, "name banner bevel, light top"},
                                    {5, 73, 1, "name banner bevel, dark bottom"},
                                    {12, 86, 7, "kit icon fill"},
                                    {30, 74, 5, "kit box bevel"},
                                    {440, 97, 1, "bank box bevel, dark bottom"},
                                    {100, 98, 2, "label row: grey top border"},
                                    {249, 110, 2, "label row: border between the labels"},
                                    {250, 110, 2, "label row: border between the labels"},
                                    {0, 110, 1, "label row: left edge covered"},
                                    {499, 110, 1, "label row: right edge covered"},
                                    {100, 121, 1, "label row: bottom edge covered"},
                                    {499, 121, 1, "label row: bottom-right corner covered"},
                                    {499, 98, 2, "label row: top-right corner stays"},
                                    {60, 150, 9, "bar box"},
                                    {249, 150, 1, "between the boxes"},
                                    {480, 170, 9, "beat box"},
                                    {60, 180, 9, "the bar box over the band above the keys"},
                                    {60, 205, 9, "the bar box over the keys' upper band"},
                                    {400, 200, 9, "the beat box over the keys' upper band"},
                                });
  // The key labels stay visible below the boxes.
  EXPECT_GT(LcdTest::CountNot(canvas, GetLcdPaletteColour(AScreen::kSoftKeyColour), {22, 208, 114, 32}), 0);
  // The rectangle x 0..119, y 182..205 holds only colour 9, the bar box's colour. The box covers
  // the keys' upper band there, and no key pixel shows through.
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(9), {0, 182, 120, 24}), 0)
      << "nothing of the keys above y 206";
}

TEST_F(PatternScreensTest, TheEditPageDrawsItsRowsAboveTheKeys) {
  AEditPatternScreen page;
  LcdTest::FillStray(canvas);
  Paint(page);
  EXPECT_EQ(LcdTest::CountNot(canvas, LcdTest::kStrayColour), 500 * 240) << "every pixel drawn";
  LcdTest::ExpectPixels(canvas, {
                                    {300, 3, 1, "name field on the header's black"},
                                    {5, 45, 7, "track label fill"},
                                    {5, 29, 5, "track label bevel"},
                                    {66, 32, 1, "track number fill"},
                                    {255, 45, 7, "tempo label"},
                                    {490, 31, 7, "tempo fill"},
                                    {490, 58, 1, "tempo bevel, dark bottom"},
                                    {30, 92, 7, "kit box"},
                                    {100, 95, 2, "label row: grey top border"},
                                    {0, 110, 1, "label row: left edge covered"},
                                    {499, 110, 1, "label row: right edge covered"},
                                    {100, 120, 1, "label row: bottom edge covered"},
                                    {60, 179, 9, "bar box down to y 179"},
                                    {60, 180, 1, "the band above the keys"},
                                });
  // Every pixel of rows 180..239 differs from colour 9. So the bar box's colour stops at row 179,
  // as the pixel row above expects.
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(9), {0, 180, 500, 60}), 500 * 60)
      << "rows end at y 180";
  // " EDIT" shows left of the name field (the storage location shows its icon only).
  EXPECT_GT(LcdTest::CountNot(canvas, GetLcdPaletteColour(1), {36, 2, 44, 25}), 0);
}

TEST_F(PatternScreensTest, BothPagesMatchTheirReferences) {
  AAuditionPatternScreen audition;
  audition.SetName("Funk 04");
  audition.SetBankText("3");
  // The audition page gets a valid kit on a user filesystem. The edit page gets a kit flagged not
  // valid, an empty AFilesystem, a negative bar and a selected tempo, so the two references cover
  // different states.
  audition.SetTrackInfo("2", "808 Classic", true, 0, AFilesystem(AFilesystem::kUserId, "User", ""));
  audition.SetPositionText("002", "03");
  audition.SetTotalsText("004", "04");
  for (unsigned key = 0; key < 4; ++key) audition.SetSoftKeyLabel("F" + std::to_string(key + 1), key);
  Paint(audition);
  LcdTest::ExpectMatchesReference(canvas, "pattern_audition");

  AEditPatternScreen edit;
  edit.SetName("Funk 04");
  edit.SetBankText("3");
  edit.SetTempoText("98.50", false);
  edit.SetTrackInfo("2", "missing kit", false, 1, AFilesystem());
  edit.SetPositionText("-001", "04");
  edit.SetTotalsText("004", "04");
  edit.SelectTempoField(true);
  Paint(edit);
  LcdTest::ExpectMatchesReference(canvas, "pattern_edit");
}

TEST_F(PatternScreensTest, PartialPaintsDrawOnlyWhatChanged) {
  {
    AAuditionPatternScreen page;
    // The lambdas mix text changes, a soft key label and a selection. For the edit page they also
    // invalidate the MIDI light with no other change.
    LcdTest::ExpectPartialPaintMatchesFull(page, canvas, [&] {
      page.SetPositionText("017", "02");
      page.SetSoftKeyLabel("Stop", 1);
      page.SelectNameField(true);
    });
  }
  {
    AEditPatternScreen page;
    LcdTest::ExpectPartialPaintMatchesFull(page, canvas, [&] {
      page.SetName("Another");
      page.SetTrackInfo("9", "Kit", false, 2, AFilesystem());
      page.SelectKitField(true);
      page.GetHeader().GetMidiLight().Invalidate();
    });
  }
}

TEST_F(PatternScreensTest, TheKitNameTurnsRedWhenNotValidAndWhiteAgain) {
  AAuditionPatternScreen audition;
  AEditPatternScreen edit;
  for (APatternScreen* page : std::vector<APatternScreen*>{&audition, &edit}) {
    const AScreenText& kitName = page == &audition ? audition.GetRows().kitName : edit.GetRows().kitName;
    // Passing false for the fourth argument turns the kit name to palette index 14. Passing true
    // with another name sets index 0 again on both pages.
    page->SetTrackInfo("3", "not loaded", false, 0, AFilesystem());
    EXPECT_EQ(kitName.GetText(), "not loaded");
    EXPECT_EQ(kitName.GetTextColour(), 14);
    Paint(*page);
    // Pixels of index 14 are fewer than the whole area but at least one is not 14, so the red
    // glyphs are drawn over something else inside the kit name's bounds.
    EXPECT_GT(LcdTest::CountNot(canvas, GetLcdPaletteColour(14), LcdTest::ToJuce(kitName.GetBounds())), 0);
    EXPECT_LT(LcdTest::CountNot(canvas, GetLcdPaletteColour(14), LcdTest::ToJuce(kitName.GetBounds())),
              kitName.GetBounds().width * kitName.GetBounds().height)
        << "red text drawn";
    page->SetTrackInfo("3", "External", true, 2, AFilesystem());
    EXPECT_EQ(kitName.GetTextColour(), 0);
  }
  EXPECT_EQ(edit.GetTrackNumber().GetText(), "3");
  // The last SetTrackInfo passed 2, which the edit page shows as "Ext". The audition page keeps
  // its kind text empty.
  EXPECT_EQ(edit.GetRows().kindText.GetText(), "Ext");
  EXPECT_EQ(audition.GetRows().kindText.GetText(), "") << "the audition page shows no kind";
}

TEST_F(PatternScreensTest, TheKitIconIsThePacksIconOrNone) {
  AEditPatternScreen page;
  // A factory filesystem names the icon "Factory". An empty AFilesystem clears the name and marks
  // the icon dirty. The next paint then leaves the icon cell x 1..23, y 61..92 all in colour 7.
  page.SetTrackInfo("1", "Kit", true, 0, AFilesystem(AFilesystem::kFactoryId, "Factory", ""));
  EXPECT_EQ(page.GetRows().kitIcon.GetImageName(), "Factory");
  Paint(page);
  LcdTest::DirtyRects dirty;
  page.SetTrackInfo("1", "Kit", true, 0, AFilesystem());
  EXPECT_EQ(page.GetRows().kitIcon.GetImageName(), "");
  EXPECT_TRUE(page.GetRows().kitIcon.IsDirty()) << "the previous pack's icon must go from the LCD";
  Paint(page);
  EXPECT_EQ(LcdTest::CountNot(canvas, GetLcdPaletteColour(7), {1, 61, 23, 32}), 0) << "icon cell empty";
}

TEST_F(PatternScreensTest, KindTextsAndTheSettersThatTheAuditionPageIgnores) {
  AEditPatternScreen edit;
  struct Case {
    int kind;
    const char* text;
  };
  // The cases map 0 to "Kit", 1 and 99 to "Inst", and 2, 3 and -1 to "Ext". Repeating 1 after -1
  // shows the text changes back.
  for (const Case& c : {Case{0, "Kit"}, Case{1, "Inst"}, Case{2, "Ext"}, Case{3, "Ext"}, Case{-1, "Ext"},
                        Case{1, "Inst"}, Case{99, "Inst"}}) {
    edit.SetKindText(c.kind);
    EXPECT_EQ(edit.GetRows().kindText.GetText(), c.text) << c.kind;
  }
  edit.SetTempoText("133.33", true);
  EXPECT_EQ(edit.GetTempo().GetText(), "133.33");
  edit.SetBankText("3");
  EXPECT_EQ(edit.GetRows().bankNumber.GetText(), "3");

  // The audition page is painted first so nothing starts dirty. The tempo, kind and field setters
  // must then leave every widget neither dirty nor selected. Bank and totals still change.
  AAuditionPatternScreen audition;
  Paint(audition);
  audition.SetTempoText("133.33", false);
  audition.SetKindText(1);
  audition.SelectTrackField(true);
  audition.SelectKitField(true);
  audition.SelectTempoField(true);
  audition.SelectKindField(true);
  for (AScreenWidget* w : audition.GetDrawList()) EXPECT_FALSE(w->IsDirty() || w->IsSelected());
  EXPECT_EQ(audition.GetRows().kindText.GetText(), "");
  audition.SetBankText("12");
  audition.SetTotalsText("016", "03");
  EXPECT_EQ(audition.GetRows().bankNumber.GetText(), "12");
  EXPECT_EQ(audition.GetRows().totalBars.GetText(), "016");
  EXPECT_EQ(audition.GetRows().beatsPerBar.GetText(), "03");
}

// For each of the five id setters, WantsMouse follows whether the id differs from kNoWidgetId. A
// tap at the centre then posts kEventLcdTap with that id, or posts nothing.
TEST_F(PatternScreensTest, FieldIdsSetTheDragFlagAndTapsReportThem) {
  LcdTest::TestFirmware firmware;
  AEditPatternScreen page;
  firmware.PushScreen(&page, nullptr);
  ALcdTouch touch(firmware);
  using Setter = void (AEditPatternScreen::*)(std::int32_t);
  struct Field {
    const char* what;
    Setter set;
    const AScreenText* widget;
  };
  const Field fields[] = {
      {"name", &AEditPatternScreen::SetNameFieldId, &page.GetNameField()},
      {"track", &AEditPatternScreen::SetTrackFieldId, &page.GetTrackNumber()},
      {"tempo", &AEditPatternScreen::SetTempoFieldId, &page.GetTempo()},
      {"kind", &AEditPatternScreen::SetKindFieldId, &page.GetRows().kindText},
      {"kit", &AEditPatternScreen::SetKitFieldId, &page.GetRows().kitName},
  };
  for (const Field& f : fields) {
    // The ids include zero, negatives and a positive. -4 comes after kNoWidgetId to show a field
    // can take an id again once it has been cleared.
    for (std::int32_t id : {-5, -1, 0, 7, kNoWidgetId, -4}) {
      SCOPED_TRACE(std::string(f.what) + " " + std::to_string(id));
      (page.*f.set)(id);
      EXPECT_EQ(f.widget->GetId(), id);
      EXPECT_EQ(f.widget->WantsMouse(), id != kNoWidgetId);
      const ALcdRect& b = f.widget->GetBounds();
      // Clearing before each tap makes events[0] the tap of this press, not a leftover from the
      // previous id.
      firmware.ClearPosted();
      touch.MouseDown({b.x + b.width / 2, b.y + b.height / 2});
      touch.MouseUp({b.x + b.width / 2, b.y + b.height / 2});
      const auto events = firmware.Posted();
      if (id == kNoWidgetId) {
        EXPECT_TRUE(events.empty()) << "no id: a tap reports nothing";
      } else {
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].type, kEventLcdTap);
        EXPECT_EQ(events[0].IntParam(), id);
      }
    }
  }
  // As in the touch fixture, the page is removed first and then the queued events are dispatched.
  firmware.RemoveScreen(&page);
  firmware.DispatchQueued();
}

TEST_F(PatternScreensTest, ASoftKeyAndAFieldAreNeverSelectedTogether) {
  AEditPatternScreen edit;
  using Select = void (APatternScreen::*)(bool);
  struct Case {
    Select select;
    const AScreenWidget* field;
  };
  const Case cases[] = {{&APatternScreen::SelectNameField, &edit.GetNameField()},
                        {&APatternScreen::SelectTrackField, &edit.GetTrackNumber()},
                        {&APatternScreen::SelectTempoField, &edit.GetTempo()},
                        {&APatternScreen::SelectKindField, &edit.GetRows().kindText},
                        {&APatternScreen::SelectKitField, &edit.GetRows().kitName}};
  for (const Case& c : cases) {
    // Selecting soft key 2 and then a field deselects the key. Among the five selectable fields,
    // only the chosen one is selected.
    edit.SelectField(2);
    EXPECT_TRUE(edit.GetSoftKey(2)->IsSelected());
    (edit.*c.select)(true);
    EXPECT_FALSE(edit.GetSoftKey(2)->IsSelected());
    for (AScreenWidget* w : edit.GetSelectionList()) EXPECT_EQ(w->IsSelected(), w == c.field);
    // Going back to soft key 0 deselects every field in the selection list.
    edit.SelectField(0);
    EXPECT_TRUE(edit.GetSoftKey(0)->IsSelected());
    for (AScreenWidget* w : edit.GetSelectionList()) EXPECT_FALSE(w->IsSelected());
    (edit.*c.select)(true);
    (edit.*c.select)(false);
    EXPECT_FALSE(c.field->IsSelected()) << "off deselects the field";
  }
  edit.SelectTempoField(true);
  // SelectField(-1) clears the soft keys only, so the tempo field stays selected.
  edit.SelectField(-1);
  EXPECT_TRUE(edit.GetTempo().IsSelected()) << "-1 deselects the soft keys only";

  // The audition page keeps the same exclusion between its name banner and the soft keys, in both
  // directions.
  AAuditionPatternScreen audition;
  audition.SelectField(1);
  audition.SelectNameField(true);
  EXPECT_TRUE(audition.GetNameBanner().IsSelected());
  EXPECT_FALSE(audition.GetSoftKey(1)->IsSelected());
  audition.SelectField(3);
  EXPECT_FALSE(audition.GetNameBanner().IsSelected());
  EXPECT_TRUE(audition.GetSoftKey(3)->IsSelected());
  audition.SelectNameField(true);
  audition.SelectNameField(false);
  EXPECT_FALSE(audition.GetNameBanner().IsSelected());
}

}  // namespace
