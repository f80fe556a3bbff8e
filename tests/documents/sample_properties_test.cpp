// The sample mode's property table: names, ranges, kinds and texts; the input gain in decibels;
// point steps held by their limits; the lists and the failure without a target.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/AProperty.h"
#include "core/ATamboroException.h"
#include "documents/ASample.h"
#include "documents/ASamplePropertyHandler.h"
#include "documents/ASampleSettings.h"
#include "documents/DocumentsTestSupport.h"

namespace {

using namespace DocumentTesting;

class SamplePropertiesTest : public PackTest {
 protected:
  // Installs settings_ as the target of the recording settings, so properties such as Bit Depth
  // and the sends' defaults read and write it. The destructor removes it before settings_ is
  // destroyed.
  SamplePropertiesTest() {
    ASampleSettings::Install(&settings_);
    // A constant tone of 30000 frames on the factory pack. That frame count is the maximum the
    // point properties take.
    WriteConstantWav(FactoryRoot() / "Tone.wav", 30000, 0.5f);
    sample_ = std::make_unique<ASample>(ASampleFile(OnFactory("Tone.wav")));
  }
  ~SamplePropertiesTest() override { ASampleSettings::Install(nullptr); }

  // An unknown name throws, so a misspelt property fails the test at once instead of dereferencing
  // null.
  static ASamplePropertyHandler& Property(const char* name) {
    ASamplePropertyHandler* handler = FindSampleProperty(name);
    if (handler == nullptr) throw std::runtime_error(std::string("no property ") + name);
    return *handler;
  }

  AStoredSampleSettings settings_;
  std::unique_ptr<ASample> sample_;
};

TEST_F(SamplePropertiesTest, TheTableHasItsNamesRangesKindsAndSelection) {
  struct Row {
    const char* name;
    int minimum;
    int maximum;
    int kind;
    bool selectable;
  };
  // The points' maximum follows the loaded sample (30000 frames); the span of a step stays 23000.
  const Row rows[] = {
      {"Inp. Gain", -60, 18, 1, true},
      {"Bit Depth", 0, 1, 5, true},
      {"Freak Send", 0, 127, 0, true},
      {"Delay Send", 0, 127, 0, true},
      {"Verb Send", 0, 127, 0, true},
      {"Rec Config", 0, 1, 5, true},
      {"*Zero*", 0, 0, 5, false},
      {"*Upper Bound*", 0, 23000, 4, false},
      {"Start Point", 0, 30000, 4, true},
      {"*Total Frames*", 0, 23000, 4, false},
      {"End Point", 0, 30000, 4, true},
      {"Auto Trim", -100, 0, 1, true},
      {"View", 0, 1, 5, true},
  };
  // Rows are compared by index, so the table's order is checked along with its contents.
  const std::vector<ASamplePropertyHandler*>& table = SampleProperties();
  // ASSERT before the loop, so rows is never indexed past its end.
  ASSERT_EQ(table.size(), std::size(rows));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(table[i]->GetName(), row.name);
    EXPECT_EQ(table[i]->GetMinimum(), row.minimum) << row.name;
    EXPECT_EQ(table[i]->GetMaximum(), row.maximum) << row.name;
    EXPECT_EQ(table[i]->GetKind(), row.kind) << row.name;
    EXPECT_EQ(table[i]->IsSelectable(), row.selectable) << row.name;
  }
  std::vector<std::string> record, edit;
  // The record list holds the first six rows and the edit list the last four selectable ones. No
  // starred row is in either list.
  for (auto it = ASample::RecordPropertiesBegin(); it != ASample::RecordPropertiesEnd(); ++it)
    record.push_back((*it)->GetName());
  for (auto it = ASample::EditPropertiesBegin(); it != ASample::EditPropertiesEnd(); ++it)
    edit.push_back((*it)->GetName());
  EXPECT_EQ(record, (std::vector<std::string>{"Inp. Gain", "Bit Depth", "Freak Send", "Delay Send",
                                              "Verb Send", "Rec Config"}));
  EXPECT_EQ(edit, (std::vector<std::string>{"Start Point", "End Point", "Auto Trim", "View"}));
  EXPECT_EQ((*ASample::FindRecordProperty("Verb Send"))->GetName(), "Verb Send");
  // Find looks only in its own list: View is an edit property and not a record one.
  EXPECT_EQ(ASample::FindRecordProperty("View"), ASample::RecordPropertiesEnd());
  EXPECT_EQ((*ASample::FindEditProperty("View"))->GetName(), "View");
  // "Start" is not a full name and matches nothing, so lookup needs the whole name.
  EXPECT_EQ(ASample::FindEditProperty("Start"), ASample::EditPropertiesEnd());
  EXPECT_STREQ(GetRecordingFileExtension(), "wav");
}

TEST_F(SamplePropertiesTest, ValuesReadAndWriteTheirTargetsAndShowTheirTexts) {
  struct Case {
    const char* name;
    int value;
    const char* text;
  };
  const Case cases[] = {
      {"Bit Depth", 1, "16"},       {"Bit Depth", 0, "24"},
      {"Freak Send", 100, "100"},   {"Delay Send", 7, "7"},
      {"Verb Send", 127, "127"},    {"Rec Config", 0, "Stereo"},
      {"Rec Config", 1, "Mono"},    {"Rec Config", 2, "bad value"},
      {"View", 1, "Preview"},       {"View", 0, "Full"},
      {"View", -1, "bad value"},    {"Inp. Gain", 6, "+6 dB"},
      {"Inp. Gain", 0, "0 dB"},     {"Inp. Gain", -60, "-60 dB"},
      {"Auto Trim", -20, "-20 dB"}, {"Auto Trim", -100, "-100 dB"},
      {"*Zero*", 0, "0"},
  };
  for (const Case& c : cases) {
    ASamplePropertyHandler& property = Property(c.name);
    // Only selectable properties are set. *Zero* is only read, because setting it throws (see the
    // last test).
    if (property.IsSelectable()) property.SetValue(sample_.get(), c.value);
    EXPECT_EQ(property.GetValue(sample_.get()), c.value) << c.name;
    // Out-of-range values such as Rec Config 2 or View -1 are stored as given, but their text is
    // "bad value".
    EXPECT_EQ(property.GetValueText(sample_.get()), c.text) << c.name;
  }
  // The last Bit Depth set was 0, shown as "24", and it lands in the installed settings as 24.
  EXPECT_EQ(settings_.bitDepth, 24);
  EXPECT_EQ(sample_->GetFreakSend(), 100);
  EXPECT_EQ(sample_->GetDelaySend(), 7);
  EXPECT_EQ(sample_->GetVerbSend(), 127);
  EXPECT_EQ(sample_->GetView(), -1);
  EXPECT_EQ(FormatSampleDecibels(18), "+18 dB");
  // -120 is shown as "-inf.", while -119 is still a number. Positive values carry a plus sign and
  // zero has none.
  EXPECT_EQ(FormatSampleDecibels(-120), "-inf.");
  EXPECT_EQ(FormatSampleDecibels(-119), "-119 dB");

  // The sends start from the settings.
  settings_.freakSend = 11;
  settings_.delaySend = 22;
  settings_.verbSend = 33;
  // Built after the settings change, so its sends come from the new values. sample_, built
  // earlier, keeps its own.
  const ASample fresh(ASampleFile(OnFactory("Tone.wav")));
  EXPECT_EQ(Property("Freak Send").GetValue(&fresh), 11);
  EXPECT_EQ(Property("Delay Send").GetValue(&fresh), 22);
  EXPECT_EQ(Property("Verb Send").GetValue(&fresh), 33);
}

TEST_F(SamplePropertiesTest, InputGainIsShownAndStoredInDecibels) {
  ASamplePropertyHandler& gain = Property("Inp. Gain");
  // Linear gain 0 is read as the -60 floor, 1 as 0 dB, and 2 as 6, which is 20*log10(2) = 6.02 dB
  // with the fraction dropped.
  settings_.inputGain = 0.0f;
  EXPECT_EQ(gain.GetValue(sample_.get()), -60);
  EXPECT_EQ(gain.GetValueText(sample_.get()), "-60 dB");
  settings_.inputGain = 1.0f;
  EXPECT_EQ(gain.GetValueText(sample_.get()), "0 dB");
  settings_.inputGain = 2.0f;  // 6.02 dB
  EXPECT_EQ(gain.GetValue(sample_.get()), 6);

  // Setting the -60 floor stores exactly 0, which is silence.
  gain.SetValue(sample_.get(), -60);
  EXPECT_EQ(settings_.inputGain, 0.0f);
  gain.SetValue(sample_.get(), -59);
  // -59 dB is stored as 10^(-59/20) = 10^-2.95 and reads back as -59.
  EXPECT_NEAR(settings_.inputGain, std::pow(10.0, -2.95), 1e-7);
  EXPECT_EQ(gain.GetValue(sample_.get()), -59);
  gain.AdjustBy(sample_.get(), -5);  // held at the floor: silence
  EXPECT_EQ(settings_.inputGain, 0.0f);
  // An integral step of 100 from the floor is held at the maximum, 18.
  gain.Adjust(sample_.get(), true, 100.0f);
  EXPECT_EQ(gain.GetValue(sample_.get()), 18);
}

TEST_F(SamplePropertiesTest, PointStepsAreHeldByTheirLimits) {
  ASamplePropertyHandler& start = Property("Start Point");
  ASamplePropertyHandler& end = Property("End Point");
  sample_->SetEndFrame(20000);
  sample_->SetStartFrame(1000);

  // A fraction step is taken of the fixed 23000 span: 0.001 * 23000 = 23, so 1000 becomes 1023.
  start.AdjustByFraction(sample_.get(), 0.001f);  // 23 frames of the fixed span
  EXPECT_EQ(sample_->GetStartFrame(), 1023);
  // Here false means a fraction: 1.0 * 23000 would give 24023, past the end of 20000, so start is
  // held at end - 1.
  start.Adjust(sample_.get(), false, 1.0f);  // far past the end: end - 1
  EXPECT_EQ(sample_->GetStartFrame(), 19999);
  start.AdjustByFraction(sample_.get(), -1.0f);  // below zero: zero
  EXPECT_EQ(sample_->GetStartFrame(), 0);
  sample_->SetStartFrame(5000);
  // From end 20000: -0.9 * 23000 = -20700 gives -700, below start 5000, so end is held at 5001.
  end.AdjustByFraction(sample_.get(), -0.9f);  // below the start: start + 1
  EXPECT_EQ(sample_->GetEndFrame(), 5001);
  end.AdjustByFraction(sample_.get(), 2.0f);  // past the frame count: the frame count
  EXPECT_EQ(sample_->GetEndFrame(), 30000);
  end.AdjustBy(sample_.get(), 100);  // whole steps: held at the maximum, the frame count
  EXPECT_EQ(sample_->GetEndFrame(), 30000);
  // true means whole steps: -7.9 is cut to -7, so 5000 becomes 4993.
  start.Adjust(sample_.get(), true, -7.9f);  // integral: truncated
  EXPECT_EQ(sample_->GetStartFrame(), 4993);

  // The auto-trim threshold never leaves -100..0, whatever the step.
  ASamplePropertyHandler& trim = Property("Auto Trim");
  // Fraction steps on the threshold are held at 0 and then -100.
  trim.AdjustByFraction(sample_.get(), 2.0f);
  EXPECT_EQ(sample_->GetAutoTrimThreshold(), 0);
  trim.AdjustByFraction(sample_.get(), -1.0f);
  EXPECT_EQ(sample_->GetAutoTrimThreshold(), -100);
  // Moving the threshold changed the points: start was 4993 before and is now 0, with end at the
  // frame count.
  EXPECT_EQ(sample_->GetStartFrame(), 0);
  EXPECT_EQ(sample_->GetEndFrame(), 30000);
  // Whole steps are 1 dB each: -100 plus 6 gives -94.
  trim.AdjustBy(sample_.get(), 6);
  EXPECT_EQ(sample_->GetAutoTrimThreshold(), -94);

  // Plain handlers move by at least one step of their range.
  ASamplePropertyHandler& send = Property("Freak Send");
  sample_->SetFreakSend(64);
  // 0.0001 of the range is less than one step, yet it still moves the send by one, 64 to 65.
  send.AdjustByFraction(sample_.get(), 0.0001f);
  EXPECT_EQ(sample_->GetFreakSend(), 65);
  // A quarter of the range down moves the send by 32, 65 to 33.
  send.AdjustByFraction(sample_.get(), -0.25f);
  EXPECT_EQ(sample_->GetFreakSend(), 33);
}

TEST_F(SamplePropertiesTest, AMissingTargetOrBindingThrowsAndChangesNothing) {
  const std::string expected =
      "[Tamboro]: The requested property object does not exist. Failed to handle property request.";
  const auto expectThrows = [&](const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const APropertyHandlerException& error) {
      const std::string text = error.what();
      // The message may carry a prefix, so only its ending is compared with the expected text.
      EXPECT_EQ(text.substr(text.size() - expected.size()), expected) << text;
    }
  };
  // A null target throws for get, step and text alike.
  expectThrows([] { Property("View").GetValue(nullptr); });
  expectThrows([] { Property("Start Point").AdjustBy(nullptr, 1); });
  expectThrows([] { Property("Inp. Gain").GetValueText(nullptr); });
  // Even with a real sample, stepping *Upper Bound* or setting *Zero* throws.
  expectThrows([this] { Property("*Upper Bound*").AdjustBy(sample_.get(), -1); });
  expectThrows([this] { Property("*Zero*").SetValue(sample_.get(), 0); });
  // Reading *Zero* needs no target and gives 0 even with null.
  EXPECT_EQ(Property("*Zero*").GetValue(nullptr), 0);
  // The end point is still the frame count, so none of the failing calls changed the sample.
  EXPECT_EQ(sample_->GetEndFrame(), 30000);
}

}  // namespace
