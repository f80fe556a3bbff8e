// Facts about the exception family's texts and serial numbers.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "core/ATamboroException.h"

namespace {

// The prefix every exception text starts with; for n = 5 it is "(5) [Tamboro]: ".
std::string Serial(std::uint32_t n) { return "(" + std::to_string(n) + ") [Tamboro]: "; }

struct ExceptionTextCase {
  const char* name;
  // A lambda, so the exception is built only inside the loop, after the expected serial is read.
  std::function<std::string()> make;  // constructs one exception and returns its what()
  std::string body;                   // the text after the serial and tag
};

TEST(ExceptionTexts, EachClassComposesItsFixedPrefixOrSuffix) {
  const std::vector<ExceptionTextCase> cases = {
      {"allocation", [] { return std::string(AAllocationException("No mode.").what()); },
       "No mode. Not enough resources"},
      {"implementation",
       [] {
         return std::string(AImplementationException("Envelope did not contain requested type.").what());
       },
       "Envelope did not contain requested type."},
      {"engine", [] { return std::string(AEngineException().what()); },
       "Failed to get engine instance. Sound engine."},
      {"file", [] { return std::string(AFileException("cannot open x").what()); },
       "File error: cannot open x"},
      {"missing pack", [] { return std::string(AFileException::MissingPack("Card A", "1234").what()); },
       "Missing pack: Card A (1234)"},
      {"midi", [] { return std::string(AMidiSystemException("Host error").what()); },
       "Host error Midi systems."},
      {"led", [] { return std::string(ALedIdCollisionException("Play").what()); },
       "Play Led Manager: Id already exists."},
      {"property",
       [] {
         return std::string(
             APropertyHandlerException("The requested property object does not exist.").what());
       },
       "The requested property object does not exist. Failed to handle property request."},
      {"sysex", [] { return std::string(ASysExException("bad length").what()); }, "SysEx error: bad length"},
      {"symbol", [] { return std::string(ASymbolNotFoundException("sf_open").what()); },
       "sf_open: Symbol not found in weak linked library."},
      {"xml", [] { return std::string(AXmlException().what()); }, "Missing node reading a string"},
  };
  // Each construction takes the next serial: if LastSerial() is 4 before make(), its text must
  // start with "(5) [Tamboro]: ".
  for (const auto& c : cases) {
    const std::uint32_t expected = ATamboroException::LastSerial() + 1;
    EXPECT_EQ(c.make(), Serial(expected) + c.body) << c.name;
  }
}

// Depends on order within the process, so it is skipped once any exception has been made.
TEST(ExceptionTexts, FirstEngineExceptionOfARunIsNumberOne) {
  if (ATamboroException::LastSerial() != 0)
    GTEST_SKIP() << "another exception was made earlier in this process";
  EXPECT_STREQ(AEngineException().what(), "(1) [Tamboro]: Failed to get engine instance. Sound engine.");
}

// Copying takes no new serial: the copy's text matches and LastSerial() stays n, while the next
// new exception gets n + 1.
TEST(ExceptionSerials, CopiesKeepTheirNumberAndTheNextNewOneCountsOn) {
  AFileException original("x");
  const std::uint32_t n = ATamboroException::LastSerial();
  AFileException copy(original);
  EXPECT_STREQ(copy.what(), original.what());
  EXPECT_EQ(ATamboroException::LastSerial(), n);
  AXmlException next;
  // rfind at position 0 returning 0 means the text starts with the prefix.
  EXPECT_EQ(std::string(next.what()).rfind(Serial(n + 1), 0), 0u);
}

// Caught by the base type, what() still gives the derived class's full text.
TEST(ExceptionSerials, ThrownAndCaughtByTheBaseKeepsTheText) {
  try {
    throw ASysExException("short");
  } catch (const ATamboroException& e) {
    EXPECT_TRUE(std::string(e.what()).ends_with("SysEx error: short"));
  }
}

// 8 threads each make 500 exceptions with the same message, so 4000 distinct texts mean no two
// ever got the same serial.
TEST(ExceptionSerials, ThreadsNeverShareANumber) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  std::vector<std::vector<std::string>> texts(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) texts[t].push_back(AImplementationException("x").what());
    });
  for (auto& th : threads) th.join();
  std::set<std::string> unique;
  for (const auto& v : texts) unique.insert(v.begin(), v.end());
  EXPECT_EQ(unique.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
