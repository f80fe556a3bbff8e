// Pattern mode's soft-key items: the function keys, the tempo of the tempo row, and the pages of the
// audition and edit screens.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/ATamboroException.h"
#include "documents/APattern.h"
#include "modes/sequencing/APatternPageItems.h"
#include "modes/sequencing/ASoftKeyPageSet.h"

namespace {

namespace Items = PatternPageItems;

// Names the kKeyCount slots of one page in key order. An empty slot shows as "<null>" in the
// compared vector, so a missing item fails the comparison instead of crashing.
std::vector<std::string> PageNames(const ASoftKeyPageSet& set, int page) {
  std::vector<std::string> names;
  for (int key = 0; key < ASoftKeyPageSet::kKeyCount; ++key) {
    const AProperty* item = set.GetItem(page, key);
    names.push_back(item != nullptr ? item->GetName() : "<null>");
  }
  return names;
}

// dynamic_cast yields nullptr when the slot holds no APatternPropertyHandler, so callers can
// ASSERT_NE before they use the item.
const APatternPropertyHandler* Handler(const ASoftKeyPageSet& set, int page, int key) {
  return dynamic_cast<const APatternPropertyHandler*>(set.GetItem(page, key));
}

TEST(PatternPageItems, TheAuditionPageHoldsTheFourFunctionsSelectableWithAnEmptyValueText) {
  ASoftKeyPageSet set(&Items::Placeholder());
  Items::FillAuditionPageSet(set);
  // The four functions fit on one page of kKeyCount keys.
  EXPECT_EQ(set.GetPageCount(), 1);
  EXPECT_EQ(PageNames(set, 0), (std::vector<std::string>{"File", "Edit", "New", "Browse"}));
  APattern pattern;
  for (int key = 0; key < ASoftKeyPageSet::kKeyCount; ++key) {
    const APatternPropertyHandler* item = Handler(set, 0, key);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsSelectable()) << key;
    EXPECT_EQ(item->GetValueText(&pattern, 0), "") << key;
    EXPECT_EQ(item->GetValueText(nullptr, 0), "") << key;  // a function needs no pattern
    // Besides an empty text, each function reports the value 0 with or without a pattern.
    EXPECT_EQ(item->GetValue(nullptr, 0), 0) << key;
  }
}

TEST(PatternPageItems, TheEditPagesHoldThePatternPropertiesWithoutStepDivision) {
  ASoftKeyPageSet set(&Items::Placeholder());
  Items::FillEditPageSet(set);
  // ASSERT rather than EXPECT, so that page 1 is never read when the set has fewer pages.
  ASSERT_EQ(set.GetPageCount(), 2);
  EXPECT_EQ(PageNames(set, 0), (std::vector<std::string>{"Bar Length", "Quantize", "Rec Mode", "Swing"}));
  EXPECT_EQ(PageNames(set, 1), (std::vector<std::string>{"Signature", "Pre-roll", "Click Vol", "Click"}));
}

TEST(PatternPageItems, FunctionKeysTheirTextsAndThePlaceholderTheCursorSkips) {
  const struct {
    const APatternNonProperty* item;
    const char* label;
    const char* text;
    bool selectable;
  } cases[] = {
      {&Items::Placeholder(), "", "", false},   {&Items::More(), "More", "-->", true},
      {&Items::File(), "File", "", true},       {&Items::New(), "New", "", true},
      {&Items::Browse(), "Browse", "", true},   {&Items::Edit(), "Edit", "", true},
      {&Items::StepEdit(), "Step Edit", "", true},
  };
  APattern pattern;
  // The tempo is taken before the loop so that, after every item's Adjust, it shows the pattern
  // was left alone.
  const float tempo = pattern.GetTempo();
  for (const auto& c : cases) {
    EXPECT_EQ(c.item->GetName(), c.label);
    EXPECT_EQ(c.item->GetValueText(&pattern, 0), c.text) << c.label;
    EXPECT_EQ(c.item->IsSelectable(), c.selectable) << c.label;
    // Every function item, the placeholder included, reports kind 5 and a range of 0..0.
    EXPECT_EQ(c.item->GetKind(), 5) << c.label;
    EXPECT_EQ(c.item->GetMinimum(), 0);
    EXPECT_EQ(c.item->GetMaximum(), 0);
    // Moving a function changes nothing and does not throw.
    auto* item = const_cast<APatternNonProperty*>(c.item);
    item->Adjust(&pattern, 0, true, 3.0f, true);
    item->Adjust(nullptr, 0, false, 0.5f, true);
    EXPECT_EQ(pattern.GetTempo(), tempo);
  }
}

TEST(PatternPageItems, TheTempoHoldsItsRangeOnWholeStepsAndKeepsFractionsOnFractionalOnes) {
  APatternTempoPropertyHandler& tempo = Items::Tempo();
  EXPECT_EQ(tempo.GetName(), "Tempo");
  EXPECT_EQ(tempo.GetKind(), 3);
  EXPECT_FALSE(tempo.IsSelectable());
  // Integral adjustments add the amount and clamp to 1..240. For example, 238 + 5 gives 243, which
  // is held at 240, and 238 - 300 is held at 1. A start of 120.5 keeps its half: 120.5 + 2 gives
  // 122.5.
  EXPECT_EQ(tempo.GetMinimum(), 1);
  EXPECT_EQ(tempo.GetMaximum(), 240);
  const struct {
    float from;
    bool integral;
    float amount;
    // A fractional amount is a share of the 239-wide range, at least 1/239 + 0.0001 of it. So
    // 0.001 still moves about 1.024 to roughly 121.024. 0.5 moves 119.5 to 239.5, and 2.0
    // overshoots to 598, which is held at 240.
    float expected;
  } cases[] = {
      {238.0f, true, 5.0f, 240.0f},
      {238.0f, true, -300.0f, 1.0f},
      {120.5f, true, 2.0f, 122.5f},
      // A share of the range 1..240, at least 1/239 + 0.0001 of it.
      {120.0f, false, 0.001f, 120.0f + 239.0f * (1.0f / 239.0f + 0.0001f)},
      {120.0f, false, -0.001f, 120.0f - 239.0f * (1.0f / 239.0f + 0.0001f)},
      {120.0f, false, 0.5f, 239.5f},
      {120.0f, false, 2.0f, 240.0f},
      {120.0f, false, -2.0f, 1.0f},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh pattern so no tempo carries over from the one before.
    APattern pattern;
    pattern.SetTempo(c.from, false);
    tempo.Adjust(&pattern, 0, c.integral, c.amount, false);
    EXPECT_NEAR(pattern.GetTempo(), c.expected, 1e-3) << c.from << (c.integral ? " by " : " by share ") << c.amount;
  }
  APattern pattern;
  pattern.SetTempo(120.756f, false);
  // GetValue drops the fraction (120.756 gives 120), while the text rounds to two decimals.
  EXPECT_EQ(tempo.GetValue(&pattern, 0), 120);
  EXPECT_EQ(tempo.GetValueText(&pattern, 0), "BPM 120.76");
}

TEST(PatternPageItems, SwingMovesByAtLeastOneStepOfItsRange) {
  ASoftKeyPageSet set(&Items::Placeholder());
  Items::FillEditPageSet(set);
  // Key 3 of edit page 0 is "Swing", per the page names checked above.
  auto* swing = const_cast<APatternPropertyHandler*>(Handler(set, 0, 3));
  ASSERT_NE(swing, nullptr);
  const struct {
    int from;
    float amount;
    int expected;
  } cases[] = {{50, 0.001f, 51}, {50, 0.004f, 51}, {80, -0.5f, 30}, {50, -0.001f, 49}};
  for (const auto& c : cases) {
    APattern pattern;
    swing->SetValue(&pattern, 0, c.from, false);
    swing->Adjust(&pattern, 0, false, c.amount, false);
    EXPECT_EQ(swing->GetValue(&pattern, 0), c.expected) << c.from << " by " << c.amount;
  }
}

TEST(PatternPageItems, TheTempoWithoutAPatternThrowsTheMissingPropertyText) {
  APatternTempoPropertyHandler& tempo = Items::Tempo();
  const std::string text = "The requested property object does not exist. Failed to handle property request.";
  // ADD_FAILURE fires only if the call returns normally. An exception of another type escapes the
  // catch and fails the test by itself.
  auto expectText = [&](auto call) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const APropertyHandlerException& e) {
      EXPECT_NE(std::string(e.what()).find("[Tamboro]: " + text), std::string::npos) << e.what();
    }
  };
  // Both reads and both kinds of Adjust must throw when the pattern is missing.
  expectText([&] { tempo.GetValue(nullptr, 0); });
  expectText([&] { tempo.GetValueText(nullptr, 0); });
  expectText([&] { tempo.Adjust(nullptr, 0, true, 1.0f, false); });
  expectText([&] { tempo.Adjust(nullptr, 0, false, 0.1f, false); });
}

}  // namespace
