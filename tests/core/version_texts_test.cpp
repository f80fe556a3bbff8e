// Facts about the version, maker and credits texts of the About displays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/AUtilities.h"
#include "core/AVersionTexts.h"

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Splits on carriage returns only, since the credits use '\r' as the line end. Each '\r' ends a
// line, so "\r\r" gives an empty line. A last piece with no '\r' after it is kept only if it is
// not empty.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Returns the index of the first exact match. When there is none, it records a non-fatal failure
// and returns lines.size().
std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  ADD_FAILURE() << "no line " << line;
  return lines.size();
}

// Each thread's first call, made at the same moment.
template <typename Text>
std::vector<const char*> FirstCallsFromTwoThreads(Text text) {
  // The latch holds both threads until each has arrived, so their first calls start together. Each
  // thread writes only its own slot in results.
  std::latch start(2);
  std::vector<const char*> results(2, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[static_cast<std::size_t>(i)] = text();
    });
  // Both threads are joined before returning, because they capture the latch, the results and the
  // text by reference.
  for (auto& thread : threads) thread.join();
  return results;
}

}  // namespace

// Each test runs in a process of its own, so these are the first calls of the process.
TEST(VersionTexts, TwoThreadsAskingFirstGetOneVersionTextAndLaterCallsTheSamePointer) {
  // Both first calls and a later call must give the same pointer, so the text is built once and
  // then kept for the process.
  const std::vector<const char*> first = FirstCallsFromTwoThreads(&GetVersionText);
  ASSERT_NE(first[0], nullptr);
  EXPECT_EQ(first[0], first[1]);
  EXPECT_EQ(GetVersionText(), first[0]);
  EXPECT_EQ(std::string(GetVersionText()), "Version " + GetProductVersion());
  EXPECT_EQ(std::string(GetVersionText()), "Version 2.2.6b2");
}

TEST(VersionTexts, TwoThreadsAskingFirstGetOneCreditsText) {
  const std::vector<const char*> first = FirstCallsFromTwoThreads(&GetCreditsText);
  EXPECT_EQ(first[0], first[1]);
  EXPECT_EQ(GetCreditsText(), first[0]);
  EXPECT_EQ(GetMakerWebAddress(), GetMakerWebAddress());
}

// The layout: the name line comes first, then one design line and one engineering line. An empty
// line comes before the "Engineering/Sound Design" heading, followed by eight names and an empty
// line. The session heading comes right after, followed by twenty-eight names, an empty line and
// the product line.
TEST(VersionTexts, TheCreditsNameTheMakerTheTeamsAndThePeopleInBlocks) {
  const std::string credits = GetCreditsText();
  EXPECT_EQ(credits.find('\n'), std::string::npos) << "lines end with carriage returns only";
  const std::vector<std::string> lines = SplitLines(credits);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Morvane");
  EXPECT_THAT(lines[1], HasSubstr("design"));
  EXPECT_THAT(lines[2], HasSubstr("engineering"));

  const std::size_t engineering = IndexOf(lines, "Engineering/Sound Design");
  EXPECT_EQ(engineering, 4u) << "after an empty line";
  EXPECT_EQ(lines[engineering - 1], "");
  for (std::size_t i = engineering + 1; i <= engineering + 8; ++i) EXPECT_NE(lines[i], "") << i;
  EXPECT_EQ(lines[engineering + 9], "") << "eight names";

  const std::size_t session = IndexOf(lines, "Session Performance:");
  EXPECT_EQ(session, engineering + 10);
  for (std::size_t i = session + 1; i <= session + 28; ++i) EXPECT_NE(lines[i], "") << i;
  EXPECT_EQ(lines[session + 29], "") << "twenty-eight names and the block's two carriage returns";
  EXPECT_THAT(lines[session + 30], StartsWith("Tamboro Virtual"));
}

TEST(VersionTexts, TheProductNameRunsIntoTheFrameworkCreditAndSixPluginPackagesFollow) {
  const std::string credits = GetCreditsText();
  EXPECT_THAT(credits, HasSubstr("\r\rTamboro Virtual uses the JUCE framework"))
      << "no line break between the product name and the framework block";
  const std::vector<std::string> lines = SplitLines(credits);
  const std::size_t plugins = IndexOf(lines, "Plug-ins:");
  const char* packages[] = {"cmt", "fil-plugins", "foo", "mcp-plugins", "swh-plugins", "tap-plugins"};
  // After the heading there are exactly twelve lines: each of the six package lines is followed by
  // the empty line that SplitLines makes from its second '\r'.
  ASSERT_EQ(lines.size(), plugins + 1 + 2 * 6) << "six entries, each followed by an empty line";
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(packages[i]);
    EXPECT_THAT(lines[plugins + 1 + 2 * i], AllOf(StartsWith(std::string(packages[i]) + " "),
                                                  HasSubstr(" by its authors ("), EndsWith(")")));
    EXPECT_EQ(lines[plugins + 2 + 2 * i], "");
  }
  EXPECT_THAT(credits, EndsWith(")\r\r"));
}

// Captures the host of each http or https address, up to '/', a space or ')'. There must be
// exactly eight hosts, and each must end in the reserved invalid top-level domain.
TEST(VersionTexts, EveryAddressIsInTheReservedInvalidDomain) {
  const std::string all = std::string(GetCreditsText()) + " " + GetMakerWebAddress() + " " + GetMakerLine();
  const std::regex address(R"(https?://([^/ )]+))");
  int count = 0;
  for (std::sregex_iterator it(all.begin(), all.end(), address), end; it != end; ++it, ++count)
    EXPECT_THAT((*it)[1].str(), EndsWith(".invalid"));
  EXPECT_EQ(count, 8) << "the framework, six packages and the maker";
  EXPECT_THAT(GetMakerLine(), HasSubstr("Morvane"));
}
