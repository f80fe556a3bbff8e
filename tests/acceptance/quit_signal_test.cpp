// A quit signal ends the program within five seconds whatever the LCD shows, through the program's
// own shut-down (exit code 0), and names on standard error the documents it leaves unsaved: here
// with the save question of the close button open over an unsaved factory pattern.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "tests/acceptance/AcceptanceSupport.h"
#include "tests/acceptance/KeepSteps.h"

namespace {

using namespace std::chrono_literals;
using Acceptance::kScreenTimeout;
using Acceptance::kStartTimeout;
using Acceptance::ProgramRun;

constexpr auto kQuitDeadline = 5s;
constexpr const char* kUnsavedPattern = "patterns\\Analog Beat.qdpt";

struct SignalCase {
  int signal;
  const char* name;
  bool unsaved;  // the pattern changed and the close button's question open
};

class QuitSignal : public Acceptance::ProgramTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(QuitSignal, EndsTheProgramInTimeThroughTheShutDownAndNamesWhatWasNotSaved) {
  const SignalCase& c = GetParam();
  ProgramRun run(display.Name(), home, std::string("signal-") + c.name);
  ProgramRun::ChooseFakeDriver(home, heard);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForWindow(kStartTimeout)) << "no window; the program said:\n" << run.Output();
  Acceptance::ProgramWindow& window = run.Window();
  ASSERT_TRUE(KeepSteps::WaitForStillRows(window, kStartTimeout)) << "the LCD does not settle on a page";
  if (c.unsaved) {
    ASSERT_NO_FATAL_FAILURE(
        KeepSteps::RaiseTempo(run, KeepSteps::ReadPattern(home, KeepSteps::FactoryStartPattern()), 1));
    window.Click(window.CloseButton());
    ASSERT_TRUE(Acceptance::WaitUntil(
        [&] { return KeepSteps::ShowsQuestionFrame(Acceptance::CaptureLcd(window)); }, kScreenTimeout))
        << "no save question after the close button";
  }

  run.Process().Kill(c.signal);
  const std::optional<int> exitCode = run.Process().WaitForExit(kQuitDeadline);
  if (!exitCode) run.WritePicture("still-running");
  ASSERT_TRUE(exitCode.has_value()) << c.name << " did not end the program within 5 s; it said:\n"
                                    << run.Output();
  EXPECT_EQ(*exitCode, 0) << run.Output();
  const std::string notSaved = std::string(c.name) + ": not saved: " + kUnsavedPattern;
  if (c.unsaved) {
    EXPECT_NE(run.Output().find(notSaved), std::string::npos) << run.Output();
  } else {
    EXPECT_EQ(run.Output().find("not saved"), std::string::npos) << run.Output();
  }
}

const SignalCase kSignals[] = {
    {SIGTERM, "SIGTERM", true},
    {SIGHUP, "SIGHUP", true},
    {SIGINT, "SIGINT", true},
    {SIGTERM, "SIGTERM", false},
};

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::ValuesIn(kSignals),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name) +
                                  (info.param.unsaved ? "WithTheQuestionOpen" : "AtRest");
                         });

}  // namespace
