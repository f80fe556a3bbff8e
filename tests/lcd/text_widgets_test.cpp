// Texts, the name-entry field, icon-and-text rows, image widgets and the selection order.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <string>
#include <vector>

#include "lcd/AImageRegistry.h"
#include "lcd/widgets/AEditText.h"
#include "lcd/widgets/AIconAndText.h"
#include "lcd/widgets/AImageWidget.h"
#include "lcd/widgets/AScreenText.h"
#include "lcd/widgets/ASelectionOrder.h"
#include "tests/lcd/LcdTestSupport.h"

namespace {

using LcdTest::kStrayColour;

// One row of the table-driven test. start goes through SetText and maxLength to the constructor.
// steps may be null, which tests SetText alone. The last three fields are the expected text,
// cursor and result.
struct EditCase {
  const char* what;
  std::string start;
  int maxLength;
  // The steps; returns the result of the last step that gives one (true when none does).
  std::function<bool(AEditText&)> steps;
  std::string text;  // GetText afterwards
  int cursor;
  bool lastResult;
};

// Calls CursorRight n times and returns the last call's result, or true when n is 0.
bool Right(AEditText& f, int n) {
  bool moved = true;
  for (int i = 0; i < n; ++i) moved = f.CursorRight();
  return moved;
}

}  // namespace

TEST(EditText, FollowsTheNameEntryRules) {
  // The wheel walks the set in PositionOf order and wraps between '_' (65) and '-' (1); a space is
  // position 2, one below 'a'. Cursor positions run from 0 to the text length, where the length is
  // the place one past the end.
  const std::vector<EditCase> cases = {
      {"a space and anything not found from 'a' on become '-'", "Kick 01", 24, nullptr, "Kick-01", 0, true},
      {"a dot too", "a.b", 24, nullptr, "a-b", 0, true},
      {"SetText keeps maxLength characters", std::string(30, 'x'), 24, nullptr, std::string(24, 'x'), 0,
       true},
      {"one wheel space at the end is dropped", "Snare", 24,
       [](AEditText& f) {
         // The cursor is now at 5, past the end of "Snare". NextCharacter there appends a space
         // and steps it to 'a', so the text is briefly "Snarea".
         Right(f, 5);
         f.NextCharacter();
         f.PreviousCharacter();  // 'a' back to the space
         return true;
       },
       "Snare", 5, true},
      {"of two wheel spaces one stays", "Snare", 24,
       [](AEditText& f) {
         // The first wheel space is made at 5 exactly as in the case above.
         Right(f, 5);
         f.NextCharacter();
         f.PreviousCharacter();
         // Moving to 6 and repeating makes a second trailing wheel space. GetText must then return
         // "Snare " with the cursor at 6, so only the last wheel space is dropped.
         f.CursorRight();
         f.NextCharacter();
         f.PreviousCharacter();
         return true;
       },
       "Snare ", 6, true},
      {"'_' steps on to '-'", "_", 24, [](AEditText& f) { return f.NextCharacter(), true; }, "-", 0, true},
      {"'-' steps back to '_'", "-", 24, [](AEditText& f) { return f.PreviousCharacter(), true; }, "_", 0,
       true},
      {"'a' steps back to a space", "ab", 24, [](AEditText& f) { return f.PreviousCharacter(), true; }, " b",
       0, true},
      {"past the end the wheel appends a space and steps it", "Kick", 24,
       [](AEditText& f) { return Right(f, 4), f.NextCharacter(), true; }, "Kicka", 4, true},
      {"typing inserts before the cursor and moves on", "Kick", 24,
       [](AEditText& f) { return Right(f, 2), f.TypeCharacter('X'), true; }, "KiXck", 3, true},
      {"typing past the end appends", "Kick", 24,
       [](AEditText& f) { return Right(f, 4), f.TypeCharacter('s'), true; }, "Kicks", 5, true},
      {"a typed space becomes '-'", "ab", 24, [](AEditText& f) { return f.TypeCharacter(' '), true; }, "-ab",
       1, true},
      {"typing on a wheel space overwrites it", "a", 24,
       [](AEditText& f) {
         // Cursor 1 is past the end of "a", where the wheel appends; after stepping back, the text
         // is "a" plus a wheel space under the cursor.
         f.CursorRight();
         f.NextCharacter();
         f.PreviousCharacter();  // a space made with the wheel
         // Z replaces that space instead of being inserted before it, giving "aZ" with the cursor
         // at 2.
         f.TypeCharacter('Z');
         return true;
       },
       "aZ", 2, true},
      {"typing into a full name overwrites", "abc", 3,
       [](AEditText& f) { return f.TypeCharacter('Z'), true; }, "Zbc", 1, true},
      {"typing past the end of a full name does nothing", "abc", 3,
       [](AEditText& f) { return Right(f, 3), f.TypeCharacter('Z'), true; }, "abc", 3, true},
      {"CursorLeft without wrap stops at the start", "Kick", 24,
       [](AEditText& f) { return f.CursorLeft(false); }, "Kick", 0, false},
      {"CursorLeft with wrap goes to the last character", "Kick", 24,
       [](AEditText& f) { return f.CursorLeft(true); }, "Kick", 3, true},
      {"CursorRight stops one past the end", "ab", 24,
       [](AEditText& f) { return Right(f, 2), f.CursorRight(); }, "ab", 2, false},
      {"deleting the last character leaves the cursor past the end", "Kick", 24,
       [](AEditText& f) { return f.CursorToLast(), f.DeleteAtCursor(); }, "Kic", 3, true},
      {"a second delete there is refused", "Kick", 24,
       [](AEditText& f) { return f.CursorToLast(), f.DeleteAtCursor(), f.DeleteAtCursor(); }, "Kic", 3,
       false},
      {"insert puts an 'a' under the cursor", "bc", 24, [](AEditText& f) { return f.InsertAtCursor(), true; },
       "abc", 0, true},
      {"insert into a full name does nothing", "bc", 2, [](AEditText& f) { return f.InsertAtCursor(), true; },
       "bc", 0, true},
      // Settled for the cases the rules leave open.
      {"an empty name keeps its cursor on CursorToLast", "", 24,
       [](AEditText& f) { return f.CursorToLast(), true; }, "", 0, true},
      {"an empty name refuses CursorLeft with wrap", "", 24, [](AEditText& f) { return f.CursorLeft(true); },
       "", 0, false},
      {"past the end of a full name the wheel does nothing", "abc", 3,
       [](AEditText& f) { return Right(f, 3), f.NextCharacter(), f.PreviousCharacter(), true; }, "abc", 3,
       true},
  };
  // A fresh field per case keeps the cases from sharing cursor or text state.
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The field starts empty so the start text takes the SetText path, which maps characters and
    // cuts to maxLength. The constructor path is checked in a separate test.
    AEditText field({0, 0, 200, 30}, std::string(), LcdJustify::kLeft, nullptr, c.maxLength);
    field.SetText(c.start);
    const bool result = c.steps ? c.steps(field) : true;
    EXPECT_EQ(field.GetText(), c.text);
    EXPECT_EQ(field.GetCursor(), c.cursor);
    EXPECT_EQ(result, c.lastResult);
  }
}

TEST(EditText, MapsCharactersToTheirPlacesInTheSet) {
  // Lower and upper case letters alternate from 'a' at 3: z is 3 + 2 * 25 = 53 and Z is 54. Digits
  // take 55..64 and '_' is 65. Anything not found, including a space and a byte outside the set,
  // gives 1, the position of '-'. That is why SetText turns such characters into '-'.
  EXPECT_EQ(AEditText::PositionOf('-'), 1);
  EXPECT_EQ(AEditText::PositionOf(' '), 1) << "a space is looked up from 'a' on and not found";
  EXPECT_EQ(AEditText::PositionOf('a'), 3);
  EXPECT_EQ(AEditText::PositionOf('A'), 4);
  EXPECT_EQ(AEditText::PositionOf('b'), 5);
  EXPECT_EQ(AEditText::PositionOf('z'), 53);
  EXPECT_EQ(AEditText::PositionOf('Z'), 54);
  EXPECT_EQ(AEditText::PositionOf('0'), 55);
  EXPECT_EQ(AEditText::PositionOf('9'), 64);
  EXPECT_EQ(AEditText::PositionOf('_'), 65);
  EXPECT_EQ(AEditText::PositionOf('\xC3'), 1);
  EXPECT_EQ(AEditText::CharacterAt(2), ' ');
}

TEST(EditText, TheConstructorKeepsTheWholeText) {
  // Unlike SetText, the constructor keeps all six characters although maxLength is 3. The cursor
  // starts at 0.
  AEditText field({0, 0, 200, 30}, "abcdef", LcdJustify::kLeft, nullptr, 3);
  EXPECT_EQ(field.GetText(), "abcdef");
  EXPECT_EQ(field.GetCursor(), 0);
  EXPECT_TRUE(field.IsOpaque());
}

using TextDrawing = LcdTest::CanvasTest;

TEST_F(TextDrawing, ASelectedNameShowsABlockCursorUnderTheMarkedCharacter) {
  AEditText field({10, 10, 200, 40}, "Kick", LcdJustify::kLeft, nullptr, 24);
  field.SetFontHeight(16);
  field.SetSelected(true);
  LcdTest::FillStray(canvas);
  LcdTest::DrawWidget(field, canvas);
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, kStrayColour, {{10, 10, 200, 40}}), 0);
  // The text rectangle starts at 10 + 1 (selection) + 4; the block starts one font height lower, at
  // row 31, and is 16 rows high. Rows 40 to 46 lie below the letters.
  const juce::Colour white = GetLcdPaletteColour(LcdColour::kWhite);
  // A separate canvas with the same font height measures glyph widths without touching the drawn
  // canvas.
  ALcdCanvas measure;
  measure.SetFontHeight(16);
  measure.ApplyTextAttributes();
  const int k = measure.GetTextWidth("K");
  ASSERT_GT(k, 3);
  // The block spans x 15 to 15 + k, the width of "K", in rows 40..46.
  EXPECT_EQ(LcdTest::CountNot(canvas, white, {15, 40, k, 7}), 0) << "under the first character";
  EXPECT_NE(LcdTest::Pixel(canvas, 15 + k, 43), white) << "as wide as that character";

  // CursorToLast puts the cursor on 'k' (3) and CursorRight moves it past the end (4).
  field.CursorToLast();
  field.CursorRight();
  LcdTest::DrawWidget(field, canvas);
  const int end = measure.GetTextWidth("Kick");
  EXPECT_NE(LcdTest::Pixel(canvas, 15, 43), white) << "the block moved with the cursor";
  // Past the end, the block starts where the text's width ends and fills rows 31..46.
  EXPECT_EQ(LcdTest::CountNot(canvas, white, {15 + end, 31, 8, 16}), 0) << "past the end: 8 wide";
  // The pixel 8 past the block's start and row 47, just below it, must not be white, so the block
  // is exactly 8 wide and 16 high.
  EXPECT_NE(LcdTest::Pixel(canvas, 15 + end + 8, 43), white);
  EXPECT_NE(LcdTest::Pixel(canvas, 15 + end, 47), white) << "16 rows high";
}

TEST_F(TextDrawing, TextsStayInsideTheirBoundsAndPutTheCanvasStateBack) {
  // A 30-high font in a 10-high box and a wrapped text too long for 30 rows both overflow their
  // bounds. The drawing must be clipped to those bounds.
  AScreenText big({100, 100, 60, 10}, "WWWWWWWWWWWW gjpqy", nullptr);
  big.SetFontHeight(30);
  AScreenMultilineText lines({100, 150, 80, 30}, "a long message that wraps over more lines than fit",
                             nullptr);
  lines.SetFontHeight(25);
  lines.SetJustification(LcdJustify::kTop);
  for (AScreenWidget* text : std::vector<AScreenWidget*>{&big, &lines}) {
    LcdTest::FillStray(canvas);
    // The canvas state is set to values the widgets do not use, so the checks below can see that
    // each draw restores them.
    canvas.SetJustification(LcdJustify::kRight);
    canvas.SetFontHeight(9);
    LcdTest::DrawWidget(*text, canvas);
    EXPECT_EQ(LcdTest::CountNotOutside(canvas, kStrayColour, {text->GetBounds()}), 0);
    // Requires actual ink, so the clipping check cannot pass just because nothing was drawn.
    EXPECT_GT(LcdTest::CountNot(canvas, kStrayColour), 20) << "something was drawn";
    EXPECT_EQ(canvas.GetDrawingState().justification, LcdJustify::kRight);
    EXPECT_EQ(canvas.GetDrawingState().fontHeight, 9);
  }
}

TEST_F(TextDrawing, ATextWithoutFontHeightUsesTheCanvasFontHeight) {
  // Builds a new text each time with no font height of its own and counts non-black pixels in its
  // bounds. Ink from a 30-high canvas font must exceed twice the ink from a 10-high one.
  const auto inkAt = [&](int canvasHeight) {
    AScreenText text({0, 0, 300, 60}, "MMMM", nullptr);
    EXPECT_EQ(text.GetFontHeight(), AScreenText::kFontHeightOfCanvas);
    canvas.FillAll(LcdColour::kBlack);
    canvas.SetFontHeight(canvasHeight);
    LcdTest::DrawWidget(text, canvas);
    return LcdTest::CountNot(canvas, GetLcdPaletteColour(LcdColour::kBlack), {0, 0, 300, 60});
  };
  EXPECT_GT(inkAt(30), 2 * inkAt(10));
}

TEST_F(TextDrawing, AnIconAndTextRowLaysOutItsPartsAndDrawsThemClipped) {
  juce::ScopedJuceInitialiser_GUI juce;
  AImageRegistry registry;
  AIconAndText row({0, 0, 40, 16}, nullptr);
  // After SetBounds the icon sits 2 past the row's left edge and is 18 x 18, taller than the
  // 16-high row. The label starts 22 past the left edge and is 186 wide, ending 8 past the row's
  // right edge.
  row.SetBounds({10, 20, 200, 16});
  EXPECT_EQ(row.GetIcon().GetBounds(), (ALcdRect{12, 20, 18, 18}));
  EXPECT_EQ(row.GetLabel().GetBounds(), (ALcdRect{32, 20, 186, 16}));
  // The indent shifts both parts right by 10, but the label keeps its width of 186.
  row.SetIndent(10);
  EXPECT_EQ(row.GetIcon().GetBounds(), (ALcdRect{22, 20, 18, 18}));
  EXPECT_EQ(row.GetLabel().GetBounds(), (ALcdRect{42, 20, 186, 16})) << "18 pixels past the row's right edge";

  row.SetIconName("kicks");
  row.SetText("A name long enough to reach the end of the row and beyond it");
  row.SetFontHeight(20);
  LcdTest::FillStray(canvas);
  LcdTest::DrawWidget(row, canvas);
  // Both the overhanging label and the taller icon must be cut at the row's bounds.
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, kStrayColour, {{10, 20, 200, 16}}), 0);
  EXPECT_GT(LcdTest::CountNot(canvas, kStrayColour, {22, 20, 18, 16}), 10) << "the icon";
  EXPECT_GT(LcdTest::CountNot(canvas, kStrayColour, {42, 20, 160, 16}), 10) << "the label";
}

TEST_F(TextDrawing, AnImageIsCentredAndCutAtTheWidgetsEdges) {
  juce::Image picture(juce::Image::RGB, 40, 10, false);
  picture.clear(picture.getBounds(), GetLcdPaletteColour(12));
  const ALcdImage wide(picture);
  AImageWidget widget({100, 100, 30, 45}, std::string(), nullptr);
  widget.SetImage(&wide);
  LcdTest::FillStray(canvas);
  LcdTest::DrawWidget(widget, canvas);
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, kStrayColour, {{100, 100, 30, 45}}), 0);
  // (30 - 40) / 2 = -5: five columns left of the widget, cut; (45 - 10) / 2 = 17 down.
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 100, 117, 12));
  // The image's 10 rows cover y 117..126 and its visible columns 100..129. Rows 116 and 127 below
  // lie just outside it.
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 129, 126, 12));
  EXPECT_FALSE(LcdTest::IsPalette(canvas, 100, 116, 12));
  EXPECT_FALSE(LcdTest::IsPalette(canvas, 100, 127, 12));
  // An image given by pointer carries no registry name.
  EXPECT_EQ(widget.GetImageName(), "") << "not a registry image";

  juce::ScopedJuceInitialiser_GUI juce;
  AImageRegistry registry;
  AImageWidget icon({200, 100, 30, 45}, "kicks", nullptr);  // 29 x 22
  LcdTest::FillStray(canvas);
  LcdTest::DrawWidget(icon, canvas);
  EXPECT_EQ(icon.GetImageName(), "kicks");
  // The icon is centred as (45 - 22) / 2 = 11 rows down and (30 - 29) / 2 = 0 columns across, so
  // column 229 stays empty.
  EXPECT_EQ(LcdTest::CountNot(canvas, kStrayColour, {200, 100, 30, 11}), 0) << "the icon starts 11 rows down";
  EXPECT_EQ(LcdTest::CountNot(canvas, kStrayColour, {229, 100, 1, 45}), 0) << "and at x + 0, 29 wide";
  EXPECT_GT(LcdTest::CountNot(canvas, kStrayColour, {200, 111, 29, 22}), 0);

  // The cast gives the null pointer the type const ALcdImage*. Clearing the image also clears the
  // name.
  icon.SetImage(static_cast<const ALcdImage*>(nullptr));
  EXPECT_EQ(icon.GetImageName(), "");
  EXPECT_FALSE(icon.IsDirty()) << "dropping the image does not invalidate";
}

TEST(SelectionOrder, StepsOverDisabledWidgetsAndStopsAtTheEnds) {
  std::vector<std::unique_ptr<AScreenWidget>> owned;
  std::vector<AScreenWidget*> fields;
  for (int i = 0; i < 6; ++i) {
    // Widgets sit side by side, 10 wide each; fields 2, 4 and 5 are disabled below.
    owned.push_back(std::make_unique<AScreenWidget>(ALcdRect{i * 10, 0, 10, 10}, nullptr, 6, 1, 0));
    fields.push_back(owned.back().get());
  }
  fields[2]->SetEnabled(false);
  fields[4]->SetEnabled(false);
  fields[5]->SetEnabled(false);
  ASelectionOrder order;
  order.Assign(fields.begin(), fields.end(), fields[1]);
  // The count includes the disabled widgets.
  EXPECT_EQ(order.GetCount(), 6u);
  EXPECT_EQ(order.GetCurrent(), fields[1]);
  EXPECT_EQ(order.Step(1), fields[3]) << "over the disabled third";
  // From 3, every widget further on is disabled, so a forward step stays on 3, however large the
  // step.
  EXPECT_EQ(order.Step(1), fields[3]) << "the two disabled at the end: stays on the last enabled";
  EXPECT_EQ(order.Step(5), fields[3]);
  EXPECT_EQ(order.Step(0), fields[3]);
  // Steps count only enabled widgets: two back from 3 passes 1 and reaches 0, skipping the
  // disabled 2.
  EXPECT_EQ(order.Step(-2), fields[0]);
  EXPECT_EQ(order.Step(-1), fields[0]) << "no wrap at the start";

  AScreenWidget stranger({0, 0, 1, 1}, nullptr, 6, 1, 0);
  order.Assign(fields.begin(), fields.end(), &stranger);
  EXPECT_EQ(order.GetCurrent(), fields[0]) << "an initial widget outside the range gives the first";
  ASelectionOrder empty;
  EXPECT_EQ(empty.Step(3), nullptr);
}
