// Export on its own: a new user starts the program and exports the pattern it opens on, as a
// mixdown and per track, through the panel; the files are what the pattern plays.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "storage/AXmlFileReader.h"
#include "tests/acceptance/AcceptanceSupport.h"
#include "tests/acceptance/ExportSteps.h"

namespace {

using namespace std::chrono_literals;
using Acceptance::kQuitTimeout;
using Acceptance::kStartTimeout;
using Acceptance::ProgramRun;

class Export : public Acceptance::ProgramTest {};

// A new user opens on the factory's first pattern: the one exported, read from the factory pack the
// build laid out (the settings written at the quit name it as the pattern shown).
constexpr const char* kStartPattern = "patterns\\Analog Beat.qdpt";

TEST_F(Export, TheStartPatternAsMixdownAndPerTrack) {
  std::string reason;
  const Acceptance::PatternNotes notes =
      Acceptance::PatternNotes::Read(std::filesystem::path(TAMBORO_DATA_DIR) / "patterns" / "Analog Beat.qdpt", &reason);
  ASSERT_TRUE(notes.Valid()) << reason;

  ProgramRun run(display.Name(), home, "export");
  ASSERT_TRUE(run.Start()) << "the program or the display connection could not be started";
  ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window; the program said:\n" << run.Output();
  Acceptance::ProgramWindow& window = run.Window();
  const bool shown = Acceptance::WaitForThePanel(window, kStartTimeout);
  if (!shown) run.WritePicture("no-panel");
  ASSERT_TRUE(shown) << "the panel did not show";
  {
    SCOPED_TRACE("export");
    Acceptance::ExportsThePatternAsMixdownAndPerTrack(run, home, notes);
    if (HasFatalFailure()) run.WritePicture("failed");
  }

  window.Click(window.CloseButton());
  const std::optional<int> exitCode = run.Process().WaitForExit(kQuitTimeout);
  if (!exitCode) run.WritePicture("still-running");
  ASSERT_TRUE(exitCode.has_value()) << "the program did not end after the close button; it said:\n" << run.Output();
  EXPECT_EQ(*exitCode, 0) << run.Output();
  tinyxml2::XMLDocument settings;
  ASSERT_EQ(LoadXmlFile(settings, ProgramRun::SettingsFile(home)), tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* path = tinyxml2::XMLConstHandle(settings.RootElement())
                                         .FirstChildElement("PatternMode")
                                         .FirstChildElement("LastPattern")
                                         .FirstChildElement("FilePath")
                                         .ToElement();
  ASSERT_NE(path, nullptr) << "the settings name no last pattern";
  EXPECT_STREQ(path->GetText(), kStartPattern) << "the pattern exported was not the one read";
}

}  // namespace
