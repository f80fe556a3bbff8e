// Facts about the properties of the System page: their table, the texts they show and how the
// data wheel and the sliders change the settings through them.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "FirmwareTestDoubles.h"
#include "core/ATamboroException.h"
#include "core/AValueTexts.h"
#include "firmware/ASystemProperties.h"
#include "firmware/ASystemSettings.h"

namespace {

using SystemProperties = FirmwareTesting::FirmwareTest;

struct Row {
  std::string name;
  int minimum, maximum, kind;
  std::string text;  // with the default settings
};

// The page is read through the static property iterator, and every row is checked against a table
// that also holds the text shown with default settings.
TEST_F(SystemProperties, ThePageListsItsTenPropertiesInOrder) {
  ASystemSettings settings;
  // Names are compared exactly, so the trailing space in "Receive Multi-Timbral " is part of the
  // expected name and is also what Named must be given below.
  const std::vector<Row> expected = {
      {"Receive Multi-Timbral ", 0, 1, APropertyKind::kStepsOfTen, "false"},
      {"MIDI In Channel", 0, 16, APropertyKind::kStepsOfTen, "Omni"},
      {"MIDI Root Note", 0, 127, APropertyKind::kStepsOfTwelve, "0"},
      {"Send Clock", 0, 1, APropertyKind::kStepsOfTen, "No"},
      {"Slave To MIDI Clock", 0, 1, APropertyKind::kStepsOfTen, "false"},
      {"Latency", 0, 7, APropertyKind::kStepsOfTen, "116.1 ms"},
      {"New Pattern PPQ", 0, 6, APropertyKind::kStepsOfTen, "96"},
      {"Pitch Bend Range", 0, 24, APropertyKind::kStepsOfTwelve, "12"},
      {"Pitch Bend Mode", 0, 1, APropertyKind::kStepsOfTen, "Track"},
      {"Beat Indicator", 0, 2, APropertyKind::kStepsOfTen, "Off"},
  };
  // Rows are collected before the count is checked, so a page with extra or missing properties
  // still reports its count mismatch at the ASSERT below.
  std::vector<Row> page;
  for (auto it = ASystemPropertyHandler::PropertiesBegin(); it != ASystemPropertyHandler::PropertiesEnd();
       ++it) {
    const ASystemPropertyHandler& p = **it;
    page.push_back({p.GetName(), p.GetMinimum(), p.GetMaximum(), p.GetKind(), p.GetValueText(&settings)});
    // None of the page's properties enables the soft key.
    EXPECT_FALSE(p.IsSoftKeyEnabled()) << p.GetName();
  }
  // ASSERT rather than EXPECT: a shorter page would make page[i] below index past its end.
  ASSERT_EQ(ASystemPropertyHandler::PropertyCount(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The index is streamed here instead of the name, because the name is the value that may be
    // wrong.
    EXPECT_EQ(page[i].name, expected[i].name) << i;
    EXPECT_EQ(page[i].minimum, expected[i].minimum) << expected[i].name;
    EXPECT_EQ(page[i].maximum, expected[i].maximum) << expected[i].name;
    EXPECT_EQ(page[i].kind, expected[i].kind) << expected[i].name;
    EXPECT_EQ(page[i].text, expected[i].text) << expected[i].name;
  }

  // The two objects on no page.
  const ASystemPropertyHandler& transpose = ASystemPropertyHandler::InputShouldTranspose();
  EXPECT_EQ(transpose.GetName(), "Input Should Transpose");
  EXPECT_EQ(transpose.GetMaximum(), 1);
  EXPECT_EQ(transpose.GetValueText(&settings), "false");
  // Unlike Beat Indicator, which throws on null settings, the empty object answers
  // GetValue(nullptr) with 0 and an empty text.
  const ASystemNonProperty& empty = ASystemNonProperty::Empty();
  EXPECT_EQ(empty.GetName(), "");
  EXPECT_EQ(empty.GetMinimum(), 0);
  EXPECT_EQ(empty.GetMaximum(), 0);
  EXPECT_EQ(empty.GetKind(), APropertyKind::kStepsOfTen);
  EXPECT_EQ(empty.GetValue(nullptr), 0);
  EXPECT_EQ(empty.GetValueText(nullptr), "");
}

// Linear search by exact name over the shared handlers; an unknown name throws, and gtest reports
// the throw as a failure of the calling test.
ASystemPropertyHandler& Named(const std::string& name) {
  for (auto it = ASystemPropertyHandler::PropertiesBegin(); it != ASystemPropertyHandler::PropertiesEnd();
       ++it)
    if ((*it)->GetName() == name) return **it;
  throw std::runtime_error("no property " + name);
}

// Default buffer 1024 is latency index 5 ("116.1 ms"); one whole step gives index 6 (buffer 2048,
// "232.2 ms"), the next gives 7 ("464.4 ms"), and the last step is clamped at 7.
TEST_F(SystemProperties, TheWheelStepsWithinTheRangeAndShowsTheNewValue) {
  ASystemSettings settings;
  ASystemPropertyHandler& latency = Named("Latency");
  EXPECT_EQ(latency.GetValueText(&settings), "116.1 ms");
  latency.Adjust(&settings, true, 1.0f);
  EXPECT_EQ(latency.GetValueText(&settings), "232.2 ms");
  EXPECT_EQ(settings.GetBufferSize(), 2048);
  latency.AdjustBy(&settings, 1);
  latency.AdjustBy(&settings, 1);
  EXPECT_EQ(latency.GetValueText(&settings), "464.4 ms") << "index 7 is the end";

  ASystemPropertyHandler& channel = Named("MIDI In Channel");
  channel.AdjustBy(&settings, 16);
  EXPECT_EQ(channel.GetValueText(&settings), "16");
  channel.AdjustBy(&settings, 1);
  EXPECT_EQ(settings.GetMidiInputChannel(), 16) << "17 cannot be reached";
  // A huge negative step is clamped to the minimum 0, which the channel shows as "Omni".
  channel.AdjustBy(&settings, INT_MIN);
  EXPECT_EQ(channel.GetValueText(&settings), "Omni");

  // The root note shows 0 while transposition is off, and 0 turns it off.
  ASystemPropertyHandler& root = Named("MIDI Root Note");
  // From 0 up 12 gives note 12, and a nonzero root note turns transposition on; going back to 0
  // turns it off again.
  root.AdjustBy(&settings, 12);
  EXPECT_EQ(root.GetValueText(&settings), "12");
  EXPECT_EQ(settings.GetMidiInputShouldTransposeFlag(), 1);
  root.AdjustBy(&settings, -12);
  EXPECT_EQ(settings.GetMidiInputShouldTransposeFlag(), 0);

  // PPQ reports the new Ppq, the flag setters what they were given.
  EXPECT_EQ(Named("New Pattern PPQ").AdjustBy(&settings, 1), 120);
  EXPECT_EQ(Named("Receive Multi-Timbral ").AdjustBy(&settings, 1), 1);
  // 0 + 5 exceeds the maximum 1, so the value is clamped to 1 and shows "MIDI Clock".
  EXPECT_EQ(Named("Send Clock").AdjustBy(&settings, 5), 1);
  EXPECT_EQ(Named("Send Clock").GetValueText(&settings), "MIDI Clock");
}

// Pitch Bend Range spans 0..24 and starts at 12. A fraction smaller than one step still moves a
// whole step (12 → 13 → 12), 1.0 is clamped to 24, and -2.9 whole steps is truncated to -2, giving
// 22.
TEST_F(SystemProperties, ASliderMovesAtLeastOneStep) {
  ASystemSettings settings;
  ASystemPropertyHandler& range = Named("Pitch Bend Range");
  EXPECT_EQ(range.AdjustByFraction(&settings, 0.01f), 13) << "the step is 1/24 + 0.0001";
  EXPECT_EQ(range.Adjust(&settings, false, -0.01f), 12);
  EXPECT_EQ(range.Adjust(&settings, false, 1.0f), 24);
  EXPECT_EQ(range.Adjust(&settings, true, -2.9f), 22) << "whole steps are truncated";
}

// Worked case: 10 plus 0.25 × 127 = 41.75 rounds to 42. Zero and negative zero both move up one
// step to 11, while -0.001 moves down to 9; every case at 127 or 0 stays clamped.
TEST_F(SystemProperties, AdjustTakesWholeStepsTruncatedOrAFractionOfAtLeastOneStep) {
  ASystemPropertyHandler& root = Named("MIDI Root Note");
  ASSERT_EQ(root.GetMinimum(), 0);
  ASSERT_EQ(root.GetMaximum(), 127);
  const struct {
    int start;
    bool integral;
    float amount;
    int expected;
  } cases[] = {
      {10, true, 2.9f, 12},    {10, true, -2.9f, 8},     {10, false, 0.001f, 11},  {10, false, 0.0f, 11},
      {10, false, -0.0f, 11},  {10, false, -0.001f, 9},  {10, false, 0.25f, 42},    {127, true, 1.0f, 127},
      {127, false, 0.0f, 127}, {127, false, 0.3f, 127},  {0, false, -0.5f, 0},     {0, true, -5.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << (c.integral ? " by " : " by fraction ") << c.amount);
    // Fresh settings for each case, so one case's note never carries into the next.
    ASystemSettings settings;
    settings.SetMidiRootNote(c.start);
    EXPECT_EQ(root.Adjust(&settings, c.integral, c.amount), c.expected);
    EXPECT_EQ(root.GetValue(&settings), c.expected);
  }
}

TEST_F(SystemProperties, AFractionBelowZeroRoundsTheValueHalfAwayFromZero) {
  int stored = -3;
  // The getter and setter capture stored by reference, so this handler reads and writes the local
  // int and leaves the settings untouched.
  ASystemPropertyHandler level(
      "Level", -4, 0, APropertyKind::kStepsOfTen, FormatInt, [&](ASystemSettings&) { return stored; },
      [&](ASystemSettings&, int v) { return stored = v; }, false);
  ASystemSettings settings;
  // Position 0.25 + 0.375 of the span 4 is -1.5: away from zero is -2 (rounding the offset gave -1).
  EXPECT_EQ(level.AdjustByFraction(&settings, 0.375f), -2);
  EXPECT_EQ(stored, -2);
}

TEST_F(SystemProperties, WithoutSettingsOrAccessorTheValueCannotBeHad) {
  ASystemPropertyHandler& beat = Named("Beat Indicator");
  EXPECT_EQ(beat.GetValueText(nullptr), "-");
  // try/catch rather than EXPECT_THROW, so that the exception's message can be checked as well.
  try {
    beat.GetValue(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const APropertyHandlerException& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("The requested property object does not exist. Failed to handle property request."),
              std::string::npos)
        << text;
  }
  ASystemSettings settings;
  // Adjusting with null settings throws as well, not only reading.
  EXPECT_THROW(beat.AdjustBy(nullptr, 1), APropertyHandlerException);
  // A property without a getter shows "-"; one without a setter cannot change.
  const ASystemPropertyHandler noGetter(
      "No Getter", 0, 1, APropertyKind::kStepsOfTen, BoolName, nullptr,
      [](ASystemSettings&, int v) { return v; }, false);
  EXPECT_EQ(noGetter.GetValueText(&settings), "-");
  // The empty object reads 0 but refuses both kinds of adjustment.
  EXPECT_THROW(ASystemNonProperty::Empty().AdjustBy(&settings, 1), APropertyHandlerException);
  EXPECT_THROW(ASystemNonProperty::Empty().Adjust(&settings, false, 0.5f), APropertyHandlerException);
}

}  // namespace
