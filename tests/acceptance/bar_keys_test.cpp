// The README's bar keys in the program a new user starts: on the two-bar factory pattern "=" moves
// the position one bar on and "-" one bar back, as the LCD shows.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "tests/acceptance/AcceptanceSupport.h"
#include "tests/panel/PanelTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Acceptance::kQuitTimeout;
using Acceptance::kScreenTimeout;
using Acceptance::kStartTimeout;
using Acceptance::PanelLayout;
using Acceptance::ProgramRun;
using Acceptance::ProgramWindow;

// The audition page's bar and beat (LCD pixels).
const juce::Rectangle<int> kPosition{0, 121, 500, 58};

class BarKeys : public Acceptance::ProgramTest {};

void Tap(ProgramWindow& window, const char* keysym) {
  window.KeyDown(keysym);
  std::this_thread::sleep_for(40ms);  // a finger's press
  window.KeyUp(keysym);
}

juce::Image LcdPicture(ProgramWindow& window) {
  return window.Capture(PanelLayout::Get().lcd + window.PanelOrigin());
}

double Same(ProgramWindow& window, const juce::Image& reference) {
  return Acceptance::MatchingShareWithin(LcdPicture(window), reference, 0, {kPosition});
}

TEST_F(BarKeys, EqualsMovesOneBarOnAndMinusOneBarBack) {
  ProgramRun run(display.Name(), home, "bar-keys");
  ASSERT_TRUE(run.Start()) << "the program or the display connection could not be started";
  ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window; the program said:\n" << run.Output();
  ProgramWindow& window = run.Window();
  ASSERT_TRUE(Acceptance::WaitForThePanel(window, kStartTimeout)) << "the panel did not show";

  // The list's next pattern, "Electro Beat", is two bars long.
  juce::Image page = LcdPicture(window);
  Tap(window, "Up");
  ASSERT_TRUE(Acceptance::WaitUntil(
      [&] {
        return Acceptance::MatchingShareWithin(LcdPicture(window), page, 0, {{0, 29, 500, 40}}) < 0.999;
      },
      kScreenTimeout))
      << "Up did not choose the next pattern";
  // Settled: two captures in a row alike.
  juce::Image barOne = LcdPicture(window);
  ASSERT_TRUE(Acceptance::WaitUntil(
      [&] {
        const juce::Image now = LcdPicture(window);
        const bool settled = Acceptance::MatchingShare(now, barOne, 0) >= 0.999;
        barOne = now;
        return settled;
      },
      kScreenTimeout));

  Tap(window, "equal");
  const bool on = Acceptance::WaitUntil([&] { return Same(window, barOne) < 0.999; }, kScreenTimeout);
  const juce::Image barTwo = LcdPicture(window);
  Tap(window, "minus");
  const bool back = Acceptance::WaitUntil([&] { return Same(window, barOne) >= 0.999; }, kScreenTimeout);
  if (!on || !back) {
    PanelTest::WritePng(barOne, "bar-keys-bar-one");
    PanelTest::WritePng(barTwo, "bar-keys-after-equals");
    run.WritePicture("failed");
  }
  EXPECT_TRUE(on) << "= did not move the bar";
  EXPECT_TRUE(back) << "- did not bring the bar back";

  window.Click(window.CloseButton());
  const std::optional<int> exitCode = run.Process().WaitForExit(kQuitTimeout);
  ASSERT_TRUE(exitCode.has_value()) << "the program did not end after the close button; it said:\n"
                                    << run.Output();
  EXPECT_EQ(*exitCode, 0) << run.Output();
}

}  // namespace
