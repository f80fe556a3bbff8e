// Facts about the display texts of property values and the range rules every property shares.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/AProperty.h"
#include "core/AValueTexts.h"

namespace {

// One table row: the function's name for the failure message, a callable that takes the raw value,
// the value itself and the exact text expected.
struct ValueTextCase {
  const char* function;
  std::function<std::string(int)> text;
  int value;
  const char* expected;
};

// Each list at its first and last entry and just outside it on both sides.
const ValueTextCase kTextCases[] = {
    {"FormatDecibels", [](int v) { return FormatDecibels(v, -60); }, 6, "+6 dB"},
    {"FormatDecibels", [](int v) { return FormatDecibels(v, -60); }, 0, "0 dB"},
    {"FormatDecibels", [](int v) { return FormatDecibels(v, -60); }, -59, "-59 dB"},
    {"FormatDecibels", [](int v) { return FormatDecibels(v, -60); }, -60, "-inf."},
    {"FormatVolumeDecibels", FormatVolumeDecibels, -119, "-119 dB"},
    {"FormatVolumeDecibels", FormatVolumeDecibels, -120, "-inf."},
    {"RecModeName", RecModeName, 0, "replace"},
    {"RecModeName", RecModeName, -1, "overdub"},
    {"LineLevelName", LineLevelName, 0, "-10"},
    {"LineLevelName", LineLevelName, 7, "+4"},
    {"BoolName", BoolName, 0, "false"},
    {"BoolName", BoolName, -3, "true"},
    {"InputConfigName", InputConfigName, 0, "Stereo"},
    {"InputConfigName", InputConfigName, 3, "Mono L+R"},
    {"InputConfigName", InputConfigName, 4, "bad value"},
    {"InputConfigName", InputConfigName, -1, "bad value"},
    {"FormatInt", FormatInt, INT_MIN, "-2147483648"},
    {"ClickModeName", ClickModeName, 2, "rec & play"},
    {"ClickModeName", ClickModeName, 3, "bad value"},
    {"SendClockName", SendClockName, 0, "No"},
    {"SendClockName", SendClockName, 2, "MTC"},
    {"SendClockName", SendClockName, 3, "bad value"},
    {"MoreArrowText", MoreArrowText, -5, "-->"},
    {"FilterTypeName", FilterTypeName, 0, "off"},
    {"FilterTypeName", FilterTypeName, 7, "peaking"},
    {"FilterTypeName", FilterTypeName, 8, "bad value"},
    {"NoteName", NoteName, 1, "C#"},
    {"NoteName", NoteName, 12, "C"},
    {"NoteName", NoteName, 13, "bad value"},
    {"FormatPan", FormatPan, -35, "L35"},
    {"FormatPan", FormatPan, 70, "R70"},
    {"FormatPan", FormatPan, 0, "0"},
    {"FormatPan", FormatPan, INT_MIN, "L2147483648"},
    {"FormatHundredths", FormatHundredths, 7, "0.07"},
    {"FormatHundredths", FormatHundredths, -250, "-2.50"},
    {"NoteDivisionName", NoteDivisionName, 0, "off"},
    {"NoteDivisionName", NoteDivisionName, 8, "1/64"},
    {"NoteDivisionName", NoteDivisionName, 9, "bad value"},
    {"TimeSignatureName", TimeSignatureName, 0, "2/2"},
    {"TimeSignatureName", TimeSignatureName, 3, "4/4"},
    {"TimeSignatureName", TimeSignatureName, 9, "12/8"},
    {"TimeSignatureName", TimeSignatureName, 10, "bad value"},
    {"TimeSignatureName", TimeSignatureName, -1, "bad value"},
    {"OffOnName", OffOnName, 1, "on"},
    {"OffOnName", OffOnName, 2, "bad value"},
    {"TriggerModeName", TriggerModeName, 3, "o.s. gate"},
    {"TriggerModeName", TriggerModeName, 4, "bad value"},
    {"VoiceGroupName", VoiceGroupName, -1, "none"},
    {"VoiceGroupName", VoiceGroupName, 0, "M1"},
    {"VoiceGroupName", VoiceGroupName, 6, "M7"},
    {"VoiceGroupName", VoiceGroupName, INT_MAX, "M2147483648"},
    {"BeatIndicatorName", BeatIndicatorName, 0, "Play"},
    {"BeatIndicatorName", BeatIndicatorName, 2, "Off"},
    {"BeatIndicatorName", BeatIndicatorName, 3, "???"},
    {"LatencyName", LatencyName, 0, "3.63 ms"},
    {"LatencyName", LatencyName, 5, "116.1 ms"},
    {"LatencyName", LatencyName, 7, "464.4 ms"},
    {"LatencyName", LatencyName, 8, "bad value"},
    {"PpqName", PpqName, 0, "24"},
    {"PpqName", PpqName, 6, "960"},
    {"PpqName", PpqName, 7, "bad value"},
    {"PpqName", PpqName, -1, "bad value"},
    {"MidiChannelName", MidiChannelName, 0, "Omni"},
    {"MidiChannelName", MidiChannelName, 16, "16"},
    {"PitchBendModeName", PitchBendModeName, 1, "Global"},
    {"PitchBendModeName", PitchBendModeName, 2, "???"},
    {"RecConfigName", RecConfigName, 1, "Mono"},
    {"RecConfigName", RecConfigName, 2, "bad value"},
    {"ViewModeName", ViewModeName, 1, "Preview"},
    {"ViewModeName", ViewModeName, 2, "bad value"},
    {"FormatSignedThreeDigits", FormatSignedThreeDigits, -7, "-007"},
    {"FormatSignedThreeDigits", FormatSignedThreeDigits, 7, "007"},
    {"FormatSignedThreeDigits", FormatSignedThreeDigits, 1234, "1234"},
    {"FormatSignedThreeDigits", FormatSignedThreeDigits, 12345, "1234"},
    {"FormatSignedThreeDigits", FormatSignedThreeDigits, -1234, "-123"},
    {"FormatSignedThreeDigits", FormatSignedThreeDigits, INT_MIN, "-214"},
    {"FormatTwoDigits", FormatTwoDigits, 7, "07"},
    {"FormatTwoDigits", FormatTwoDigits, 123, "12"},
};

// A failure names the row as function(value), so one loop can cover every table entry.
TEST(ValueTexts, ShowEachValueAsTheDeviceDoes) {
  for (const ValueTextCase& c : kTextCases)
    EXPECT_EQ(c.text(c.value), c.expected) << c.function << "(" << c.value << ")";
}

// Sets the whole process to a German locale, whose decimal separator is a comma, and still expects
// points. The test is skipped when that locale is not installed, and nothing has been changed at
// that point.
TEST(ValueTexts, FloatsUseADecimalPointInEveryLocale) {
  const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (german == nullptr) GTEST_SKIP() << "no German locale on this machine";
  EXPECT_EQ(FormatFloatDigits(2.5f, 3), "2.500");
  EXPECT_EQ(FormatBpm(120.0f), "BPM 120.00");
  EXPECT_EQ(FormatHundredths(150), "1.50");
  // Puts the process into the C locale, so later tests in this process do not format with commas.
  std::setlocale(LC_ALL, "C");
}

// The output is at least two characters wide, so 2.0 with no digits becomes " 2". The digits are
// cut to the requested count: -0.125 with two digits gives "-0.12". FormatBpm always uses two
// digits.
TEST(ValueTexts, FloatDigitsAndTempo) {
  EXPECT_EQ(FormatFloatDigits(2.0f, 0), " 2");  // at least two characters wide
  EXPECT_EQ(FormatFloatDigits(-0.125f, 2), "-0.12");
  EXPECT_EQ(FormatBpm(97.125f), "BPM 97.12");
}

// --- The range rules of every property ---------------------------------------------------------

class NarrowedProperty : public AProperty {
 public:
  // Stores a range of 0..100 but overrides the maximum to 10. The checks below pass only if the
  // range rules call the virtual accessors rather than reading the stored bounds.
  NarrowedProperty() : AProperty("Narrowed", 0, 100, APropertyKind::kStepsOfTen) {}
  // A family may narrow its range at run time: the rules read it through these.
  int GetMaximum() const override { return 10; }
};

// All four constructor values come back unchanged through the getters.
TEST(Property, KeepsItsNameRangeAndKind) {
  const AProperty property("Pitch Bend Range", 0, 24, APropertyKind::kStepsOfTwelve);
  EXPECT_EQ(property.GetName(), "Pitch Bend Range");
  EXPECT_EQ(property.GetMinimum(), 0);
  EXPECT_EQ(property.GetMaximum(), 24);
  EXPECT_EQ(property.GetKind(), APropertyKind::kStepsOfTwelve);
}

// A name is cut to kMaxNameLength characters: this 39-character name keeps its first 24.
TEST(Property, ANameLongerThan24CharactersIsCut) {
  const AProperty property("A name that is far too long for the LCD", 0, 1, 0);
  EXPECT_EQ(property.GetName(), "A name that is far too l");
  EXPECT_EQ(property.GetName().size(), AProperty::kMaxNameLength);
}

// Clamp writes the clamped value back into its argument and also returns it. With the narrowed
// maximum of 10, both 11 and 50 become 10, and -5 becomes the minimum of 0.
TEST(Property, ClampUsesTheRangeThroughItsOperations) {
  const NarrowedProperty property;
  for (auto [value, expected] :
       std::vector<std::pair<int, int>>{{-5, 0}, {0, 0}, {10, 10}, {11, 10}, {50, 10}}) {
    int v = value;
    EXPECT_EQ(property.Clamp(v), expected) << value;
    EXPECT_EQ(v, expected) << value;
  }
}

TEST(Property, AFractionMovesAtLeastOneStep) {
  const AProperty range("Pitch Bend Range", 0, 24, APropertyKind::kStepsOfTwelve);
  // The step is 1/24 + 0.0001: a move of 0.01 still moves by one whole value.
  EXPECT_EQ(range.ValueAfterFraction(12, 0.01f), 13);
  EXPECT_EQ(range.ValueAfterFraction(12, -0.01f), 11);
  EXPECT_EQ(range.ValueAfterFraction(12, 0.0f), 13);  // no direction counts as up
  // A quarter of the 24-wide range moves six values, from 12 to 18.
  EXPECT_EQ(range.ValueAfterFraction(12, 0.25f), 18);
  // The position stays within the range.
  EXPECT_EQ(range.ValueAfterFraction(24, 0.5f), 24);
  EXPECT_EQ(range.ValueAfterFraction(0, -0.5f), 0);
  // Offsets: -70..70 at the centre.
  const AProperty pan("Pan", -70, 70, APropertyKind::kFree);
  // Half of the 140-wide pan range taken from 0 reaches the maximum of 70. A move of 0.01 still
  // moves one value.
  EXPECT_EQ(pan.ValueAfterFraction(0, 0.5f), 70);
  EXPECT_EQ(pan.ValueAfterFraction(0, 0.01f), 1);
  // An empty range and a move that is not a number change nothing.
  const AProperty none("", 3, 3, APropertyKind::kStepsOfTen);
  EXPECT_EQ(none.ValueAfterFraction(3, 0.5f), 3);
  EXPECT_EQ(range.ValueAfterFraction(12, std::nanf("")), 12);
}

// ClampUnit clamps its argument in place to [0, 1] and returns it. A NaN comes back as NaN rather
// than as either bound.
TEST(Property, ClampUnitHoldsFractionsWithinZeroAndOne) {
  for (auto [value, expected] :
       std::vector<std::pair<float, float>>{{-0.5f, 0.0f}, {0.25f, 0.25f}, {1.5f, 1.0f}}) {
    float v = value;
    EXPECT_EQ(ClampUnit(v), expected);
    EXPECT_EQ(v, expected);
  }
  float notANumber = std::nanf("");
  EXPECT_TRUE(std::isnan(ClampUnit(notANumber)));
}

}  // namespace
