// The readers the firmware installs for the documents.
#include "documents/ADocumentServices.h"

#include <atomic>

namespace DocumentServices {
namespace {
// Both readers start null until a Set function stores one; as atomics they can be loaded on one
// thread while another stores.
constinit std::atomic<SystemPpqReader> gSystemPpqReader{nullptr};
constinit std::atomic<WaitScreenShower> gWaitScreenShower{nullptr};
}  // namespace

void SetSystemPpqReader(SystemPpqReader reader) { gSystemPpqReader.store(reader); }

int GetSystemPpq() {
  const SystemPpqReader reader = gSystemPpqReader.load();
  return reader != nullptr ? reader() : kDefaultSystemPpq;
}

void SetWaitScreenShower(WaitScreenShower shower) { gWaitScreenShower.store(shower); }

bool ShowWaitScreen(const std::string& text, int closeEvent) {
  const WaitScreenShower shower = gWaitScreenShower.load();
  // Without an installed shower the answer is false, the same as for a screen that could not be
  // shown.
  return shower != nullptr && shower(text, closeEvent);
}

}  // namespace DocumentServices
