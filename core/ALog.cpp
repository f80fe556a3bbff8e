#include "core/ALog.h"

#include <cstdio>
#include <mutex>

namespace ALog {
namespace {
std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}
Sink& CurrentSink() {
  static Sink sink;
  return sink;
}
}  // namespace

void Write(Stream stream, const std::string& text) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  if (CurrentSink()) {
    CurrentSink()(stream, text);
    return;
  }
  std::FILE* f = stream == Stream::Out ? stdout : stderr;
  std::string line = text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), f);
  std::fflush(f);
}

void SetSinkForTesting(Sink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  CurrentSink() = std::move(sink);
}

}  // namespace ALog
