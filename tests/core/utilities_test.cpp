// Facts about the product folders, the version text and the small conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/AFolders.h"
#include "core/AUtilities.h"
#include "support/TestSupport.h"

namespace {

// The directory is given once as it is and once with a trailing slash, through the environment
// variable set in each pass. Both passes must return the plain path.
TEST(ProductFolders, InstallFolderComesBackWithoutItsTrailingSeparator) {
  TestSupport::TempDir dir;
  for (const std::string& given : {dir.path().string(), dir.path().string() + "/"}) {
    TestSupport::ScopedEnv env("TAMBORO_INSTALL_DIR", given);
    EXPECT_EQ(GetInstallDirectory(), dir.path().string()) << given;
  }
}

// With HOME pointed at a temporary folder and XDG_CONFIG_HOME unset, the documents folder and the
// settings folder are the same path below HOME/Documents. Asking for either one does not create
// it.
TEST(ProductFolders, DocumentsFolderIsMorvaneVirtualTamboroBelowTheUsersDocuments) {
  TestSupport::TempDir home;
  TestSupport::ScopedEnv envHome("HOME", home.path().string());
  TestSupport::ScopedEnv envConfig("XDG_CONFIG_HOME", std::nullopt);
  const std::string expected = (home.path() / "Documents" / "Morvane" / "Virtual Tamboro").string();
  EXPECT_EQ(GetProductDocumentsFolder(), expected);
  EXPECT_EQ(GetSettingsFolder(), expected);
  EXPECT_FALSE(ADirectory(expected).Exists()) << "asking for the folder does not create it";
}

// CreateFolder returns true only when it made the folder. A second call on the same path returns
// false, and so does a path whose parent is missing. CreateSubdirectory accepts a parent path that
// ends in a separator.
TEST(ProductFolders, CreateFolderMakesOneLevelAndRefusesAnExistingOne) {
  TestSupport::TempDir dir;
  const std::string sub = (dir.path() / "songs").string();
  EXPECT_TRUE(CreateFolder(sub));
  EXPECT_FALSE(CreateFolder(sub));
  EXPECT_FALSE(CreateFolder((dir.path() / "a" / "b").string())) << "parents are not made";
  EXPECT_TRUE(ADirectory(dir.path().string() + "/").CreateSubdirectory("kits"));
  EXPECT_TRUE(ADirectory((dir.path() / "kits").string()).Exists());
}

// Exists accepts a folder given with a trailing slash or a trailing backslash. It returns false
// for a regular file and for the empty path.
TEST(ProductFolders, DirectoryExistsForFoldersOnly) {
  TestSupport::TempDir dir;
  TestSupport::WriteFile(dir / "file.txt", "x");
  EXPECT_TRUE(ADirectory(dir.path().string()).Exists());
  EXPECT_TRUE(ADirectory(dir.path().string() + "/").Exists());
  EXPECT_TRUE(ADirectory(dir.path().string() + "\\").Exists());
  EXPECT_FALSE(ADirectory((dir / "file.txt").string()).Exists());
  EXPECT_FALSE(ADirectory("").Exists());
}

TEST(ProductFolders, ListingNamesDotDotDotAndTheFiles) {
  TestSupport::TempDir dir;
  TestSupport::WriteFile(dir / "kick.wav", "x");
  ADirectory folder(dir.path().string());
  const auto first = folder.Begin();  // lists; End is only valid after it
  // The names are copied out of the iterator range and sorted, because the listing order is not
  // fixed. The listing includes the "." and ".." entries.
  std::vector<std::string> names(first, folder.End());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "kick.wav"}));
  // A folder that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(ADirectory((dir / "missing").string()).List().empty());
}

TEST(ProductVersion, IsTheReleaseText) { EXPECT_EQ(GetProductVersion(), "2.2.6b2"); }

// ReplaceAll changes the target in place and returns it. The search goes on after each inserted
// replacement, so "a" to "aa" on "banana" gives "baanaanaa" rather than looping. An empty search
// string leaves the target unchanged.
TEST(TextConversions, ReplaceAllGoesOnBehindEachReplacement) {
  struct Case {
    std::string search, replacement, target, expected;
  };
  const std::vector<Case> cases = {
      {"a", "aa", "banana", "baanaanaa"}, {"\\", "/", "\\samples\\kick.wav", "/samples/kick.wav"},
      {"xyz", "q", "banana", "banana"},   {"an", "", "banana", "ba"},
      {"", "x", "banana", "banana"},  // an empty search would match everywhere, forever
  };
  // Each case is copied, so the in-place edit of c.target leaves the table alone. The second check
  // proves the argument itself was changed.
  for (Case c : cases) {
    EXPECT_EQ(ReplaceAll(c.search, c.replacement, c.target), c.expected) << c.search;
    EXPECT_EQ(c.target, c.expected);
  }
}

// Every character in the set is replaced. An empty replacement leaves the text as it was.
TEST(TextConversions, ReplaceCharactersUpperAndLower) {
  EXPECT_EQ(ReplaceCharacters("a/b\\c", "/\\", "_"), "a_b_c");
  EXPECT_EQ(ReplaceCharacters("a/b", "/", ""), "a/b");
  EXPECT_EQ(ToUpper("Kick 01.wav"), "KICK 01.WAV");
  EXPECT_EQ(ToLower("Kick 01.WAV"), "kick 01.wav");
}

// Floats use the stream default of six significant digits with no trailing zeros: 120.0f gives
// "120" and 1/3 gives "0.333333".
TEST(TextConversions, NumbersAreWrittenInTheStreamsDefaultForm) {
  EXPECT_EQ(ToString(-42), "-42");
  EXPECT_EQ(ToString(4294967295UL), "4294967295");
  EXPECT_EQ(ToString(0.5f), "0.5");
  EXPECT_EQ(ToString(120.0f), "120");
  EXPECT_EQ(ToString(1.0f / 3.0f), "0.333333");
}

// The gain checks fit 20·log10: 0.5 gives -6.0206 dB and 0 gives minus infinity. Rate factors: 12
// semitones doubles the rate and -12 halves it. 6 gives 1.5, and -6 gives its reciprocal, about
// 0.6667.
TEST(NumberConversions, GainsRatesAndFrames) {
  EXPECT_NEAR(GainToDecibels(1.0), 0.0, 1e-12);
  EXPECT_NEAR(GainToDecibels(0.5), -6.0206, 1e-4);
  EXPECT_TRUE(std::isinf(GainToDecibels(0.0)));
  EXPECT_NEAR(DecibelsToGain(-6), 0.501187, 1e-6);
  EXPECT_DOUBLE_EQ(DecibelsToGain(0), 1.0);

  EXPECT_FLOAT_EQ(SemitonesToRateFactor(12), 2.0f);
  EXPECT_FLOAT_EQ(SemitonesToRateFactor(-12), 0.5f);
  EXPECT_FLOAT_EQ(SemitonesToRateFactor(6), 1.5f);
  EXPECT_NEAR(SemitonesToRateFactor(-6), 0.6667f, 1e-4);

  // The frame count is bytes divided by channels times bytes per sample, with the remainder
  // dropped. 1000/(2·3) is 166 at 24 bits and 1000/(2·2) is 250 at 16 bits. Zero channels, or
  // fewer than 8 bits per sample, give 0.
  EXPECT_EQ(BytesToFrames(1000, 2, 24), 166);
  EXPECT_EQ(BytesToFrames(1000, 2, 16), 250);
  EXPECT_EQ(BytesToFrames(1000, 0, 16), 0);
  EXPECT_EQ(BytesToFrames(1000, 2, 4), 0);

  EXPECT_TRUE(IsNaN(std::nanf("")));
  EXPECT_FALSE(IsNaN(1.0f));
}

// The format is hours:minutes:seconds, with hours and minutes unpadded and seconds to two
// decimals. 22050 samples at 44100 Hz is 0.50 s, and 59.5 s at 48 kHz stays in the seconds field.
// A rate of zero gives all zeros.
TEST(SampleTimes, AreHoursMinutesAndSecondsWithTwoDecimals) {
  EXPECT_EQ(FormatSampleTime(44100, 44100), "0:0:1.00");
  EXPECT_EQ(FormatSampleTime(2LL * 44100 * 3600 + 61 * 44100, 44100), "2:1:1.00");
  EXPECT_EQ(FormatSampleTime(22050, 44100), "0:0:0.50");
  EXPECT_EQ(FormatSampleTime(59 * 48000 + 24000, 48000), "0:0:59.50");
  EXPECT_EQ(FormatSampleTime(44100, 0), "0:0:0.00");
  // A huge count still finishes (minutes are not counted one by one).
  EXPECT_FALSE(FormatSampleTime(std::int64_t{1} << 50, 44100).empty());
}

}  // namespace
