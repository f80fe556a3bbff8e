// The sample settings in use: the firmware's adapter once installed, else values kept in memory.
#include "documents/ASampleSettings.h"

#include <atomic>

namespace {

std::atomic<ASampleSettings*> gInstalled{nullptr};

ASampleSettings& BuiltIn() {
  static AStoredSampleSettings settings;
  return settings;
}

}  // namespace

ASampleSettings& ASampleSettings::Current() {
  ASampleSettings* installed = gInstalled.load();
  return installed != nullptr ? *installed : BuiltIn();
}

void ASampleSettings::Install(ASampleSettings* settings) { gInstalled.store(settings); }
