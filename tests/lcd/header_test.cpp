// The page header and its status lights, on a timer service whose clock the test turns by hand: the
// layout, the time-outs and precedence of the lights, the battery, the storage name, and the picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/AMessage.h"
#include "core/AMessageId.h"
#include "core/ANotificationCenter.h"
#include "core/APortTimeService.h"
#include "core/ATamboroException.h"
#include "lcd/AImageRegistry.h"
#include "lcd/widgets/AScreenHeader.h"
#include "storage/AFilesystem.h"
#include "tests/lcd/LcdTestSupport.h"
#include "tests/lcd/ManualTimerSource.h"

namespace {

using LcdTest::ManualTimerSource;

// Each test gets a fresh header 500 pixels wide and 29 high, on a canvas from CanvasTest, with
// every time-out driven by the hand-turned clock rather than real time.
class HeaderTest : public LcdTest::CanvasTest {
 protected:
  HeaderTest() {
    // The time service is installed before the header is constructed, so any timer the header
    // creates runs from this manual source; clock->Advance is then the only thing that moves time.
    APortTimeService::SetInstance(std::make_unique<APortTimeService>(std::make_unique<ManualTimerSource>(clock)));
    header = std::make_unique<AScreenHeader>(ALcdRect{0, 0, 500, 29}, nullptr);
  }
  ~HeaderTest() override {
    // The header is destroyed while the time service it was built against is still installed; the
    // service is cleared only afterwards.
    header.reset();
    APortTimeService::SetInstance(nullptr);
  }
  static void Broadcast(int id) { ANotificationCenter::Broadcast(id); }
  // The palette index in the middle of the status cell after a paint.
  int StatusCellColour(int x = 463, int y = 14) {
    LcdTest::DrawWidget(*header, canvas);
    return LcdTest::PaletteIndexAt(canvas, x, y);
  }

  // Shared with the ManualTimerSource, so the test keeps a handle for advancing time after the
  // service has taken ownership of the source.
  std::shared_ptr<ManualTimerSource::Clock> clock = std::make_shared<ManualTimerSource::Clock>();
  juce::ScopedJuceInitialiser_GUI juce_;
  // Icons named on the header, such as the mode and battery images, are looked up through this
  // registry, which exists before the header is constructed in the constructor body.
  AImageRegistry registry_;
  std::unique_ptr<AScreenHeader> header;
};

// Storage field 0..93, two separator columns 94 and 95, title 96..455, then one 14-pixel status
// cell at 456 shared by all three lights, a one-pixel gap at 470 and the 29-pixel mode icon from
// 471 to 499.
TEST_F(HeaderTest, AFullWidthHeaderLaysOutItsFields) {
  EXPECT_EQ(header->GetStorageLocationField().GetBounds(), (ALcdRect{0, 0, 94, 29}));
  EXPECT_EQ(header->GetTitle().GetBounds(), (ALcdRect{96, 0, 360, 29}));
  EXPECT_EQ(header->GetOverloadLight().GetBounds(), (ALcdRect{456, 0, 14, 29}));
  EXPECT_EQ(header->GetMidiLight().GetBounds(), (ALcdRect{456, 0, 14, 29}));
  EXPECT_EQ(header->GetProgressLight().GetBounds(), (ALcdRect{456, 0, 14, 29}));
  EXPECT_EQ(header->GetModeIcon().GetBounds(), (ALcdRect{471, 0, 29, 29}));
  EXPECT_EQ(header->GetTitleText(), "no title");

  header->SetModeIcon("PatternMode");
  // Stray fill first: after the paint, no pixel outside the header's bounds may have lost the
  // stray colour.
  LcdTest::FillStray(canvas);
  LcdTest::DrawWidget(*header, canvas);
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, LcdTest::kStrayColour, {header->GetBounds()}), 0);
  // The 18 x 16 icon centred in the cell: its top-left corner at (476, 6).
  const juce::Image icon = registry_.GetImage("PatternMode");
  ASSERT_EQ(icon.getWidth(), 18);
  ASSERT_EQ(icon.getHeight(), 16);
  int opaque = 0;
  // Only fully opaque icon pixels are compared, because partly transparent ones blend with the
  // background beneath them.
  for (int y = 0; y < icon.getHeight(); ++y)
    for (int x = 0; x < icon.getWidth(); ++x)
      if (icon.getPixelAt(x, y).getAlpha() == 255) {
        ++opaque;
        EXPECT_EQ(LcdTest::Pixel(canvas, 476 + x, 6 + y), icon.getPixelAt(x, y)) << x << "," << y;
      }
  // Guards against the loop passing trivially on an almost transparent icon.
  EXPECT_GT(opaque, 20);
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 94, 14, LcdColour::kDarkGrey)) << "the separator";
  EXPECT_TRUE(LcdTest::IsPalette(canvas, 95, 14, LcdColour::kDarkGrey));
}

// Overload at t = 0, again at 500, still lit at 990 and dark at 1010: the light lasts one second
// from the first message. Had the second message restarted it, the light would stay on until 1500.
TEST_F(HeaderTest, AnOverloadShowsTheDotForASecondAndASecondOverloadChangesNothing) {
  Broadcast(kMessageEngineOverload);
  EXPECT_TRUE(header->GetOverloadLight().IsLit());
  EXPECT_EQ(StatusCellColour(), 14);
  clock->Advance(500);
  Broadcast(kMessageEngineOverload);
  clock->Advance(490);
  EXPECT_TRUE(header->GetOverloadLight().IsLit());
  clock->Advance(20);
  EXPECT_FALSE(header->GetOverloadLight().IsLit()) << "the second message did not extend it";
  EXPECT_EQ(StatusCellColour(), LcdColour::kBlack);
}

// Lit at 120 ms and dark at 130 ms, so the bar's time-out falls between the two; the eighth of a
// second is 125 ms.
TEST_F(HeaderTest, MidiActivityShowsForAnEighthOfASecondBelowTheOverloadDot) {
  Broadcast(kMessageMidiInputActivity);
  EXPECT_EQ(StatusCellColour(), 15) << "the green bar";
  clock->Advance(120);
  EXPECT_TRUE(header->GetMidiLight().IsLit());
  clock->Advance(10);
  EXPECT_FALSE(header->GetMidiLight().IsLit());

  // With both lights lit at once, the cell shows the overload colour until that light is turned
  // off by hand.
  Broadcast(kMessageEngineOverload);
  Broadcast(kMessageMidiInputActivity);
  EXPECT_TRUE(header->GetMidiLight().IsLit());
  EXPECT_EQ(StatusCellColour(), 14) << "the overload takes precedence";
  header->GetOverloadLight().TurnOff();
  EXPECT_EQ(StatusCellColour(), 15) << "the bar shows again once the dot has gone";
}

// Starts and ends are counted: two starts and one end leave the count at 1 and the light lit.
TEST_F(HeaderTest, TheProgressLightTurnsUntilTheLastOperationEnds) {
  Broadcast(kMessageLongOperationStarts);
  Broadcast(kMessageLongOperationStarts);
  Broadcast(kMessageLongOperationEnded);
  EXPECT_TRUE(header->GetProgressLight().IsLit());
  EXPECT_EQ(header->GetProgressLight().GetRunningCount(), 1);
  clock->Advance(200);
  // 200 ms of running turns the spinner; the final end both darkens it and resets the rotation to
  // zero.
  EXPECT_GT(header->GetProgressLight().GetRotation(), 0.0f);
  Broadcast(kMessageLongOperationEnded);
  EXPECT_FALSE(header->GetProgressLight().IsLit());
  EXPECT_EQ(header->GetProgressLight().GetRotation(), 0.0f);
  // The count stops at zero rather than going negative.
  Broadcast(kMessageLongOperationEnded);  // one end too many
  EXPECT_EQ(header->GetProgressLight().GetRunningCount(), 0);
}

// Boundaries tested: 25/26 between low and half, 50/51 between half and 75, and 76 for full. Only
// levels 26 to 100 hide their icon after 5 seconds (still shown at 4990 ms, gone at 5010 ms); 101
// and -1 show no icon at all.
TEST_F(HeaderTest, TheBatteryIconFollowsTheLevelAndTimesOutAboveAQuarter) {
  struct Case {
    int level;
    std::string icon;
    bool timesOut;
  };
  const std::vector<Case> cases = {
      {0, "low battery", false},   {25, "low battery", false}, {26, "half battery", true},
      {50, "half battery", true},  {51, "75 battery", true},   {76, "full battery", true},
      {100, "full battery", true}, {101, "", false},           {-1, "", false},
  };
  // The clock keeps running across cases, but each case measures from its own SetBatteryLevel
  // call.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    header->SetBatteryLevel(c.level);
    EXPECT_EQ(header->GetBatteryIcon().GetImageName(), c.icon);
    clock->Advance(4990);
    EXPECT_EQ(header->GetBatteryIcon().GetImageName(), c.icon);
    clock->Advance(20);
    EXPECT_EQ(header->GetBatteryIcon().GetImageName(), c.timesOut ? "" : c.icon);
    // -1 clears the icon, so each case starts with nothing shown.
    header->SetBatteryLevel(-1);
  }
  // Through the message, as the header listens to 2512.
  ANotificationCenter::Broadcast(kMessageHeaderChange, new AIntMessage(60));
  // 60 falls in the 51 to 75 band, hence the 75 icon.
  EXPECT_EQ(header->GetBatteryIcon().GetImageName(), "75 battery");
  // A header-change notification whose envelope holds a string instead of an int.
  ANotification wrong;
  wrong.messageId = kMessageHeaderChange;
  wrong.envelope = AEnvelope(new AStringMessage("60"));
  try {
    // Called directly, so that the exception it throws reaches this try block.
    header->HandleMessage(wrong);
    ADD_FAILURE() << "a 2512 without a level was taken";
  } catch (const AImplementationException& e) {
    EXPECT_THAT(e.what(), testing::EndsWith("Envelope did not contain requested type."));
  }
}

// Hiding the storage name moves the title left and widens it. A second false call must not move it
// again, and showing the name again restores the width; only the width is checked on the way back.
TEST_F(HeaderTest, HidingTheStorageNameGivesTheTitleTheRoom) {
  header->SetStorageLocation(AFilesystem("id", "Long pack name", "Factory"));
  const ALcdRect shown = header->GetTitle().GetBounds();
  header->SetStorageNameShown(false);
  const ALcdRect hidden = header->GetTitle().GetBounds();
  EXPECT_LT(hidden.x, shown.x);
  EXPECT_GT(hidden.width, shown.width);
  header->SetStorageNameShown(false);  // no change: no move
  EXPECT_EQ(header->GetTitle().GetBounds(), hidden);
  header->SetStorageNameShown(true);
  EXPECT_EQ(header->GetTitle().GetBounds().width, shown.width);
}

// The first paint is compared with the stored reference picture. Then only the rectangles
// invalidated by the two changes are repainted over stray colour and checked against a full
// repaint on a fresh canvas.
TEST_F(HeaderTest, MatchesItsReferenceAndRepaintsOnlyWhatChanged) {
  header->SetTitle(" PATTERN");
  header->SetModeIcon("PatternMode");
  Broadcast(kMessageEngineOverload);
  LcdTest::DrawWidget(*header, canvas);
  LcdTest::ExpectMatchesReference(canvas, "header");

  // Collects each rectangle invalidated from here until Take.
  LcdTest::DirtyRects dirty;
  header->SetTitle(" SONG");
  header->GetOverloadLight().TurnOff();
  const std::vector<ALcdRect> rects = dirty.Take();
  ASSERT_FALSE(rects.empty());
  LcdTest::FillStray(canvas);
  LcdTest::DrawWidget(*header, canvas);
  // A separate canvas, painted in full after InvalidateTree, as the expected picture.
  ALcdCanvas full;
  header->InvalidateTree();
  LcdTest::DrawWidget(*header, full);
  // Nothing is painted outside the dirty rectangles, and inside them the partial paint equals the
  // full one.
  EXPECT_EQ(LcdTest::CountNotOutside(canvas, LcdTest::kStrayColour, rects), 0);
  EXPECT_EQ(LcdTest::CountDifferentInside(canvas, full, rects), 0);
}

}  // namespace
