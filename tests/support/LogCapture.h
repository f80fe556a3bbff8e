// Collects what the program writes through ALog while the object exists (one stream, or both).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/ALog.h"

namespace TestSupport {

class LogCapture {
 public:
  explicit LogCapture(std::optional<ALog::Stream> only = std::nullopt) {
    ALog::SetSinkForTesting([this, only](ALog::Stream stream, const std::string& text) {
      if (only && stream != *only) return;
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(text);
    });
  }
  ~LogCapture() { ALog::SetSinkForTesting(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace TestSupport
