// What a host sees of the LadderHighpass library: its descriptor, its ports, and how the LADSPA
// SDK's own analyser lists it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "LadspaHost.h"
#include "support/TestSupport.h"

extern char** environ;

namespace {

using namespace LadderHighpassTest;
using ::testing::HasSubstr;

// One row per port, in port-number order. lower and upper are compared only when hint is non-zero.
struct ExpectedPort {
  const char* name;
  LADSPA_PortDescriptor descriptor;
  LADSPA_PortRangeHintDescriptor hint;
  float lower;
  float upper;
};

// Descriptor words: input 1, output 2, control 4, audio 8. Hints: bounded below 1, above 2,
// default 0 is 0x200.
constexpr ExpectedPort kPorts[kPortCount] = {
    {"Input", 9, 0x0, 0, 0},        {"Output", 10, 0x0, 0, 0},      {"Input gain (dB)", 5, 0x203, -60, 10},
    {"Frequency", 5, 0x203, -6, 6}, {"Exp FM gain", 5, 0x3, 0, 10}, {"Output gain (dB)", 5, 0x203, -15, 15},
};

TEST(LadderHighpassDescriptor, IdentifiesTheFilterToAHost) {
  Library library;
  const LADSPA_Descriptor& d = library.Filter();
  // Instance calls all eight callbacks without null checks, so each one must be present.
  EXPECT_EQ(d.UniqueID, 1960u);
  EXPECT_STREQ(d.Label, "Mvchpf-1");
  EXPECT_STREQ(d.Name, "Mvchpf1");
  // Real time and hard real-time capable; in-place processing is not declared broken.
  EXPECT_EQ(d.Properties, 5);
  EXPECT_STREQ(d.Maker, "Tamboro Virtual developers");
  EXPECT_THAT(d.Copyright, HasSubstr("Tamboro Virtual developers"));
  EXPECT_THAT(d.Copyright, HasSubstr("GNU General Public License version 2"));
  EXPECT_EQ(d.PortCount, 6u);
  EXPECT_EQ(d.ImplementationData, nullptr);
  EXPECT_NE(d.instantiate, nullptr);
  EXPECT_NE(d.connect_port, nullptr);
  EXPECT_NE(d.activate, nullptr);
  EXPECT_NE(d.run, nullptr);
  EXPECT_NE(d.run_adding, nullptr);
  EXPECT_NE(d.set_run_adding_gain, nullptr);
  EXPECT_NE(d.deactivate, nullptr);
  EXPECT_NE(d.cleanup, nullptr);
}

TEST(LadderHighpassDescriptor, ListsSixPortsWithTheirNamesKindsAndBounds) {
  Library library;
  const LADSPA_Descriptor& d = library.Filter();
  // ASSERT rather than EXPECT, because the loop below indexes PortNames, PortDescriptors and
  // PortRangeHints up to kPortCount and would read past a shorter table.
  ASSERT_EQ(d.PortCount, static_cast<unsigned long>(kPortCount));
  for (unsigned long i = 0; i < kPortCount; ++i) {
    SCOPED_TRACE(kPorts[i].name);
    EXPECT_STREQ(d.PortNames[i], kPorts[i].name);
    EXPECT_EQ(d.PortDescriptors[i], kPorts[i].descriptor);
    EXPECT_EQ(d.PortRangeHints[i].HintDescriptor, kPorts[i].hint);
    // Audio ports have hint 0 and their bounds are not compared. Exp FM gain has bounds but no
    // default bits (0x3), and its bounds are still checked.
    if (kPorts[i].hint != 0) {
      EXPECT_EQ(d.PortRangeHints[i].LowerBound, kPorts[i].lower);
      EXPECT_EQ(d.PortRangeHints[i].UpperBound, kPorts[i].upper);
    }
  }
}

TEST(LadderHighpassDescriptor, OnlyIndexZeroHoldsADescriptor) {
  Library library;
  EXPECT_NE(library.Descriptor(0), nullptr);
  // A host lists a library's plugins by index until it gets null, so index 1 being null means the
  // library holds one plugin.
  for (unsigned long index : {1ul, 2ul, 1000ul}) EXPECT_EQ(library.Descriptor(index), nullptr) << index;
}

TEST(LadderHighpassDescriptor, CleanupOfANullInstanceDoesNothing) {
  Library library;
  // The test passes only if cleanup returns without touching the null handle.
  library.Filter().cleanup(nullptr);
}

TEST(LadderHighpassDescriptor, UnknownPortNumbersAreIgnored) {
  Library library;
  std::vector<float> in(64, 0.5f), clean(64), tampered(64);
  Instance reference(library.Filter(), 44100);
  reference.Run(in.data(), clean.data(), in.size());

  // A pointer stored past the port table would land on the filter state and change the sound.
  Instance instance(library.Filter(), 44100);
  float junk[4] = {1e6f, 1e6f, 1e6f, 1e6f};
  for (unsigned long port : {6ul, 7ul, 1000ul}) library.Filter().connect_port(instance.handle(), port, junk);
  instance.Run(in.data(), tampered.data(), in.size());
  // The output is compared exactly, so any effect of connecting ports 6, 7 or 1000, even in the
  // last bit of a sample, fails the test.
  EXPECT_EQ(tampered, clean);
}

struct ProgramResult {
  // Stays -1 when the program could not start, did not exit in time, or was ended by a signal.
  int exitCode = -1;
  std::string output;
};

// Runs a program with stdout and stderr captured. The analyser is not built with sanitizers, so
// the sanitizer settings of this process are not handed down to it.
ProgramResult RunProgram(const std::vector<std::string>& args) {
  static constexpr auto kTimeout = std::chrono::seconds(30);
  // The trailing '=' makes each prefix match the whole variable name: "ASAN_OPTIONS=x" is dropped,
  // but a variable named "ASAN_OPTIONS_EXTRA" is kept.
  static constexpr const char* kDroppedVariables[] = {
      "LD_PRELOAD=", "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS="};
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    bool dropped = false;
    for (const char* prefix : kDroppedVariables)
      dropped |= std::strncmp(*e, prefix, std::strlen(prefix)) == 0;
    if (!dropped) env.push_back(*e);
  }
  env.push_back(nullptr);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int fds[2];
  // With O_CLOEXEC the child's inherited pipe ends close at exec. The dup2 copies on stdout and
  // stderr do not carry the flag, so those are the only pipe ends the analyser keeps.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read returns 0 once the child's copies are closed;
  // otherwise the loop would wait for the timeout.
  close(fds[1]);
  ProgramResult result;
  if (spawned != 0) {
    close(fds[0]);
    // posix_spawn returns its error number instead of setting errno, hence strerror(spawned).
    result.output = "cannot start " + args[0] + ": " + std::strerror(spawned);
    return result;
  }

  // One deadline covers all the reads: each poll waits only for the time left, so a program that
  // keeps writing slowly still stops being read after 30 seconds.
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);

  int status = 0;
  // The output can end before the child has exited, so it is polled with WNOHANG for up to 5
  // seconds. A child still running after that is killed and reaped, and the result keeps exitCode
  // -1 with the output read so far.
  const bool exited =
      TestSupport::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(5));
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return result;
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

TEST(LadderHighpassDescriptor, AnalysePluginListsTheLabelAndPorts) {
  const ProgramResult result = RunProgram({"/usr/bin/analyseplugin", kLibraryPath});
  // When the analyser cannot be started, exitCode is -1 and the printed output holds the "cannot
  // start" message.
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("Plugin Label: \"Mvchpf-1\"\n"));
  EXPECT_THAT(result.output, HasSubstr("Plugin Name: \"Mvchpf1\"\n"));
  EXPECT_THAT(result.output, HasSubstr("Plugin Unique ID: 1960\n"));
  EXPECT_THAT(result.output, HasSubstr("Has run_adding() Function: Yes\n"));
  EXPECT_THAT(result.output, HasSubstr("Environment: Normal or Hard Real-Time\n"));
  // Exp FM gain is listed with no default because its hint carries no default bits. The ranges
  // shown match the bounds in kPorts.
  EXPECT_THAT(result.output, HasSubstr("Ports:\t\"Input\" input, audio\n"
                                       "\t\"Output\" output, audio\n"
                                       "\t\"Input gain (dB)\" input, control, -60 to 10, default 0\n"
                                       "\t\"Frequency\" input, control, -6 to 6, default 0\n"
                                       "\t\"Exp FM gain\" input, control, 0 to 10\n"
                                       "\t\"Output gain (dB)\" input, control, -15 to 15, default 0\n"));
}

}  // namespace
