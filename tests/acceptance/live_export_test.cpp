// Live export: a new user records the pattern it opens on as a live take on Export mode's page,
// started with Space and stopped with Space, then with the panel's Stop button; each take is named
// and saved on the User pack and holds what played.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "tests/acceptance/AcceptanceSupport.h"
#include "tests/acceptance/ExportSteps.h"

namespace {

using namespace std::chrono_literals;
using Acceptance::kQuitTimeout;
using Acceptance::kStartTimeout;
using Acceptance::LiveStop;
using Acceptance::ProgramRun;

class LiveExport : public Acceptance::ProgramTest {};

TEST_F(LiveExport, ATakeStoppedWithSpaceAndOneStoppedWithTheStopButtonAreBothSaved) {
  ProgramRun run(display.Name(), home, "live-export");
  ASSERT_TRUE(run.Start()) << "the program or the display connection could not be started";
  ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window; the program said:\n" << run.Output();
  Acceptance::ProgramWindow& window = run.Window();
  const bool shown = Acceptance::WaitForThePanel(window, kStartTimeout);
  if (!shown) run.WritePicture("no-panel");
  ASSERT_TRUE(shown) << "the panel did not show";
  {
    SCOPED_TRACE("live takes");
    Acceptance::ExportsLiveTakes(run, home, {LiveStop::kSpace, LiveStop::kStopButton});
    if (HasFailure()) run.WritePicture("failed");
  }

  window.Click(window.CloseButton());
  const std::optional<int> exitCode = run.Process().WaitForExit(kQuitTimeout);
  if (!exitCode) run.WritePicture("still-running");
  ASSERT_TRUE(exitCode.has_value()) << "the program did not end after the close button; it said:\n"
                                    << run.Output();
  EXPECT_EQ(*exitCode, 0) << run.Output();
}

}  // namespace
