// Song properties read, format and change a target's value through the accessors bound to them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/ATamboroException.h"
#include "lcd/screens/ASongPropertyHandler.h"

namespace {

// setCalls counts SetLoops calls, so a test can tell "never written" apart from "written with the
// same value".
struct Entry {
  int loops = 0;
  int setCalls = 0;
  int GetLoops() const { return loops; }
  void SetLoops(int value) {
    loops = value;
    ++setCalls;
  }
};

// Formats into the caller's buffer and returns it; 7 becomes "7 x".
const char* LoopsText(int value, char* buffer, unsigned size) {
  std::snprintf(buffer, size, "%d x", value);
  return buffer;
}
// Ignores the value, so every target gives the same label.
const char* NextLabel(int, char* buffer, unsigned size) {
  std::snprintf(buffer, size, "Next");
  return buffer;
}

// A Loops handler over Entry's getter and setter, with the range given by each test.
ASongPropertyHandler Loops(int minimum, int maximum) {
  return ASongPropertyHandler("Loops", minimum, maximum, APropertyKind::kStepsOfTen, LoopsText,
                              ASongPropertyHandler::MakeGetter(&Entry::GetLoops),
                              ASongPropertyHandler::MakeSetter(&Entry::SetLoops), true);
}

// A fraction moves by fraction × (maximum − minimum), at least one step, and the result is
// clamped. For example, 2 + 0.5 × 10 = 7, and 4 + 0.001 × 10 = 4.01 still becomes 5. Halves go
// away from zero: −3 + 0.5 × 3 = −1.5 ends at −2, and 0 + 0.5 × 3 = 1.5 ends at 2. NaN moves
// nothing.
TEST(SongProperties, AdjustMovesWithinTheRange) {
  struct Case {
    const char* what;
    int minimum, maximum, start;
    bool byFraction;
    float amount;
    int expected;
  };
  const Case cases[] = {
      {"one step up", 0, 10, 4, false, 1.0f, 5},
      {"steps past the maximum store it", 0, 10, 8, false, 5.0f, 10},
      {"steps past the minimum store it", 0, 10, 2, false, -7.0f, 0},
      {"a huge step does not wrap", -5, 10, 9, false, 2000000000.0f, 10},
      {"a tiny fraction is one step", 0, 10, 4, true, 0.001f, 5},
      {"a fraction of 0 is one step up", 0, 10, 4, true, 0.0f, 5},
      {"a negative tiny fraction is one step down", 0, 10, 4, true, -0.001f, 3},
      {"half the range", 0, 10, 2, true, 0.5f, 7},
      {"past the maximum stores it", 0, 10, 9, true, 0.75f, 10},
      {"below the minimum stores it", 0, 10, 1, true, -0.75f, 0},
      {"a half below zero goes down", -3, 0, -3, true, 0.5f, -2},
      {"a half above zero goes up", 0, 3, 0, true, 0.5f, 2},
      {"a fraction that is not a number moves nothing", 0, 10, 4, true, std::nanf(""), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASongPropertyHandler property = Loops(c.minimum, c.maximum);
    Entry entry{c.start};
    if (c.byFraction) {
      property.AdjustByFraction(&entry, c.amount);
    } else {
      // AdjustBy takes an int; every amount in the table is a whole number, so the cast keeps it,
      // including 2000000000.
      property.AdjustBy(&entry, static_cast<int>(c.amount));
    }
    EXPECT_EQ(entry.loops, c.expected);
  }
}

// With minimum equal to maximum, the range is zero. setCalls staying 0 shows the setter is not
// even called, not merely called with 3.
TEST(SongProperties, AnEmptyRangeIsNotChangedByAFraction) {
  ASongPropertyHandler property = Loops(3, 3);
  Entry entry{3};
  property.AdjustByFraction(&entry, 0.5f);
  property.AdjustByFraction(&entry, -0.5f);
  EXPECT_EQ(entry.setCalls, 0);
  EXPECT_EQ(entry.loops, 3);
}

// Each call must throw APropertyHandlerException. The cases are a null target, a handler built
// with an empty Setter, and reading a raw value from a non-property.
TEST(SongProperties, AMissingTargetOrAccessorThrows) {
  const std::string expected =
      "The requested property object does not exist. Failed to handle property request.";
  ASongPropertyHandler property = Loops(0, 10);
  ASongPropertyHandler readOnly("Loops", 0, 10, 0, LoopsText,
                                ASongPropertyHandler::MakeGetter(&Entry::GetLoops),
                                ASongPropertyHandler::Setter(), true);
  Entry entry;
  const std::vector<std::function<void()>> calls = {
      [&] { property.GetValue(nullptr); },
      [&] { property.SetValueRaw(nullptr, 1); },
      [&] { property.AdjustBy(nullptr, 1); },
      [&] { property.GetValueText(nullptr); },
      [&] { readOnly.SetValueRaw(&entry, 1); },
      [&] { readOnly.AdjustBy(&entry, 1); },
      [&] { ASongNonProperty(NextLabel).GetValueRaw(&entry); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    try {
      calls[i]();
      ADD_FAILURE() << "no exception";
    } catch (const APropertyHandlerException& e) {
      // The message has a prefix ending in "]: ", so only the tail is compared.
      EXPECT_THAT(std::string(e.what()), testing::EndsWith("]: " + expected));
    }
  }
}

TEST(SongProperties, ValueTextsAreTheFormattersAndSafeFromTwoThreads) {
  ASongPropertyHandler property = Loops(0, 100);
  Entry one{7}, two{42};
  EXPECT_EQ(property.GetValueText(&one), "7 x");
  EXPECT_TRUE(property.IsSelectable());
  // Each thread keeps reading its own entry's text; a shared buffer would hand it the other's.
  auto reader = [&property](Entry* entry, std::string expected, int* wrong) {
    for (int i = 0; i < 20000; ++i) {
      if (property.GetValueText(entry) != expected) ++*wrong;
    }
  };
  // Each thread counts its own mismatches over 20000 reads. Both counts must stay zero.
  int wrongOne = 0, wrongTwo = 0;
  std::thread a(reader, &one, "7 x", &wrongOne);
  std::thread b(reader, &two, "42 x", &wrongTwo);
  a.join();
  b.join();
  EXPECT_EQ(wrongOne, 0);
  EXPECT_EQ(wrongTwo, 0);
}

// ASongSoftKeyFunction is used through an ASongNonProperty pointer, and both must behave alike.
// The name, label and value text all come from the label function. The value is 0 even for a null
// target, the range is 0..0 and the kind is 5.
TEST(SongProperties, NonPropertiesAreLabelsWithoutValue) {
  ASongNonProperty next(NextLabel);
  ASongSoftKeyFunction key(NextLabel);
  for (ASongNonProperty* p : {&next, static_cast<ASongNonProperty*>(&key)}) {
    Entry entry{9};
    EXPECT_EQ(p->GetName(), "Next");
    EXPECT_EQ(p->GetLabel(), "Next");
    EXPECT_EQ(p->GetValue(&entry), 0);
    EXPECT_EQ(p->GetValue(nullptr), 0);
    EXPECT_EQ(p->GetValueText(nullptr), "Next");
    EXPECT_TRUE(p->IsSelectable());
    EXPECT_EQ(p->GetMinimum(), 0);
    EXPECT_EQ(p->GetMaximum(), 0);
    EXPECT_EQ(p->GetKind(), 5);
    p->AdjustByFraction(&entry, 1.0f);  // an empty range: nothing happens, nothing throws
    EXPECT_EQ(entry.loops, 9);
  }
}

}  // namespace
