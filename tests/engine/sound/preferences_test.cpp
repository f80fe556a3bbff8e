// The engine preferences: defaults, the default file overridden by the user's file, documents
// that are missing or broken, and the LADSPA plug-in folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/sound/Preferences.h"
#include "support/TestSupport.h"

using SoundCore::Preferences;
namespace fs = std::filesystem;

namespace {

// Checks how Preferences builds its values: built-in defaults, then the default file, then the
// user's file, each applied only where a document supplies a valid value. Every test runs with
// HOME, XDG_CONFIG_HOME and the install folder pointed into a fresh temporary folder and
// LADSPA_PATH unset, so only the files a test writes are seen. Document wraps the given children
// in the two elements the loader expects, and the fixture's path helpers name where the default
// and user files go. Broken documents, a FIFO in place of the user file and the make-up of the
// LADSPA folder list each get their own test.
std::string Document(const std::string& audioEngineChildren) {
  // Documents with any other root, or without audio_engine, are ignored, as the broken-documents
  // cases show.
  return "<engine_preferences><audio_engine>" + audioEngineChildren + "</audio_engine></engine_preferences>";
}

class EnginePreferences : public ::testing::Test {
 protected:
  // Each ScopedEnv member sets its variable for the life of the fixture; LADSPA_PATH gets
  // std::nullopt and so is left unset.
  EnginePreferences()
      : home_("HOME", (temp_ / "home").string()),
        xdgConfig_("XDG_CONFIG_HOME", (temp_ / "home/.config").string()),
        install_("TAMBORO_INSTALL_DIR", (temp_ / "install").string()),
        ladspa_("LADSPA_PATH", std::nullopt) {
    // Only the home folder is made; the Documents folder stays absent until a test writes a file
    // into it.
    fs::create_directories(temp_ / "home");
  }

  // Every preferences file of these tests lies below this folder inside the temporary home.
  fs::path Documents() const { return temp_ / "home/Documents/Morvane/Virtual Tamboro"; }
  fs::path DefaultFile() const { return Documents() / "data/engine.default.conf"; }
  fs::path UserFile() const { return Documents() / ".engine/engine.conf"; }
  // The install folder is the one TAMBORO_INSTALL_DIR points to; the plug-in test expects its
  // plugins subfolder first.
  fs::path Install() const { return temp_ / "install"; }

 private:
  // temp_ must stay the first member: members are built in declaration order, and the ScopedEnv
  // initialisers read its path. It is also destroyed last, after the variables are put back.
  TestSupport::TempDir temp_;
  TestSupport::ScopedEnv home_;
  TestSupport::ScopedEnv xdgConfig_;
  TestSupport::ScopedEnv install_;
  TestSupport::ScopedEnv ladspa_;
};

}  // namespace

// With neither file on disk, every value here is the built-in default.
TEST_F(EnginePreferences, WithoutFilesEveryFieldHasItsDefault) {
  Preferences preferences;
  EXPECT_EQ(preferences.audioDriverName, "APluginDriver");
  EXPECT_FALSE(preferences.useMetronome);
  EXPECT_FLOAT_EQ(preferences.metronomeVolume, 0.5f);
  EXPECT_EQ(preferences.bufferSize, 512u);
  EXPECT_EQ(preferences.sampleRate, 44100u);
  // The user file's path is reported even though no such file exists.
  EXPECT_EQ(preferences.userPreferencesFile, (Documents() / ".engine/engine.conf").string());
}

TEST_F(EnginePreferences, TheUserFileOverridesTheDefaultFileOnlyWhereItHasValues) {
  TestSupport::WriteFile(DefaultFile(), Document("<audio_driver>PortAudio</audio_driver><use_metronome>true</use_metronome>"
                                                 "<metronome_volume>0.8</metronome_volume><buffer_size>1024</buffer_size>"
                                                 "<samplerate>48000</samplerate>"));
  // The user file sets only buffer_size, so 256 wins and every other field keeps the default
  // file's value.
  TestSupport::WriteFile(UserFile(), Document("<buffer_size>256</buffer_size>"));
  Preferences preferences;
  EXPECT_EQ(preferences.bufferSize, 256u);
  EXPECT_EQ(preferences.audioDriverName, "PortAudio");
  EXPECT_TRUE(preferences.useMetronome);
  EXPECT_FLOAT_EQ(preferences.metronomeVolume, 0.8f);
  EXPECT_EQ(preferences.sampleRate, 48000u);
  // A driver named only in the default file does not count as the user's choice.
  EXPECT_FALSE(preferences.audioDriverChosenByUser) << "the default file's driver gives way to Auto";
  // Neither file names a fake driver output, so it stays empty.
  EXPECT_EQ(preferences.fakeDriverOutputFile, "");
}

TEST_F(EnginePreferences, TheUserFileCanChooseTheDriverAndTheFakeDriversOutputFile) {
  TestSupport::WriteFile(UserFile(), Document("<audio_driver>Fake</audio_driver>"
                                              "<fake_driver_output>/tmp/heard.wav</fake_driver_output>"));
  Preferences preferences;
  EXPECT_EQ(preferences.audioDriverName, "Fake");
  // The same driver name counts as chosen once it comes from the user file.
  EXPECT_TRUE(preferences.audioDriverChosenByUser);
  EXPECT_EQ(preferences.fakeDriverOutputFile, "/tmp/heard.wav");
}

TEST_F(EnginePreferences, AMissingUserFileKeepsTheDefaultFilesValues) {
  TestSupport::WriteFile(DefaultFile(), Document("<audio_driver>Fake</audio_driver><samplerate>96000</samplerate>"));
  Preferences preferences;
  EXPECT_EQ(preferences.audioDriverName, "Fake");
  EXPECT_EQ(preferences.sampleRate, 96000u);
  // Neither file names a buffer size, so the built-in 512 remains beneath the default file's
  // values.
  EXPECT_EQ(preferences.bufferSize, 512u);
}

TEST_F(EnginePreferences, DocumentsThatAreBrokenOrNotPreferencesChangeNothing) {
  struct Case {
    const char* what;
    std::string user;
  };
  const Case cases[] = {
      {"not XML", "<engine_preferences><audio_engine><buffer_size>64"},
      {"another root", "<settings><audio_engine><buffer_size>64</buffer_size></audio_engine></settings>"},
      {"no audio engine", "<engine_preferences><buffer_size>64</buffer_size></engine_preferences>"},
      {"empty file", ""},
      {"sizes that are not positive", Document("<buffer_size>-64</buffer_size><samplerate>0</samplerate>")},
      {"a broken UTF-8 sequence at its end", std::string("<?xml><\xb3>\xf1", 10)},
  };
  // The default file supplies 2048 and 48000; any case that leaked a value from its user file
  // would change one of them.
  TestSupport::WriteFile(DefaultFile(), Document("<buffer_size>2048</buffer_size><samplerate>48000</samplerate>"));
  for (const Case& c : cases) {
    // Each case overwrites the same user file before a fresh Preferences reads it.
    TestSupport::WriteFile(UserFile(), c.user);
    Preferences preferences;
    EXPECT_EQ(preferences.bufferSize, 2048u) << c.what;
    // Negative or zero sizes are refused like broken documents, so 48000 survives a samplerate of
    // 0.
    EXPECT_EQ(preferences.sampleRate, 48000u) << c.what;
  }
}

TEST_F(EnginePreferences, AUserFileThatIsNoFileIsPassedOverWithoutWaiting) {
  TestSupport::WriteFile(DefaultFile(), Document("<buffer_size>2048</buffer_size>"));
  fs::create_directories(UserFile().parent_path());
  // Opening a FIFO for reading waits until a writer appears, so a loader that opened it blindly
  // would hang here.
  ASSERT_EQ(::mkfifo(UserFile().c_str(), 0600), 0);
  // Loading runs on another thread, so a hang shows up as a timeout rather than a stuck test.
  auto loaded = std::async(std::launch::async, [] { return Preferences().bufferSize.load(); });
  if (loaded.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    ADD_FAILURE() << "reading the preferences waited on a FIFO";
    // If the reader is stuck, opening the FIFO for writing without blocking and closing it again
    // releases it, so get() below can still return.
    const int fd = ::open(UserFile().c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  // The FIFO is passed over, and the default file's 2048 remains.
  EXPECT_EQ(loaded.get(), 2048u);
}

TEST_F(EnginePreferences, PluginFoldersStartWithOursThenLadspaPathThenTheSystemsEachOnce) {
  struct Case {
    const char* what;
    std::optional<std::string> ladspaPath;
    std::vector<std::string> after;  // the folders after our own
  };
  // The two system folders always come last, in this order, except where LADSPA_PATH has already
  // named one.
  const std::vector<std::string> system = {"/usr/lib/ladspa", "/usr/local/lib/ladspa"};
  const Case cases[] = {
      {"not set", std::nullopt, system},
      {"two folders", "/opt/a:/opt/b", {"/opt/a", "/opt/b", "/usr/lib/ladspa", "/usr/local/lib/ladspa"}},
      {"one folder", "/opt/a", {"/opt/a", "/usr/lib/ladspa", "/usr/local/lib/ladspa"}},
      // Empty pieces would mean the working folder: they are left out.
      {"empty pieces", ":/opt/a::", {"/opt/a", "/usr/lib/ladspa", "/usr/local/lib/ladspa"}},
      {"a system folder named again", "/usr/local/lib/ladspa:/opt/a", {"/usr/local/lib/ladspa", "/opt/a", "/usr/lib/ladspa"}},
  };
  for (const Case& c : cases) {
    // The inner ScopedEnv replaces the fixture's unset LADSPA_PATH for one case and restores it
    // when the iteration ends.
    TestSupport::ScopedEnv ladspa("LADSPA_PATH", c.ladspaPath);
    Preferences preferences;
    // Our own plugins folder always comes first.
    std::vector<std::string> expected = {(Install() / "plugins").string()};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    // A folder named twice keeps its first place: the system folder given in LADSPA_PATH is not
    // listed again after /opt/a.
    EXPECT_EQ(preferences.GetLadspaPath(), expected) << c.what;
  }
}
