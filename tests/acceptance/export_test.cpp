// Export on its own: a new user starts the program and exports the pattern it opens on, as a
// mixdown and per track, through the panel; the files are what the pattern plays.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/acceptance/AcceptanceSupport.h"
#include "tests/acceptance/ExportSteps.h"

namespace {

using namespace std::chrono_literals;
using Acceptance::PanelLayout;
using Acceptance::ProgramRun;

constexpr auto kStartTimeout = 30s;
constexpr auto kQuitTimeout = 60s;

class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display.Name().empty()) << "no virtual X display (Xvfb) could be started";
    ProgramRun::ChooseFakeDriver(home, scratch.path() / "heard.wav");
  }

  Acceptance::VirtualDisplay display;
  TestSupport::TempDir scratch;
  const std::filesystem::path home = scratch.path() / "home";
};

TEST_F(Export, TheStartPatternAsMixdownAndPerTrack) {
  ProgramRun run(display.Name(), home, "export");
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << run.Output();
  const PanelLayout& layout = PanelLayout::Get();
  Acceptance::ProgramWindow& window = run.Window();
  ASSERT_TRUE(Acceptance::WaitUntil(
      [&] {
        return Acceptance::MatchingShareWithin(window.Capture(window.PanelArea()), layout.picture, 8,
                                               layout.controls) >= 0.9;
      },
      kStartTimeout))
      << "the panel did not show";
  std::string reason;
  const Acceptance::PatternNotes notes =
      Acceptance::PatternNotes::Read(std::filesystem::path(TAMBORO_DATA_DIR) / "patterns" / "Analog Beat.qdpt", &reason);
  ASSERT_TRUE(notes.Valid()) << reason;
  {
    SCOPED_TRACE("export");
    Acceptance::ExportsThePatternAsMixdownAndPerTrack(run, home, notes);
    if (HasFatalFailure()) return;
  }
  window.Click(window.CloseButton());
  const std::optional<int> exitCode = run.Process().WaitForExit(kQuitTimeout);
  ASSERT_TRUE(exitCode.has_value()) << run.Output();
  EXPECT_EQ(*exitCode, 0) << run.Output();
  ADD_FAILURE() << TestSupport::ReadFile(ProgramRun::SettingsFile(home)) << run.Output();
}

}  // namespace
