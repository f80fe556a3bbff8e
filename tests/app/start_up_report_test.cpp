// What start-up tells the user on standard error about the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ALog.h"
#include "app/ProgramStartUp.h"
#include "firmware/AEngineFacadeLinks.h"
#include "firmware/FirmwareTestDoubles.h"
#include "engine/sound/Preferences.h"
#include "support/LogCapture.h"

namespace {

// The engine's driver as the user's engine preferences name it, for one test.
class StartUpReport : public FirmwareTesting::FirmwareTest {
 protected:
  StartUpReport() : driver_(Preferences().audioDriverName), output_(Preferences().fakeDriverOutputFile) {
    // With its click the engine starts without an error of its own.
    std::filesystem::copy_file(std::filesystem::path(TAMBORO_DATA_DIR) / "click.wav",
                               temp_ / "install/data/click.wav");
  }
  ~StartUpReport() override {
    Firmware().Shutdown();
    Preferences().audioDriverName = driver_;
    Preferences().fakeDriverOutputFile = output_;
  }
  static SoundCore::Preferences& Preferences() { return SoundCore::Preferences::Instance(); }

 private:
  std::string driver_;
  std::string output_;
};

// The fake driver renders into its file without any device: the engine is not silent.
TEST_F(StartUpReport, WithTheFakeDriverNoMissingDeviceIsReported) {
  Preferences().audioDriverName = "Fake";
  Preferences().fakeDriverOutputFile = (temp_ / "heard.wav").string();
  ConnectEngineFacade(Firmware().Links());
  ASSERT_TRUE(Firmware().Init());
  TestSupport::LogCapture log(ALog::Stream::Err);
  ReportStartUp(Firmware());
  const std::vector<std::string> lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().rfind("Settings file: ", 0), 0u);
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.find("No audio device") != std::string::npos; }))
      << testing::PrintToString(lines);
}

}  // namespace
