// A full disk for the saves of a test: while a ScopedFullDisk lives, every save's temporary file
// takes at most `room` bytes and the write that would go past them fails with ENOSPC, as on a
// full disk. Works only in builds that have the tests (storage's test hook), in this process
// and in the programs it starts (the environment carries it).
#pragma once

#include <cstddef>
#include <string>

#include "support/TestSupport.h"

namespace TestSupport {

class ScopedFullDisk {
 public:
  explicit ScopedFullDisk(std::size_t room = 0) : env_(kVariable, std::to_string(room)) {}

  static constexpr const char* kVariable = "TAMBORO_TEST_DISK_FULL_AFTER";

 private:
  ScopedEnv env_;
};

}  // namespace TestSupport
