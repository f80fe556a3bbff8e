// Writes the program's diagnostics, one whole line per write, to the real streams or a test sink.
#include "core/ALog.h"

#include <cstdio>
#include <mutex>

namespace ALog {
namespace {
// Never destroyed: services torn down at process exit may still write a line.
std::mutex& SinkMutex() {
  static std::mutex* const m = new std::mutex;
  return *m;
}
Sink& CurrentSink() {
  static Sink* const sink = new Sink;
  return *sink;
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
