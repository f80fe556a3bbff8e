// Facts about where the program looks for its install folder and the user's documents.
#include <gtest/gtest.h>

#include "platform/Folders.h"
#include "support/TestSupport.h"

using TestSupport::ScopedEnv;
using TestSupport::TempDir;

// The test never creates /opt/tamboro, so this expectation holds only if the variable's path is
// returned as it stands, with no check that the folder exists.
TEST(InstallDirectory, EnvironmentWinsOverTheExecutableFolder) {
  ScopedEnv env("TAMBORO_INSTALL_DIR", "/opt/tamboro");
  EXPECT_EQ(Platform::InstallDirectory(), std::filesystem::path("/opt/tamboro"));
}

TEST(InstallDirectory, WithoutTheVariableItIsTheExecutableFolder) {
  ScopedEnv env("TAMBORO_INSTALL_DIR", std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(Platform::InstallDirectory()));
  // On Linux, /proc/self/exe links to the running executable, so the expected folder is the one
  // that holds this test binary.
  EXPECT_EQ(Platform::InstallDirectory(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

TEST(UserDocumentsDirectory, FollowsTheDesktopsUserDirsWhenTheFolderExists) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv x("XDG_CONFIG_HOME", std::nullopt);
  // Only XDG_DOCUMENTS_DIR counts here; the comment line and the desktop entry must be skipped,
  // and $HOME must expand to the temporary home.
  TestSupport::WriteFile(home / ".config/user-dirs.dirs",
                         "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  // The same file gives two answers, Documents before Dokumente exists and Dokumente after, so the
  // file and the folder are looked at again on each call.
  EXPECT_EQ(Platform::UserDocumentsDirectory(), home.path() / "Documents") << "missing folder falls back";
  std::filesystem::create_directories(home / "Dokumente");
  EXPECT_EQ(Platform::UserDocumentsDirectory(), home.path() / "Dokumente");
}

TEST(UserDocumentsDirectory, DefaultsToDocumentsInHome) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv x("XDG_CONFIG_HOME", (home / "nowhere").string());
  // The default is returned although the test never creates home/Documents, so only a folder named
  // in user-dirs.dirs has to exist.
  EXPECT_EQ(Platform::UserDocumentsDirectory(), home.path() / "Documents");
}
